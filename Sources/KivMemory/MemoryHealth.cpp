/*
 * Holds the latest state of the memory write path and puts it into an English sentence. report
 * stores a state under m_mutex, builds a snapshot from it and hands that to the observers; the
 * reading methods copy what is stored under the same mutex. Sentences are built on demand by
 * summaryOf, so the minutes in them follow the clock. The observer list has its own mutex, and
 * neither mutex is taken while the other is held.
 */
#include "KivMemory/MemoryHealth.h"

#include <chrono>

namespace kiv::memory {

MemoryHealthStatus MemoryHealthStatus::modelMissing(std::string role, std::string suggestedPull)
{
    return { .kind = Kind::modelMissing, .role = std::move(role), .suggestedPull = std::move(suggestedPull) };
}

MemoryHealthStatus MemoryHealthStatus::silentExtraction(std::int64_t conversationCount, std::int64_t memoriesExtracted)
{
    return { .kind = Kind::silentExtraction, .conversationCount = conversationCount, .memoriesExtracted = memoriesExtracted };
}

MemoryHealthStatus MemoryHealthStatus::watcherStalled(std::optional<time::TimePoint> lastRun)
{
    return { .kind = Kind::watcherStalled, .lastRun = lastRun };
}

MemoryHealthStatus MemoryHealthStatus::writeError(std::string detail)
{
    return { .kind = Kind::writeError, .detail = std::move(detail) };
}

MemoryHealth::MemoryHealth(Clock now)
    : m_now(std::move(now))
{
}

time::TimePoint MemoryHealth::now() const
{
    // report and snapshot call this while they hold m_mutex, so a clock passed in must not call
    // back into this object.
    return m_now ? m_now() : time::Clock::now();
}

void MemoryHealth::report(MemoryHealthStatus status)
{
    MemoryHealthSnapshot published;
    {
        std::lock_guard lock(m_mutex);
        // Read before m_status is overwritten, because only the step from ok to a problem sets the
        // time: ollamaDown at 10:00 followed by writeError at 10:05 leaves 10:00 in place, and ok
        // clears it.
        const bool wasOK = m_status.kind == MemoryHealthStatus::Kind::ok;
        m_status = std::move(status);
        if (m_status.kind == MemoryHealthStatus::Kind::ok)
            m_firstDetectedAt.reset();
        else if (wasOK)
            m_firstDetectedAt = now();
        published = { m_status, summaryOf(m_status, now()), m_firstDetectedAt };
    }
    std::vector<Observer> observers;
    {
        // The callbacks are copied out so that they run with no lock held: an observer may read
        // the status, add another observer or drop a handle without a deadlock.
        std::lock_guard lock(m_observers->mutex);
        for (const auto& [id, observer] : m_observers->byID)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(published);
}

MemoryHealthStatus MemoryHealth::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<time::TimePoint> MemoryHealth::firstDetectedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_firstDetectedAt;
}

bool MemoryHealth::isHealthy() const
{
    return status().kind == MemoryHealthStatus::Kind::ok;
}

std::string MemoryHealth::summary() const
{
    return summaryOf(status(), now());
}

MemoryHealthSnapshot MemoryHealth::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return { m_status, summaryOf(m_status, now()), m_firstDetectedAt };
}

Subscription MemoryHealth::addObserver(Observer observer)
{
    std::lock_guard lock(m_observers->mutex);
    auto id = m_observers->nextID++;
    m_observers->byID.emplace(id, std::move(observer));
    // The weak pointer is empty once this object is gone, and dropping the handle then does
    // nothing. Ids only count up, so a handle can't erase a later observer.
    return Subscription([observers = std::weak_ptr(m_observers), id] {
        if (auto list = observers.lock()) {
            std::lock_guard lock(list->mutex);
            list->byID.erase(id);
        }
    });
}

std::string MemoryHealth::summaryOf(const MemoryHealthStatus& status, time::TimePoint now)
{
    using Kind = MemoryHealthStatus::Kind;
    switch (status.kind) {
    case Kind::ok:
        return "Memory writing normally.";
    case Kind::ollamaDown:
        return "Ollama is unreachable. The memory layer can't extract or repair.";
    case Kind::modelMissing:
        return "Worker '" + status.role + "' has no compatible model installed. Pull '" + status.suggestedPull
            + "' to restore memory writes.";
    case Kind::silentExtraction:
        return std::to_string(status.conversationCount) + " chat turns landed since boot but only "
            + std::to_string(status.memoriesExtracted) + " memory writes — extractor is failing silently.";
    case Kind::watcherStalled: {
        if (!status.lastRun)
            return "Memory watcher hasn't run since boot.";
        // The cast drops the fraction: a last run 150 seconds ago reads as 2 min.
        auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *status.lastRun).count();
        return "Memory watcher hasn't run in " + std::to_string(minutes) + " min.";
    }
    case Kind::writeError:
        return "Memory store write failed: " + status.detail;
    }
    // The switch covers every Kind, so only a value outside the enum gets this empty sentence.
    return {};
}

} // namespace kiv::memory
