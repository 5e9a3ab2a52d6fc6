/*
 * Brings the schema of foreman.db up to date by applying numbered steps in list order. The run
 * compares the largest recorded version with the list, calls the caller's hook if anything is
 * pending, then applies each step and its version row in a transaction of its own. A failure ends
 * the run: earlier steps stay committed, and the next run starts at the step that failed.
 */
#include "KivForeman/Migrations.h"

#include "KivForeman/ForemanError.h"

#include <fmt/format.h>
#include <vector>

namespace kiv::foreman {

namespace {

// Stops at the first statement that fails. Undoing the ones before it is left to the rollback in
// run, so steps must be called inside its transaction.
Expected<void> execAll(sqlite::Database& db, std::initializer_list<std::string_view> statements)
{
    for (auto sql : statements)
        KIV_TRY(Migrations::execOn(db, sql));
    return {};
}

Expected<void> writeVersion(sqlite::Database& db, std::int64_t version)
{
    // The version is the primary key, so OR IGNORE lets a row that already exists pass without an
    // error.
    auto statement = db.prepare("INSERT OR IGNORE INTO schema_version (version) VALUES (?);");
    if (!statement)
        return std::unexpected(foremanError(ForemanError::prepareFailed, "writeVersion"));
    statement->bind(1, version);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::done)
        return std::unexpected(foremanError(ForemanError::stepFailed, "writeVersion"));
    return {};
}

// The commit comes last, so the schema change and its version row take effect together. An error
// from any of the three calls, the commit included, makes run roll back.
Expected<void> applyStep(sqlite::Database& db, const Migrations::Migration& migration)
{
    KIV_TRY(migration.up(db));
    KIV_TRY(writeVersion(db, migration.version));
    return Migrations::execOn(db, "COMMIT;");
}

} // namespace

std::span<const Migrations::Migration> Migrations::all()
{
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    // New steps belong at the end with a larger version, because run applies them in this order.
    static const std::vector<Migration> steps {
        { 1, [](sqlite::Database& db) {
             return execAll(db, {
                                    "CREATE TABLE IF NOT EXISTS tasks ("
                                    "id TEXT PRIMARY KEY, "
                                    "module TEXT NOT NULL, "
                                    "description TEXT NOT NULL, "
                                    "status TEXT NOT NULL, "
                                    "created_at REAL, "
                                    "started_at REAL, "
                                    "completed_at REAL, "
                                    "cc_pid INTEGER, "
                                    "branch TEXT);",
                                    "CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks(status);",
                                });
         } },
        { 2, [](sqlite::Database& db) {
             // SQLite accepts a NOT NULL column on an existing table only with a non-null default;
             // older rows then read priority 0. ADD COLUMN has no IF NOT EXISTS, so only the
             // recorded version keeps this step from running twice.
             return execAll(db, {
                                    "ALTER TABLE tasks ADD COLUMN priority INTEGER NOT NULL DEFAULT 0;",
                                    "ALTER TABLE tasks ADD COLUMN exit_code INTEGER;",
                                    "ALTER TABLE tasks ADD COLUMN stdout_tail TEXT;",
                                    "ALTER TABLE tasks ADD COLUMN error TEXT;",
                                    "CREATE INDEX IF NOT EXISTS idx_tasks_status_priority ON tasks(status, priority DESC, created_at ASC);",
                                });
         } },
    };
    return steps;
}

Expected<void> Migrations::execOn(sqlite::Database& db, std::string_view sql)
{
    if (!db.execute(sql))
        return std::unexpected(foremanError(ForemanError::executeFailed, db.lastErrorMessage()));
    return {};
}

Expected<std::int64_t> Migrations::readVersion(sqlite::Database& db)
{
    // MAX over an empty table is NULL, which COALESCE turns into 0, so every step counts as
    // pending on a new database.
    auto statement = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version;");
    if (!statement)
        return std::unexpected(foremanError(ForemanError::prepareFailed, "readVersion"));
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return 0;
    return statement->columnInt64(0);
}

Expected<bool> Migrations::run(sqlite::Database& db, const std::function<Expected<void>()>& beforeFirstMigration)
{
    // The table must exist before readVersion can prepare its query.
    KIV_TRY(execOn(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY);"));
    std::int64_t current = KIV_TRY(readVersion(db));
    std::vector<const Migration*> pending;
    for (const auto& migration : all()) {
        if (migration.version > current)
            pending.push_back(&migration);
    }
    if (pending.empty())
        return false;
    // A failing hook ends the run before any step has touched the schema.
    if (beforeFirstMigration)
        KIV_TRY(beforeFirstMigration());
    for (const Migration* migration : pending) {
        // IMMEDIATE takes the write lock at once, so a competing writer is met here and not
        // halfway through a step.
        KIV_TRY(execOn(db, "BEGIN IMMEDIATE;"));
        if (auto applied = applyStep(db, *migration); !applied) {
            (void)db.execute("ROLLBACK;");
            // The messages nest: a failing statement in step 2 reads "Foreman: migration failed:
            // v2: Foreman: exec failed: " and then SQLite's text, which was copied before the
            // rollback.
            return std::unexpected(foremanError(ForemanError::migrationFailed, fmt::format("v{}: {}", migration->version, applied.error().message)));
        }
    }
    return true;
}

} // namespace kiv::foreman
