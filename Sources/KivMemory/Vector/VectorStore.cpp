/*
 * Reads and writes the memories table of one SQLite file, with its earlier versions and
 * tombstones, through a single connection guarded by m_mutex. initialize must come first: until it
 * has opened the file, reads answer empty and writes answer a refusal. Public methods take the
 * lock and pass the work to helpers named Locked, which expect it to be held already. Writes that
 * count as the person's go through lockedWrite or insertEntry, which call the write hook after the
 * lock is released. Deletions and text rewrites run in a transaction, so an early return undoes
 * their earlier steps.
 */
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/Vector/VectorStoreColumns.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Hash.h"
#include "KivMemory/StoreTuning.h"
#include "KivMemory/Vector/BM25Index.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

namespace kiv::memory {

using namespace vectorstore;

using base::KIVLog;

namespace {

// The hot set's order: pinned first, then 0.3 × recalls − 0.7 × age in
// days. Age is now minus the timestamp, and a term common to every row
// changes no order, so the rank is 0.3 × recalls + 0.7 × the timestamp's day
// number, which an index can hold. Equal ranks keep the order of the rows'
// ids, as the sort of the whole table did; the index's descending keys let
// one forward pass give both directions.
constexpr const char* kHotRankOrder = "pinned DESC, (access_count * 0.3 + julianday(timestamp) * 0.7) DESC, id ASC";
// SQLite uses an index on an expression only when the query writes the same expression, so the
// rank here and in kHotRankOrder must change together. IF NOT EXISTS looks at the name alone: a
// file that already has idx_hot_rank keeps its old definition, so a changed rank also needs a new
// name or a drop.
constexpr const char* kHotRankIndex
    = "CREATE INDEX IF NOT EXISTS idx_hot_rank ON memories(pinned DESC, (access_count * 0.3 + julianday(timestamp) * 0.7) DESC)";

// Stands in for a stored confidence that is NULL, zero or negative.
constexpr double kDefaultConfidence = 0.8;
constexpr size_t kPreviewCharacters = 80;

std::vector<std::string> nonEmpty(const std::vector<std::string>& ids)
{
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        if (!id.empty())
            kept.push_back(id);
    }
    return kept;
}

// placeholders(3) gives "?, ?, ?", so a list of any length can be bound as values instead of being
// written into the SQL.
std::string placeholders(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// All or nothing: NULL, broken JSON, a value that is no array, or one item that is no string gives
// an empty list. ["tea", 1] therefore yields no entities, not one.
std::vector<std::string> parseEntities(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<std::string> entities;
    for (const auto& item : *parsed) {
        if (!item.is_string())
            return {};
        entities.push_back(item.get<std::string>());
    }
    return entities;
}

std::string preview(std::string_view text)
{
    return text::characterPrefix(text, kPreviewCharacters);
}

bool stepSucceeded(sqlite::Statement& statement)
{
    return statement.run().has_value();
}

} // namespace

std::string VectorStore::pathUnder(const std::string& dataDirectory)
{
    return dataDirectory + "/memory/vectors.db";
}

VectorStore::VectorStore(std::string dbPath)
    : m_dbPath(std::move(dbPath))
{
}

VectorStore::~VectorStore() = default;

bool VectorStore::initialize()
{
    std::lock_guard lock(m_mutex);
    if (m_openAttempted)
        return m_db != nullptr;
    // Set before the attempt, so a failed open counts as well and later calls end at the test
    // above.
    m_openAttempted = true;
    if (!open())
        return false;
    configure();
    // Asked before the base schema is created, so the answer describes the file as it was found.
    bool upgrade = needsUpgrade();
    createBaseSchema();
    if (upgrade)
        upgradeSchema();
    // The index names the pinned and access_count columns, so it can be built only once the schema
    // steps have put them in place.
    execLocked(kHotRankIndex);
    // Both sequence counters start at 0 in memory; this gives them the file's values before
    // initialize reports success.
    refreshSequencesLocked();
    return true;
}

bool VectorStore::isOpen()
{
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

bool VectorStore::open()
{
    (void)base::createDirectories(base::parentDirectory(m_dbPath));
    auto opened = sqlite::openStore(m_dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
    if (!opened) {
        // The failure is kept for later callers: notOpen builds its refusals from it and
        // unreadableCause reads its reason. The error has been moved from here on, so the lines
        // below read m_state and not opened.
        m_state = std::move(opened.error());
        m_unreadable = m_state->error() + "; " + m_state->fix(kMemoryBackupsFolder);
        KIVLog::error(m_unreadable + " (" + m_state->sqliteMessage + ")", kLogSubsystem);
        return false;
    }
    m_db = std::move(*opened);
    return true;
}

std::string VectorStore::unreadable()
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

std::optional<std::string> VectorStore::unreadableCause()
{
    std::lock_guard lock(m_mutex);
    if (!m_state)
        return std::nullopt;
    return m_state->reason;
}

std::optional<sqlite::StoreState> VectorStore::storeState()
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

// Case and outer whitespace do not count: " Likes Tea " and "likes tea" share a hash, while a
// different inner spacing gives another one. Hashes passed to duplicateOf must be made the same
// way as the stored ones, or equal texts will not meet.
std::string VectorStore::textHash(std::string_view text)
{
    return base::sha256Hex(text::trimmedWhitespace(text::lowercased(text)));
}

// The caller holds m_mutex. A closed database, a failed statement and an empty result all answer
// 0, the same as a true zero.
int64_t VectorStore::scalarLocked(std::string_view sql)
{
    if (!m_db)
        return 0;
    auto statement = m_db->prepare(sql);
    if (!statement)
        return 0;
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return 0;
    return statement->columnInt64(0);
}

// Expects a bound statement that selects kEntryColumns, since the fields are read by position from
// 0 to 11; a changed column list must change these numbers too. A failed step ends the loop like
// the last row does, and the rows read so far are returned.
std::vector<IndexEntry> VectorStore::readEntries(sqlite::Statement& statement, bool logSkipped)
{
    std::vector<IndexEntry> entries;
    while (true) {
        auto step = statement.step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        auto id = statement.columnInt64(0);
        // Text, category, source and timestamp are required; a row lacking one is passed over and
        // the reading goes on.
        if (statement.isNull(1) || statement.isNull(2) || statement.isNull(3) || statement.isNull(4)) {
            if (logSkipped)
                KIVLog::warn("Skipping row " + std::to_string(id) + " — NULL column", kLogSubsystem);
            continue;
        }
        IndexEntry entry;
        entry.id = id;
        entry.text = statement.columnText(1);
        entry.category = statement.columnText(2);
        entry.source = statement.columnText(3);
        // A timestamp that cannot be parsed becomes the current time, so the row is kept and
        // counts as new in memory.
        entry.timestamp = time::parseIso8601(statement.columnText(4)).value_or(time::Clock::now());
        entry.importance = statement.columnDouble(5);
        entry.entities = parseEntities(statement.columnOptionalText(6));
        entry.lastAccessedAt = entry.timestamp;
        // A memory never recalled, or one with an unreadable recall time, counts as last accessed
        // when it was stamped.
        if (auto lastAccessed = statement.columnOptionalText(7))
            entry.lastAccessedAt = time::parseIso8601(*lastAccessed).value_or(entry.timestamp);
        entry.accessCount = statement.columnInt64(8);
        entry.pinned = statement.columnInt64(9) != 0;
        auto confidence = statement.columnDouble(10);
        // SQLite reads a NULL number as 0, so this one test covers both a missing confidence and a
        // stored 0.
        entry.confidence = confidence > 0 ? confidence : kDefaultConfidence;
        entry.sensitivity = sensitivityFromRaw(statement.columnInt64(11)).value_or(MemorySensitivity::internal_);
        entries.push_back(std::move(entry));
    }
    return entries;
}

VectorStore::HotSet VectorStore::loadHotSetEntries(int64_t limit, const std::vector<std::string>& encoderFilter)
{
    std::lock_guard lock(m_mutex);
    HotSet hotSet;
    if (!m_db)
        return hotSet;
    // Counts the whole table, before the encoder filter and the limit, so it can be larger than
    // the number of entries returned.
    hotSet.totalCount = scalarLocked("SELECT COUNT(*) FROM memories");
    auto filter = nonEmpty(encoderFilter);
    // The unary plus keeps the planner off the encoder's index, whose rows
    // would all have to be sorted, and on the rank index, read in order.
    std::string clause = filter.empty() ? "" : " WHERE +embedding_model IN (" + placeholders(filter.size()) + ")";
    // The rank trades recalls for days: ten recalls add 3.0, as much as about 4.3 days of age (3.0
    // / 0.7), so such a memory ranks level with an unrecalled one that is 4.3 days newer. A pinned
    // row comes before both.
    std::string sql = std::string("SELECT ") + kEntryColumns + "\nFROM memories\n" + clause + "\nORDER BY " + kHotRankOrder + "\nLIMIT ?";
    auto statement = m_db->prepare(sql);
    if (!statement)
        return hotSet;
    // Values are bound in the order of their marks: with two encoders they take 1 and 2, and the
    // limit takes 3.
    int index = 1;
    for (const auto& id : filter)
        statement->bind(index++, id);
    statement->bind(index, clampedLimit(limit));
    hotSet.entries = readEntries(*statement, true);
    return hotSet;
}

std::unordered_map<int64_t, std::vector<double>> VectorStore::loadEmbeddings(const std::vector<int64_t>& ids,
    const std::unordered_set<int64_t>& existing, const std::vector<std::string>& encoderFilter)
{
    std::lock_guard lock(m_mutex);
    std::unordered_map<int64_t, std::vector<double>> loaded;
    if (!m_db)
        return loaded;
    // Ids whose vectors the caller already holds are left out before the query, and when none
    // remain the file is not read.
    std::vector<int64_t> missing;
    for (auto id : ids) {
        if (!existing.contains(id))
            missing.push_back(id);
    }
    if (missing.empty())
        return loaded;
    auto filter = nonEmpty(encoderFilter);
    std::string sql = "SELECT id, embedding FROM memories WHERE id IN (" + placeholders(missing.size()) + ")";
    if (!filter.empty())
        sql += " AND embedding_model IN (" + placeholders(filter.size()) + ")";
    auto statement = m_db->prepare(sql);
    if (!statement)
        return loaded;
    // One running index covers both IN lists, so the ids must be bound before the encoders, as the
    // SQL has them.
    int index = 1;
    for (auto id : missing)
        statement->bind(index++, id);
    for (const auto& encoder : filter)
        statement->bind(index++, encoder);
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // A row with a NULL or empty vector is left out of the map, as is an id with no row or
        // another encoder. Callers must take an absent key as "no vector" and not expect an empty
        // one.
        if (statement->isNull(1))
            continue;
        auto blob = statement->columnBlob(1);
        if (blob.empty())
            continue;
        loaded[statement->columnInt64(0)] = decodeEmbedding(blob);
    }
    return loaded;
}

bool VectorStore::isDuplicate(std::string_view hash) { return duplicateOf(hash).has_value(); }

// An empty answer means that no row was found, but also that the database is closed or the read
// failed; isDuplicate then says false.
std::optional<int64_t> VectorStore::duplicateOf(std::string_view hash)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    auto statement = m_db->prepare("SELECT id FROM memories WHERE text_hash = ? ORDER BY id LIMIT 1");
    if (!statement)
        return std::nullopt;
    statement->bind(1, hash);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return std::nullopt;
    return statement->columnInt64(0);
}

std::vector<IndexEntry> VectorStore::searchColdEntries(std::string_view query, const std::unordered_set<int64_t>& excludeIDs, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    if (!m_db || query.empty())
        return {};
    std::vector<std::string> words;
    for (auto& word : BM25Index::tokenizeRaw(text::lowercased(query))) {
        // The limit counts distinct words, since a repeated one is never added and takes no place.
        if (words.size() == kColdSearchMaxWords)
            break;
        if (std::ranges::find(words, word) == words.end())
            words.push_back(std::move(word));
    }
    if (words.empty())
        return {};
    // Each word is one numbered parameter, read by the filter and the order.
    std::string anyWord;
    // A comparison is worth 1 or 0 in SQLite, so adding them counts the words a row holds. For two
    // words the order reads (LOWER(text) LIKE ?1) + (LOWER(text) LIKE ?2), and a row with both
    // scores 2 and comes before a row with one.
    std::string wordsHeld;
    for (size_t i = 0; i < words.size(); ++i) {
        const auto like = "LOWER(text) LIKE ?" + std::to_string(i + 1);
        anyWord += (i == 0 ? "" : " OR ") + like;
        wordsHeld += (i == 0 ? "(" : " + (") + like + ")";
    }
    // The brackets are needed because AND binds tighter than OR; without them the exclusion below
    // would apply to the last word only.
    std::string condition = "(" + anyWord + ")";
    // The ids are integers and need no quoting, so they are written into the SQL. That leaves the
    // parameter numbers to the words and the limit.
    if (!excludeIDs.empty()) {
        condition += " AND id NOT IN (";
        bool first = true;
        for (auto id : excludeIDs) {
            condition += first ? "" : ",";
            condition += std::to_string(id);
            first = false;
        }
        condition += ")";
    }
    // The number after the last word's: with two words the limit is ?3.
    const auto limitParameter = std::to_string(words.size() + 1);
    std::string sql = std::string("SELECT ") + kEntryColumns + " FROM memories WHERE " + condition + " ORDER BY " + wordsHeld
        + " DESC, importance DESC LIMIT ?" + limitParameter;
    auto statement = m_db->prepare(sql);
    if (!statement)
        return {};
    int index = 1;
    // The percent signs match the word anywhere in the text, inside longer words too: "tea" also
    // finds "steam".
    for (const auto& word : words)
        statement->bind(index++, "%" + word + "%");
    statement->bind(index, clampedLimit(limit));
    return readEntries(*statement, false);
}

AddResult VectorStore::insertEntry(const NewMemoryRow& row)
{
    // The hook runs after the lock is let go, and by then the statement is
    // finalised: it lives and ends inside insertLocked, under the lock.
    auto inserted = [&] {
        std::lock_guard lock(m_mutex);
        return insertLocked(row);
    }();
    // The row's source decides the origin, and memoryWritten calls the hook only for the person's
    // writes. A refused insert never gets this far.
    if (inserted)
        memoryWritten(originOfSource(row.source));
    return inserted;
}

// The caller holds m_mutex, which also keeps the last row id and the last error on the connection
// those of this insert.
AddResult VectorStore::insertLocked(const NewMemoryRow& row)
{
    if (!m_db)
        return std::unexpected(notOpen());
    std::string columns = "text, category, source, timestamp, importance, embedding, text_hash, embedding_model, sensitivity";
    std::string values = "?, ?, ?, ?, ?, ?, ?, ?, ?";
    // The tenth column and its mark are added together, and the bind of parameter 10 below depends
    // on the same test; the three must stay in step.
    if (row.entities) {
        columns += ", entities";
        values += ", ?";
    }
    auto statement = m_db->prepare("INSERT INTO memories (" + columns + ") VALUES (" + values + ")");
    if (!statement) {
        KIVLog::error("Failed to prepare SQLite statement in insertEntry: " + m_db->lastErrorMessage(), kSQLiteLogSubsystem);
        // The text itself goes to the debug log only, cut to 80 characters; the error line above
        // carries just SQLite's message.
        KIVLog::debug("Memory preview: " + preview(row.text), kSQLiteLogSubsystem);
        return std::unexpected(writeFailure("storing the memory"));
    }
    statement->bind(1, row.text)
        .bind(2, row.category)
        .bind(3, row.source)
        .bind(4, time::iso8601(row.timestamp))
        .bind(5, row.importance)
        .bindBlob(6, encodeEmbedding(row.embedding))
        .bind(7, row.textHash)
        .bind(8, row.embeddingModel)
        .bind(9, rawValue(row.sensitivity));
    if (row.entities)
        statement->bind(10, json::dump(json::Value(*row.entities)));
    // The connection's busy timeout has already waited for a lock another
    // program holds; waiting again here would only keep the caller longer.
    if (!statement->run()) {
        KIVLog::error("SQLite step failed in insertEntry: " + m_db->lastErrorMessage(), kSQLiteLogSubsystem);
        KIVLog::debug("Memory preview: " + preview(row.text), kSQLiteLogSubsystem);
        return std::unexpected(writeFailure("storing the memory"));
    }
    const int64_t id = m_db->lastInsertRowId();
    // The maximum keeps the counter from going back if a smaller id is ever issued. Relaxed order
    // is enough, because writers hold the lock and readers need the number alone.
    m_latestMemorySeq.store(std::max(m_latestMemorySeq.load(std::memory_order_relaxed), id), std::memory_order_relaxed);
    return id;
}

// An open that failed has left its cause in m_state; without one the store was never initialised,
// and the refusal says not ready.
AddRefusal VectorStore::notOpen() const
{
    if (m_state)
        return stateRefusal(*m_state);
    return { AddRefusal::Reason::notReady, "the memory database " + m_dbPath + " is not open; restart Kiv." };
}

void VectorStore::memoryWritten(WriteOrigin origin) const
{
    if (m_afterWrite && origin == WriteOrigin::person)
        m_afterWrite();
}

// Reads the connection's last error, so it must be called before another statement runs there, and
// only while m_db is set.
AddRefusal VectorStore::writeFailure(std::string_view action) const
{
    return storeRefusal(action, m_dbPath, m_db->lastErrorCode(), m_db->lastErrorMessage());
}

int64_t VectorStore::countFromDB()
{
    std::lock_guard lock(m_mutex);
    return scalarLocked("SELECT COUNT(*) FROM memories");
}

int64_t VectorStore::countAddedSince(time::TimePoint since)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    // julianday turns both stamps into numbers, so moments are compared and not their spelling. A
    // memory stamped exactly at `since` is not counted, nor is one whose stamp SQLite cannot read,
    // as its comparison gives NULL.
    auto statement = m_db->prepare("SELECT COUNT(*) FROM memories WHERE julianday(timestamp) > julianday(?)");
    if (!statement)
        return 0;
    statement->bind(1, time::iso8601(since));
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return 0;
    return statement->columnInt64(0);
}

