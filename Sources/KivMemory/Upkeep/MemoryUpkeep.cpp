/*
 * Owns the upkeep jobs and one background thread that serves them. A request only sets a flag
 * under m_mutex and wakes the thread, which takes the flags, releases the lock and then works, so
 * a request does not wait for a job to end. The run methods bypass the thread.
 */
#include "KivMemory/Upkeep/MemoryUpkeep.h"

namespace kiv::memory {

// m_watcher is given m_repair itself, so m_repair has to stay declared before it.
MemoryUpkeep::MemoryUpkeep(Options options)
    : m_repair(options.services)
    , m_deepDedup(options.services)
    , m_watcher({ options.services, m_repair, options.tags, std::move(options.embeddingModelName) })
    , m_watcherInterval(options.watcherInterval)
{
}

MemoryUpkeep::~MemoryUpkeep()
{
    stop();
}

void MemoryUpkeep::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void MemoryUpkeep::stop()
{
    std::jthread finished;
    {
        std::lock_guard lock(m_mutex);
        // Joined outside the lock, because the loop needs m_mutex to leave its wait.
        finished = std::move(m_thread);
    }
    if (finished.joinable()) {
        finished.request_stop();
        finished.join();
    }
}

void MemoryUpkeep::requestRepairCycle()
{
    {
        std::lock_guard lock(m_mutex);
        m_repairRequested = true;
    }
    m_wake.notify_all();
}

void MemoryUpkeep::requestReflection()
{
    {
        std::lock_guard lock(m_mutex);
        m_reflectionRequested = true;
    }
    m_wake.notify_all();
}

void MemoryUpkeep::runRepairCycle()
{
    m_repair.run();
}

DeepDedupReport MemoryUpkeep::runDeepDedup(DedupRun mode)
{
    return m_deepDedup.run(mode);
}

void MemoryUpkeep::loop(std::stop_token stop)
{
    // Due at once, so the first wait ends immediately and the first check runs at start.
    auto nextCheck = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        bool repair = false;
        bool reflect = false;
        bool checkDue = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_until(lock, stop, nextCheck, [this] { return m_repairRequested || m_reflectionRequested; });
            if (stop.stop_requested())
                return;
            // Taken and cleared under the lock: a request that arrives during a job sets its flag
            // again and ends the next wait at once.
            repair = std::exchange(m_repairRequested, false);
            reflect = std::exchange(m_reflectionRequested, false);
            checkDue = std::chrono::steady_clock::now() >= nextCheck;
        }
        if (checkDue) {
            m_watcher.check();
            nextCheck = std::chrono::steady_clock::now() + m_watcherInterval;
        }
        if (repair)
            m_repair.run();
        if (reflect)
            m_watcher.generateReflection();
    }
}

} // namespace kiv::memory
