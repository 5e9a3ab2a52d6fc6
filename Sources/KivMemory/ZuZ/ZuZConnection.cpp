/*
 * Holds the SQL helpers the stores share, which differ in how they treat failure. exec and the
 * column migration log an error and carry on, and queryCount turns it into 0. Only refusal and
 * insertedRowId hand it back to the caller.
 */
#include "KivMemory/ZuZ/ZuZConnection.h"

#include "KivBase/KIVLog.h"

#include <algorithm>

namespace kiv::memory::zuz {

using base::KIVLog;

void Connection::exec(std::string_view sql) const
{
    if (!db.execute(sql))
        KIVLog::error("SQL error: " + db.lastErrorMessage(), kLogSubsystem);
}

// SQLite keeps just the latest error of a connection, so call this straight after the failing
// statement, before other SQL runs.
AddRefusal Connection::refusal(std::string_view action) const
{
    auto refusal = storeRefusal(action, db.path(), db.lastErrorCode(), db.lastErrorMessage());
    KIVLog::error(refusal.message, kLogSubsystem);
    return refusal;
}

int64_t Connection::queryCount(std::string_view sql) const
{
    auto statement = db.prepare(sql);
    if (!statement)
        return 0;
    auto stepped = statement->step();
    if (!stepped || *stepped != sqlite::Statement::Step::row)
        return 0;
    return statement->columnInt64(0);
}

void addColumnsIfMissing(const Connection& connection, const ColumnMigration& migration, std::initializer_list<Column> columns)
{
    addColumnsIfMissing(connection, migration, std::span<const Column>(columns.begin(), columns.size()));
}

void addColumnsIfMissing(const Connection& connection, const ColumnMigration& migration, std::span<const Column> columns)
{
    for (const auto& column : columns) {
        std::string_view name(column.name);
        // An empty allow list switches this check off.
        if (!migration.allowList.empty() && std::ranges::find(migration.allowList, name) == migration.allowList.end()) {
            KIVLog::error(std::string(migration.refusalPrefix) + column.name + " not in allowlist", kLogSubsystem);
            continue;
        }
        if (connection.db.execute(std::string("ALTER TABLE ") + migration.table + " ADD COLUMN " + column.name + " " + column.type))
            continue;
        auto message = connection.db.lastErrorMessage();
        // SQLite has no ADD COLUMN IF NOT EXISTS, so the error is the test: on a second start
        // "duplicate column name: sensitivity" means the column is already there.
        if (message.find("duplicate column") != std::string::npos)
            continue;
        if (migration.allowList.empty())
            KIVLog::error("SQL migration error: " + message, kLogSubsystem);
        else
            KIVLog::error(std::string(migration.errorPrefix) + column.name + ": " + message, kLogSubsystem);
    }
}

std::optional<std::string> optionalText(const sqlite::Statement& statement, int column) { return statement.columnOptionalText(column); }

Written insertedRowId(const Connection& connection, sqlite::Statement& statement, std::string_view action)
{
    if (!statement.run())
        return connection.refused(action);
    // The id belongs to the connection's latest insert, so no other insert may run in between.
    return connection.db.lastInsertRowId();
}

} // namespace kiv::memory::zuz