std::map<std::string, int64_t> VectorStore::categoryCountsFromDB()
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, int64_t> counts;
    if (!m_db)
        return counts;
    auto statement = m_db->prepare("SELECT category, COUNT(*) FROM memories GROUP BY category");
    if (!statement)
        return counts;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // Rows without a category form a group of their own, which is dropped here, so the counts
        // can add up to less than countFromDB.
        if (auto category = statement->columnOptionalText(0))
            counts[*category] = statement->columnInt64(1);
    }
    return counts;
}

int64_t VectorStore::entityCountFromDB()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    auto statement = m_db->prepare("SELECT entities FROM memories");
    if (!statement)
        return 0;
    // The names sit inside each row's JSON, so every row is read and the set removes repeats. Case
    // counts here: "Berlin" and "berlin" are two names, though the in-memory entity index joins
    // them.
    std::unordered_set<std::string> names;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        for (auto& name : parseEntities(statement->columnOptionalText(0)))
            names.insert(std::move(name));
    }
    return static_cast<int64_t>(names.size());
}

// The caller holds m_mutex. Each return between the begin and the commit drops the open
// transaction, which undoes all deletions and tombstones made so far; the rehearsal relies on the
// same effect.
WriteResult VectorStore::deleteLocked(const std::vector<int64_t>& ids, const std::optional<std::string_view>& tombstoneReason,
    std::string_view logPrefix, Ending ending)
{
    if (!m_db)
        return std::unexpected(notOpen());
    if (ids.empty())
        return 0;
    const std::string action = ids.size() == 1 ? "deleting memory " + std::to_string(ids.front()) : "deleting " + std::to_string(ids.size()) + " memories";
    // The refusal is built first, while the connection still holds the error of the step that
    // failed.
    auto failed = [&](std::string_view step) {
        auto refusal = writeFailure(action);
        KIVLog::error(std::string(logPrefix) + ": " + std::string(step) + " failed: " + m_db->lastErrorMessage(), kLogSubsystem);
        return std::unexpected(std::move(refusal));
    };
    auto transaction = sqlite::Transaction::begin(*m_db);
    if (!transaction)
        return failed("BEGIN TRANSACTION");
    auto versions = m_db->prepare("DELETE FROM memory_versions WHERE memory_id = ?");
    auto rows = m_db->prepare("DELETE FROM memories WHERE id = ?");
    auto tombstones = m_db->prepare("INSERT INTO tombstones (entry_id, timestamp, reason) VALUES (?, ?, ?)");
    // All three statements are prepared even when no tombstone is wanted, so a file that refuses
    // one of them is left before any row is touched.
    if (!versions || !rows || !tombstones)
        return failed("prepare");
    auto now = std::chrono::duration<double>(time::Clock::now().time_since_epoch()).count();
    int64_t deletedRows = 0;
    for (auto id : ids) {
        // The statements are prepared once and reused for every id; a reset is needed before new
        // values can be bound.
        versions->reset();
        rows->reset();
        versions->bind(1, id);
        rows->bind(1, id);
        bool deleted = stepSucceeded(*versions) && stepSucceeded(*rows);
        // Read right after the delete from memories, because the tombstone insert below would
        // replace the number. With ids 5 and 99, where 99 has no row, this adds 1 and then 0,
        // while both ids get a tombstone if a reason is given.
        if (deleted)
            deletedRows += m_db->changes();
        if (deleted && tombstoneReason) {
            tombstones->reset();
            tombstones->bind(1, "fact:" + std::to_string(id)).bind(2, now).bind(3, *tombstoneReason);
            deleted = stepSucceeded(*tombstones);
        }
        if (!deleted)
            return failed("delete of memory " + std::to_string(id));
    }
    // Leaves before the commit, so the count is that of a real deletion while the sequence
    // counters keep their values.
    if (ending == Ending::rollBack)
        return deletedRows;
    if (!transaction->commit())
        return failed("COMMIT");
    if (tombstoneReason)
        refreshSequencesLocked();
    return deletedRows;
}

