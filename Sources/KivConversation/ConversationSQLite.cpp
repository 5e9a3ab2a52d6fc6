#include "KivConversation/ConversationSQLite.h"

#include "KivBase/Ascii.h"

#include <algorithm>
#include <cctype>

namespace kiv::conversation {

using sqlite::Database;
using sqlite::Statement;

ConversationError ConversationSQLite::lastError(Database& db, std::string_view suffix)
{
    return ConversationError::sqlite(db.lastErrorCode() & 0xff, db.lastErrorMessage() + std::string(suffix));
}

ConversationResult<std::unique_ptr<Database>> ConversationSQLite::open(const std::string& path, int busyTimeoutMs)
{
    sqlite::OpenOptions options { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault, busyTimeoutMs };
    auto database = Database::open(path, options);
    if (!database)
        return std::unexpected(ConversationError::openFailed(database.error().message));
    KIV_TRY(exec(**database, "PRAGMA journal_mode=WAL;"));
    return std::move(*database);
}

ConversationResult<void> ConversationSQLite::exec(Database& db, std::string_view sql)
{
    if (!db.execute(sql))
        return std::unexpected(lastError(db, " — sql: " + std::string(sql)));
    return {};
}

ConversationResult<Statement> ConversationSQLite::prepare(Database& db, std::string_view sql)
{
    auto statement = db.prepare(sql);
    if (!statement)
        return std::unexpected(lastError(db, " — sql: " + std::string(sql)));
    return std::move(*statement);
}

bool ConversationSQLite::columnExists(Database& db, std::string_view table, std::string_view column)
{
    auto statement = db.prepare("PRAGMA table_info(" + quoteIdentifier(table) + ");");
    if (!statement)
        return false;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped || *stepped == Statement::Step::done)
            return false;
        if (base::equalsIgnoringAsciiCase(statement->columnText(1), column))
            return true;
    }
}

ConversationResult<Statement::Step> ConversationSQLite::step(Database& db, Statement& statement)
{
    auto stepped = statement.step();
    if (!stepped)
        return std::unexpected(lastError(db));
    return *stepped;
}

ConversationResult<void> ConversationSQLite::run(Database& db, Statement& statement)
{
    while (KIV_TRY(step(db, statement)) == Statement::Step::row) {
    }
    return {};
}

std::string ConversationSQLite::quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

} // namespace kiv::conversation
