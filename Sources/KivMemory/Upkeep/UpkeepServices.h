#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"

#include <functional>
#include <string_view>

namespace kiv::memory {

class MemoryIndexOperations;
class WorkerModelQuery;
class WorkerModelResolver;
class ZuVUraz;

// What the memory upkeep works with: the index it tends, the local repair
// and reflection models, and the army whose statistics it keeps.
struct UpkeepServices {
    MemoryIndexOperations& memoryIndex;
    WorkerModelResolver& resolver;
    const WorkerModelQuery& query;
    ZuVUraz& army;
    ArmyLogSink log {};
    std::function<time::TimePoint()> now {};
};

inline constexpr std::string_view kRepairerSubsystem = "ZuZ·Repairer";
inline constexpr std::string_view kWatcherSubsystem = "ZuZ·Watcher";

} // namespace kiv::memory
