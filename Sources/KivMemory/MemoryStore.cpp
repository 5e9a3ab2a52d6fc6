/*
 * Stores memory records as rows of one SQLite table and reads them back newest first. create opens
 * and migrates the file, and for a file that cannot serve it returns a store without a connection
 * that refuses record calls. Those calls lock m_mutex, check readable and then go through m_layer,
 * so that errors come back as ZuZError; the list queries share queryNewestFirst and readRows. A
 * write also triggers the backup runner, and the two backup methods work without a connection too.
 */
#include "KivMemory/MemoryStore.h"

#include "KivBase/Json.h"
#include "KivMemory/CaseFoldingFunction.h"
#include "KivMemory/Migrations/MemoryMigrations.h"
#include "KivMemory/RecordTime.h"
#include "KivSQLite/LikePattern.h"
#include "KivText/Text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <sqlite3.h>

namespace kiv::memory {

using sqlite::BackupRunner;
using sqlite::Database;
using sqlite::Statement;

namespace {

// readRows picks these columns by position, 0 to 4, so a change of order here must be made there
// as well.
constexpr const char* kColumns = "id, content, created_at, source_agent, tags";
constexpr const char* kUnreadableRow = "unreadable memories row";

ZuZError fromBackupError(const sqlite::BackupError& error)
{
    // A zero code means SQLite was not the one that failed, so the error is passed on as a file
    // system error.
    if (error.sqliteCode != 0)
        return ZuZError::sqlite(error.sqliteCode, error.message);
    return ZuZError::fileSystem(error.message);
}

// SQLite takes a negative LIMIT as no limit at all; with this, -1 becomes 0 and returns no rows
// instead of the whole table.
int64_t boundLimit(int64_t limit) { return std::max<int64_t>(limit, 0); }

ZuZResult<std::unique_ptr<Database>> openAndMigrate(const StorePaths& paths, const MemorySQLite& layer, const BackupRunner& runner, const std::function<time::TimePoint()>& now)
{
    auto db = KIV_TRY(layer.open(paths.dbPath));
    // SQL functions belong to one connection, so this has to happen on each open; search cannot be
    // prepared without kiv_casefold.
    if (!registerCaseFoldingFunction(*db))
        return std::unexpected(layer.lastError(*db, " — registering kiv_casefold"));
    auto takeBackup = [&]() -> ZuZResult<void> {
        if (auto taken = runner.takeBeforeMigration(*db, now()); !taken)
            return std::unexpected(fromBackupError(taken.error()));
        return {};
    };
    MemoryMigrationRunner migrations(layer, MemoryMigrations::all(layer));
    auto migrated = migrations.run(*db, takeBackup, [&] { return secondsSince1970(now()); });
    if (!migrated) {
        // The connection is dropped before the failure is reported, so it is no longer open when
        // create looks at the file's state. The error lives in migrated and stays valid.
        db.reset();
        const auto& error = migrated.error();
        publish(layer.events(),
            { "runtime", MemoryEventSeverity::error, "memory_store_init_failed", "MemoryStore migration failed: " + error.description(),
                { { "site", "MemoryStore:create" }, { "db", std::filesystem::path(paths.dbPath).filename().string() } } });
        return std::unexpected(error);
    }
    return db;
}

} // namespace

std::string MemoryStore::encodeTags(const std::vector<std::string>& tags)
{
    auto compact = json::dump(json::Value(tags));
    // The column's established form writes a solidus escaped, as the standard
    // JSON encoders of the platform do; a solidus only occurs inside strings.
    std::string encoded;
    encoded.reserve(compact.size());
    for (char c : compact) {
        // The tag a/b is stored as a\/b. JSON parsers read both forms as the same string, so
        // decodeTags needs no step to undo this.
        if (c == '/')
            encoded += '\\';
        encoded += c;
    }
    return encoded;
}

std::vector<std::string> MemoryStore::decodeTags(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<std::string> tags;
    for (const auto& element : *parsed) {
        // One element that is not a string voids the whole list: ["a", 1] gives no tags, not just
        // "a". Text that isn't a JSON array also gives none, so bad tags never make a row
        // unreadable.
        if (!element.is_string())
            return {};
        tags.push_back(element.get<std::string>());
    }
    return tags;
}

// Has three outcomes: a working store, a store that refuses calls because its file cannot serve,
// or an error for other failures, such as folders that can't be made or a migration that fails on
// an undamaged file.
ZuZResult<std::unique_ptr<MemoryStore>> MemoryStore::create(const std::string& directory, Options options)
{
    auto paths = StorePaths::under(directory);
    KIV_TRY(paths.ensureDirectories());
    std::function<time::TimePoint()> now = options.now;
    if (!now)
        now = [] { return time::Clock::now(); };
    MemorySQLite layer(std::move(options.events));
    BackupRunner runner({ paths.backupsDir, sqlite::BusySourcePolicy::failAtOnce, std::move(options.backupCompanions) });
    // memory.db holds only the record rows: one that cannot serve, for any
    // cause, leaves the store refusing every call with its path, cause and
    // fix, and the program running over the other memory files.
    auto refused = [&](sqlite::StoreState state) {
        // Published first because the next statement moves paths, layer, runner and now away. For
        // the same reason refused can run only once, and create must return straight after it.
        publish(layer.events(),
            { "runtime", MemoryEventSeverity::error, "memory_db_open_failed", state.error() + " (" + state.sqliteMessage + ")",
                { { "site", "MemoryStore:create" }, { "path", std::filesystem::path(paths.dbPath).filename().string() } } });
        auto store = std::make_unique<MemoryStore>(Passkey {}, std::move(paths), std::move(layer), nullptr, std::move(runner), std::move(now));
        store->m_state = std::move(state);
        return store;
    };
    // probe lives only as long as this if statement, so whatever it opened is released before
    // openAndMigrate opens the file for real.
    if (auto probe = sqlite::openStore(paths.dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault }); !probe)
        return refused(std::move(probe.error()));
    auto db = openAndMigrate(paths, layer, runner, now);
    // The probe can succeed on a file whose damage shows only when the migrations read it. Such
    // damage ends in a refusing store as well, not in an error.
    if (!db && db.error().meansDamagedFile())
        return refused(sqlite::readStoreState(paths.dbPath, db.error().code, 0, sqlite3_errstr(db.error().code)));
    if (!db)
        return std::unexpected(db.error());
    return std::make_unique<MemoryStore>(Passkey {}, std::move(paths), std::move(layer), std::move(*db), std::move(runner), std::move(now));
}

