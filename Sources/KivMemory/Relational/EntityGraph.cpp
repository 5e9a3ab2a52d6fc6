/*
 * Keeps subject-predicate-object relationships in a SQLite table and answers which ones name a
 * given entity, as subject or as object. Names are compared by case-folded keys, held in their own
 * columns beside the original spelling; the same keys index a least-recently-used cache of query
 * results. initialize has to open the store before writes are accepted; until then writes return a
 * refusal and reads come back empty. An insert drops the cached results of the two entities it
 * touches, and the next query reads them again from the table. The database handle and the cache
 * are shared under m_mutex, and methods ending in Locked expect the caller to hold it.
 */
#include "KivMemory/Relational/EntityGraph.h"
#include "KivSQLite/StoreState.h"

#include "KivBase/Files.h"
#include "KivMemory/RecordTime.h"
#include "KivMemory/StoreTuning.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <chrono>

namespace kiv::memory {

using sqlite::Statement;
using base::KIVLog;

namespace {


// The key columns, the cache and query must all use this same folding, so "Anna" and "ANNA" meet
// under one key. Changing it would strand rows already stored, because addKeyColumns fills only
// keys that are NULL.
std::string foldedKey(std::string_view name) { return text::caseFolded(name); }

} // namespace

// A hit counts as a use and moves the key to the back of m_accessOrder. The returned pointer
// refers into the cache, so it must be copied before the next set, remove or clear.
const std::vector<Relationship>* RelationshipCache::get(const std::string& key)
{
    auto slot = m_entries.find(key);
    if (slot == m_entries.end())
        return nullptr;
    // Splicing moves the list node without copying it, so the iterator kept in the slot stays
    // valid.
    m_accessOrder.splice(m_accessOrder.end(), m_accessOrder, slot->second.order);
    return &slot->second.value;
}

// Replacing an existing key evicts nothing. A new key at capacity first pushes out the front of
// the list: with room for two, after set a, set b, get a, the order is b, a, and set c evicts b.
void RelationshipCache::set(const std::string& key, std::vector<Relationship> value)
{
    if (auto slot = m_entries.find(key); slot != m_entries.end()) {
        slot->second.value = std::move(value);
        m_accessOrder.splice(m_accessOrder.end(), m_accessOrder, slot->second.order);
        return;
    }
    if (m_entries.size() >= m_maxSize && !m_accessOrder.empty()) {
        // The map entry goes first because its key is read from the list node that pop_front
        // destroys.
        m_entries.erase(m_accessOrder.front());
        m_accessOrder.pop_front();
    }
    auto order = m_accessOrder.insert(m_accessOrder.end(), key);
    m_entries.emplace(key, Slot { std::move(value), order });
}

void RelationshipCache::remove(const std::string& key)
{
    auto slot = m_entries.find(key);
    if (slot == m_entries.end())
        return;
    // The list iterator lives in the map slot, so it has to be used before the slot is erased.
    m_accessOrder.erase(slot->second.order);
    m_entries.erase(slot);
}

void RelationshipCache::clear()
{
    m_entries.clear();
    m_accessOrder.clear();
}

// Prepared statements shared by the inserts of one add or one batch. insertOne prepares each at
// first need, so a batch of a hundred rows prepares them once.
struct EntityGraph::InsertStatements {
    std::optional<Statement> duplicateCheck;
    std::optional<Statement> insert;
};


// Only makes the parent directory, accessible to the owner alone; the database is opened in
// initialize.
EntityGraph::EntityGraph(Options options)
    : m_dbPath(std::move(options.dbPath))
{
    (void)base::createDirectories(base::parentDirectory(m_dbPath), 0700);
}

EntityGraph::~EntityGraph() = default;

// For setup statements: a failure is logged and not returned, so the caller goes on to its next
// statement.
void EntityGraph::exec(std::string_view sql)
{
    if (m_db && !m_db->execute(sql))
        KIVLog::error("SQL error: " + m_db->lastErrorMessage(), kLogSubsystem);
}

// Once ready, further calls do nothing. After a failed open m_ready stays false, so another call
// tries again, and the recorded cause is what notOpen later reports.
void EntityGraph::initialize()
{
    std::lock_guard lock(m_mutex);
    if (m_ready)
        return;
    auto opened = sqlite::openStore(m_dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
    if (!opened) {
        m_state = std::move(opened.error());
        m_unreadableCause = m_state->reason;
        KIVLog::error(m_state->error() + "; " + m_state->fix("backups/memory") + " (" + m_state->sqliteMessage + ")", kLogSubsystem);
        return;
    }
    m_db = std::move(*opened);
    for (const char* pragma : kStoreTuningPragmas)
        exec(pragma);
    // The key columns are left out here, since addKeyColumns adds them to new and older tables
    // alike.
    exec(R"sql(CREATE TABLE IF NOT EXISTS relationships (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject TEXT NOT NULL,
    predicate TEXT NOT NULL,
    object TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 0.8,
    source TEXT NOT NULL DEFAULT 'extracted',
    timestamp REAL NOT NULL
))sql");
    exec("CREATE INDEX IF NOT EXISTS idx_relationships_subject ON relationships(subject COLLATE NOCASE)");
    exec("CREATE INDEX IF NOT EXISTS idx_relationships_object ON relationships(object COLLATE NOCASE)");
    exec("CREATE INDEX IF NOT EXISTS idx_rel_predicate ON relationships(predicate)");
    addKeyColumns();
    m_ready = true;
    KIVLog::debug("Ready — LRU cache (200 entries) + indexed SQLite queries", kLogSubsystem);
}

// SQLite's LOWER folds ASCII only, so names are compared through key
// columns that hold their full Unicode case folding. Rows written before the
// columns existed get their keys here.
void EntityGraph::addKeyColumns()
{
    for (const char* column : { "subject_key", "predicate_key", "object_key" }) {
        if (!m_db->execute(std::string("ALTER TABLE relationships ADD COLUMN ") + column + " TEXT")) {
            // From the second start on the columns already exist and ALTER TABLE fails with this
            // message, which is the expected case and not logged.
            if (m_db->lastErrorMessage().find("duplicate column") == std::string::npos)
                KIVLog::error("SQL error: " + m_db->lastErrorMessage(), kLogSubsystem);
        }
    }
    if (auto pending = m_db->prepare("SELECT id, subject, predicate, object FROM relationships WHERE subject_key IS NULL OR predicate_key IS NULL OR object_key IS NULL")) {
        auto update = m_db->prepare("UPDATE relationships SET subject_key = ?, predicate_key = ?, object_key = ? WHERE id = ?");
        // One transaction covers the whole backfill, sparing a commit per row. If it cannot begin,
        // no row is touched, and the rows are picked up at the next start because their keys are
        // still NULL.
        auto transaction = sqlite::Transaction::begin(*m_db);
        while (update && transaction && pending->step().value_or(Statement::Step::done) == Statement::Step::row) {
            (void)update->bind(1, foldedKey(pending->columnText(1))).bind(2, foldedKey(pending->columnText(2))).bind(3, foldedKey(pending->columnText(3))).bind(4, pending->columnInt64(0)).run();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            update->reset();
        }
        if (transaction)
            (void)transaction->commit();
    }
    // Built after the backfill, so that the first filling of the keys does not have to maintain
    // them row by row.
    exec("CREATE INDEX IF NOT EXISTS idx_relationships_subject_key ON relationships(subject_key)");
    exec("CREATE INDEX IF NOT EXISTS idx_relationships_object_key ON relationships(object_key)");
    exec("CREATE INDEX IF NOT EXISTS idx_relationships_triple_key ON relationships(subject_key, predicate_key, object_key)");
}

std::optional<std::string> EntityGraph::unreadableCause()
{
    std::lock_guard lock(m_mutex);
    return m_unreadableCause;
}

std::optional<sqlite::StoreState> EntityGraph::storeState()
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

bool EntityGraph::isReady()
{
    std::lock_guard lock(m_mutex);
    return m_ready;
}

// The caller holds m_mutex and has checked m_db. Returns the new row id, or kNotInserted when the
// folded triple already exists; confidence and source take no part in that check, so a repeat
// leaves the stored values as they were.
WriteResult EntityGraph::insertOne(InsertStatements& statements, const RelationshipInput& relationship)
{
    constexpr std::string_view action = "adding a relationship";
    auto subjectKey = foldedKey(relationship.subject);
    auto predicateKey = foldedKey(relationship.predicate);
    auto objectKey = foldedKey(relationship.object);
    if (!statements.duplicateCheck) {
        auto check = m_db->prepare("SELECT COUNT(*) FROM relationships WHERE subject_key = ? AND predicate_key = ? AND object_key = ?");
        if (!check)
            return refused(action);
        statements.duplicateCheck.emplace(std::move(*check));
    }
    auto& check = *statements.duplicateCheck;
    check.reset();
    check.bind(1, subjectKey).bind(2, predicateKey).bind(3, objectKey);
    // Rows inserted earlier in the same transaction are visible here, so a triple repeated within
    // one batch is found as well.
    auto counted = check.step();
    if (!counted)
        return refused(action);
    if (*counted == Statement::Step::row && check.columnInt64(0) > 0)
        return kNotInserted;
    if (!statements.insert) {
        auto insert = m_db->prepare(
            "INSERT INTO relationships (subject, predicate, object, confidence, source, timestamp, subject_key, predicate_key, object_key) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert)
            return refused(action);
        statements.insert.emplace(std::move(*insert));
    }
    auto& insert = *statements.insert;
    insert.reset();
    insert.bind(1, relationship.subject).bind(2, relationship.predicate).bind(3, relationship.object).bind(4, relationship.confidence).bind(5, relationship.source);
    insert.bind(6, secondsSince1970(time::Clock::now())).bind(7, subjectKey).bind(8, predicateKey).bind(9, objectKey);
    // Entity names come from the user's conversations: the refusal names the file and SQLite's cause only.
    if (insert.step().value_or(Statement::Step::row) != Statement::Step::done)
        return refused(action);
    int64_t id = m_db->lastInsertRowId();
    // These are the only two cached results a new row can belong to, since query matches on
    // subject or object. This also drops a cached empty result.
    m_cache.remove(subjectKey);
    if (objectKey != subjectKey)
        m_cache.remove(objectKey);
    return id;
}

// Reads the connection's last error, so it must be called before another statement runs on m_db.
std::unexpected<AddRefusal> EntityGraph::refused(std::string_view action) const
{
    auto refusal = storeRefusal(action, m_dbPath, m_db->lastErrorCode(), m_db->lastErrorMessage());
    KIVLog::error(refusal.message, kLogSubsystem);
    return std::unexpected(std::move(refusal));
}

std::unexpected<AddRefusal> EntityGraph::notOpen() const
{
    // Tells a store that failed to open, with its cause, from one that initialize has not opened
    // yet.
    if (m_unreadableCause)
        return std::unexpected(unreadableRefusal(m_dbPath, *m_unreadableCause));
    return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the entity graph " + m_dbPath + " is not open; restart Kiv." });
}

// All or nothing: one refused row abandons the transaction and the rows before it. On success
// returns the number of new rows, so three inputs of which one is a duplicate give 2.
WriteResult EntityGraph::addBatch(const std::vector<RelationshipInput>& relationships)
{
    int64_t inserted = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_db)
            return notOpen();
        auto transaction = sqlite::Transaction::begin(*m_db);
        if (!transaction)
            return refused("adding relationships");
        InsertStatements statements;
        for (const auto& relationship : relationships) {
            auto id = insertOne(statements, relationship);
            if (!id)
                return std::unexpected(id.error());
            inserted += *id == kNotInserted ? 0 : 1;
        }
        // The duplicate check stops on its row without running to the end, so the statements are
        // released before the commit to leave no read open.
        statements = {};
        if (!transaction->commit()) {
            // What the rolled-back rows put out of the cache is read again from the file.
            m_cache.clear();
            return refused("adding relationships");
        }
    }
    // Called after the lock's scope has ended, so the callback can use the graph without waiting
    // on m_mutex. A batch of duplicates changes nothing and does not trigger it.
    if (m_afterWrite && inserted > 0)
        m_afterWrite();
    return inserted;
}