// `write` runs with the lock held and must not call a public method that takes it, as the mutex is
// not recursive. The inner scope releases it before the hook, which may therefore use the store. A
// write that reached no row does not call the hook.
WriteResult VectorStore::lockedWrite(const std::function<WriteResult()>& write, WriteOrigin origin)
{
    auto written = [&] {
        std::lock_guard lock(m_mutex);
        return write();
    }();
    if (written && *written > 0)
        memoryWritten(origin);
    return written;
}

bool VectorStore::purgeFromDB(const std::vector<int64_t>& ids)
{
    // An empty list answers false at once. Otherwise true means that the transaction was
    // committed, even if none of the ids had a row.
    return !ids.empty() && lockedWrite([&] { return deleteLocked(ids, std::nullopt, "purge"); }).has_value();
}

bool VectorStore::removeBatchFromDB(const std::vector<int64_t>& ids)
{
    return !ids.empty() && lockedWrite([&] { return deleteLocked(ids, std::nullopt, "removeBatch"); }).has_value();
}

bool VectorStore::removeWithTombstones(const std::vector<int64_t>& ids, std::string_view reason)
{
    // Runs as the person's write whatever the reason says; only the counting variant below tells
    // the canary apart.
    return !ids.empty() && lockedWrite([&] { return deleteLocked(ids, reason, "remove"); }).has_value();
}