// A refusing store has a null connection here, next to the state that create recorded.
std::optional<sqlite::StoreState> MemoryStore::storeState() const { return sqlite::currentState(m_state, m_db.get()); }

// Tells only what create found; unlike storeState it does not look at the connection.
std::optional<std::string> MemoryStore::unreadableCause() const
{
    if (!m_state)
        return std::nullopt;
    return m_state->reason;
}

// Must pass before *m_db is used, since a refusing store holds a null pointer there. The backup
// methods skip this check and hand the pointer on as it is.
ZuZResult<void> MemoryStore::readable() const
{
    if (m_db)
        return {};
    if (!m_state)
        return std::unexpected(ZuZError::openFailed(m_paths.dbPath + " is not open"));
    return std::unexpected(ZuZError::openFailed(m_state->error() + "; " + m_state->fix("backups/memory")));
}

// db may be null: create builds a refusing store that way and then sets m_state.
MemoryStore::MemoryStore(Passkey, StorePaths paths, MemorySQLite layer, std::unique_ptr<Database> db, BackupRunner runner, std::function<time::TimePoint()> now)
    : m_paths(std::move(paths))
    , m_layer(std::move(layer))
    , m_db(std::move(db))
    , m_backupRunner(std::move(runner))
    , m_now(std::move(now))
{
}

