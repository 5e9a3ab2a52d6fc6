/*
 * Brings a conversation database up to the current schema by applying, in ascending order, the
 * steps above its stored version. MigrationRunner::run prepares the bookkeeping tables, reads the
 * version, has one backup taken if a step is pending, and then applies the steps. Each step shares
 * a transaction with the record of its version, so a failed step leaves neither. Steps committed
 * before a failure stay, and the next run goes on after them. schema_version decides what is
 * pending, while migration_history notes when each step was applied.
 */
#include "KivConversation/Migrations.h"

#include "KivConversation/ConversationSQLite.h"

#include <algorithm>
#include <utility>

namespace kiv::conversation {

using sqlite::Database;
using sqlite::Statement;

namespace {

struct ColumnToAdd {
    const char* name;
    // Plain SQL put behind the column name unquoted, so it can carry a default as in "INTEGER
    // DEFAULT 0".
    const char* type;
};

ConversationResult<void> addMissingColumns(Database& db, const char* table, std::initializer_list<ColumnToAdd> columns)
{
    for (const auto& column : columns) {
        // SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is there, so this
        // check lets a table that has some of the columns pass.
        if (ConversationSQLite::columnExists(db, table, column.name))
            continue;
        auto sql = "ALTER TABLE " + ConversationSQLite::quoteIdentifier(table) + " ADD COLUMN " + ConversationSQLite::quoteIdentifier(column.name) + " " + column.type + ";";
        KIV_TRY(ConversationSQLite::exec(db, sql));
    }
    return {};
}

ConversationResult<void> migrateInitial(Database& db, Timestamp)
{
    // IF NOT EXISTS accepts tables that are already there. The key of turns is TEXT, so its rows
    // keep a separate rowid, and the full-text index refers to them by that.
    return ConversationSQLite::exec(db, R"sql(
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_conversations_updated_at ON conversations(updated_at DESC);
CREATE TABLE IF NOT EXISTS turns (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    agent_id TEXT,
    created_at REAL NOT NULL,
    cost_usd REAL
);
CREATE INDEX IF NOT EXISTS idx_turns_conversation_id ON turns(conversation_id);
CREATE INDEX IF NOT EXISTS idx_turns_created_at ON turns(created_at);
)sql");
}

ConversationResult<void> migrateFoldersAndMetadata(Database& db, Timestamp)
{
    KIV_TRY(ConversationSQLite::exec(db, R"sql(
CREATE TABLE IF NOT EXISTS folders (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    parent_id TEXT,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    FOREIGN KEY(parent_id) REFERENCES folders(id)
);
CREATE INDEX IF NOT EXISTS idx_folders_parent_id ON folders(parent_id);
CREATE INDEX IF NOT EXISTS idx_folders_created_at ON folders(created_at);
)sql"));
    KIV_TRY(addMissingColumns(db, "conversations",
        {
            { "folder_id", "TEXT" },
            { "is_pinned", "INTEGER DEFAULT 0" },
            { "color_label", "TEXT" },
            { "parent_conversation_id", "TEXT" },
            { "branched_at_index", "INTEGER" },
            { "canvas_title", "TEXT" },
            { "canvas_content", "TEXT" },
        }));
    // Must follow the added columns, which these indexes name.
    return ConversationSQLite::exec(db, R"sql(
CREATE INDEX IF NOT EXISTS idx_conversations_folder_id ON conversations(folder_id);
CREATE INDEX IF NOT EXISTS idx_conversations_is_pinned ON conversations(is_pinned);
CREATE INDEX IF NOT EXISTS idx_conversations_parent_id ON conversations(parent_conversation_id);
)sql");
}

ConversationResult<void> migrateFullTextSearch(Database& db, Timestamp)
{
    // turns_fts holds the index but no copy of the text: it reads turns by rowid, and the triggers
    // keep the two in step. Removing a row from the index takes the 'delete' command with the
    // exact old values, so an update removes the old words and then adds the new ones. The porter
    // tokenizer reduces words to stems, so a search for "run" also finds "running".
    KIV_TRY(ConversationSQLite::exec(db, R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS turns_fts USING fts5(
    content, role, agent_id, conversation_id,
    content='turns', content_rowid='rowid',
    tokenize='porter unicode61'
);
CREATE TRIGGER IF NOT EXISTS turns_ai AFTER INSERT ON turns BEGIN
    INSERT INTO turns_fts(rowid, content, role, agent_id, conversation_id)
    VALUES (new.rowid, new.content, new.role, new.agent_id, new.conversation_id);
END;
CREATE TRIGGER IF NOT EXISTS turns_ad AFTER DELETE ON turns BEGIN
    INSERT INTO turns_fts(turns_fts, rowid, content, role, agent_id, conversation_id)
    VALUES ('delete', old.rowid, old.content, old.role, old.agent_id, old.conversation_id);
END;
CREATE TRIGGER IF NOT EXISTS turns_au AFTER UPDATE ON turns BEGIN
    INSERT INTO turns_fts(turns_fts, rowid, content, role, agent_id, conversation_id)
    VALUES ('delete', old.rowid, old.content, old.role, old.agent_id, old.conversation_id);
    INSERT INTO turns_fts(rowid, content, role, agent_id, conversation_id)
    VALUES (new.rowid, new.content, new.role, new.agent_id, new.conversation_id);
END;
)sql"));
    // Turns stored before the index existed are indexed too: the delete and
    // update triggers tell FTS5 to remove a row's old words, and for a row it
    // never indexed FTS5 reports the index as corrupt, which would make old
    // conversations impossible to delete or edit.
    return ConversationSQLite::exec(db, "INSERT INTO turns_fts(turns_fts) VALUES ('rebuild');");
}

ConversationResult<void> migrateSurfaceColumn(Database& db, Timestamp)
{
    // Rows already stored get NULL here, which ConversationStore::turnsLocked lets through any
    // surface filter.
    KIV_TRY(addMissingColumns(db, "turns", { { "surface", "TEXT" } }));
    return ConversationSQLite::exec(db, "CREATE INDEX IF NOT EXISTS idx_turns_surface ON turns(surface);");
}

// For statements whose rows do not matter. The error is read from the connection right after the
// step, before another call can replace it.
ConversationResult<void> runStatement(Database& db, Statement& statement)
{
    auto stepped = statement.step();
    if (!stepped)
        return std::unexpected(ConversationSQLite::lastError(db));
    return {};
}

} // namespace

// Built once, at the first call. A new step needs a number above all the others, since run passes
// over any number at or below the stored version.
const std::vector<Migration>& Migrations::all()
{
    static const std::vector<Migration> steps {
        { 1, "Migration_001_initial", migrateInitial },
        { 2, "Migration_002_folders_and_metadata", migrateFoldersAndMetadata },
        { 3, "Migration_003_fts5_search", migrateFullTextSearch },
        { 4, "Migration_004_surface_column", migrateSurfaceColumn },
    };
    return steps;
}

ConversationResult<std::vector<int64_t>> MigrationRunner::run(Database& db, const TakeBackup& takeBackup, const Now& now)
{
    KIV_TRY(ConversationSQLite::exec(db, R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS migration_history (version INTEGER PRIMARY KEY, applied_at REAL NOT NULL);
)sql"));
    // A copy, so the sort leaves the shared list as it is.
    auto steps = Migrations::all();
    std::ranges::sort(steps, {}, &Migration::version);
    auto current = KIV_TRY(readCurrentVersion(db));
    std::vector<Migration> pending;
    // With version 2 stored, steps 3 and 4 are pending; a new database reads as 0 and gets all
    // four.
    std::ranges::copy_if(steps, std::back_inserter(pending), [&](const Migration& m) { return m.version > current; });
    std::vector<int64_t> applied;
    if (pending.empty())
        return applied;
    // Comes after the check for pending steps, so an up-to-date database costs no backup. If the
    // backup fails, no step runs.
    KIV_TRY(takeBackup());
    for (const auto& migration : pending) {
        // The clock is asked again for each step, so each gets its own time in the history.
        KIV_TRY(apply(migration, db, now()));
        applied.push_back(migration.version);
    }
    return applied;
}

ConversationResult<int64_t> MigrationRunner::readCurrentVersion(Database& db)
{
    auto statement = KIV_TRY(ConversationSQLite::prepare(db, "SELECT version FROM schema_version LIMIT 1;"));
    // A table without a row means that no step was ever recorded, which counts as version 0.
    if (KIV_TRY(ConversationSQLite::step(db, statement)) == Statement::Step::row)
        return statement.columnInt64(0);
    return int64_t { 0 };
}

ConversationResult<void> MigrationRunner::recordApplied(int64_t version, Timestamp at, Database& db)
{
    auto history = KIV_TRY(ConversationSQLite::prepare(db, "INSERT OR REPLACE INTO migration_history(version, applied_at) VALUES (?1, ?2);"));
    history.bind(1, version).bind(2, at);
    KIV_TRY(runStatement(db, history));
    // The fixed rowid makes each new version replace the last one. A second row would leave it
    // open which one readCurrentVersion gets with its LIMIT 1.
    auto current = KIV_TRY(ConversationSQLite::prepare(db, "INSERT OR REPLACE INTO schema_version(rowid, version) VALUES (1, ?1);"));
    current.bind(1, version);
    return runStatement(db, current);
}

ConversationResult<void> MigrationRunner::apply(const Migration& migration, Database& db, Timestamp now)
{
    // KIV_TRY leaves only the lambda, so a failure at any point reaches the rollback below.
    auto attempt = [&]() -> ConversationResult<void> {
        // IMMEDIATE takes the write lock at the start, so a database that another connection is
        // writing to fails here and not halfway through a step.
        KIV_TRY(ConversationSQLite::exec(db, "BEGIN IMMEDIATE TRANSACTION;"));
        KIV_TRY(migration.apply(db, now));
        KIV_TRY(recordApplied(migration.version, now, db));
        return ConversationSQLite::exec(db, "COMMIT;");
    };
    auto outcome = attempt();
    if (outcome)
        return {};
    (void)db.execute("ROLLBACK;");
    // The cause was taken before the rollback and is what gets reported. The rollback's own result
    // is ignored, as it also fails when BEGIN did and no transaction is open.
    const auto& cause = outcome.error();
    // An SQLite error is given with its number, as in "sqlite 5: database is locked". The code is
    // also passed on separately, so a caller need not parse the text.
    auto message = cause.kind == ConversationError::Kind::sqlite ? "sqlite " + std::to_string(cause.code) + ": " + cause.message : cause.description();
    return std::unexpected(ConversationError::migrationFailed(migration.version, std::move(message), cause.code));
}

} // namespace kiv::conversation
