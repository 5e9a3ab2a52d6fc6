/*
 * Checks the SQLite wrapper against real database files, each test in a temporary folder of its
 * own. A connection comes from Database::open, mostly through openOrDie, and hands out statements
 * that are bound, stepped and then read column by column. Failures come back as values holding a
 * message, so the tests look at the result of a call and at the words of its error. Tests that
 * count rows through countRows must first create a table named notes.
 */
#include "KivSQLite/Database.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kiv;
using kiv::sqlite::Database;
using kiv::sqlite::JournalMode;
using kiv::sqlite::OpenMode;
using kiv::sqlite::Statement;
using kiv::sqlite::Transaction;

namespace {

// ASSERT macros need a function returning void, so a failed open is recorded with EXPECT and null
// is returned.
std::unique_ptr<Database> openOrDie(const std::string& path, sqlite::OpenOptions options = {})
{
    auto database = Database::open(path, options);
    EXPECT_TRUE(database) << (database ? "" : database.error().message);
    return database ? std::move(*database) : nullptr;
}

// COUNT(*) without GROUP BY yields exactly one row even for an empty table, so the first step must
// be a row and zero arrives as a value.
int64_t countRows(Database& database)
{
    auto statement = database.prepare("SELECT COUNT(*) FROM notes;");
    EXPECT_TRUE(statement);
    EXPECT_EQ(*statement->step(), Statement::Step::row);
    return statement->columnInt64(0);
}

} // namespace

