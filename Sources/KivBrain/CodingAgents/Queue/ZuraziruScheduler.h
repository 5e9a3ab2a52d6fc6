#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/WallTime.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

class BrainLog;
class ZuraziruTaskQueue;

// Prompt loops handed to the coding-task queue again and again: every so
// many seconds, or whenever a watched file is created or rewritten. The loops
// live in "zuraziru-loops.json" in the data folder; a check runs 5 seconds
// after the previous one ended, so checks never overlap. A loop whose last
// run failed waits its interval before it fires again, trigger or not.
class ZuraziruScheduler {
public:
    static constexpr std::int64_t minIntervalSeconds = 30;
    static constexpr std::size_t maxLoops = 10;
    static constexpr std::chrono::seconds tickInterval { 5 };
    static constexpr std::string_view fileName = "zuraziru-loops.json";

    struct Loop {
        std::string id;
        std::string prompt;
        std::int64_t intervalSeconds { minIntervalSeconds };
        bool enabled { true };
        std::optional<std::chrono::system_clock::time_point> lastFiredAt;
        std::chrono::system_clock::time_point createdAt {};
        std::optional<std::string> triggerPath;
        // The task it queued last, and when that or an earlier run failed,
        // the cause with its next step and when it failed; a run that
        // completes clears them.
        std::optional<std::string> lastTaskID;
        std::optional<std::string> lastFailure;
        std::optional<std::chrono::system_clock::time_point> lastFailedAt;

        bool operator==(const Loop&) const = default;
    };

    struct Options {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<ZuraziruTaskQueue> queue;
        BrainLog& log;
        std::string dataDirectory;
    };

    explicit ZuraziruScheduler(Options options);
    ~ZuraziruScheduler();
    ZuraziruScheduler(const ZuraziruScheduler&) = delete;
    ZuraziruScheduler& operator=(const ZuraziruScheduler&) = delete;

    // Loads the loops and starts the checks, once.
    void start();
    // Ends the checks for good.
    void stop();

    // Fails when the loop limit is reached.
    Expected<Loop> create(std::string prompt, std::int64_t intervalSeconds, std::optional<std::string> triggerPath);
    // Newest first.
    std::vector<Loop> list() const;
    bool remove(const std::string& id);

    // One check, as the ticker runs it.
    void tick();
    std::string filePath() const;

private:
    void bootLocked(bool announce);
    void loadLocked();
    void persistLocked();
    void scheduleTick();
    // Takes in how the loop's last task ended; whether anything changed.
    bool noteLastRun(Loop& loop) const;
    static bool isDue(const Loop& loop, std::chrono::system_clock::time_point now);

    const std::shared_ptr<Scheduler> m_scheduler;
    const WallTime m_wallTime;
    const std::shared_ptr<ZuraziruTaskQueue> m_queue;
    BrainLog& m_log;
    const std::string m_dataDirectory;

    mutable std::mutex m_mutex;
    std::map<std::string, Loop, std::less<>> m_loops;
    bool m_booted { false };
    bool m_stopped { false };
    bool m_corruptFile { false };
    ScheduledCall m_nextTick;
};

} // namespace kiv::brain
