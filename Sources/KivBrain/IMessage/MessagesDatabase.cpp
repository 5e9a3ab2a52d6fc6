#include "KivBrain/IMessage/MessagesDatabase.h"

#include "KivSQLite/Database.h"

namespace kiv::brain {

namespace {

// Apple's reference date, 2001-01-01T00:00:00Z, in seconds since 1970.
constexpr std::int64_t kReferenceDateOffset = 978'307'200;
constexpr double kNanosecondsPerSecond = 1e9;

constexpr std::string_view kNewMessagesQuery = R"(SELECT m.ROWID, m.guid, m.text, m.date, h.id
FROM message m
LEFT JOIN handle h ON m.handle_id = h.ROWID
WHERE m.is_from_me = 0
  AND m.ROWID > ?
  AND m.text IS NOT NULL
  AND m.service = 'iMessage'
ORDER BY m.ROWID ASC
LIMIT 50;)";

std::unique_ptr<sqlite::Database> openReadOnly(const std::string& path)
{
    auto opened = sqlite::Database::open(path, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault });
    return opened ? std::move(*opened) : nullptr;
}

std::chrono::system_clock::time_point fromAppleNanoseconds(std::int64_t nanoseconds)
{
    double seconds = static_cast<double>(nanoseconds) / kNanosecondsPerSecond + static_cast<double>(kReferenceDateOffset);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

SQLiteMessagesDatabase::SQLiteMessagesDatabase(std::string path)
    : m_path(std::move(path))
{
}

std::string SQLiteMessagesDatabase::defaultPath(const std::string& homeDirectory)
{
    return homeDirectory + "/Library/Messages/chat.db";
}

std::vector<IMessageInbound> SQLiteMessagesDatabase::readNewMessages(std::int64_t sinceRowID)
{
    auto database = openReadOnly(m_path);
    if (!database)
        return {};
    auto statement = database->prepare(kNewMessagesQuery);
    if (!statement)
        return {};
    statement->bind(1, sinceRowID);
    std::vector<IMessageInbound> messages;
    for (;;) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        messages.push_back({ statement->columnInt64(0), statement->columnText(4), statement->columnOptionalText(2), statement->columnText(1),
            fromAppleNanoseconds(statement->columnInt64(3)) });
    }
    return messages;
}

std::optional<std::int64_t> SQLiteMessagesDatabase::newestRowID()
{
    auto database = openReadOnly(m_path);
    if (!database)
        return std::nullopt;
    auto statement = database->prepare("SELECT MAX(ROWID) FROM message;");
    if (!statement)
        return std::nullopt;
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row || statement->isNull(0))
        return std::nullopt;
    return statement->columnInt64(0);
}

} // namespace kiv::brain
