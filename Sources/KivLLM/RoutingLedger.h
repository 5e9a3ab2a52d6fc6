#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::llm {

// An in-memory journal of which provider served each model call, over a
// rolling retention window. Calls run one at a time. Nothing is kept on disk;
// each owner creates its own.
class RoutingLedger {
public:
    using Clock = std::chrono::system_clock;
    using NowFunction = std::function<Clock::time_point()>;

    struct Configuration {
        // Entries older than this many seconds are dropped at the next prune.
        double retention { 0 };
    };

    struct Entry {
        Clock::time_point timestamp;
        std::string provider;
        bool isLocal { false };
        std::string agentID;
        int64_t tokenEstimate { 0 };

        bool operator==(const Entry&) const = default;
    };

    struct DailyStats {
        int64_t total { 0 };
        int64_t local { 0 };
        int64_t cloud { 0 };
        int64_t localPercent { 0 };

        bool operator==(const DailyStats&) const = default;
    };

    explicit RoutingLedger(Configuration configuration, NowFunction now = Clock::now);

    // Replaces the configuration, then prunes.
    void setConfiguration(Configuration configuration);
    // Appends an entry stamped with the current time, then prunes.
    void record(const std::string& provider, bool isLocal, const std::string& agentID, int64_t tokens);

    // The queries count what is held, aged entries included until the next
    // record or setConfiguration prunes them.
    DailyStats stats() const;
    std::map<std::string, int64_t> providerBreakdown() const;
    // The last `limit` entries, oldest first; none for a limit of 0 or less.
    std::vector<Entry> recentEntries(int64_t limit) const;
    int64_t count() const;

    // Empties the journal and keeps the configuration.
    void reset();

private:
    void pruneLocked();

    mutable std::mutex m_mutex;
    Configuration m_configuration;
    NowFunction m_now;
    std::vector<Entry> m_entries;
};

} // namespace kiv::llm