WriteResult VectorStore::removeCountingWithTombstones(const std::vector<int64_t>& ids, std::string_view reason)
{
    // The canary's removal is recognised by its reason text alone and does not call the write
    // hook. Unlike the variants that answer a bool, an empty list is a success here, with 0
    // deleted.
    const auto origin = reason == kCanaryTombstoneReason ? WriteOrigin::program : WriteOrigin::person;
    return lockedWrite([&] { return deleteLocked(ids, reason, "remove"); }, origin);
}

WriteResult VectorStore::rehearseRemove(const std::vector<int64_t>& ids, std::string_view reason)
{
    // No write hook: nothing reached the file.
    std::lock_guard lock(m_mutex);
    return deleteLocked(ids, reason, "rehearsed remove", Ending::rollBack);
}

std::expected<bool, AddRefusal> VectorStore::containsEntry(int64_t id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(notOpen());
    const std::string action = "reading memory " + std::to_string(id);
    auto statement = m_db->prepare("SELECT 1 FROM memories WHERE id = ?");
    if (!statement)
        return std::unexpected(writeFailure(action));
    statement->bind(1, id);
    auto step = statement->step();
    // A failed step is kept apart from a step without a row, so an unreadable file is never
    // reported as a missing memory.
    if (!step)
        return std::unexpected(writeFailure(action));
    return *step == sqlite::Statement::Step::row;
}

