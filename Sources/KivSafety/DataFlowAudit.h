#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::safety {

struct AuditEntry {
    Uuid id;
    time::TimePoint timestamp;
    std::string provider;
    std::string endpoint;
    std::vector<std::string> piiTypesDetected;
    std::int64_t piiCount { 0 };
    std::string action; // "passed" counts as unprotected, anything else as protected
    std::int64_t memoriesIncluded { 0 };
    std::string shieldLevel;
};
// Keys are the field names; the id in its text form, the time as ISO-8601.
void to_json(nlohmann::json& json, const AuditEntry& entry);

struct ProviderStats {
    std::int64_t requests { 0 };
    std::int64_t piiDetected { 0 };
    std::int64_t piiProtected { 0 };
    friend bool operator==(const ProviderStats&, const ProviderStats&) = default;
};
void to_json(nlohmann::json& json, const ProviderStats& stats);

struct AuditSummary {
    std::int64_t totalRequests { 0 };
    std::int64_t totalPIIDetected { 0 };
    std::int64_t totalPIIProtected { 0 };
    std::int64_t last24hRequests { 0 };
    std::int64_t last24hPIIDetected { 0 };
    std::int64_t last24hPIIProtected { 0 };
    double last24hProtectionRate { 100 }; // percent
    std::map<std::string, ProviderStats> perProvider;
};

// An in-memory record of the requests sent to model providers, with running
// totals. The caller supplies every field. Calls run one at a time.
class DataFlowAudit {
public:
    static constexpr std::size_t maxEntries = 1000;
    static constexpr std::chrono::seconds summaryWindow { 86'400 };

    using Clock = std::function<time::TimePoint()>;
    explicit DataFlowAudit(Clock now = [] { return time::Clock::now(); })
        : m_now(std::move(now))
    {
    }

    void log(std::string provider, std::string endpoint, std::vector<std::string> piiTypes, std::int64_t piiCount,
        std::string action, std::int64_t memoriesIncluded, std::string shieldLevel);
    // The newest `limit` entries (a negative limit counts as 0), oldest first.
    std::vector<AuditEntry> getRecent(std::int64_t limit);
    std::vector<AuditEntry> getByProvider(const std::string& provider, std::int64_t limit);
    AuditSummary getSummary();
    void clear();

private:
    Clock m_now;
    std::mutex m_mutex;
    std::deque<AuditEntry> m_entries;
    std::int64_t m_totalRequests { 0 };
    std::int64_t m_totalPIIDetected { 0 };
    std::int64_t m_totalPIIProtected { 0 };
    std::map<std::string, ProviderStats> m_perProviderStats;
};

} // namespace kiv::safety