TEST(Database, RowsSurviveReopenWithEveryColumnType)
{
    test::TempDir dir;
    auto path = dir.file("notes.db");
    {
        // Leaving this block finalizes the statement and then closes the connection, in reverse
        // order of declaration, so the reads below come from the file through a new connection.
        auto database = openOrDie(path);
        ASSERT_TRUE(database->execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, big INTEGER, ratio REAL, body TEXT, tag TEXT, raw BLOB);"));
        auto insert = database->prepare("INSERT INTO notes (big, ratio, body, tag, raw) VALUES (?, ?, ?, ?, ?);");
        ASSERT_TRUE(insert);
        // Parameters count from 1, while columns are read from 0. The integer does not fit in 32
        // bits, so a narrowed bind or read would show. The explicit lengths carry the text and the
        // blob past their zero bytes, where a plain C string would end. The empty optional must
        // come back as NULL, not as empty text.
        insert->bind(1, int64_t(5'000'000'000)).bind(2, 0.25).bind(3, std::string("héllo\0world", 11)).bind(4, std::optional<std::string>()).bindBlob(5, std::string("\x00\x01\x02", 3));
        ASSERT_TRUE(insert->run());
        EXPECT_EQ(database->lastInsertRowId(), 1);
    }
    auto database = openOrDie(path);
    auto select = database->prepare("SELECT big, ratio, body, tag, raw FROM notes;");
    ASSERT_TRUE(select);
    ASSERT_EQ(*select->step(), Statement::Step::row);
    EXPECT_EQ(select->columnInt64(0), 5'000'000'000);
    EXPECT_DOUBLE_EQ(select->columnDouble(1), 0.25);
    EXPECT_EQ(select->columnText(2), std::string("héllo\0world", 11));
    EXPECT_FALSE(select->columnOptionalText(3).has_value());
    EXPECT_EQ(select->columnBlob(4), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(*select->step(), Statement::Step::done);
}

// Several threads on one connection with no lock of their own around it,
// as a store that lets its lock go before a statement ends would have them:
// each prepare, bind, step, column read and finalize runs under the
// connection's own lock, so every row is written and read whole.
TEST(Database, ThreadsSharingOneConnectionWithoutALockOfTheirOwnLoseNothing)
{
    test::TempDir dir;
    auto database = openOrDie(dir.file("notes.db"));
    ASSERT_TRUE(database->execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"));
    constexpr int threads = 8;
    constexpr int rowsEach = 300;
    std::atomic<int> failed { 0 };
    {
        // A jthread joins when destroyed, so the end of this block waits for every writer before
        // the failures and the 8 * 300 = 2400 rows are counted.
        std::vector<std::jthread> writers;
        for (int thread = 0; thread < threads; ++thread)
            writers.emplace_back([&, thread] {
                for (int at = 0; at < rowsEach; ++at) {
                    auto insert = database->prepare("INSERT INTO notes (body) VALUES (?);");
                    if (!insert || !insert->bind(1, "note " + std::to_string(thread) + "-" + std::to_string(at)).run())
                        ++failed;
                    // Another thread may insert between this one's write and read, so the newest
                    // row can be anyone's and only the shared prefix is checked.
                    auto read = database->prepare("SELECT body FROM notes ORDER BY id DESC LIMIT 1;");
                    if (!read || !read->step() || !read->columnText(0).starts_with("note "))
                        ++failed;
                }
            });
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(countRows(*database), threads * rowsEach);
}

TEST(Database, ErrorsCarrySQLitesMessage)
{
    test::TempDir dir;
    auto database = openOrDie(dir.file("x.db"));
    auto bad = database->prepare("SELEC nonsense;");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos) << bad.error().message;

    ASSERT_TRUE(database->execute("CREATE TABLE t (v TEXT NOT NULL);"));
    auto insert = database->prepare("INSERT INTO t (v) VALUES (?);");
    // Binding NULL is accepted; the constraint is tested only when the step tries to insert the
    // row.
    insert->bindNull(1);
    auto stepped = insert->step();
    ASSERT_FALSE(stepped);
    EXPECT_NE(stepped.error().message.find("NOT NULL"), std::string::npos) << stepped.error().message;

    auto outOfRange = database->prepare("INSERT INTO t (v) VALUES (?);");
    // The statement has one parameter. The bad index is not reported here but by the run that
    // follows, which names parameter 7.
    outOfRange->bind(7, "x");
    auto refused = outOfRange->run();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("parameter 7"), std::string::npos);
}

TEST(Database, ReadOnlyOpenOfMissingFileFails)
{
    test::TempDir dir;
    // A read-only open does not create the file, and the error has to name the path.
    auto database = Database::open(dir.file("absent.db"), {.mode = OpenMode::readOnly});
    ASSERT_FALSE(database);
    EXPECT_NE(database.error().message.find("absent.db"), std::string::npos);
}

TEST(Database, TransactionRollsBackUnlessCommitted)
{
    test::TempDir dir;
    auto database = openOrDie(dir.file("tx.db"));
    ASSERT_TRUE(database->execute("CREATE TABLE notes (body TEXT);"));
    {
        // No commit follows, so the destructor at the end of the block rolls the insert back and
        // the count stays 0.
        auto transaction = Transaction::begin(*database);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(database->execute("INSERT INTO notes VALUES ('dropped');"));
    }
    EXPECT_EQ(countRows(*database), 0);
    {
        auto transaction = Transaction::begin(*database);
        ASSERT_TRUE(database->execute("INSERT INTO notes VALUES ('kept');"));
        ASSERT_TRUE(transaction->commit());
        // A finished transaction refuses a second commit, and neither that nor the destructor
        // undoes the kept row.
        EXPECT_FALSE(transaction->commit());
    }
    EXPECT_EQ(countRows(*database), 1);
}

TEST(Database, WalModeAndOnlineBackup)
{
    test::TempDir dir;
    auto database = openOrDie(dir.file("live.db"));
    auto mode = database->prepare("PRAGMA journal_mode;");
    ASSERT_EQ(*mode->step(), Statement::Step::row);
    EXPECT_EQ(mode->columnText(0), "wal");
    // Ends the query still resting on its row before the schema changes on the same connection.
    mode->reset();
    ASSERT_TRUE(database->execute("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('a'), ('b');"));

    // In WAL mode fresh rows may still lie in the log beside live.db; the backup reads through the
    // open connection, so both reach the copy.
    auto backedUp = database->backupTo(dir.file("copy.db"));
    ASSERT_TRUE(backedUp) << backedUp.error().message;
    auto copy = openOrDie(dir.file("copy.db"), {.journal = JournalMode::keepDefault});
    EXPECT_EQ(countRows(*copy), 2);
}
