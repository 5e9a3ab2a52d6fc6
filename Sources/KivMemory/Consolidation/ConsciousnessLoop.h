#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivUserDefaults/UserDefaults.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace kiv::memory {

class DreamSynthesis;
class EntityGraph;
class MemoryIndex;
class MemoryReflection;
class MemoryUpkeep;
class RadazurDream;
class RadazurReflect;
class StreamStore;

// The memory's upkeep while nobody talks: a pulse that only keeps time, a
// tide that links co-mentioned entities and restates new memories as facts
// (backing off while none arrive), and a dream after every 20 new memories
// that repairs, deduplicates and reviews the memory and dreams new insights.
// Each loop waits on its own scheduler; stopping cancels every wait and
// waits for a pass under way.
class ConsciousnessLoop {
public:
    using Delay = std::chrono::milliseconds;

    static constexpr std::string_view kLogSubsystem = "Consciousness";
    static constexpr std::string_view kLastDreamAtKey = "kiv.mind.lastDreamAt";
    static constexpr std::string_view kLastReflectAtKey = "kiv.mind.lastReflectAt";
    static constexpr std::string_view kLastDreamMemoryCountKey = "kiv.mind.lastDreamMemoryCount";
    static constexpr Delay kFirstPulse { 30'000 };
    static constexpr Delay kPulseStep { 30'000 };
    static constexpr Delay kInitialPulseInterval { 120'000 };
    static constexpr Delay kMaxPulseInterval { 600'000 };
    static constexpr Delay kFirstTide { 120'000 };
    static constexpr Delay kTideInterval { 1'800'000 };
    static constexpr Delay kMaxTideInterval { 7'200'000 };
    static constexpr Delay kFirstDreamLook { 300'000 };
    static constexpr Delay kDreamCheckInterval { 1'800'000 };
    static constexpr Delay kDisabledRecheck { 60'000 };
    static constexpr double kTideLookBackSeconds = 1800;
    static constexpr double kRelationshipLookBackSeconds = 900;
    static constexpr std::int64_t kDreamGrowthThreshold = 20;
    // Pairs grow with the square of a memory's entities.
    static constexpr std::size_t kMaxLinkedEntities = 50;
    static constexpr std::string_view kCoMentionPredicate = "mentioned_with";
    static constexpr double kCoMentionConfidence = 0.5;
    static constexpr std::string_view kCoMentionSource = "tide-cooccurrence";

    struct Timing {
        Scheduler& pulse;
        Scheduler& tide;
        Scheduler& dream;
    };

    struct Services {
        MemoryIndex& index;
        // None skips the relationship step and dream deduplication.
        EntityGraph* entities { nullptr };
        // None reads as an empty stream.
        StreamStore* stream { nullptr };
        // The watcher, repair cycle and deep deduplication; none skips them.
        MemoryUpkeep* upkeep { nullptr };
        MemoryReflection& reflection;
        const RadazurReflect& reflectPass;
        const DreamSynthesis& synthesis;
        const RadazurDream& weeklyDream;
        // Where the dream's dates and baseline are kept.
        defaults::UserDefaults settings;
        // The memory switch, read at every turn of every loop.
        std::function<bool()> memoryEnabled;
        Timing timing;
        std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
        ArmyLogSink log {};
    };

    // When each loop last did its work (on its scheduler's clock) and the
    // waits it uses now.
    struct Stats {
        bool running { false };
        std::optional<Clock::TimePoint> lastPulse;
        std::optional<Clock::TimePoint> lastTide;
        std::optional<Clock::TimePoint> lastDream;
        Delay pulseInterval { kInitialPulseInterval };
        Delay tideInterval { kTideInterval };
        std::int64_t lastDreamMemoryCount { 0 };
    };

    explicit ConsciousnessLoop(Services services);
    ~ConsciousnessLoop();
    ConsciousnessLoop(const ConsciousnessLoop&) = delete;
    ConsciousnessLoop& operator=(const ConsciousnessLoop&) = delete;

    // A second call does nothing.
    void start();
    // Cancels every wait and waits for a pass under way; the loops do not
    // start again.
    void stop();
    // Tells a cycle under way to take no further step, without waiting: the
    // program's stop calls it before it cancels the model calls in flight,
    // so the cycle does not go on to its next step after a cancelled one.
    void beginStopping() { m_stopping.store(true); }
    Stats stats() const;

private:
    enum class Loop {
        pulse,
        tide,
        dream,
    };

    void after(Loop loop, Delay delay, void (ConsciousnessLoop::*step)());
    bool enabled() const;
    void pulseBeat();
    void tideBeat();
    void tide();
    void extractRelationshipsFromRecentMemories();
    void logStreamActivity();
    void dreamFirstLook();
    void dreamBeat();
    void dream();

    Services m_services;
    ArmyLog m_log;
    mutable std::mutex m_mutex;
    ScheduledCall m_pulseCall;
    ScheduledCall m_tideCall;
    ScheduledCall m_dreamCall;
    // Each loop writes only its own fields, under the lock, and reads them
    // without it.
    Stats m_stats;
    // Raised by stop before it waits: a dream under way ends at its next step.
    std::atomic<bool> m_stopping { false };
};

} // namespace kiv::memory
