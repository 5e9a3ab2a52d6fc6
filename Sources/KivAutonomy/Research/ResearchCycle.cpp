/*
 * Runs a research body at most once at a time and keeps the record of the last run. An atomic flag
 * holds the claim, while the mutex guards the record. The body reports through store and fail
 * between begin and finish.
 */
#include "KivAutonomy/Research/ResearchCycle.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"

#include <fmt/format.h>

#include <exception>

namespace kiv::autonomy::research {

ResearchCycle::ResearchCycle(std::string_view speaker, ResearchLog log, std::function<time::TimePoint()> now)
    : m_speaker(speaker)
    , m_log(std::move(log))
    , m_now(std::move(now))
{
}

void ResearchCycle::log(std::string_view level, std::string_view message) const
{
    if (m_log)
        m_log(level, message);
}

time::TimePoint ResearchCycle::now() const
{
    return m_now ? m_now() : time::Clock::now();
}

ResearchCycleRecord ResearchCycle::record() const
{
    std::lock_guard lock(m_mutex);
    return m_record;
}

bool ResearchCycle::restedFor(double hours) const
{
    std::optional<time::TimePoint> lastEnd;
    {
        std::lock_guard lock(m_mutex);
        lastEnd = m_record.completedAt;
    }
    // With hours at 23, an end 81000 seconds ago gives 22.5 and refuses; 82800 seconds gives
    // exactly 23 and passes.
    return !lastEnd || std::chrono::duration<double>(now() - *lastEnd).count() / 3600 >= hours;
}

bool ResearchCycle::scheduledMayRun(double minHours, const std::function<int()>& connectedClients) const
{
    // Asked first, so an unrested cycle neither queries the client count nor logs a postponement.
    if (!restedFor(minHours))
        return false;
    int clients = connectedClients ? connectedClients() : 0;
    if (clients >= 1) {
        log("info", fmt::format("connectedClients={} — postponing scheduled cycle", clients));
        return false;
    }
    return true;
}

bool ResearchCycle::modelServerUp(const std::function<bool()>& probe)
{
    if (!probe || probe())
        return true;
    log("warn", "Ollama unreachable — cycle aborted");
    fail("ollama unreachable");
    return false;
}

void ResearchCycle::fail(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_record.error = std::move(error);
}

int ResearchCycle::store(const std::vector<ResearchProposal>& proposals, const std::shared_ptr<ResearchProposalStore>& store)
{
    int stored = 0;
    for (const auto& proposal : proposals)
        stored += store && store->insert(proposal) ? 1 : 0;
    // Taken only after the inserts, so status readers don't wait on the database.
    std::lock_guard lock(m_mutex);
    m_record.proposalCount = stored;
    return stored;
}

void ResearchCycle::run(ResearchSource source, const std::function<bool()>& gates, const std::function<void()>& body)
{
    // The exchange returns the old value, so of two simultaneous callers just one sees false and
    // goes on.
    if (m_running.exchange(true)) {
        log("info", fmt::format("cycle already in flight, skipping ({})", rawValue(source)));
        return;
    }
    // Refusal skips begin and finish: the last cycle's times stay, and the rest period doesn't
    // start again.
    if (!gates()) {
        m_running.store(false);
        return;
    }
    begin();
    try {
        body();
    } catch (const std::exception& error) {
        log("warn", fmt::format("cycle failed — {}", error.what()));
        fail(error.what());
    }
    finish();
}

void ResearchCycle::begin()
{
    std::lock_guard lock(m_mutex);
    m_record.startedAt = now();
    m_record.error.reset();
    m_record.proposalCount = 0;
}

void ResearchCycle::finish()
{
    {
        // The end time is written before the flag clears, so the next claimant's rest check sees
        // it.
        std::lock_guard lock(m_mutex);
        m_record.completedAt = now();
    }
    m_running.store(false);
}

} // namespace kiv::autonomy::research