// The caller holds m_mutex, and bindValues must fill the marks in the order `sql` has them. It
// begins no transaction, so inside updateTextInDB it takes part in the one already open. An id
// without a row is a success with 0 changed.
WriteResult VectorStore::runLocked(std::string_view sql, std::string_view action, const std::function<void(sqlite::Statement&)>& bindValues)
{
    if (!m_db)
        return std::unexpected(notOpen());
    auto statement = m_db->prepare(sql);
    if (!statement)
        return std::unexpected(writeFailure(action));
    bindValues(*statement);
    if (!statement->run()) {
        auto refusal = writeFailure(action);
        KIVLog::error(refusal.message, kLogSubsystem);
        return std::unexpected(std::move(refusal));
    }
    return static_cast<int64_t>(m_db->changes());
}

WriteResult VectorStore::changeMemory(int64_t id, std::string_view sql, const std::function<void(sqlite::Statement&)>& bindValues)
{
    return lockedWrite([&] { return runLocked(sql, "changing memory " + std::to_string(id), bindValues); });
}

WriteResult VectorStore::updateImportanceInDB(int64_t id, double importance)
{
    return changeMemory(id, "UPDATE memories SET importance = ? WHERE id = ?", [&](sqlite::Statement& s) { s.bind(1, importance).bind(2, id); });
}

