/*
 * Runs the task store and its schema migrations against a real SQLite file in a temporary folder.
 * Opening a store does not migrate it, so each store test first brings the file to a chosen
 * version, either through Migrations::run or by writing the version table by hand. The migration
 * tests then look at three things: the recorded versions, the number of columns in tasks, and how
 * often the backup callback was asked. The last store test sends tasks through insert, update and
 * lookup, then plants raw rows to show how reading treats values it cannot decode.
 */
#include "KivForeman/Migrations.h"
#include "KivForeman/TaskStore.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::foreman {
namespace {

// The fields not named here keep their defaults, so a test fills in just those it wants to see
// stored. The quarter second is exact in binary, so the stored time can be compared for equality.
Task sampleTask(std::string id, TaskStatus status = TaskStatus::queued)
{
    return Task {
        .id = std::move(id),
        .module = "ui",
        .description = "fix the dock",
        .status = status,
        .createdAt = fromSecondsSince1970(1'700'000'000.25),
    };
}

// A statement that fails to prepare gives an empty list, and any step other than a row ends the
// loop.
std::vector<std::int64_t> versions(sqlite::Database& db)
{
    auto statement = db.prepare("SELECT version FROM schema_version ORDER BY version;");
    std::vector<std::int64_t> found;
    while (statement && statement->step() == sqlite::Statement::Step::row)
        found.push_back(statement->columnInt64(0));
    return found;
}

int columnCount(sqlite::Database& db)
{
    auto statement = db.prepare("SELECT COUNT(*) FROM pragma_table_info('tasks');");
    EXPECT_TRUE(statement && statement->step());
    return static_cast<int>(statement->columnInt64(0));
}

class TaskStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir because its initialiser calls dir.file(). No test creates the nested
    // folder itself before opening the store.
    std::string path = dir.file("nested/foreman.db");
};

TEST_F(TaskStoreTest, MigrationsRunOnceFromEachStartingVersion)
{
    {
        auto store = TaskStore::create(path);
        ASSERT_TRUE(store) << store.error().error();
        int backups = 0;
        // The new file has both steps pending, yet the callback runs once: the backup is taken per
        // run, not per step.
        auto ran = Migrations::run((*store)->database(), [&]() -> Expected<void> {
            ++backups;
            return {};
        });
        ASSERT_TRUE(ran) << ran.error().message;
        EXPECT_TRUE(*ran);
        EXPECT_EQ(backups, 1);
        EXPECT_EQ(versions((*store)->database()), (std::vector<std::int64_t> { 1, 2 }));
        EXPECT_EQ(columnCount((*store)->database()), 13);
    }
    // The first store went out of scope with its block, so this one reads the versions back from
    // disk. With nothing pending, run answers false and asks for no backup.
    auto reopened = TaskStore::create(path);
    ASSERT_TRUE(reopened);
    int backups = 0;
    auto again = Migrations::run((*reopened)->database(), [&]() -> Expected<void> {
        ++backups;
        return {};
    });
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(backups, 0);
}

TEST_F(TaskStoreTest, AVersionOneFileGetsOnlyVersionTwo)
{
    auto store = TaskStore::create(path);
    ASSERT_TRUE(store);
    auto& db = (*store)->database();
    // Builds a version 1 file by hand: the row claims version 1, and calling the first step
    // directly creates its tables without recording anything. Run must then skip that step and add
    // just the row for 2.
    ASSERT_TRUE(db.execute("CREATE TABLE schema_version (version INTEGER PRIMARY KEY); INSERT INTO schema_version VALUES (1);"));
    ASSERT_TRUE(Migrations::all()[0].up(db));
    int backups = 0;
    auto ran = Migrations::run(db, [&]() -> Expected<void> {
        ++backups;
        return {};
    });
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(versions(db), (std::vector<std::int64_t> { 1, 2 }));
}

TEST_F(TaskStoreTest, AFailedStepRollsBackAndLeavesTheEarlierVersion)
{
    auto store = TaskStore::create(path);
    ASSERT_TRUE(store);
    auto& db = (*store)->database();
    ASSERT_TRUE(db.execute("CREATE TABLE schema_version (version INTEGER PRIMARY KEY); INSERT INTO schema_version VALUES (1);"));
    ASSERT_TRUE(Migrations::all()[0].up(db));
    // Version 2 adds a column of this name itself, so having it already makes that step fail with
    // SQLite's duplicate column error.
    ASSERT_TRUE(db.execute("ALTER TABLE tasks ADD COLUMN priority INTEGER NOT NULL DEFAULT 0;"));

    auto ran = Migrations::run(db, [] { return Expected<void> {}; });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "Foreman: migration failed: v2: Foreman: exec failed: duplicate column name: priority");
    EXPECT_EQ(versions(db), (std::vector<std::int64_t> { 1 }));
    // Nine columns from version 1 and the one added above. A full migration gives 13, so a step
    // that was only partly undone would show up here as a higher count.
    EXPECT_EQ(columnCount(db), 10);

