/*
 * Queues research requests from its callers and runs them in order on one worker thread.
 */
#include "KivDesktop/Hosts/ModResearchRunner.h"

namespace kiv::desktop {

using autonomy::research::ResearchSource;

ModResearchRunner::ModResearchRunner(autonomy::research::ModResearcher::Dependencies dependencies)
    : m_researcher(std::make_unique<autonomy::research::ModResearcher>(std::move(dependencies)))
    , m_worker([this](std::stop_token stop) { work(std::move(stop)); })
{
}

ModResearchRunner::~ModResearchRunner()
{
    // Cancelling comes first, so that the join below does not have to wait out a model call in
    // progress.
    m_researcher->cancelModelCalls();
    m_worker.request_stop();
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void ModResearchRunner::runCycle(std::string_view source)
{
    {
        std::lock_guard lock(m_mutex);
        // Any source text other than the manual one counts as scheduled.
        m_requests.push_back(source == rawValue(ResearchSource::manual) ? ResearchSource::manual : ResearchSource::scheduled);
    }
    m_wake.notify_one();
}

void ModResearchRunner::work(std::stop_token stop)
{
    while (true) {
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait(lock, stop, [this] { return !m_requests.empty(); }))
            return;
        auto source = m_requests.front();
        m_requests.pop_front();
        // The cycle runs without the lock, so runCycle() can queue further requests meanwhile
        // without waiting for it.
        lock.unlock();
        m_researcher->runCycle(source);
    }
}

} // namespace kiv::desktop