WriteResult EntityGraph::add(const RelationshipInput& relationship)
{
    WriteResult id = kNotInserted;
    {
        std::lock_guard lock(m_mutex);
        if (!m_db)
            return notOpen();
        InsertStatements statements;
        id = insertOne(statements, relationship);
    }
    if (m_afterWrite && id && *id != kNotInserted)
        m_afterWrite();
    return id;
}

// Finds relationships on either side of the entity, whatever the case of the name. Empty results
// are cached too, until an insert naming the entity removes them.
std::vector<Relationship> EntityGraph::query(const std::string& entity)
{
    std::lock_guard lock(m_mutex);
    auto key = foldedKey(entity);
    if (const auto* cached = m_cache.get(key))
        return *cached;
    if (!m_db)
        return {};
    // ?1 appears twice but is one parameter, so a single bind serves both sides.
    auto select = m_db->prepare("SELECT id, subject, predicate, object, confidence, source, timestamp FROM relationships WHERE subject_key = ?1 OR object_key = ?1");
    if (!select)
        return {};
    select->bind(1, key);
    std::vector<Relationship> found;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        if (select->isNull(1) || select->isNull(2) || select->isNull(3) || select->isNull(5))
            continue;
        found.push_back({ select->columnInt64(0), select->columnText(1), select->columnText(2), select->columnText(3), select->columnDouble(4), select->columnText(5), timePointFromSeconds(select->columnDouble(6)) });
    }
    m_cache.set(key, found);
    return found;
}