WriteResult VectorStore::updateConfidenceInDB(int64_t id, double confidence)
{
    return changeMemory(id, "UPDATE memories SET confidence = ? WHERE id = ?", [&](sqlite::Statement& s) { s.bind(1, confidence).bind(2, id); });
}

WriteResult VectorStore::updateTextInDB(int64_t id, std::string_view text, std::string_view hash, const std::vector<double>& embedding,
    std::string_view embeddingModel, const std::optional<PreviousVersion>& previous)
{
    return lockedWrite([&]() -> WriteResult {
        if (!m_db)
            return std::unexpected(notOpen());
        const std::string action = "changing memory " + std::to_string(id);
        auto transaction = sqlite::Transaction::begin(*m_db);
        if (!transaction)
            return std::unexpected(writeFailure(action));
        if (previous) {
            // Selecting from memories writes the version only if the memory exists. For an unknown
            // id both this and the update below reach 0 rows, so the answer is 0 and no version is
            // left without its memory. Marks 1 to 4 fill the columns and mark 5 picks the row.
            auto version = runLocked(
                "INSERT INTO memory_versions (memory_id, previous_text, previous_importance, changed_at, change_reason) "
                "SELECT id, ?, ?, ?, ? FROM memories WHERE id = ?",
                action, [&](sqlite::Statement& s) {
                    s.bind(1, previous->text).bind(2, previous->importance).bind(3, time::iso8601(previous->changedAt)).bind(4, previous->reason).bind(5, id);
                });
            if (!version)
                return version;
        }
        // Text, hash, vector and encoder change in one statement, so a reader never finds a vector
        // that belongs to the former text. If it fails, the return without a commit also takes
        // back the version written above.
        auto changed = runLocked("UPDATE memories SET text = ?, text_hash = ?, embedding = ?, embedding_model = ? WHERE id = ?", action,
            [&](sqlite::Statement& s) { s.bind(1, text).bind(2, hash).bindBlob(3, encodeEmbedding(embedding)).bind(4, embeddingModel).bind(5, id); });
        if (!changed)
            return changed;
        if (!transaction->commit())
            return std::unexpected(writeFailure(action));
        return changed;
    });
}

