#include "KivBase/Files.h"
#include "KivForeman/Foreman.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kiv::foreman {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> backupsIn(const std::string& folder)
{
    auto names = filesIn(folder);
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".sqlite"); });
    return names;
}

std::int64_t scalar(const std::string& path, const char* sql)
{
    auto db = sqlite::Database::open(path, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault });
    EXPECT_TRUE(db);
    auto statement = (*db)->prepare(sql);
    EXPECT_TRUE(statement && statement->step());
    return statement->columnInt64(0);
}

Launcher noLaunch()
{
    return [](const Task&) -> Expected<std::optional<std::int32_t>> { return std::nullopt; };
}

TEST(ForemanCreation, AnEmptyFolderGetsAVersionTwoDatabaseAndOneBackupTakenBeforeTheFirstMigration)
{
    test::TempDir dir;
    std::string path = dir.file("data/foreman.db");
    {
        auto foreman = Foreman::create(path, noLaunch());
        ASSERT_TRUE(foreman) << foreman.error().message;
        EXPECT_EQ((*foreman)->backupsDirectory(), dir.file("data/backups/foreman"));
    }
    EXPECT_EQ(scalar(path, "SELECT MAX(version) FROM schema_version;"), 2);
    std::string backups = dir.file("data/backups/foreman");
    auto copies = backupsIn(backups);
    ASSERT_EQ(copies.size(), 1u);
    // The copy was taken before the first migration: only the empty
    // bookkeeping table.
    EXPECT_EQ(scalar(backups + "/" + copies[0], "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table';"), 1);
    EXPECT_EQ(scalar(backups + "/" + copies[0], "SELECT COUNT(*) FROM schema_version;"), 0);

    ASSERT_TRUE(Foreman::create(path, noLaunch()));
    EXPECT_EQ(backupsIn(backups).size(), 1u) << "a second creation the same day takes no backup";
}

// The day's first task comes after the start's copy: the copy taken after it
// holds it, and the day's later tasks take none.
TEST(ForemanCreation, TheDaysFirstTaskIsInTheDaysNewestBackup)
{
    test::TempDir dir;
    std::string path = dir.file("foreman.db");
    auto foreman = Foreman::create(path, noLaunch());
    ASSERT_TRUE(foreman) << foreman.error().message;
    ASSERT_TRUE((*foreman)->enqueue({ .id = "first", .module = "notes", .description = "write the notes", .createdAt = time::Clock::now() }));
    // The day keeps its newest copy.
    auto copies = backupsIn(dir.file("backups/foreman"));
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(scalar(dir.file("backups/foreman/" + copies.back()), "SELECT COUNT(*) FROM tasks WHERE id = 'first';"), 1);
    ASSERT_TRUE((*foreman)->enqueue({ .id = "second", .module = "notes", .description = "and more", .createdAt = time::Clock::now() }));
    EXPECT_EQ(backupsIn(dir.file("backups/foreman")), copies);
}

class DispatchTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::vector<std::string> launched;
    std::optional<std::string> failOn;
    std::int32_t nextPid = 5000;

    std::unique_ptr<Foreman> makeForeman()
    {
        auto foreman = Foreman::create(dir.file("foreman.db"), [this](const Task& task) -> Expected<std::optional<std::int32_t>> {
            EXPECT_EQ(task.status, TaskStatus::inProgress);
            EXPECT_TRUE(task.startedAt);
            if (failOn == task.id)
                return fail("Zuraziru CLI binary not found on PATH");
            launched.push_back(task.id);
            return std::optional<std::int32_t>(nextPid++);
        });
        EXPECT_TRUE(foreman);
        return std::move(*foreman);
    }

    static Task task(std::string id, std::string module, std::int64_t priority, double createdAt = 1'700'000'000)
    {
        return Task { .id = std::move(id), .module = std::move(module), .description = "d", .createdAt = fromSecondsSince1970(createdAt), .priority = priority };
    }

    static std::vector<std::string> ids(const std::vector<Task>& tasks)
    {
        std::vector<std::string> result;
        for (const auto& t : tasks)
            result.push_back(t.id);
        return result;
    }
};

