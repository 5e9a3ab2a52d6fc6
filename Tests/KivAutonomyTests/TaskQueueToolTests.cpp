/*
 * Checks the replies of the task queue tool, mostly word for word, and that they agree with what
 * the queue behind it holds. Tool and queue share one clock, so the ages and durations in a reply
 * follow from how far a test has moved it. The tests mostly set up tasks directly on the queue,
 * ask the tool, and then look at the queue or its file for what changed. The functions that turn
 * ages and durations into text are tested first, without a queue.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/TaskQueueTool.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::autonomy::test {
namespace {

using std::chrono::seconds;

// Members are initialised in the order declared, and the later ones use the earlier: the queue
// takes the folder's path and the clock, the tool takes the queue and the clock. Moving one above
// what it uses would read a member that does not exist yet.
class TaskQueueToolTest : public ::testing::Test {
protected:
    std::string path() const { return folder.file("tasks.json"); }

    kiv::test::TempDir folder;
    TestWallClock clock;
    std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>(path(), clock.function());
    TaskQueueTool tool { queue, clock.function() };
};

TEST(TaskQueueToolTimeTextTest, AgesAndDurationsUseWholeUnits)
{
    const time::TimePoint now = time::fromUnixSeconds(1'800'000'000, "now").value();
    // Units are cut, not rounded: 90 s is 1m, and 2 h 59 min is 2h. A time 3 s ahead of now keeps
    // its minus sign instead of becoming 0.
    const std::vector<std::pair<std::int64_t, std::string>> ages {
        { 0, "0s ago" }, { 59, "59s ago" }, { 90, "1m ago" }, { 3599, "59m ago" }, { 3600 * 2 + 59 * 60, "2h ago" }, { 86400 * 3, "3d ago" },
        { -3, "-3s ago" },
    };
    for (const auto& [secondsAgo, text] : ages)
        EXPECT_EQ(timeAgo(now - seconds(secondsAgo), now), text) << secondsAgo;
    // Seconds show only below a minute, and hours come with minutes: 3725 = 3600 + 2 × 60 + 5
    // gives 1h 2m. Hours are not gathered into days, so 90000 s is 25h 0m.
    const std::vector<std::pair<std::int64_t, std::string>> durations { { 45, "45s" }, { 60, "1m" }, { 3599, "59m" }, { 3725, "1h 2m" }, { 90000, "25h 0m" } };
    for (const auto& [length, text] : durations)
        EXPECT_EQ(formatDuration(length), text) << length;
}

TEST_F(TaskQueueToolTest, CreatingMapsThePriorityButShowsItAsGiven)
{
    // The word is matched without regard to case. One that is not known, such as urgent, is stored
    // as normal and gets normal's mark, while the reply repeats the word itself.
    const std::vector<std::tuple<std::string, TaskPriority, std::string>> cases {
        { "HIGH", TaskPriority::high, "Priority: 🟡 HIGH" },
        { "urgent", TaskPriority::normal, "Priority: ⚪ urgent" },
        { "Critical", TaskPriority::critical, "Priority: 🔴 Critical" },
        { "low", TaskPriority::low, "Priority: 🔵 low" },
    };
    for (const auto& [given, stored, line] : cases) {
        // The word given is part of the title, which keeps this task apart from those of the other
        // cases in the same queue.
        const std::string reply = tool.createTask("Title " + given, "d", "vello", "yarrick", given);
        // Kept in a variable because created points into it.
        auto task = queue->allTasks();
        auto created = std::ranges::find_if(task, [&](const AgentTask& t) { return t.title == "Title " + given; });
        ASSERT_NE(created, task.end());
        EXPECT_EQ(created->priority, stored) << given;
        EXPECT_EQ(reply,
            "✅ Task created successfully\n\nID: " + created->id + "\nTitle: Title " + given + "\nAssigned to: vello\n" + line
                + "\nStatus: pending\n\nThe task has been added to the queue. vello can claim it when ready.");
    }
}

TEST_F(TaskQueueToolTest, OverlongTextIsRefusedAndNothingIsWritten)
{
    // Exactly as long as allowed: one more character is refused, while the text itself is accepted
    // at the end of the test.
    const std::string longest(TaskQueueTool::kMaxTextCharacters, 'x');
    const std::string refusal = "❌ create_task: title and description must be at most 4000 characters.";
    EXPECT_EQ(tool.createTask(longest + "y", "d", "vello", "yarrick", "normal"), refusal);
    EXPECT_EQ(tool.createTask("t", longest + "é", "vello", "yarrick", "normal"), refusal);
    EXPECT_TRUE(queue->allTasks().empty());
    EXPECT_FALSE(base::fileExists(path()));
    // Counted in characters, not bytes.
    std::string accented;
    // In UTF-8 é takes two bytes, so this text has twice the limit in bytes but just the limit in
    // characters.
    for (std::size_t i = 0; i < TaskQueueTool::kMaxTextCharacters; ++i)
        accented += "é";
    EXPECT_TRUE(tool.createTask(longest, accented, "vello", "yarrick", "normal").starts_with("✅"));
    EXPECT_EQ(queue->allTasks().size(), 1u);
}

// A task tasks.json did not take is no task: the answer is the refusal
// naming the file, its cause and the fix, never "created", and the queue
// holds nothing the file lacks.
TEST_F(TaskQueueToolTest, ATaskTheFileRefusedIsAnErrorAndIsNotQueued)
{
    {
        // Opening the stream creates the file, and the end of the block closes it: an empty
        // ordinary file is left.
        std::ofstream plain(folder.file("plain"));
    }
    // The two obstacles, a directory under the file's own name and a file where its folder should
    // be, are told apart, and each reply names its own remedy.
    const std::vector<std::pair<std::string, std::string>> cases {
        { path(), "tasks.json cannot be written: it is a directory, not a file; move the directory out of the data folder and try again" },
        { folder.file("plain/tasks.json"),
            "tasks.json cannot be written: a file named \"plain\" stands where the folder should be; move the file \"plain\" out of the way and try again" },
    };
    // The fixture's queue was built before this directory existed and is not used here; each case
    // opens its own.
    std::filesystem::create_directory(path());
    for (const auto& [file, refusal] : cases) {
        auto refusing = std::make_shared<TaskQueue>(file, clock.function());
        TaskQueueTool asked { refusing, clock.function() };
        EXPECT_EQ(asked.createTask("Sort the inbox", "d", "vello", "yarrick", "normal"), "❌ create_task: the task was not created: " + refusal) << file;
        EXPECT_TRUE(refusing->allTasks().empty()) << file;
        EXPECT_FALSE(refusing->taskByID("anything"));
    }
}

TEST_F(TaskQueueToolTest, TheOverviewGroupsByStatusAndCountsNoCancelledTask)
{
    EXPECT_EQ(tool.listTasks("all", std::nullopt, "vello"), "No tasks found matching the filter criteria.");
    auto cancelled = queue->createTask("Dropped", "gone", "vello", "yarrick", TaskPriority::low).value();
    ASSERT_TRUE(queue->cancelTask(cancelled.id));
    // Differs from the empty queue above: the cancelled task matches the filter, so the heading
    // and the summary appear, but it is neither counted nor listed.
    EXPECT_EQ(tool.listTasks("all", std::nullopt, "vello"), "# Task Queue\n\nSummary: 0 pending, 0 active, 0 completed\n\n");

    auto failing = queue->createTask("Flaky", "breaks", "tulla", "vello", TaskPriority::critical).value();
    auto active = queue->createTask("Index", "the whole disk", "tulla", "vello", TaskPriority::high).value();
    // Flaky is critical and Index high, so the first claim takes Flaky, and Index is left for the
    // claim 30 s later.
    ASSERT_EQ(queue->claimTask("tulla")->id, failing.id);
    ASSERT_TRUE(queue->failTask(failing.id, "disk full"));
    clock.advance(seconds(30));
    ASSERT_EQ(queue->claimTask("tulla")->id, active.id);
    auto done = queue->createTask("Sum", "add it up", "vello", "yarrick", TaskPriority::normal).value();
    ASSERT_TRUE(queue->claimTask("vello"));
    ASSERT_TRUE(queue->completeTask(done.id, "42"));
    // With the 5 s that follow, this sets the ages below: Index started and Sum ended 90 + 5 = 95
    // s before the listing, shown as 1m; Flaky failed 30 s earlier still, 125 s before it, shown
    // as 2m.
    clock.advance(seconds(90));
    auto pending = queue->createTask("Read", "the paper", "vello", "yarrick", TaskPriority::low).value();
    clock.advance(seconds(5));

    const auto id8 = [](const AgentTask& task) { return text::shortID(task.id); };
    // The summary line leaves out the failed task, which shows only in its own section. The filter
    // word may be in any case.
    EXPECT_EQ(tool.listTasks("ALL", std::nullopt, "vello"),
        "# Task Queue\n\nSummary: 1 pending, 1 active, 1 completed\n\n"
        "## 📋 Pending (1)\n• [" + id8(pending) + "] 🔵 Read\n  → vello | by yarrick | 5s ago\n  the paper\n\n"
        "## ⚡ Active (1)\n• [" + id8(active) + "] 🟡 Index\n  → tulla | started 1m ago\n  the whole disk\n\n"
        "## ✅ Completed (1)\n• [" + id8(done) + "] Sum\n  → vello | completed 1m ago\n  Result: 42\n\n"
        "## ❌ Failed (1)\n• [" + id8(failing) + "] Flaky\n  → tulla | failed 2m ago\n  Error: disk full\n");

    // "mine" wins over an assignee; an assignee wins over a status filter.
    EXPECT_EQ(tool.listTasks("Mine", "tulla", "vello").find("Index"), std::string::npos);
    // Tulla has no pending task, so both sections would be missing if the status filter were
    // applied.
    const std::string tullas = tool.listTasks("pending", "tulla", "vello");
    EXPECT_NE(tullas.find("## ⚡ Active (1)"), std::string::npos) << tullas;
    EXPECT_NE(tullas.find("## ❌ Failed (1)"), std::string::npos) << tullas;
    EXPECT_EQ(tool.listTasks("active", std::nullopt, "vello").find("Read"), std::string::npos);
}

TEST_F(TaskQueueToolTest, CompletingIsTheAssigneesOrTheGoalEnginesAndSaysHowLongItTook)
{
    auto task = queue->createTask("Research", "embeddings", "vello", "yarrick", TaskPriority::normal).value();
    ASSERT_TRUE(queue->claimTask("vello"));
    clock.advance(seconds(3725));

    EXPECT_EQ(tool.completeTask("nope", "r", "vello"), "❌ Task not found: nope");
    EXPECT_EQ(tool.completeTask(task.id, "r", "tulla"), "❌ Task " + text::shortID(task.id) + " is assigned to vello; only vello can complete it.");
    // A caller who is turned away changes nothing: the task is still running, and vello completes
    // it next.
    EXPECT_EQ(queue->taskByID(task.id)->status, TaskStatus::inProgress);

    EXPECT_EQ(tool.completeTask(task.id, "three candidates", "vello"),
        "✅ Task completed successfully in 1h 2m\n\nID: " + task.id
            + "\nTitle: Research\nResult: three candidates\n\nThe task has been marked as completed in the queue.");
    // The repeat gets an answer but is not carried out, so the first result stays.
    EXPECT_EQ(tool.completeTask(task.id, "again", "vello"), "ℹ️ Task 'Research' was already marked as completed.");
    EXPECT_EQ(queue->taskByID(task.id)->result, "three candidates");

    // Never started, or started within the second: no duration.
    auto other = queue->createTask("Tidy", "desk", "tulla", "vello", TaskPriority::normal).value();
    // The goal engine may complete a task assigned to tulla. This one was never claimed, so there
    // is no start to measure from, and the blank line follows "successfully" directly.
    EXPECT_TRUE(tool.completeTask(other.id, "tidied", std::string(TaskQueueTool::kGoalEngineAgent)).starts_with("✅ Task completed successfully\n\n"));
    EXPECT_EQ(queue->taskByID(other.id)->status, TaskStatus::completed);
    auto quick = queue->createTask("Quick", "q", "vello", "yarrick", TaskPriority::normal).value();
    ASSERT_TRUE(queue->claimTask("vello"));
    // 999 ms hold no whole second, so the duration is left out; the 45 s of the last task are
    // shown.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(tool.completeTask(quick.id, "ok", "vello").starts_with("✅ Task completed successfully\n\n"));
    auto minute = queue->createTask("Minute", "m", "vello", "yarrick", TaskPriority::normal).value();
    ASSERT_TRUE(queue->claimTask("vello"));
    clock.advance(seconds(45));
    EXPECT_TRUE(tool.completeTask(minute.id, "ok", "vello").starts_with("✅ Task completed successfully in 45s\n\n"));
}

} // namespace
} // namespace kiv::autonomy::test
