/*
 * Records deletions as tombstones and hands out new rows and tombstones in pages ordered by id.
 * The id serves as the sequence number: a caller passes the last one it has seen and gets back
 * nextSeq for its next call. Each public method holds m_mutex throughout, and the inserts finish
 * by refreshing the two latest-sequence values.
 */
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/Vector/VectorStoreColumns.h"

#include <chrono>

// The sync feed's side of the store: tombstones and the pages of rows and
// tombstones after a sequence number.
namespace kiv::memory {

using namespace vectorstore;

void VectorStore::insertTombstone(std::string_view entryID, const std::optional<std::string>& reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    auto statement = m_db->prepare("INSERT INTO tombstones (entry_id, timestamp, reason) VALUES (?, ?, ?)");
    if (!statement)
        return;
    // Stored as fractional seconds since the clock's epoch, the same unit purgeTombstonesBefore
    // compares with.
    auto now = std::chrono::duration<double>(time::Clock::now().time_since_epoch()).count();
    statement->bind(1, entryID).bind(2, now).bind(3, reason);
    (void)statement->run();
    refreshSequencesLocked();
}

void VectorStore::insertTombstones(const std::vector<std::string>& entryIDs, std::string_view reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_db || entryIDs.empty())
        return;
    // One transaction covers the whole list, and all its tombstones share one timestamp.
    auto transaction = sqlite::Transaction::begin(*m_db);
    if (!transaction)
        return;
    auto statement = m_db->prepare("INSERT INTO tombstones (entry_id, timestamp, reason) VALUES (?, ?, ?)");
    if (!statement)
        return;
    auto now = std::chrono::duration<double>(time::Clock::now().time_since_epoch()).count();
    for (const auto& id : entryIDs) {
        // SQLite refuses new bindings on a statement that has been stepped, so it is reset before
        // each id.
        statement->reset();
        statement->bind(1, id).bind(2, now).bind(3, reason);
        (void)statement->run();
    }
    (void)transaction->commit();
    refreshSequencesLocked();
}

VectorStore::EntriesPage VectorStore::fetchEntriesSince(int64_t seq, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    EntriesPage page { {}, seq };
    // A negative LIMIT means no limit in SQLite, so such values must not reach the query. The
    // cursor comes back unchanged.
    if (!m_db || limit <= 0)
        return page;
    auto statement = m_db->prepare(std::string("SELECT ") + kEntryColumns + " FROM memories WHERE id > ? ORDER BY id ASC LIMIT ?");
    if (!statement)
        return page;
    statement->bind(1, seq).bind(2, clampedLimit(limit));
    page.entries = readEntries(*statement, false);
    // With rows 5, 7 and 9, seq 5 and limit 2, the page holds 7 and 9 and nextSeq is 9. An empty
    // page keeps nextSeq at seq, so the cursor never moves back.
    for (const auto& entry : page.entries)
        page.nextSeq = std::max(page.nextSeq, entry.id);
    return page;
}

VectorStore::TombstonesPage VectorStore::fetchTombstonesSince(int64_t seq, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    TombstonesPage page { {}, seq };
    if (!m_db || limit <= 0)
        return page;
    auto statement = m_db->prepare("SELECT id, entry_id, reason FROM tombstones WHERE id > ? ORDER BY id ASC LIMIT ?");
    if (!statement)
        return page;
    statement->bind(1, seq).bind(2, clampedLimit(limit));
    while (true) {
        auto step = statement->step();
        // An error ends the page like the last row does; nextSeq covers just the rows read, so the
        // next call resumes after them.
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // Moves before the canary check, so a page can have no ids and still advance. Callers
        // should judge progress by nextSeq, not by an empty list.
        page.nextSeq = std::max(page.nextSeq, statement->columnInt64(0));
        // The health canary's removal is bookkeeping, not a deletion peers
        // should replay; the cursor still moves past it.
        if (statement->columnOptionalText(2) == std::optional<std::string>(kCanaryTombstoneReason))
            continue;
        if (auto entryID = statement->columnOptionalText(1))
            page.entryIDs.push_back(std::move(*entryID));
    }
    return page;
}

// A tombstone stamped exactly at the cutoff stays. The result is the number of rows deleted, and 0
// also stands for a failure.
int64_t VectorStore::purgeTombstonesBefore(time::TimePoint cutoff)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    auto statement = m_db->prepare("DELETE FROM tombstones WHERE timestamp < ?");
    if (!statement)
        return 0;
    statement->bind(1, std::chrono::duration<double>(cutoff.time_since_epoch()).count());
    if (!statement->run())
        return 0;
    return m_db->changes();
}

void VectorStore::refreshSequences()
{
    std::lock_guard lock(m_mutex);
    refreshSequencesLocked();
}

// A rolled-back insert leaves sqlite_sequence as it was, so the numbers are
// read back after the write rather than taken from the rows it tried.
void VectorStore::refreshSequencesLocked()
{
    // Relaxed order suffices for two independent numbers, but a reader without the lock may see
    // one updated before the other.
    m_latestMemorySeq.store(scalarLocked("SELECT seq FROM sqlite_sequence WHERE name = 'memories'"), std::memory_order_relaxed);
    m_latestTombstoneSeq.store(scalarLocked("SELECT seq FROM sqlite_sequence WHERE name = 'tombstones'"), std::memory_order_relaxed);
}

} // namespace kiv::memory
