#pragma once

#include "KivBase/Time.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/ProgramWrites.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiv::memory {

class MemoryIndexOperations;
class OllamaTagsCache;
class WorkerModelResolver;
class ZuVUraz;

// Decides, every 30 seconds, whether chat exchanges still turn into stored
// memories, and reports its finding to the memory health state: model server
// down, a worker model missing, extraction silent, watcher stalled, or (at
// most every 30 minutes) a canary memory that does not land. Writes no log
// lines; its only output is the health state.
class MemoryHealthMonitor {
public:
    static constexpr std::chrono::milliseconds kPollInterval { 30'000 };
    static constexpr std::chrono::seconds kWatcherStallThreshold { 1200 };
    static constexpr std::int64_t kSilentFailureMinTurns = 3;
    static constexpr std::chrono::seconds kCanaryInterval { 1800 };
    static constexpr std::string_view kDefaultSuggestedPull = "gemma4:26b";
    static constexpr std::string_view kCanaryCategory = "canary";
    static constexpr std::string_view kCanarySource = kHealthCanarySource;
    static constexpr double kCanaryImportance = 0.01;

    struct Services {
        OllamaTagsCache& tags;
        WorkerModelResolver& resolver;
        const ZuVUraz& army;
        MemoryIndexOperations& memoryIndex;
        MemoryHealth& health;
        std::chrono::milliseconds pollInterval { kPollInterval };
        std::function<time::TimePoint()> now {};
    };

    explicit MemoryHealthMonitor(Services services);
    ~MemoryHealthMonitor();
    MemoryHealthMonitor(const MemoryHealthMonitor&) = delete;
    MemoryHealthMonitor& operator=(const MemoryHealthMonitor&) = delete;

    // Starts the poll loop (a first run at once); a second call does nothing.
    void start();
    // Ends the loop, waiting for a run under way.
    void stop();
    bool isRunning() const;

    // One evaluation, ending in exactly one report.
    void runOnce();

private:
    MemoryHealthStatus evaluate();
    bool runCanary();
    time::TimePoint now() const;
    void loop(std::stop_token stop);

    Services m_services;
    // Runs never overlap.
    std::mutex m_runMutex;
    std::optional<time::TimePoint> m_lastCanaryAt;

    mutable std::mutex m_loopMutex;
    std::condition_variable_any m_wake;
    std::jthread m_pollLoop;
};

} // namespace kiv::memory