std::vector<std::string> EntityGraph::knownEntitiesLocked()
{
    std::vector<std::string> names;
    if (!m_db)
        return names;
    // UNION drops repeats by exact text, so two spellings that differ in case are listed
    // separately, although query treats them as one entity.
    auto select = m_db->prepare("SELECT DISTINCT subject FROM relationships UNION SELECT DISTINCT object FROM relationships");
    if (!select)
        return names;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        names.push_back(select->columnText(0));
    return names;
}

std::vector<std::string> EntityGraph::knownEntities()
{
    std::lock_guard lock(m_mutex);
    return knownEntitiesLocked();
}

// Gives 0 also when the store is not open or the count cannot be read.
int64_t EntityGraph::countLocked()
{
    if (!m_db)
        return 0;
    auto select = m_db->prepare("SELECT COUNT(*) FROM relationships");
    if (!select || select->step().value_or(Statement::Step::done) != Statement::Step::row)
        return 0;
    return select->columnInt64(0);
}

int64_t EntityGraph::count()
{
    std::lock_guard lock(m_mutex);
    return countLocked();
}

// Uses the Locked variants under one lock, so no write through this object falls between the two
// figures.
json::Value EntityGraph::stats()
{
    std::lock_guard lock(m_mutex);
    return {
        { "total_relationships", countLocked() },
        { "unique_entities", knownEntitiesLocked().size() },
        { "cache_type", "LRU" },
        { "cache_max_size", kCacheMaxSize },
    };
}

// Keeps the lowest id of each folded triple, the first one inserted: of rows 3, 7 and 9 with equal
// keys, 3 stays and the result is 2.
WriteResult EntityGraph::deduplicateRelationships()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return notOpen();
    if (!m_db->execute("DELETE FROM relationships WHERE id NOT IN (SELECT MIN(id) FROM relationships GROUP BY subject_key, predicate_key, object_key)"))
        return refused("removing duplicate relationships");
    int64_t deleted = m_db->changes();
    if (deleted <= 0)
        return deleted;
    KIVLog::info("Deduplicated " + std::to_string(deleted) + " relationships", kLogSubsystem);
    // Deleted rows may sit in the cached result of any entity, so the whole cache goes.
    m_cache.clear();
    return deleted;
}

} // namespace kiv::memory
