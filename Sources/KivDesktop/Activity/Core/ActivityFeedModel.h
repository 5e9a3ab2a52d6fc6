#pragma once

#include "KivActivityCore/ActivityBuffer.h"
#include "KivActivityCore/ActivityPanels.h"
#include "KivBase/BackgroundWork.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {
class MainQueue;
}

namespace kiv::activity {

// The Activity view's copy of the brain's event feed and its counts. `start`
// loads the feed's whole history, then every half second asks for the
// events after the newest one held, the memory counts and the coding-agent
// list. One poll is in flight at a time: a tick that finds the last one
// still running waits for the next. A failed poll keeps what is held, marks
// the brain unreachable and is tried again at the next tick. Main thread.
class ActivityFeedModel {
public:
    static constexpr std::chrono::milliseconds kPollInterval { 500 };
    // Each reply is capped in size and time.
    static constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds kReplyTimeout { 5 };

    ActivityFeedModel(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler);
    ActivityFeedModel(const ActivityFeedModel&) = delete;
    ActivityFeedModel& operator=(const ActivityFeedModel&) = delete;

    // Loads the snapshot and (re)starts the timer.
    void start();
    // Drops the timer; nothing more is asked until `start`.
    void stop();
    bool polling() const { return m_timer.has_value(); }

    // Run on the main thread after each answer; `changed` says whether it
    // brought new events, counts, agents or reachability.
    std::function<void(bool changed)> answered;

    const ActivityBuffer& buffer() const { return m_buffer; }
    std::int64_t memoryCount() const { return m_memoryCount; }
    std::int64_t factCount() const { return m_factCount; }
    const std::vector<HarnessActivity>& harness() const { return m_harness; }
    // False from a failed poll until one succeeds.
    bool reachable() const { return m_reachable; }

private:
    enum class Kind { snapshot, poll };
    struct Answer {
        Kind kind { Kind::poll };
        Expected<std::vector<ActivityEvent>> events { std::vector<ActivityEvent> {} };
        std::optional<std::int64_t> memories {};
        std::optional<std::int64_t> facts {};
        std::optional<std::vector<HarnessActivity>> harness {};
    };

    void scheduleTick();
    void tick();
    void ask(Kind kind, std::optional<std::string> since);
    void apply(Answer answer);
    // Runs off the main thread.
    Answer fetch(Kind kind, const std::optional<std::string>& since) const;
    Expected<std::string> get(const std::string& path) const;

    desktop::InAppGateway m_gateway;
    Scheduler& m_scheduler;
    http::HttpClient m_http;
    ActivityBuffer m_buffer;
    std::int64_t m_memoryCount { 0 };
    std::int64_t m_factCount { 0 };
    std::vector<HarnessActivity> m_harness;
    bool m_reachable { true };
    bool m_inFlight { false };
    // A `start` that came while a poll ran loads the snapshot after it.
    bool m_snapshotWanted { false };
    std::optional<ScheduledCall> m_timer;
    // Last, so its threads end before the members they read.
    base::BackgroundWork m_work;
};

} // namespace kiv::activity
