#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Vector/MemoryRecords.h"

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

// Whether the file took an upkeep write; a refusal is logged with its cause
// ("the merge of memory 12 was not stored: …") so the job can leave undone
// what depends on it.
inline bool stored(const ArmyLog& log, const WriteResult& written, std::string_view what)
{
    if (written)
        return true;
    log.error(kRepairerSubsystem, std::string(what) + " was not stored: " + written.error().message);
    return false;
}

} // namespace kiv::memory