MemoryStore::~MemoryStore() = default;

ZuZResult<void> MemoryStore::write(const Memory& memory)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    // Writing an id that already exists overwrites the other four columns in place, so a repeated
    // write leaves one row and no error.
    auto insert = KIV_TRY(m_layer.prepare(*m_db,
        "INSERT INTO memories (id, content, created_at, source_agent, tags) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(id) DO UPDATE SET content = excluded.content, created_at = excluded.created_at, "
        "source_agent = excluded.source_agent, tags = excluded.tags;"));
    insert.bind(1, memory.id.text()).bind(2, memory.content).bind(3, memory.createdAt).bind(4, memory.sourceAgent).bind(5, encodeTags(memory.tags));
    // Results of bind are not checked above because a failed bind comes out here as the error of
    // the step. An insert returns no rows, so one step completes it.
    KIV_TRY(m_layer.step(*m_db, insert));
    // The record is kept whether or not its backup can be made; the folder
    // names a failed one until the next write makes it.
    if (auto backup = m_backupRunner.runAfterWrite(*m_db, m_now()); !backup)
        publish(m_layer.events(),
            { "runtime", MemoryEventSeverity::error, "memory_backup_failed", "the day's memory backup failed: " + fromBackupError(backup.error()).description(),
                { { "site", "MemoryStore:write" } } });
    return {};
}

// A memory.db that cannot be read leaves its own copy out of the backup; the
// files the memories and facts live in are copied all the same.
ZuZResult<bool> MemoryStore::backUpIfDue()
{
    std::lock_guard lock(m_mutex);
    auto taken = m_backupRunner.runIfDue(m_db.get(), m_now());
    if (!taken)
        return std::unexpected(fromBackupError(taken.error()));
    return *taken;
}

// Runs the same backup as write does after its insert, but returns a failure to the caller instead
// of publishing it.
ZuZResult<bool> MemoryStore::backUpAfterWrite()
{
    std::lock_guard lock(m_mutex);
    auto taken = m_backupRunner.runAfterWrite(m_db.get(), m_now());
    if (!taken)
        return std::unexpected(fromBackupError(taken.error()));
    return *taken;
}

// Expects the caller to hold m_mutex and to have passed readable, and the statement to select
// kColumns in order.
ZuZResult<std::vector<Memory>> MemoryStore::readRows(Statement& statement)
{
    std::vector<Memory> rows;
    for (;;) {
        if (KIV_TRY(m_layer.step(*m_db, statement)) == Statement::Step::done)
            return rows;
        auto id = statement.isNull(0) ? std::nullopt : Uuid::parse(statement.columnText(0));
        // A row with a missing or malformed id, or with no content, fails the whole read, so a
        // caller never gets a list that silently lacks a record. A null created_at or tags is
        // tolerated below and reads as 0.0 or no tags.
        if (!id || statement.isNull(1))
            return std::unexpected(ZuZError::schemaCorrupt(kUnreadableRow));
        Memory memory { *id, statement.columnText(1), statement.isNull(2) ? 0.0 : statement.columnDouble(2), statement.columnOptionalText(3), {} };
        memory.tags = decodeTags(statement.isNull(4) ? std::string("[]") : statement.columnText(4));
        rows.push_back(std::move(memory));
    }
}

// Does not sort by itself: the order comes from the ORDER BY in sql. bindValues runs once, before
// the first step, and must fill every parameter that sql names.
ZuZResult<std::vector<Memory>> MemoryStore::queryNewestFirst(std::string_view sql, auto&& bindValues)
{
    auto statement = KIV_TRY(m_layer.prepare(*m_db, sql));
    bindValues(statement);
    return readRows(statement);
}

ZuZResult<std::optional<Memory>> MemoryStore::read(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    auto rows = KIV_TRY(queryNewestFirst(std::string("SELECT ") + kColumns + " FROM memories WHERE id = ?1 LIMIT 1;", [&](Statement& s) { s.bind(1, id.text()); }));
    // An unknown id is an empty optional, not an error.
    if (rows.empty())
        return std::optional<Memory> {};
    return std::optional<Memory> { std::move(rows.front()) };
}

