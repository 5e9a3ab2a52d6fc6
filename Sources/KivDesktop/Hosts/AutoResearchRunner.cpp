/*
 * Splits a research cycle between the caller, who claims it, and one worker thread, which finishes
 * queued claims in order. The mutex guards only the queue.
 */
#include "KivDesktop/Hosts/AutoResearchRunner.h"

namespace kiv::desktop {

AutoResearchRunner::AutoResearchRunner(autonomy::research::AutoResearcher::Dependencies dependencies)
    : m_researcher(std::make_unique<autonomy::research::AutoResearcher>(std::move(dependencies)))
    , m_worker([this](std::stop_token stop) { work(std::move(stop)); })
{
}

AutoResearchRunner::~AutoResearchRunner()
{
    // Model calls are cancelled before the join, which would otherwise wait for one in flight.
    m_researcher->cancelModelCalls();
    m_worker.request_stop();
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void AutoResearchRunner::runCycle(std::string_view source)
{
    auto claim = m_researcher->claimCycle(source);
    if (!claim)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_claims.push_back(std::move(*claim));
    }
    m_wake.notify_one();
}

void AutoResearchRunner::work(std::stop_token stop)
{
    while (true) {
        std::unique_lock lock(m_mutex);
        // False comes only once a stop is requested and the queue is empty, so queued claims are
        // still finished.
        if (!m_wake.wait(lock, stop, [this] { return !m_claims.empty(); }))
            return;
        auto claim = std::move(m_claims.front());
        m_claims.pop_front();
        // Unlocked first, so runCycle can queue during a long cycle.
        lock.unlock();
        m_researcher->finishCycle(std::move(claim));
    }
}

} // namespace kiv::desktop
