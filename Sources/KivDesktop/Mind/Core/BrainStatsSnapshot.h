#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

// The figures the hero card shows, as the statistics route last gave them.
struct BrainStats {
    std::int64_t totalMemories { 0 };
    std::int64_t entityCount { 0 };
    std::int64_t episodes { 0 };
    std::int64_t facts { 0 };
    std::int64_t projects { 0 };
    std::int64_t reflections { 0 };
    std::int64_t creativeSessions { 0 };
    std::int64_t preferences { 0 };
    // Every category the store holds, with its count.
    std::map<std::string, std::int64_t> categories {};
    std::optional<time::TimePoint> lastWatcherRun {};
    // How memory writing fares, as GET "/v1/memory/health" last said.
    bool healthy { true };
    std::string healthSummary {};
    // A memory file that cannot serve, with its cause and fix, as the health
    // names it; empty while every file serves.
    std::string storeProblem {};
    friend bool operator==(const BrainStats&, const BrainStats&) = default;
};

// One row under the hero's total: what it counts and what a tap opens, the
// scrolls of `category` or, for the entities, the scrolls that name one.
struct HeroRow {
    std::string label;
    std::string key;
    std::int64_t value { 0 };
    std::string category {};
    bool opensEntityScrolls { false };
    friend bool operator==(const HeroRow&, const HeroRow&) = default;
};

// The hero's rows: episodes, reflections, facts, projects, the entities and
// the creative sessions, then every other category the store holds, so that
// the category rows add up to the total read with them.
std::vector<HeroRow> heroRows(const BrainStats& stats);

// The Mind page's hero statistics: the memory counts of GET
// "/v1/memory/stats" and the memory's health, polled every 30 s while the
// hero block shows, and the
// times the user's last reflect and dream ended, kept in the settings.
// Main thread only; the fetch runs on a thread of its own.
class BrainStatsSnapshot {
public:
    static constexpr std::chrono::seconds kPollInterval { 30 };
    static constexpr std::chrono::seconds kTimeout { 10 };
    static constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;
    static constexpr std::string_view kStatsPath = "/v1/memory/stats";
    static constexpr std::string_view kHealthPath = "/v1/memory/health";
    static constexpr std::string_view kLastReflectKey = "kiv.mind.lastReflectAt";
    static constexpr std::string_view kLastDreamKey = "kiv.mind.lastDreamAt";

    struct Dependencies {
        desktop::InAppGateway gateway;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        defaults::UserDefaults settings;
    };

    explicit BrainStatsSnapshot(Dependencies dependencies);

    const BrainStats& stats() const { return m_stats; }
    const std::optional<time::TimePoint>& lastReflectAt() const { return m_lastReflectAt; }
    const std::optional<time::TimePoint>& lastDreamAt() const { return m_lastDreamAt; }
    // Why the last fetch changed nothing; none after one that was read.
    const std::optional<std::string>& error() const { return m_error; }
    bool isPolling() const { return m_polling; }

    // Fetches now and again 30 s after each answer, until `stopPolling`;
    // a second call replaces the running loop.
    void startPolling();
    void stopPolling();
    // One fetch, applied when it answers; `done` runs after.
    void refresh(std::function<void()> done = {});
    void recordReflectFinished();
    void recordDreamFinished();

    // Applies what `body` holds of the route's answer to `stats`: false,
    // with nothing changed, when it is not a JSON object.
    static bool apply(std::string_view body, BrainStats& stats);
    // The same for the health route's "healthy" and "summary".
    static bool applyHealth(std::string_view body, BrainStats& stats);

    // Runs on the main thread after every change.
    std::function<void()> changed;

private:
    struct Reply {
        std::optional<std::string> body;
        std::string failure;
        std::optional<std::string> health {};
    };

    void poll(std::uint64_t loop);
    void answered(Reply reply);
    std::optional<time::TimePoint> storedTime(std::string_view key) const;
    void record(std::string_view key, std::optional<time::TimePoint>& field);
    void notify() const;

    Dependencies m_deps;
    BrainStats m_stats;
    std::optional<time::TimePoint> m_lastReflectAt;
    std::optional<time::TimePoint> m_lastDreamAt;
    std::optional<std::string> m_error;
    bool m_polling { false };
    std::uint64_t m_loop { 0 };
    ScheduledCall m_next;
    // Whether the snapshot still exists when a call it posted runs.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
    http::HttpClient m_http;
    // Last, so its threads end before the members they reach.
    base::BackgroundWork m_work;
};

} // namespace kiv::mind
