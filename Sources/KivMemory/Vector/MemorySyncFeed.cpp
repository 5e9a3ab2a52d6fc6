/*
 * Serves two kinds of reader: incremental followers, whose calls go straight to the VectorStore by
 * sequence number, and bulk export, which walks the resident entries supplied by a callback. The
 * store is held by reference and must outlive the feed.
 */
#include "KivMemory/Vector/MemorySyncFeed.h"

namespace kiv::memory {

// Empty callbacks are replaced with working ones, since calling an empty std::function throws.
// Without a resident source the export is simply empty.
MemorySyncFeed::MemorySyncFeed(VectorStore& store, ResidentEntries residentEntries, Clock clock)
    : m_store(store)
    , m_residentEntries(residentEntries ? std::move(residentEntries) : [] { return std::vector<IndexEntry> {}; })
    , m_clock(clock ? std::move(clock) : [] { return time::Clock::now(); })
{
}

int64_t MemorySyncFeed::latestSeq()
{
    return m_store.latestMemorySeq();
}

int64_t MemorySyncFeed::latestTombSeq()
{
    return m_store.latestTombstoneSeq();
}

VectorStore::EntriesPage MemorySyncFeed::fetchEntriesSince(int64_t seq, int64_t limit)
{
    return m_store.fetchEntriesSince(seq, limit);
}

VectorStore::TombstonesPage MemorySyncFeed::fetchTombstonesSince(int64_t seq, int64_t limit)
{
    return m_store.fetchTombstonesSince(seq, limit);
}

int64_t MemorySyncFeed::purgeOldTombstones(int64_t retentionDays)
{
    // The cutoff counts back from the feed's clock: 30 days is 2,592,000 seconds ago, and 0 days
    // puts it at the present moment.
    return m_store.purgeTombstonesBefore(m_clock() - std::chrono::seconds(retentionDays * kSecondsPerDay));
}

std::map<std::string, int64_t> MemorySyncFeed::categoryCounts()
{
    return m_store.categoryCountsFromDB();
}

int64_t MemorySyncFeed::entityCount()
{
    return m_store.entityCountFromDB();
}

std::vector<nlohmann::json> MemorySyncFeed::exportAll(int64_t limit, int64_t offset, AgentRole role)
{
    std::vector<nlohmann::json> records;
    int64_t skipped = 0;
    for (const auto& entry : m_residentEntries()) {
        // Tested before an entry is looked at, so a limit of zero or less yields nothing.
        if (static_cast<int64_t>(records.size()) >= limit)
            break;
        // Filtering comes before the offset is counted, so offsets number only what this role may
        // read. With entries A, hidden, B, C, D, offset 1 and limit 2 give B and C. Pages line up
        // only while the resident set stays the same between calls.
        if (!canRead(role, entry.sensitivity))
            continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        records.push_back({ { "id", entry.id }, { "text", entry.text }, { "category", entry.category }, { "importance", entry.importance },
            { "entities", entry.entities }, { "created_at", time::iso8601(entry.timestamp) }, { "pinned", entry.pinned },
            { "sensitivity", rawValue(entry.sensitivity) } });
    }
    return records;
}

} // namespace kiv::memory
