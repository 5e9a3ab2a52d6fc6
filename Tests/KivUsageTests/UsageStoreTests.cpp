/*
 * Tests a SQLite log of model calls: what each call leaves in the table and the log, and how the
 * stored rows are summed by chat, source and time window. The fixture gives the store a clock that
 * reads m_now and fixes the time zone, so day boundaries and window edges can be hit to the
 * second. Its tests write through logCall, then read back through the store or over a second
 * connection to the same file. The later tests build their own store to cover an older table
 * layout, backups and a path that cannot be opened.
 */
#include "KivUsage/UsageStore.h"

#include "KivUsage/PaidCallRecorder.h"

#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/TempDir.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::usage;
using namespace std::chrono_literals;
using UsageClock = UsageStore::Clock;

namespace {

// Central European time, spelled out so no time-zone database is needed.
constexpr const char* kTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Converts a wall-clock time in the process time zone, so TZ must be in force before the first
// call. tm counts years from 1900 and months from 0: March 2026 becomes 126 and 2.
UsageClock::time_point localTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // A negative flag lets mktime decide from the zone rules whether summer time applies; a fixed
    // 0 would put summer dates an hour off.
    parts.tm_isdst = -1;
    return UsageClock::from_time_t(std::mktime(&parts));
}

class UsageStoreTest : public testing::Test {
protected:
    UsageStoreTest()
        : m_zone("TZ", kTimeZone)
    {
        // The C library takes up the TZ value that m_zone has just set. This comes before the
        // first date is worked out.
        tzset();
        m_now = localTime(2026, 3, 7, 15, 30);
        // The lambda reads m_now at every call, so assigning m_now moves the store's time without
        // rebuilding it.
        m_store = std::make_unique<UsageStore>(dbPath(), [this] { return m_now; });
        m_store->initialize();
    }
    ~UsageStoreTest() override { tzset(); }

    std::string dbPath() const { return m_dir.file("usage/usage.db"); }

    // logCall takes no time, so the clock is moved to the wanted moment for one call and then put
    // back; the windows checked later are measured from the restored m_now.
    void logAt(UsageClock::time_point when, double cost, std::string source = "chat", std::optional<std::string> chatId = std::nullopt)
    {
        auto saved = m_now;
        m_now = when;
        m_store->logCall("claude-haiku-4-5", 10, 20, cost, std::nullopt, std::move(chatId), source);
        m_now = saved;
    }

    test::TempDir m_dir;
    test::ScopedEnv m_zone;
    UsageClock::time_point m_now;
    // Declared last and so destroyed first, while the temporary folder and the m_now its clock
    // reads still exist.
    std::unique_ptr<UsageStore> m_store;
};

// Lists every name in the schema, tables and indexes alike. SQLite may add internal names of its
// own, so callers look for the names they need instead of comparing the whole list.
std::vector<std::string> schemaNames(const std::string& path)
{
    auto database = sqlite::Database::open(path, {.journal = sqlite::JournalMode::keepDefault});
    auto statement = (*database)->prepare("SELECT name FROM sqlite_master ORDER BY name;");
    std::vector<std::string> names;
    while (*statement->step() == sqlite::Statement::Step::row)
        names.push_back(statement->columnText(0));
    return names;
}

} // namespace

