/*
 * Turns the outcome of each SQLite call into a ZuZResult. A failure on an open connection is read
 * back from that connection by lastError, while a failed open has no connection and is described
 * from the failure it returned. open and exec also publish an event; prepare and step only return
 * the error, so announcing it is left to their caller.
 */
#include "KivMemory/MemorySQLite.h"

#include <filesystem>

namespace kiv::memory {

using sqlite::Database;
using sqlite::Statement;

namespace {

constexpr const char* kSqlSuffix = " — sql: ";

} // namespace

ZuZError MemorySQLite::lastError(Database& db, std::string_view suffix) const
{
    // The mask keeps SQLite's primary code and drops the extended part: 266 (a failed disk read)
    // becomes 10, the general I/O error. Call this before the connection is used again, since the
    // next call replaces its error.
    return ZuZError::sqlite(db.lastErrorCode() & 0xff, db.lastErrorMessage() + std::string(suffix));
}

ZuZResult<std::unique_ptr<Database>> MemorySQLite::open(const std::string& path) const
{
    sqlite::OpenOptions options { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault };
    auto database = Database::openReportingFailure(path, options);
    if (database)
        return std::move(*database);
    const auto& failure = database.error();
    auto message = path + ": " + failure.sqliteMessage + " (rc=" + std::to_string(failure.resultCode) + ")";
    publish(m_events,
        { "runtime", MemoryEventSeverity::error, "memory_db_open_failed", message,
            { { "site", "SQLite:open" }, { "rc", std::to_string(failure.resultCode) }, { "path", std::filesystem::path(path).filename().string() } } });
    return std::unexpected(ZuZError::openFailed(std::move(message)));
}

ZuZResult<void> MemorySQLite::exec(Database& db, std::string_view sql) const
{
    if (db.execute(sql))
        return {};
    auto error = lastError(db, kSqlSuffix + std::string(sql));
    // Code 0 means the connection recorded no error, so its message would not describe a failure;
    // a fixed text takes its place.
    if (error.code == 0)
        error.message = "sqlite3_exec failed" + std::string(kSqlSuffix) + std::string(sql);
    publish(m_events,
        { "runtime", MemoryEventSeverity::error, "memory_sql_failed", error.message,
            { { "site", "SQLite:exec" }, { "rc", std::to_string(error.code) } } });
    return std::unexpected(std::move(error));
}

ZuZResult<Statement> MemorySQLite::prepare(Database& db, std::string_view sql) const
{
    auto statement = db.prepare(sql);
    if (!statement)
        return std::unexpected(lastError(db, kSqlSuffix + std::string(sql)));
    return std::move(*statement);
}

ZuZResult<Statement::Step> MemorySQLite::step(Database& db, Statement& statement) const
{
    auto stepped = statement.step();
    if (stepped)
        return *stepped;
    auto error = lastError(db);
    // A bind that failed never reached SQLite, so the connection holds no error.
    if (error.code == 0)
        error.message = stepped.error().message;
    return std::unexpected(std::move(error));
}

ZuZError MemorySQLite::migrationFailed(int64_t version, const ZuZError& cause) const
{
    // The code is put into the text only for an SQLite cause, as in "sqlite 11: ...", but is
    // handed on separately for every kind, so a caller can still judge the failure by number.
    auto message = cause.kind == ZuZError::Kind::sqlite ? "sqlite " + std::to_string(cause.code) + ": " + cause.message : cause.description();
    return ZuZError::migrationFailed(version, std::move(message), cause.code);
}

} // namespace kiv::memory