TEST_F(DispatchTest, StartsOneTaskPerModuleByPriorityThenAge)
{
    auto foreman = makeForeman();
    EXPECT_TRUE(foreman->dispatch().value().empty());
    EXPECT_TRUE(launched.empty());

    ASSERT_TRUE(foreman->enqueue(task("A", "ui", 5)));
    ASSERT_TRUE(foreman->enqueue(task("B", "ui", 9)));
    ASSERT_TRUE(foreman->enqueue(task("C", "api", 1)));
    ASSERT_TRUE(foreman->enqueue(task("D-new", "db", 0, 1'700'000'100)));
    ASSERT_TRUE(foreman->enqueue(task("D-old", "db", 0, 1'700'000'000)));

    auto started = foreman->dispatch();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(ids(*started), (std::vector<std::string> { "B", "C", "D-old" }));
    EXPECT_EQ(ids(foreman->tasks(TaskStatus::queued).value()), (std::vector<std::string> { "A", "D-new" }));
    auto b = foreman->task("B").value().value();
    EXPECT_EQ(b.status, TaskStatus::inProgress);
    EXPECT_EQ(b.ccPID, 5000);
    EXPECT_TRUE(b.startedAt);

    // Modules with a task in progress get nothing in later runs.
    EXPECT_TRUE(foreman->dispatch().value().empty());
    EXPECT_EQ(ids(foreman->currentlyWorking().value()), (std::vector<std::string> { "B", "C", "D-old" }));
}

TEST_F(DispatchTest, AFinishedWorkerFreesItsModuleAndOnlyAStartedTaskIsFinished)
{
    auto foreman = makeForeman();
    ASSERT_TRUE(foreman->enqueue(task("A", "ui", 2)));
    ASSERT_TRUE(foreman->enqueue(task("B", "ui", 1)));
    ASSERT_TRUE(foreman->dispatch());
    // B waits for its module; finishing it while queued changes nothing.
    EXPECT_EQ(foreman->finish("B", { .outcome = Foreman::WorkerExit::Outcome::completed, .exitCode = 0 }).value(), std::nullopt);
    EXPECT_EQ(foreman->task("B").value()->status, TaskStatus::queued);

    auto failed = foreman->finish("A", { .exitCode = 3, .stdoutTail = "boom\n" }).value();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, TaskStatus::failed);
    auto stored = foreman->task("A").value().value();
    EXPECT_EQ(stored.status, TaskStatus::failed);
    EXPECT_EQ(stored.exitCode, 3);
    EXPECT_EQ(stored.stdoutTail, "boom\n");
    EXPECT_EQ(failed->exitCode, 3);
    EXPECT_EQ(failed->stdoutTail, "boom\n");
    EXPECT_TRUE(failed->completedAt);
    EXPECT_EQ(ids(foreman->dispatch().value()), (std::vector<std::string> { "B" }));
    EXPECT_EQ(foreman->finish("B", { .outcome = Foreman::WorkerExit::Outcome::completed, .exitCode = 0 }).value()->status, TaskStatus::complete);
}

TEST_F(DispatchTest, ALauncherFailureEndsTheRunAndLeavesThatTaskQueued)
{
    auto foreman = makeForeman();
    ASSERT_TRUE(foreman->enqueue(task("first", "ui", 2)));
    ASSERT_TRUE(foreman->enqueue(task("second", "api", 1)));
    failOn = "second";
    auto run = foreman->dispatch();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Zuraziru CLI binary not found on PATH");
    EXPECT_EQ(foreman->task("first").value()->status, TaskStatus::inProgress);
    EXPECT_EQ(foreman->task("first").value()->ccPID, 5000);
    EXPECT_EQ(foreman->task("second").value()->status, TaskStatus::queued);
}

TEST_F(DispatchTest, ALauncherWithoutAPidOrNoLauncherAtAll)
{
    {
        auto foreman = Foreman::create(dir.file("foreman.db"), noLaunch()).value();
        ASSERT_TRUE(foreman->enqueue(task("A", "ui", 0)));
        ASSERT_TRUE(foreman->dispatch());
        auto a = foreman->task("A").value().value();
        EXPECT_EQ(a.status, TaskStatus::inProgress);
        EXPECT_EQ(a.ccPID, std::nullopt);
    }
    auto foreman = Foreman::create(dir.file("foreman.db"), {}).value();
    ASSERT_TRUE(foreman->enqueue(task("B", "api", 0, 1'700'000'100)));
    auto run = foreman->dispatch();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, kNoLauncherMessage);
    EXPECT_EQ(foreman->task("B").value()->status, TaskStatus::queued);
    EXPECT_EQ(ids(foreman->allTasks().value()), (std::vector<std::string> { "A", "B" }));
}

} // namespace
} // namespace kiv::foreman
