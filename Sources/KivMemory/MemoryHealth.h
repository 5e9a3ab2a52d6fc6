#pragma once

#include "KivBase/Subscription.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// One state of the memory write path. Only the fields of its kind carry
// meaning; the others stay at their defaults, so equality is value equality.
struct MemoryHealthStatus {
    enum class Kind {
        modelMissing,     // no installed local model serves a worker role
        silentExtraction, // exchanges reach the librarian but nothing is written
        watcherStalled,   // the watcher has not run for too long
        writeError,       // an extraction or store write failed
        ok,
        ollamaDown,       // the local model server does not answer
    };

    Kind kind { Kind::ok };
    std::string role {};
    std::string suggestedPull {};
    std::int64_t conversationCount { 0 };
    std::int64_t memoriesExtracted { 0 };
    std::optional<time::TimePoint> lastRun {};
    std::string detail {};

    static MemoryHealthStatus ok() { return {}; }
    static MemoryHealthStatus ollamaDown() { return { .kind = Kind::ollamaDown }; }
    static MemoryHealthStatus modelMissing(std::string role, std::string suggestedPull);
    static MemoryHealthStatus silentExtraction(std::int64_t conversationCount, std::int64_t memoriesExtracted);
    static MemoryHealthStatus watcherStalled(std::optional<time::TimePoint> lastRun);
    static MemoryHealthStatus writeError(std::string detail);

    friend bool operator==(const MemoryHealthStatus&, const MemoryHealthStatus&) = default;
};

// The state, its sentence and the start of the current run of problems, read
// together.
struct MemoryHealthSnapshot {
    MemoryHealthStatus status;
    std::string summary;
    std::optional<time::TimePoint> firstDetectedAt;
};

// Whether chat exchanges still turn into stored memories. Lives in memory
// only: every launch starts healthy. Safe to use from any thread; observers
// are called on the reporting thread, outside the lock.
class MemoryHealth {
public:
    using Clock = std::function<time::TimePoint()>;
    using Observer = std::function<void(const MemoryHealthSnapshot&)>;

    explicit MemoryHealth(Clock now = {});

    // The only writer. Every call notifies observers, also when nothing
    // changed. A move from one problem to another keeps the first time.
    void report(MemoryHealthStatus status);

    MemoryHealthStatus status() const;
    std::optional<time::TimePoint> firstDetectedAt() const;
    bool isHealthy() const;
    std::string summary() const;
    MemoryHealthSnapshot snapshot() const;

    // Called after every report until the handle is dropped; a call already
    // under way on another thread may still finish.
    [[nodiscard]] Subscription addObserver(Observer observer);

    // The sentence for a state, with minutes since the watcher's last run
    // counted up to `now`.
    static std::string summaryOf(const MemoryHealthStatus& status, time::TimePoint now);

private:
    time::TimePoint now() const;

    Clock m_now;
    mutable std::mutex m_mutex;
    MemoryHealthStatus m_status;
    std::optional<time::TimePoint> m_firstDetectedAt;
    // Shared with the handles, which may outlive this object.
    struct Observers {
        std::mutex mutex;
        std::map<std::uint64_t, Observer> byID;
        std::uint64_t nextID { 1 };
    };
    std::shared_ptr<Observers> m_observers { std::make_shared<Observers>() };
};

} // namespace kiv::memory
