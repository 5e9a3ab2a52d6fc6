#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::usage {

// Tokens one agent spent on one model call.
struct TokenUsageRecord {
    std::string agentID;
    std::chrono::system_clock::time_point timestamp;
    std::int64_t promptTokens { 0 };
    std::int64_t completionTokens { 0 };
    // Added up as stored, never recomputed from the other two.
    std::int64_t totalTokens { 0 };
    std::string model;
};

// The token dashboard of the settings: per-agent token counts with a price
// table of its own, separate from the paid-call ledger. Nothing in the
// program records into it yet, so its figures stay at zero; the token log
// file is named but never opened.
class TokenTracker {
public:
    using Clock = std::chrono::system_clock;

    struct Rates {
        double input { 0 };
        double output { 0 };
    };

    struct AgentUsage {
        std::string id;
        std::int64_t tokens { 0 };
        double cost { 0 };
    };

    struct DayUsage {
        std::string date; // "MM/dd"
        std::int64_t tokens { 0 };
    };

    struct DashboardSnapshot {
        std::int64_t dailyTokens { 0 };
        std::int64_t weeklyTokens { 0 };
        std::int64_t monthlyTokens { 0 };
        double monthlyCost { 0 };
        // Most tokens first.
        std::vector<AgentUsage> perAgent;
        // The six days before today and today, oldest first.
        std::vector<DayUsage> dailyHistory;
    };

    static constexpr Rates defaultRates { 3.00, 15.00 };
    static constexpr int historyDays = 7;
    static constexpr int weekDays = 7;
    static constexpr int monthDays = 30;

    // US dollars per million tokens, in declaration order.
    static const std::vector<std::pair<std::string, Rates>>& pricing();
    // The exact entry, else the first entry the id begins with, else the default.
    static Rates rates(std::string_view model);

    // `usageDirectory` holds the token log, token_usage.jsonl.
    explicit TokenTracker(const std::string& usageDirectory);

    const std::string& storePath() const { return m_storePath; }

    void record(TokenUsageRecord record);

    DashboardSnapshot dashboardSnapshot() const;
    DashboardSnapshot dashboardSnapshot(Clock::time_point now) const;

private:
    mutable std::mutex m_mutex;
    std::vector<TokenUsageRecord> m_records;
    std::string m_storePath;
};

} // namespace kiv::usage