WriteResult VectorStore::unpinInDB(int64_t id)
{
    return changeMemory(id, "UPDATE memories SET pinned = 0, pinned_by = NULL, pinned_at = NULL WHERE id = ?", [&](sqlite::Statement& s) { s.bind(1, id); });
}

WriteResult VectorStore::softDeprecateInDB(int64_t id)
{
    // '[outdated]' has 10 characters, which is what substr compares. "likes tea" becomes
    // "[outdated] likes tea", and a second call leaves it so. The hash and vector are not touched,
    // so duplicateOf still finds the row by the hash it had before.
    return changeMemory(id,
        "UPDATE memories SET importance = 0.1, confidence = 0.2, "
        "text = CASE WHEN substr(text, 1, 10) = '[outdated]' THEN text ELSE '[outdated] ' || text END WHERE id = ?",
        [&](sqlite::Statement& s) { s.bind(1, id); });
}

WriteResult VectorStore::pinInDB(int64_t id, std::string_view by)
{
    return changeMemory(id, "UPDATE memories SET pinned = 1, pinned_by = ?, pinned_at = ? WHERE id = ?",
        [&](sqlite::Statement& s) { s.bind(1, by).bind(2, time::iso8601(time::Clock::now())).bind(3, id); });
}

WriteResult VectorStore::updateVersionText(int64_t id, std::string_view newText, std::string_view hash)
{
    // Changes the memory's own row and keeps its vector and encoder, and it stores no earlier
    // version; updateTextInDB does both.
    return changeMemory(id, "UPDATE memories SET text = ?, text_hash = ? WHERE id = ?",
        [&](sqlite::Statement& s) { s.bind(1, newText).bind(2, hash).bind(3, id); });
}

