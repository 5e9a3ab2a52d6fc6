#pragma once

#include "KivMemory/Upkeep/DeepDeduplication.h"
#include "KivMemory/Upkeep/RepairCycle.h"
#include "KivMemory/Upkeep/UpkeepServices.h"
#include "KivMemory/Upkeep/Watcher.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kiv::memory {

class OllamaTagsCache;

// The memory upkeep of one program: the repair cycle, the deep
// deduplication and the watcher, with one background thread that runs the
// watcher's health check at start and then every interval, and the repair
// cycles and reflections the librarian asks for. Requests made while one of
// the same kind waits are one request.
class MemoryUpkeep {
public:
    // Below the health monitor's 20-minute stall threshold, so a running
    // watcher never reads as stalled.
    static constexpr std::chrono::milliseconds kWatcherInterval { 900'000 };

    struct Options {
        UpkeepServices services;
        OllamaTagsCache& tags;
        std::function<std::string()> embeddingModelName;
        std::chrono::milliseconds watcherInterval { kWatcherInterval };
    };

    explicit MemoryUpkeep(Options options);
    ~MemoryUpkeep();
    MemoryUpkeep(const MemoryUpkeep&) = delete;
    MemoryUpkeep& operator=(const MemoryUpkeep&) = delete;

    // A second call does nothing.
    void start();
    // Ends the thread after the job under way.
    void stop();

    // Hand a job to the background thread and return at once.
    void requestRepairCycle();
    void requestReflection();

    // One full repair cycle on the caller's thread (self-throttled).
    void runRepairCycle();
    DeepDedupReport runDeepDedup(DedupRun mode);

    RepairCycle& repairCycle() { return m_repair; }
    DeepDeduplication& deepDeduplication() { return m_deepDedup; }
    Watcher& watcher() { return m_watcher; }

private:
    void loop(std::stop_token stop);

    RepairCycle m_repair;
    DeepDeduplication m_deepDedup;
    Watcher m_watcher;
    std::chrono::milliseconds m_watcherInterval;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_repairRequested { false };
    bool m_reflectionRequested { false };
    std::jthread m_thread;
};

} // namespace kiv::memory