ZuZResult<std::vector<Memory>> MemoryStore::search(std::string_view query, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    // Both sides folded by the same Unicode rules, so "Élodie" finds "ÉLODIE".
    auto pattern = sqlite::likeContaining(text::caseFolded(query));
    // The one pattern is bound once and tested against both columns. ESCAPE makes the backslash
    // the sign that turns a following % or _ into a plain character, so the pattern has to quote
    // with that same sign. The limit applies after sorting and thus keeps the newest matches.
    return queryNewestFirst(std::string("SELECT ") + kColumns + " FROM memories WHERE kiv_casefold(content) LIKE ?1 ESCAPE '\\' OR kiv_casefold(tags) LIKE ?1 ESCAPE '\\' ORDER BY created_at DESC LIMIT ?2;",
        [&](Statement& s) { s.bind(1, pattern).bind(2, boundLimit(limit)); });
}

ZuZResult<std::vector<Memory>> MemoryStore::all()
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    return queryNewestFirst(std::string("SELECT ") + kColumns + " FROM memories ORDER BY created_at DESC;", [](Statement&) {});
}

ZuZResult<std::vector<Memory>> MemoryStore::recentWrites(int64_t limit)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    // Recent goes by created_at, which write takes from the caller: saving a record again with an
    // old createdAt does not move it to the front.
    return queryNewestFirst(std::string("SELECT ") + kColumns + " FROM memories ORDER BY created_at DESC LIMIT ?1;", [&](Statement& s) { s.bind(1, boundLimit(limit)); });
}

ZuZResult<int64_t> MemoryStore::count()
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    auto statement = KIV_TRY(m_layer.prepare(*m_db, "SELECT COUNT(*) FROM memories;"));
    // COUNT(*) yields one row even for an empty table, so an empty store answers 0 from here.
    if (KIV_TRY(m_layer.step(*m_db, statement)) == Statement::Step::row)
        return statement.columnInt64(0);
    return int64_t { 0 };
}

// Deleting an id that isn't there succeeds too, as SQLite finishes the statement with no rows
// touched. Unlike write, this starts no backup.
ZuZResult<void> MemoryStore::remove(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    auto statement = KIV_TRY(m_layer.prepare(*m_db, "DELETE FROM memories WHERE id = ?1;"));
    statement.bind(1, id.text());
    KIV_TRY(m_layer.step(*m_db, statement));
    return {};
}

ZuZResult<MemoryExport> MemoryStore::exportSnapshot()
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(readable());
    MemoryExport snapshot;
    // This statement stays on its row until the method returns, which keeps SQLite's read
    // transaction open, so version, history and memories all come from one state of the file.
    auto version = KIV_TRY(m_layer.prepare(*m_db, "SELECT version FROM schema_version LIMIT 1;"));
    // An empty schema_version is an error, whereas an empty history or memories table just gives
    // an empty list.
    if (KIV_TRY(m_layer.step(*m_db, version)) != Statement::Step::row)
        return std::unexpected(ZuZError::schemaCorrupt("schema_version is empty"));
    snapshot.schemaVersion = version.columnInt64(0);
    auto history = KIV_TRY(m_layer.prepare(*m_db, "SELECT version, applied_at FROM migration_history ORDER BY version ASC;"));
    while (KIV_TRY(m_layer.step(*m_db, history)) == Statement::Step::row)
        snapshot.migrationHistory.push_back({ history.columnInt64(0), history.columnDouble(1) });
    // Calls queryNewestFirst and not all(), which would lock m_mutex a second time on this thread.
    snapshot.memories = KIV_TRY(queryNewestFirst(std::string("SELECT ") + kColumns + " FROM memories ORDER BY created_at DESC;", [](Statement&) {}));
    return snapshot;
}

} // namespace kiv::memory