WriteResult VectorStore::updateEntitiesInDB(int64_t id, std::string_view entitiesJSON)
{
    // The JSON is stored as given. It must be an array of strings, or parseEntities will read the
    // memory back as having no entities.
    return changeMemory(id, "UPDATE memories SET entities = ? WHERE id = ?", [&](sqlite::Statement& s) { s.bind(1, entitiesJSON).bind(2, id); });
}

// Access counts and promotions are the index's bookkeeping, flushed in
// batches; they take no backup of their own.
WriteResult VectorStore::persistAccessTracking(const std::vector<int64_t>& ids, time::TimePoint timestamp)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(notOpen());
    int64_t changed = 0;
    const auto text = time::iso8601(timestamp);
    // Each update stands alone, with no transaction around the loop: after a failure the ids
    // before it stay recorded and the caller gets the refusal instead of a count. An id listed
    // twice gains two recalls.
    for (auto id : ids) {
        auto one = runLocked("UPDATE memories SET last_accessed_at = ?, access_count = access_count + 1 WHERE id = ?", "recording a recall",
            [&](sqlite::Statement& s) { s.bind(1, text).bind(2, id); });
        if (!one)
            return one;
        changed += *one;
    }
    return changed;
}

WriteResult VectorStore::persistImportanceUpdates(const std::unordered_map<int64_t, double>& importances)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::unexpected(notOpen());
    int64_t changed = 0;
    // The map holds one value per id, so the order of the updates does not matter. Ids without a
    // row add 0 to the count, and as above a failure keeps the updates already made.
    for (const auto& [id, importance] : importances) {
        auto one = runLocked("UPDATE memories SET importance = ? WHERE id = ?", "changing memory " + std::to_string(id),
            [&](sqlite::Statement& s) { s.bind(1, importance).bind(2, id); });
        if (!one)
            return one;
        changed += *one;
    }
    return changed;
}

} // namespace kiv::memory