TEST_F(UsageStoreTest, FreshDatabaseHasTheTableIndexesAndZeroSums)
{
    auto names = schemaNames(dbPath());
    for (auto expected : {"api_calls", "idx_chat_id", "idx_source", "idx_timestamp"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

    // SQL's SUM over no rows is NULL; the store has to turn that into zero.
    EXPECT_EQ(m_store->dailyCost(), 0.0);
    EXPECT_EQ(m_store->weeklyCost(), 0.0);
    EXPECT_EQ(m_store->monthlyCost(), 0.0);
    EXPECT_EQ(m_store->allTimeCost(), 0.0);
    EXPECT_EQ(m_store->totalCost(std::string_view("any")), 0.0);
    EXPECT_TRUE(m_store->dailyCostBySource().empty());
    EXPECT_TRUE(m_store->weeklyCostBySource().empty());

    // Three days means today and the two before it. Days without calls still get an entry,
    // starting at local midnight.
    auto history = m_store->dailyCostHistory(3);
    std::vector<UsageStore::DailyCost> expected {
        {localTime(2026, 3, 5), "03/05", 0.0, 0},
        {localTime(2026, 3, 6), "03/06", 0.0, 0},
        {localTime(2026, 3, 7), "03/07", 0.0, 0},
    };
    EXPECT_EQ(history, expected);
    EXPECT_TRUE(m_store->dailyCostHistory(0).empty());
    EXPECT_TRUE(m_store->dailyCostHistory(-2).empty());
}

// The costs are distinct powers of two, so a total shows exactly which rows went into it, and
// doubles hold them without rounding.
TEST_F(UsageStoreTest, SumsPerChatSourceDayWeekAndMonth)
{
    auto midnight = localTime(2026, 3, 7);
    logAt(midnight, 0.25, "chat", "c1");
    logAt(midnight + 1h, 0.5, "chat", "c2");
    logAt(midnight + 2h, 1.0, "voice", "c1");
    // One second before midnight is yesterday: left out of the daily sum of 0.25 + 0.5 + 1.0 =
    // 1.75, but part of the week.
    logAt(midnight - 1s, 2.0, "chat");
    // This row falls on 28 February at 16:30 and the next at 15:29 the same day. The week starts
    // at 15:30, so only this one counts, which shows a rolling seven days and not whole calendar
    // days.
    logAt(m_now - (6 * 24h + 23h), 4.0, "agent");
    logAt(m_now - (7 * 24h + 1min), 8.0, "agent");
    logAt(m_now - 29 * 24h, 16.0, "chat");
    logAt(m_now - 31 * 24h, 32.0, "chat");

    EXPECT_DOUBLE_EQ(m_store->dailyCost(), 1.75);
    EXPECT_DOUBLE_EQ(m_store->weeklyCost(), 7.75);
    EXPECT_DOUBLE_EQ(m_store->monthlyCost(), 31.75);
    EXPECT_DOUBLE_EQ(m_store->allTimeCost(), 63.75);
    EXPECT_DOUBLE_EQ(m_store->totalCost(std::string_view("c1")), 1.25);
    // The start is inclusive: the row at exactly 01:00 counts, giving 0.5 + 1.0.
    EXPECT_DOUBLE_EQ(m_store->totalCost(midnight + 1h), 1.5);
    EXPECT_DOUBLE_EQ(m_store->costForSource("chat", midnight), 0.75);
    EXPECT_DOUBLE_EQ(m_store->costForSource("agent", m_now - 30 * 24h), 12.0);

    // Groups come dearest first, so voice at 1.0 precedes chat at 0.75 although chat has more
    // calls.
    auto today = m_store->dailyCostBySource();
    ASSERT_EQ(today.size(), 2u);
    EXPECT_EQ(today[0].source, "voice");
    EXPECT_DOUBLE_EQ(today[0].costUSD, 1.0);
    EXPECT_EQ(today[0].calls, 1);
    EXPECT_EQ(today[1].source, "chat");
    EXPECT_DOUBLE_EQ(today[1].costUSD, 0.75);
    EXPECT_EQ(today[1].calls, 2);

    auto week = m_store->weeklyCostBySource();
    ASSERT_EQ(week.size(), 3u);
    EXPECT_EQ(week[0].source, "agent");
    EXPECT_EQ(week[1].source, "chat");
    // The two chat calls of today and the one just before midnight.
    EXPECT_EQ(week[1].calls, 3);
}

TEST_F(UsageStoreTest, DailyHistoryBucketsRowsByDayOldestFirst)
{
    logAt(localTime(2026, 3, 5, 9), 1.0);
    logAt(localTime(2026, 3, 5, 23, 59), 2.0);
    // Midnight belongs to the day it begins.
    logAt(localTime(2026, 3, 7), 4.0);
    logAt(localTime(2026, 3, 4, 23), 8.0);
    // Later than the clock's 7 March. It must not spill into the last bucket, which stays at 4.0
    // with one call.
    logAt(localTime(2026, 3, 9), 16.0);

    auto history = m_store->dailyCostHistory(3);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].label, "03/05");
    EXPECT_DOUBLE_EQ(history[0].costUSD, 3.0);
    EXPECT_EQ(history[0].calls, 2);
    EXPECT_EQ(history[1].calls, 0);
    EXPECT_DOUBLE_EQ(history[2].costUSD, 4.0);
    EXPECT_EQ(history[2].calls, 1);
}

