#pragma once

#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/VectorStore.h"

#include "KivBase/NlohmannJson.h"

#include <functional>

namespace kiv::memory {

// Lets followers read the semantic memory incrementally (the memories and
// tombstones sequences of vectors.db) and in bulk (the resident memories a
// role may read). The memory index hands in its store and its hot set.
class MemorySyncFeed {
public:
    static constexpr int64_t kSecondsPerDay = 86'400;

    using ResidentEntries = std::function<std::vector<IndexEntry>()>;
    using Clock = std::function<time::TimePoint()>;

    MemorySyncFeed(VectorStore& store, ResidentEntries residentEntries, Clock clock = {});

    int64_t latestSeq();
    int64_t latestTombSeq();
    VectorStore::EntriesPage fetchEntriesSince(int64_t seq, int64_t limit);
    VectorStore::TombstonesPage fetchTombstonesSince(int64_t seq, int64_t limit);
    // Follower that return later than the retention miss those deletions.
    int64_t purgeOldTombstones(int64_t retentionDays);
    std::map<std::string, int64_t> categoryCounts();
    int64_t entityCount();
    // The resident memories the role may read, in hot-set order, paged; keys
    // "id", "text", "category", "importance", "entities", "created_at",
    // "pinned", "sensitivity".
    std::vector<nlohmann::json> exportAll(int64_t limit, int64_t offset, AgentRole role);

private:
    VectorStore& m_store;
    ResidentEntries m_residentEntries;
    Clock m_clock;
};

} // namespace kiv::memory