    // Version 2 is still pending after the failed run, so the backup is asked for again. Its error
    // comes back word for word, without the "migration failed" prefix that a failing step gets.
    auto failedBackup = Migrations::run(db, [] { return Expected<void>(fail("Foreman: backup failed: disk full")); });
    ASSERT_FALSE(failedBackup);
    EXPECT_EQ(failedBackup.error().message, "Foreman: backup failed: disk full");
}

TEST_F(TaskStoreTest, TasksRoundTripAndUndecodableRowsAreInvisible)
{
    auto store = TaskStore::create(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(Migrations::run((*store)->database(), {}));
    auto& tasks = **store;

    // Sets the optional fields too, with a negative priority and text outside ASCII, so the
    // equality check covers more than the defaults.
    Task full = sampleTask("A", TaskStatus::inProgress);
    full.description = "Überarbeite die Leiste — 修正 ✓";
    full.startedAt = fromSecondsSince1970(1'700'000'100.5);
    full.ccPID = 4242;
    full.branch = "fix/dock";
    full.priority = -3;
    full.exitCode = 1;
    full.stdoutTail = "tail";
    full.error = "boom";
    ASSERT_TRUE(tasks.insert(full));
    EXPECT_EQ(tasks.task("A").value(), full);

    auto duplicate = tasks.insert(sampleTask("A"));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "Foreman: statement step failed: UNIQUE constraint failed: tasks.id");

    full.status = TaskStatus::complete;
    full.completedAt = fromSecondsSince1970(1'700'000'200);
    ASSERT_TRUE(tasks.update(full));
    EXPECT_EQ(tasks.task("A").value(), full);
    // Updating an id that has no row succeeds but inserts nothing, as the lookup after it shows.
    EXPECT_TRUE(tasks.update(sampleTask("nobody")));
    EXPECT_EQ(tasks.task("nobody").value(), std::nullopt);
    EXPECT_TRUE(tasks.tasks(TaskStatus::failed).value().empty());

    auto& db = tasks.database();
    // Goes round insert() to plant rows that it would not write: a status in the wrong case, a
    // missing date, and a process id beyond 32 bits.
    ASSERT_TRUE(db.execute("INSERT INTO tasks (id, module, description, status, created_at) VALUES ('bad-status', 'ui', 'd', 'Queued', 1);"
                           "INSERT INTO tasks (id, module, description, status, created_at) VALUES ('no-date', 'ui', 'd', 'queued', NULL);"
                           "INSERT INTO tasks (id, module, description, status, created_at, cc_pid) VALUES ('huge-pid', 'ui', 'd', 'queued', 1, 5000000000);"));
    // An undecodable row reads as no task, not as an error: value() holds an empty optional.
    EXPECT_EQ(tasks.task("bad-status").value(), std::nullopt);
    EXPECT_EQ(tasks.task("no-date").value(), std::nullopt);
    auto queued = tasks.tasks(TaskStatus::queued).value();
    // Task A is complete by now and two planted rows cannot be decoded, which leaves one queued
    // task.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, "huge-pid");
    // 5000000000 is held at the largest 32-bit integer. Plain truncation would have given
    // 705032704.
    EXPECT_EQ(queued[0].ccPID, 2147483647);
}

TEST(TaskStatus, TextsMatchExactly)
{
    EXPECT_EQ(statusText(TaskStatus::inProgress), "in_progress");
    EXPECT_EQ(taskStatusFromText("in_progress"), TaskStatus::inProgress);
    // The stored text is the snake case form; neither the enumerator's name nor another letter
    // case is accepted.
    EXPECT_EQ(taskStatusFromText("inProgress"), std::nullopt);
    EXPECT_EQ(taskStatusFromText("Queued"), std::nullopt);
}

} // namespace
} // namespace kiv::foreman
