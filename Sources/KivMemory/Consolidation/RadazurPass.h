#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kiv::memory {

class MentionsGraph;
class RoDIzuduzUverur;
class WorkerModelQuery;

// What the dream and the reflect pass read the memories through and keep
// what they find in.
struct RadazurServices {
    // The memory index's resident entries at or after `since`, newest
    // first, at most `limit`.
    std::function<std::vector<IndexEntry>(time::TimePoint since, std::int64_t limit)> recentEntries;
    const WorkerModelQuery& query;
    // None (or one not ready) stores nothing, and the reflect pass then
    // reads nothing either.
    RoDIzuduzUverur* engine { nullptr };
    // None drops the edges.
    MentionsGraph* mentions { nullptr };
    std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
    ArmyLogSink log {};
};

// What the dream and the reflect pass share: how they ask the local model
// and how they keep what it answers in the fact engine.
struct RadazurModelSettings {
    static constexpr std::size_t kMaxStoredCharacters = 2000;
    static constexpr double kTemperature = 0.2;
    static constexpr int kContextTokens = 8192;
    static constexpr std::int64_t kMaxReplyBytes = 10'485'760;
    static constexpr double kTimeout = 60;
    static constexpr int kSensitivity = 1;
    static constexpr double kEdgeWeight = 1.0;
};

} // namespace kiv::memory