TEST_F(UsageStoreTest, LogCallStoresRowsAsGivenAndLogsPaidCallsAtDebug)
{
    std::string printed;
    {
        kiv::test::LoggedLines logged;
        testing::internal::CaptureStdout();
        // Five billion tokens do not fit in 32 bits, and the negative count is kept as given, not
        // clamped.
        m_store->logCall("gpt-4o", 5'000'000'000, -7, 0.01234, std::nullopt, "chat-1", "chat");
        // A call that costs nothing still gets a row, but no line in the log.
        m_store->logCall("free-model", 1, 1, 0.0, "agent-1", std::nullopt, "voice");
        // Here the cost is worked out from the token counts. The million output tokens come to
        // 5.0, and the negative input count is stored as -5 without lowering the price.
        PaidCallRecorder::record(*m_store, "research", "claude-haiku-4-5", -5, 1'000'000, std::nullopt, std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a line beside the logger";
        printed = logged.text();
    }
    EXPECT_EQ(printed,
        "[Brain.DEBUG] [Usage] paid call source=chat model=gpt-4o in=5000000000 out=-7 $0.0123\n"
        "[Brain.DEBUG] [Usage] paid call source=research model=claude-haiku-4-5 in=-5 out=1000000 $5.0000\n");

    auto database = sqlite::Database::open(dbPath(), {.journal = sqlite::JournalMode::keepDefault});
    ASSERT_TRUE(database);
    auto rows = (*database)->prepare("SELECT model, input_tokens, output_tokens, cost_usd, agent_id, chat_id, source FROM api_calls ORDER BY id;");
    ASSERT_EQ(*rows->step(), sqlite::Statement::Step::row);
    EXPECT_EQ(rows->columnInt64(1), 5'000'000'000);
    EXPECT_TRUE(rows->isNull(4));
    EXPECT_EQ(rows->columnText(5), "chat-1");
    ASSERT_EQ(*rows->step(), sqlite::Statement::Step::row);
    EXPECT_EQ(rows->columnText(4), "agent-1");
    EXPECT_TRUE(rows->isNull(5));
    ASSERT_EQ(*rows->step(), sqlite::Statement::Step::row);
    EXPECT_EQ(rows->columnInt64(1), -5);
    EXPECT_DOUBLE_EQ(rows->columnDouble(3), 5.0);
    EXPECT_EQ(rows->columnText(6), "research");
}

TEST(UsageStoreUpgrade, OlderFileGainsTheSourceColumn)
{
    test::TempDir dir;
    auto path = dir.file("usage.db");
    {
        // The inner block closes this connection before the store opens the same file.
        auto database = sqlite::Database::open(path, {.journal = sqlite::JournalMode::keepDefault});
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->execute(
            "CREATE TABLE api_calls (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, model TEXT NOT NULL,"
            " input_tokens INTEGER NOT NULL, output_tokens INTEGER NOT NULL, cost_usd REAL NOT NULL, agent_id TEXT, chat_id TEXT);"
            "INSERT INTO api_calls (timestamp, model, input_tokens, output_tokens, cost_usd) VALUES (1000, 'old', 1, 1, 0.5);"));
    }
    UsageStore store(path);
    // Held in an optional so that capturing can end before logCall, which writes a log line of its
    // own.
    std::optional<kiv::test::LoggedLines> logged(std::in_place);
    store.initialize();
    EXPECT_EQ(logged->text(), "[Brain.DEBUG] [Usage] UsageStore initialized at " + path + "\n");
    logged.reset();
    store.logCall("new", 1, 1, 0.25, std::nullopt, std::nullopt, "chat");

    // Starting at the epoch takes in the old row with its timestamp of 1000. That row has no
    // source and is grouped under "unknown".
    auto groups = store.costBySource(UsageClock::from_time_t(0));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].source, "unknown");
    EXPECT_DOUBLE_EQ(groups[0].costUSD, 0.5);
    EXPECT_EQ(groups[1].source, "chat");
}

// The day's first paid call is in the day's newest backup of usage.db.
TEST(UsageStoreBackups, TheDaysFirstCallIsInTheNewestBackup)
{
    test::TempDir dir;
    const auto backups = dir.file("backups/usage");
    UsageStore store(dir.file("usage/usage.db"));
    store.keepBackupsIn(backups);
    store.initialize();
    store.logCall("gpt-4o", 10, 5, 0.25, std::nullopt, std::nullopt, "chat");
    // The store is still open here, so the backup must exist by the time logCall returns, not only
    // at shutdown.
    auto newest = sqlite::BackupRunner::newestCopyHoldingData(backups, "");
    ASSERT_TRUE(newest) << "no backup holds the call";
    auto copy = sqlite::Database::open(backups + "/" + *newest, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault });
    ASSERT_TRUE(copy);
    auto sum = (*copy)->prepare("SELECT SUM(cost_usd) FROM api_calls");
    ASSERT_TRUE(sum && sum->step());
    EXPECT_DOUBLE_EQ(sum->columnDouble(0), 0.25);
}

TEST(UsageStoreFailures, UnopenableFileLogsAndAnswersZero)
{
    test::TempDir dir;
    // The path given is the folder itself, which SQLite cannot open as a database.
    UsageStore store(dir.path());
    testing::internal::CaptureStderr();
    store.initialize();
    // With no usable database the call is dropped with one error line, and nothing is thrown.
    store.logCall("gpt-4o", 1, 1, 0.0, std::nullopt, std::nullopt, "chat");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[Brain.ERROR] [Usage] " + dir.path() + " cannot be read: it is a directory, not a database file (unable to open database file)\n"
        "[Brain.ERROR] [Usage] Failed to prepare insert statement\n");
    ASSERT_TRUE(store.storeState());
    EXPECT_EQ(store.storeState()->cause, sqlite::StoreCause::directory);
    EXPECT_EQ(store.allTimeCost(), 0.0);
    // Even without a database the history keeps its shape, one entry for each day asked for.
    EXPECT_EQ(store.dailyCostHistory(2).size(), 2u);
}
