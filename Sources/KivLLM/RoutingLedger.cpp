/*
 * Appends call records to one vector and computes the statistics from it on request, without
 * running totals that could drift. The writers prune while they still hold the lock. The mutex is
 * not recursive, so code that holds it must not call a public method that locks it again.
 */
#include "KivLLM/RoutingLedger.h"

#include <algorithm>

namespace kiv::llm {

namespace {

constexpr int64_t kPercentOfEmptyJournal = 100;

} // namespace

RoutingLedger::RoutingLedger(Configuration configuration, NowFunction now)
    : m_configuration(configuration)
    , m_now(std::move(now))
{
}

void RoutingLedger::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = configuration;
    pruneLocked();
}

void RoutingLedger::record(const std::string& provider, bool isLocal, const std::string& agentID, int64_t tokens)
{
    std::lock_guard lock(m_mutex);
    // m_now runs under the lock, so the function passed in must not call back into the ledger.
    m_entries.push_back(Entry {
        .timestamp = m_now(),
        .provider = provider,
        .isLocal = isLocal,
        .agentID = agentID,
        .tokenEstimate = tokens,
    });
    pruneLocked();
}

// The caller must already hold m_mutex; locking here would deadlock.
void RoutingLedger::pruneLocked()
{
    const auto retention = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_configuration.retention));
    const Clock::time_point cutoff = m_now() - retention;
    // The bound is inclusive: with a retention of 60, an entry exactly 60 seconds old goes. The
    // whole vector is scanned, so the result does not depend on timestamps being in order.
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.timestamp <= cutoff; });
}

RoutingLedger::DailyStats RoutingLedger::stats() const
{
    std::lock_guard lock(m_mutex);
    DailyStats stats;
    stats.total = static_cast<int64_t>(m_entries.size());
    stats.local = std::ranges::count_if(m_entries, [](const Entry& entry) { return entry.isLocal; });
    stats.cloud = stats.total - stats.local;
    // The fraction is cut off, not rounded: 2 local calls of 3 give 66. The empty case also avoids
    // a division by zero.
    stats.localPercent = stats.total == 0
        ? kPercentOfEmptyJournal
        : static_cast<int64_t>(static_cast<double>(stats.local) / static_cast<double>(stats.total) * 100.0);
    return stats;
}

std::map<std::string, int64_t> RoutingLedger::providerBreakdown() const
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, int64_t> breakdown;
    for (const Entry& entry : m_entries)
        ++breakdown[entry.provider];
    return breakdown;
}

std::vector<RoutingLedger::Entry> RoutingLedger::recentEntries(int64_t limit) const
{
    std::lock_guard lock(m_mutex);
    if (limit <= 0)
        return {};
    // Clamping keeps the start inside the vector: a limit of 10 with 3 entries held returns those
    // 3.
    const auto kept = std::min<size_t>(static_cast<size_t>(limit), m_entries.size());
    return std::vector<Entry>(m_entries.end() - static_cast<std::ptrdiff_t>(kept), m_entries.end());
}

int64_t RoutingLedger::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int64_t>(m_entries.size());
}

void RoutingLedger::reset()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace kiv::llm
