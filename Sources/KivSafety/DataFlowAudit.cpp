/*
 * Keeps a bounded, mutex-guarded log of outbound requests together with running totals that
 * outlive the entries. log() appends at the back and trims at the front, so the deque runs from
 * oldest to newest and the readers take their results from its end. After 1200 calls the deque
 * holds 1000 entries while the total request count is 1200. Readers return copies, so callers hold
 * nothing that a later call could change.
 */
#include "KivSafety/DataFlowAudit.h"

#include <algorithm>

namespace kiv::safety {

namespace {

constexpr std::string_view kUnprotectedAction = "passed";

bool isProtected(const std::string& action) { return action != kUnprotectedAction; }

// Without the clamp, -1 would cast to a huge unsigned value and the callers' std::min would then
// return everything.
std::size_t clampedLimit(std::int64_t limit) { return limit < 0 ? 0 : static_cast<std::size_t>(limit); }

} // namespace

void to_json(nlohmann::json& json, const AuditEntry& entry)
{
    json = nlohmann::json { { "id", entry.id.text() }, { "timestamp", time::iso8601(entry.timestamp, time::Precision::milliseconds) },
        { "provider", entry.provider }, { "endpoint", entry.endpoint }, { "piiTypesDetected", entry.piiTypesDetected },
        { "piiCount", entry.piiCount }, { "action", entry.action }, { "memoriesIncluded", entry.memoriesIncluded },
        { "shieldLevel", entry.shieldLevel } };
}

void to_json(nlohmann::json& json, const ProviderStats& stats)
{
    json = nlohmann::json { { "requests", stats.requests }, { "piiDetected", stats.piiDetected }, { "piiProtected", stats.piiProtected } };
}

void DataFlowAudit::log(std::string provider, std::string endpoint, std::vector<std::string> piiTypes, std::int64_t piiCount,
    std::string action, std::int64_t memoriesIncluded, std::string shieldLevel)
{
    // Read before action is moved into the entry below.
    const bool protectedData = isProtected(action);
    AuditEntry entry { Uuid::random(), m_now(), std::move(provider), std::move(endpoint), std::move(piiTypes), piiCount,
        std::move(action), memoriesIncluded, std::move(shieldLevel) };
    std::lock_guard lock(m_mutex);
    // Looked up before the entry is moved into the deque, since the provider is the key. The
    // reference stays valid because map nodes do not move.
    ProviderStats& stats = m_perProviderStats[entry.provider];
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > maxEntries)
        m_entries.pop_front();
    ++m_totalRequests;
    m_totalPIIDetected += piiCount;
    ++stats.requests;
    stats.piiDetected += piiCount;
    if (protectedData) {
        m_totalPIIProtected += piiCount;
        stats.piiProtected += piiCount;
    }
}

std::vector<AuditEntry> DataFlowAudit::getRecent(std::int64_t limit)
{
    std::lock_guard lock(m_mutex);
    const std::size_t count = std::min(clampedLimit(limit), m_entries.size());
    return { m_entries.end() - static_cast<std::ptrdiff_t>(count), m_entries.end() };
}

std::vector<AuditEntry> DataFlowAudit::getByProvider(const std::string& provider, std::int64_t limit)
{
    std::lock_guard lock(m_mutex);
    std::vector<AuditEntry> matching;
    for (const AuditEntry& entry : m_entries)
        if (entry.provider == provider)
            matching.push_back(entry);
    // With 7 matches and a limit of 3, the first 4 are erased and the newest 3 stay, oldest first.
    const std::size_t count = std::min(clampedLimit(limit), matching.size());
    matching.erase(matching.begin(), matching.end() - static_cast<std::ptrdiff_t>(count));
    return matching;
}

AuditSummary DataFlowAudit::getSummary()
{
    const time::TimePoint cutoff = m_now() - summaryWindow;
    std::lock_guard lock(m_mutex);
    AuditSummary summary;
    for (const AuditEntry& entry : m_entries) {
        // An entry exactly 24 hours old is already outside the window.
        if (entry.timestamp <= cutoff)
            continue;
        ++summary.last24hRequests;
        summary.last24hPIIDetected += entry.piiCount;
        if (isProtected(entry.action))
            summary.last24hPIIProtected += entry.piiCount;
    }
    // With 4 items detected and 3 protected the rate is 75. With none detected the division is
    // skipped and the default of 100 stays.
    if (summary.last24hPIIDetected > 0)
        summary.last24hProtectionRate = static_cast<double>(summary.last24hPIIProtected) / static_cast<double>(summary.last24hPIIDetected) * 100.0;
    summary.totalRequests = m_totalRequests;
    summary.totalPIIDetected = m_totalPIIDetected;
    summary.totalPIIProtected = m_totalPIIProtected;
    summary.perProvider = m_perProviderStats;
    return summary;
}

void DataFlowAudit::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_totalRequests = m_totalPIIDetected = m_totalPIIProtected = 0;
    m_perProviderStats.clear();
}

} // namespace kiv::safety
