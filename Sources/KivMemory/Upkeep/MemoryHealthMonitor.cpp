/*
 * Runs a background loop that checks at a fixed interval whether memories can still be made, and
 * reports one status per run. Each run evaluates under m_runMutex, which also guards the time of
 * the last canary, while m_loopMutex guards the thread handle and the wait. The first check that
 * fails decides the status, so the canary, the one check that writes to the index, comes last.
 */
#include "KivMemory/Upkeep/MemoryHealthMonitor.h"

#include "KivBase/Uuid.h"
#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"

#include <array>

namespace kiv::memory {

namespace {

constexpr std::array kWatchedRoles { WorkerRole::extraction, WorkerRole::retrieval, WorkerRole::repair };
constexpr std::size_t kCanaryIDCharacters = 8;

// A missing, "never" or unreadable time gives nothing, and evaluate then does not call the watcher
// stalled.
std::optional<time::TimePoint> lastWatcherRun(const json::Value& stats)
{
    auto value = json::stringIfPresent(stats, "lastWatcherRun");
    if (!value || *value == "never")
        return std::nullopt;
    auto parsed = time::parseIso8601(*value);
    return parsed ? std::optional(*parsed) : std::nullopt;
}

} // namespace

MemoryHealthMonitor::MemoryHealthMonitor(Services services)
    : m_services(std::move(services))
{
}

MemoryHealthMonitor::~MemoryHealthMonitor()
{
    stop();
}

time::TimePoint MemoryHealthMonitor::now() const
{
    return m_services.now ? m_services.now() : time::Clock::now();
}

void MemoryHealthMonitor::start()
{
    std::lock_guard lock(m_loopMutex);
    if (m_pollLoop.joinable())
        return;
    m_pollLoop = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void MemoryHealthMonitor::stop()
{
    std::jthread finished;
    {
        std::lock_guard lock(m_loopMutex);
        // The handle is taken out under the lock but joined outside it: the loop needs m_loopMutex
        // to enter and leave its wait, so a join with the lock held could block for good.
        finished = std::move(m_pollLoop);
    }
    if (finished.joinable()) {
        finished.request_stop();
        finished.join();
    }
}

bool MemoryHealthMonitor::isRunning() const
{
    std::lock_guard lock(m_loopMutex);
    return m_pollLoop.joinable();
}

void MemoryHealthMonitor::loop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        runOnce();
        std::unique_lock lock(m_loopMutex);
        // The predicate is constantly false, so a spurious wake-up goes back to waiting; the
        // interval or a stop request ends the wait.
        m_wake.wait_for(lock, stop, m_services.pollInterval, [] { return false; });
    }
}

void MemoryHealthMonitor::runOnce()
{
    std::lock_guard lock(m_runMutex);
    m_services.health.report(evaluate());
}

MemoryHealthStatus MemoryHealthMonitor::evaluate()
{
    if (!m_services.tags.isAlive())
        return MemoryHealthStatus::ollamaDown();
    for (auto role : kWatchedRoles) {
        if (m_services.resolver.resolve(role))
            continue;
        auto candidates = WorkerModelResolver::priorityList(role);
        return MemoryHealthStatus::modelMissing(std::string(rawValue(role)),
            candidates.empty() ? std::string(kDefaultSuggestedPull) : candidates.front());
    }

    const auto stats = m_services.army.getStats();
    const auto conversationCount = json::integerIfPresent(stats, "conversationCount").value_or(0);
    // Missing counters read as 0. With 3 conversations and nothing extracted the next test reports
    // silence; with 2 the checks go on.
    const bool nothingWritten = json::integerIfPresent(stats, "memoriesExtracted").value_or(0) == 0;
    if (nothingWritten && conversationCount >= kSilentFailureMinTurns)
        return MemoryHealthStatus::silentExtraction(conversationCount, 0);

    const auto current = now();
    if (auto lastRun = lastWatcherRun(stats); lastRun && current - *lastRun > kWatcherStallThreshold)
        return MemoryHealthStatus::watcherStalled(lastRun);

    if (!m_lastCanaryAt || current - *m_lastCanaryAt >= kCanaryInterval) {
        // Stamped before the attempt, so the interval counts from the last try, whatever its
        // outcome.
        m_lastCanaryAt = current;
        return runCanary() ? MemoryHealthStatus::ok() : MemoryHealthStatus::silentExtraction(conversationCount, 0);
    }
    return MemoryHealthStatus::ok();
}

bool MemoryHealthMonitor::runCanary()
{
    auto& index = m_services.memoryIndex;
    const auto before = index.count();
    const auto current = now();
    const std::string text = "Memory health canary — " + time::iso8601(current) + " — "
        + Uuid::random().text().substr(0, kCanaryIDCharacters);
    auto id = index.add(text, kCanaryCategory, kCanarySource, kCanaryImportance, current);
    if (!id)
        return false;
    // The removal follows before the counts are compared, so a canary that did not raise the count
    // is still taken out.
    const auto after = index.count();
    // A file that takes the canary but will not let it go is no healthy
    // store either.
    const bool removed = index.removeHealthCanary(*id).has_value();
    return after > before && removed;
}

} // namespace kiv::memory
