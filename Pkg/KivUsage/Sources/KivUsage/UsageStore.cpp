/*
 * Keeps the ledger of paid model calls in an SQLite table and answers cost questions from it.
 * logCall adds a row; the cost methods turn their period into seconds since 1970 and let SQL do
 * the adding, except for the daily history, which sorts rows into buckets here. initialize has to
 * open the database first: without it sums are 0, lists are empty or hold zeros, and calls are not
 * stored. One mutex covers the connection; the public methods take it, and sumWithBindings,
 * querySum, costBySourceLocked and backUp expect it to be held already.
 */
#include "KivUsage/UsageStore.h"

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "KivBase/KIVLog.h"
#include "KivUsage/LocalCalendar.h"

#include <fmt/format.h>

#include <cstdio>

namespace kiv::usage {

namespace {

constexpr std::string_view kLogSubsystem = "Usage";
constexpr double kSecondsPerDay = 86400.0;
constexpr int kDaysPerWeek = 7;
constexpr int kDaysPerMonth = 30;

// An existing table is left as it is, so a column added to this text alone does not reach older
// files; source needs its own statement below for that reason.
constexpr std::string_view kCreateTable = "CREATE TABLE IF NOT EXISTS api_calls (\n"
                                          "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                          "timestamp REAL NOT NULL,\n"
                                          "model TEXT NOT NULL,\n"
                                          "input_tokens INTEGER NOT NULL,\n"
                                          "output_tokens INTEGER NOT NULL,\n"
                                          "cost_usd REAL NOT NULL,\n"
                                          "agent_id TEXT,\n"
                                          "chat_id TEXT,\n"
                                          "source TEXT NOT NULL DEFAULT 'unknown'\n"
                                          ");";

// SQLite accepts a new NOT NULL column only with a default that is not null. Rows already in the
// file then read as 'unknown'.
constexpr std::string_view kAddSourceColumn = "ALTER TABLE api_calls ADD COLUMN source TEXT NOT NULL DEFAULT 'unknown';";

constexpr std::string_view kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_timestamp ON api_calls(timestamp);",
    "CREATE INDEX IF NOT EXISTS idx_chat_id ON api_calls(chat_id);",
    "CREATE INDEX IF NOT EXISTS idx_source ON api_calls(source);",
};

// The order of these columns fixes the bind numbers 1 to 8 in logCall; change both together.
constexpr std::string_view kInsert = "INSERT INTO api_calls (timestamp, model, input_tokens, output_tokens, cost_usd, agent_id, chat_id, source)\n"
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

constexpr std::string_view kSumSince = "SELECT SUM(cost_usd) FROM api_calls WHERE timestamp >= ?;";
constexpr std::string_view kSumForSourceSince = "SELECT SUM(cost_usd) FROM api_calls\nWHERE source = ? AND timestamp >= ?;";
constexpr std::string_view kSumForChat = "SELECT SUM(cost_usd) FROM api_calls WHERE chat_id = ?;";
constexpr std::string_view kSumAll = "SELECT SUM(cost_usd) FROM api_calls;";
constexpr std::string_view kCostBySource = "SELECT source, SUM(cost_usd), COUNT(*) FROM api_calls\n"
                                           "WHERE timestamp >= ?\n"
                                           "GROUP BY source\n"
                                           "ORDER BY SUM(cost_usd) DESC;";
constexpr std::string_view kRowsSince = "SELECT timestamp, cost_usd FROM api_calls\n"
                                        "WHERE timestamp >= ?\n"
                                        "ORDER BY timestamp ASC;";

// Used for the stored times and for the query bounds alike, so the two compare directly. Fractions
// of a second are kept.
double secondsSince1970(UsageStore::Clock::time_point moment)
{
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// The figures of each call are the ledger's and the Activity view's; the log
// tells them only when asked for debug lines.
void logPaidCall(std::string_view source, std::string_view model, int64_t inputTokens, int64_t outputTokens, double costUSD)
{
    base::KIVLog::debug(fmt::format("paid call source={} model={} in={} out={} ${:.4f}", source, model, inputTokens, outputTokens, costUSD),
        kLogSubsystem);
}

} // namespace

// Prepares the folder but opens nothing; that waits for initialize. The outcome of making the
// folder is dropped here.
UsageStore::UsageStore(std::string dbPath, NowFunction now)
    : m_dbPath(std::move(dbPath))
    , m_now(std::move(now))
{
    (void)base::createDirectories(base::parentDirectory(m_dbPath));
}

UsageStore::~UsageStore() = default;

void UsageStore::initialize()
{
    std::lock_guard lock(m_mutex);
    auto opened = sqlite::openStore(m_dbPath, {.journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 0});
    if (!opened) {
        // Kept for storeState to report. A later initialize that succeeds clears it again.
        m_state = opened.error();
        base::KIVLog::error(opened.error().error() + " (" + opened.error().sqliteMessage + ")", kLogSubsystem);
        return;
    }
    m_state.reset();
    m_db = std::move(*opened);
    // Reads the message straight after the failed statement, before another one can replace it.
    // The early returns that use it also skip the backup below.
    auto reportSchemaFailure = [&] {
        auto reason = m_db->lastErrorMessage();
        if (!reason.empty())
            base::KIVLog::error("Failed to create table: " + reason, kLogSubsystem);
    };
    if (!m_db->execute(kCreateTable))
        return reportSchemaFailure();
    // Older files lack the column; on current ones this fails, as intended.
    (void)m_db->execute(kAddSourceColumn);
    // These come after the column is added, because idx_source names it and could not be made on
    // an older file otherwise.
    for (auto statement : kCreateIndexes) {
        if (!m_db->execute(statement))
            return reportSchemaFailure();
    }
    // Does something only if keepBackupsIn was called before; otherwise the first backup attempt
    // follows the next stored call.
    backUp(false);
    base::KIVLog::debug("UsageStore initialized at " + m_dbPath, kLogSubsystem);
}

void UsageStore::keepBackupsIn(std::string folder)
{
    std::lock_guard lock(m_mutex);
    m_backups.emplace(sqlite::BackupRunner::Options { .backupsDirectory = std::move(folder), .busyPolicy = sqlite::BusySourcePolicy::retry });
}

// Called with the lock held. A failure is noted in the backup folder, which
// health reads, until a later backup succeeds.
void UsageStore::backUp(bool afterWrite)
{
    // Backups are optional: without a folder or an open database this quietly does nothing.
    if (!m_backups || !m_db)
        return;
    // The runner decides whether a backup is due. A failure is logged and goes no further, so the
    // call just stored still counts as stored.
    auto taken = afterWrite ? m_backups->runAfterWrite(*m_db) : m_backups->runIfDue(*m_db);
    if (!taken)
        base::KIVLog::error("the day's backup of " + m_dbPath + " failed: " + taken.error().message, kLogSubsystem);
}

// Hands over the mutex instead of locking it here; the lambda reads m_state and m_db, which
// initialize changes under that mutex.
std::optional<sqlite::StoreState> UsageStore::storeState()
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

void UsageStore::logCall(std::string_view model, int64_t inputTokens, int64_t outputTokens, double costUSD,
    const std::optional<std::string>& agentId, const std::optional<std::string>& chatId, std::string_view source)
{
    std::lock_guard lock(m_mutex);
    // A closed database is turned into the same kind of error as a failed prepare, so one branch
    // below handles both: log, then give up on the row.
    auto insert = m_db ? m_db->prepare(kInsert) : Expected<sqlite::Statement>(fail("not open"));
    if (!insert) {
        base::KIVLog::error("Failed to prepare insert statement", kLogSubsystem);
        return;
    }
    insert->bind(1, secondsSince1970(m_now()))
        .bind(2, model)
        .bind(3, inputTokens)
        .bind(4, outputTokens)
        .bind(5, costUSD)
        .bind(6, agentId)
        .bind(7, chatId)
        .bind(8, source);
    auto stepped = insert->step();
    // An INSERT returns no rows, so done is the one result that means success. The backup runs
    // only then, so that it includes the new row.
    if (!stepped || *stepped != sqlite::Statement::Step::done)
        base::KIVLog::error("Failed to insert usage record", kLogSubsystem);
    else
        backUp(true);
    // Calls that cost nothing are stored as well but get no debug line.
    if (costUSD > 0)
        logPaidCall(source, model, inputTokens, outputTokens, costUSD);
}

// Runs a query whose first column is the sum. A closed database, a failed prepare and a failed
// step all give 0.0, so callers cannot tell a failure from no spending.
double UsageStore::sumWithBindings(std::string_view sql, const std::function<void(sqlite::Statement&)>& bind)
{
    if (!m_db)
        return 0.0;
    auto statement = m_db->prepare(sql);
    if (!statement)
        return 0.0;
    bind(*statement);
    auto stepped = statement->step();
    if (!stepped || *stepped != sqlite::Statement::Step::row)
        return 0.0;
    // SUM over no rows still yields one row, holding NULL, which SQLite reads as 0.0. A period
    // without calls needs no case of its own.
    return statement->columnDouble(0);
}

// For statements whose single placeholder is the start time.
double UsageStore::querySum(std::string_view sql, double timestamp)
{
    return sumWithBindings(sql, [&](sqlite::Statement& statement) { statement.bind(1, timestamp); });
}

std::vector<UsageStore::SourceCost> UsageStore::costBySourceLocked(double since)
{
    std::vector<SourceCost> groups;
    if (!m_db)
        return groups;
    auto statement = m_db->prepare(kCostBySource);
    if (!statement)
        return groups;
    statement->bind(1, since);
    for (;;) {
        auto stepped = statement->step();
        // An error ends the loop just as the end of the rows does, and the groups read so far are
        // returned.
        if (!stepped || *stepped != sqlite::Statement::Step::row)
            break;
        groups.push_back({statement->columnOptionalText(0).value_or("unknown"), statement->columnDouble(1), statement->columnInt64(2)});
    }
    return groups;
}

UsageStore::Clock::time_point UsageStore::startOfToday() const { return LocalCalendar::startOfDay(m_now()); }

// A rolling window: seven days before Thursday 15:00 is the Thursday before at 15:00, not
// midnight. If the calendar has no answer, now itself is used and earlier calls drop out.
UsageStore::Clock::time_point UsageStore::daysBeforeNow(int days) const
{
    auto now = m_now();
    return LocalCalendar::addingDays(now, -days).value_or(now);
}

std::vector<UsageStore::SourceCost> UsageStore::costBySource(Clock::time_point since)
{
    std::lock_guard lock(m_mutex);
    return costBySourceLocked(secondsSince1970(since));
}

// Counts from the start of the local day, whereas the weekly version below counts back from the
// current time.
std::vector<UsageStore::SourceCost> UsageStore::dailyCostBySource() { return costBySource(startOfToday()); }

std::vector<UsageStore::SourceCost> UsageStore::weeklyCostBySource() { return costBySource(daysBeforeNow(kDaysPerWeek)); }

double UsageStore::costForSource(std::string_view source, Clock::time_point since)
{
    std::lock_guard lock(m_mutex);
    // The source is bound first and the time second, following the placeholders in
    // kSumForSourceSince.
    return sumWithBindings(kSumForSourceSince, [&](sqlite::Statement& statement) { statement.bind(1, source).bind(2, secondsSince1970(since)); });
}

double UsageStore::totalCost(Clock::time_point since)
{
    std::lock_guard lock(m_mutex);
    return querySum(kSumSince, secondsSince1970(since));
}

// Told apart from the overload above by its argument type. It has no time limit and covers the
// chat's whole history.
double UsageStore::totalCost(std::string_view chatId)
{
    std::lock_guard lock(m_mutex);
    return sumWithBindings(kSumForChat, [&](sqlite::Statement& statement) { statement.bind(1, chatId); });
}

double UsageStore::dailyCost() { return totalCost(startOfToday()); }

double UsageStore::weeklyCost() { return totalCost(daysBeforeNow(kDaysPerWeek)); }

double UsageStore::monthlyCost() { return totalCost(daysBeforeNow(kDaysPerMonth)); }

double UsageStore::allTimeCost()
{
    std::lock_guard lock(m_mutex);
    // The statement has no placeholders, so there is nothing to bind.
    return sumWithBindings(kSumAll, [](sqlite::Statement&) {});
}

std::vector<UsageStore::DailyCost> UsageStore::dailyCostHistory(int days)
{
    // Also keeps a negative count from becoming a huge size in reserve below.
    if (days < 1)
        return {};
    auto today = startOfToday();
    std::vector<DailyCost> buckets;
    buckets.reserve(static_cast<size_t>(days));
    // Oldest day first: for 7 days the offsets run from -6 to 0, so the last bucket is today.
    for (int i = 0; i < days; ++i) {
        if (auto day = LocalCalendar::addingDays(today, -(days - 1 - i)))
            buckets.push_back({*day, LocalCalendar::monthDayLabel(*day), 0.0, 0});
    }
    // front() is read further down and needs at least one bucket.
    if (buckets.empty())
        return {};

    std::lock_guard lock(m_mutex);
    // From here on a failure returns the buckets with zeros, so a chart still has its days.
    if (!m_db)
        return buckets;
    auto statement = m_db->prepare(kRowsSince);
    if (!statement)
        return buckets;
    // Serves as both the query's lower bound and the zero point of the bucket index, so the two
    // must stay the same value.
    double first = secondsSince1970(buckets.front().date);
    statement->bind(1, first);
    for (;;) {
        auto stepped = statement->step();
        if (!stepped || *stepped != sqlite::Statement::Step::row)
            break;
        // Fixed 86,400-second steps from the first bucket, not calendar days.
        auto index = static_cast<int64_t>((statement->columnDouble(0) - first) / kSecondsPerDay);
        // A row 200,000 seconds after the first bucket gives 2.31 and lands in bucket 2. With 7
        // buckets an index of 7 or more, such as a row dated after today, is skipped instead of
        // writing past the end.
        if (index < 0 || index >= static_cast<int64_t>(buckets.size()))
            continue;
        buckets[static_cast<size_t>(index)].costUSD += statement->columnDouble(1);
        buckets[static_cast<size_t>(index)].calls += 1;
    }
    return buckets;
}

} // namespace kiv::usage
