/*
 * Checks the task queue together with its file: tasks are created, claimed, finished and purged
 * through the queue, and the outcome is read back from the queue, from tasks.json, from a second
 * queue opened on that file or from the captured log. A queue loads its file when it is built, so
 * the tests arrange file and clock before they open one. Time moves by the tests' own steps, which
 * makes stamps, ages and durations exact. A change counts only once it is saved, and several tests
 * put obstacles or altered bytes in the file's place to show that.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kiv::autonomy::test {
namespace {

// GoogleTest builds a new fixture for each test, so folder, clock and log start afresh. The log
// capture is a member, so it is in place before a test opens its first queue and catches the load
// messages too.
class TaskQueueTest : public ::testing::Test {
protected:
    // Each call builds a new queue that reads the file again, which is how the tests play a
    // restart.
    std::unique_ptr<TaskQueue> open() { return std::make_unique<TaskQueue>(path(), clock.function()); }
    std::string path() const { return folder.file("tasks.json"); }
    // A file that is missing or cannot be read gives an empty string, so a comparison with earlier
    // bytes fails instead of throwing.
    std::string file() const { return base::readFile(path()).value_or(""); }

    kiv::test::TempDir folder;
    TestWallClock clock;
    CapturedLog log;
};

TEST_F(TaskQueueTest, TheFileIsCompactSortedWholeSecondsAndSurvivesAReload)
{
    // The quarter second must not reach the file: a task made at 09:00:00.250 is stored as
    // 09:00:00Z, and its claim five seconds later as 09:00:05Z.
    clock.advance(std::chrono::milliseconds(250));
    auto queue = open();
    auto task = queue->createTask("Sort the inbox", "", "vello", "yarrick", TaskPriority::high).value();
    EXPECT_EQ(task.id.size(), 36u);
    EXPECT_EQ(task.id, text::asciiUppercased(task.id));
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(queue->claimTask("vello"));

    auto bytes = file();
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(bytes.find("null"), std::string::npos) << "optional fields are left out";
    auto stored = nlohmann::json::parse(bytes).at(0);
    // nlohmann::json hands out keys in sorted order, so the comparison shows which fields are
    // stored. Optional ones without a value, such as result and error, are absent.
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "assignedBy", "assignedTo", "createdAt", "dependsOn", "description", "id", "priority", "startedAt",
                        "status", "subtasks", "title" }));
    EXPECT_EQ(stored["createdAt"], "2026-12-19T09:00:00Z");
    EXPECT_EQ(stored["startedAt"], "2026-12-19T09:00:05Z");
    EXPECT_EQ(stored["status"], "inProgress");
    EXPECT_EQ(stored["priority"], 2);

    // Built while the first queue still lives, so what this one knows can come from the file
    // alone.
    auto reloaded = open();
    EXPECT_TRUE(log.has("[INFO] [Tasks] Loaded 1 tasks from disk"));
    ASSERT_EQ(reloaded->activeTasks().size(), 1u);
    EXPECT_EQ(reloaded->activeTasks().front().title, "Sort the inbox");
    EXPECT_EQ(reloaded->summary(), "Tasks: 0 pending, 1 active, 0 completed, 0 failed");
}

// Each change of a task is answered by its own save: one tasks.json refused
// is an error naming the file, and the task, the file and the workflow stay
// as they were; once the file can be written the same change is kept.
TEST_F(TaskQueueTest, AChangeTheFileRefusedIsItsErrorAndLeavesTheTaskAsItWas)
{
    using Change = std::function<Expected<void>(TaskQueue&, const std::string& id)>;
    // The changes share one signature, so that a single loop can put each through the same refusal
    // and the same second try.
    const std::vector<std::pair<std::string, Change>> changes {
        { "complete", [](TaskQueue& queue, const std::string& id) { return queue.completeTask(id, "done"); } },
        { "fail", [](TaskQueue& queue, const std::string& id) { return queue.failTask(id, "broke"); } },
        { "cancel", [](TaskQueue& queue, const std::string& id) { return queue.cancelTask(id); } },
        { "delegate out", [](TaskQueue& queue, const std::string& id) { return queue.markDelegatedOutbound(id, "node-b"); } },
        { "delegate in", [](TaskQueue& queue, const std::string& id) { return queue.markDelegatedInbound(id, "node-a"); } },
        { "purge",
            [](TaskQueue& queue, const std::string&) -> Expected<void> {
                // A purge answers with a count, which is dropped here; its error is passed on so
                // that a refusal looks like that of the other changes.
                auto purged = queue.purgeTasks(TaskStatus::pending);
                if (!purged)
                    return std::unexpected(purged.error());
                return {};
            } },
    };
    for (const auto& [name, change] : changes) {
        // Clears what the turn before left behind, so that each change starts from a queue of one
        // task.
        std::filesystem::remove_all(path());
        auto queue = open();
        int callbacks = 0;
        // Both callbacks raise the same counter, so a refused change that reported either outcome
        // to the workflow would show.
        queue->registerWorkflowCallback([&](const std::string&, const std::string&) { ++callbacks; },
            [&](const std::string&, const std::string&) { ++callbacks; });
        auto task = queue->createWorkflowTask("Water the beans", "", "vello", "GoalEngine", TaskPriority::normal, "WF1", {}, 0).value();
        const auto before = file();
        // A folder where the file goes: the save cannot put the file in place.
        std::filesystem::remove(path());
        std::filesystem::create_directories(path() + "/in-the-way");

        auto refused = change(*queue, task.id);
        ASSERT_FALSE(refused) << name;
        EXPECT_NE(refused.error().message.find("tasks.json"), std::string::npos) << name << ": " << refused.error().message;
        // The whole task is compared, so a refused change may leave no trace in memory, not even
        // in a stamp.
        EXPECT_EQ(queue->taskByID(task.id), task) << name;
        EXPECT_EQ(callbacks, 0) << name;

        // The folder holds another one, and std::filesystem::remove refuses a folder that is not
        // empty.
        std::filesystem::remove_all(path());
        // The earlier bytes go back and the same queue object is asked again, which shows that a
        // refusal leaves it usable.
        ASSERT_TRUE(base::writeFileAtomically(path(), before));
        auto kept = change(*queue, task.id);
        EXPECT_TRUE(kept) << name << ": " << kept.error().message;
        EXPECT_NE(file(), before) << name;
    }
    EXPECT_FALSE(open()->completeTask("NO-SUCH-TASK", "x")) << "a task the queue does not hold is not answered as completed";
}

TEST_F(TaskQueueTest, ADuplicatePendingTitleIsTheSameTaskAndWritesNothing)
{
    auto queue = open();
    auto first = queue->createTask("Write the report", "Q4 numbers", "vello", "user", TaskPriority::normal).value();
    // With the file gone, a save would bring it back; its absence further down therefore shows
    // that the duplicate wrote nothing.
    std::filesystem::remove(path());

    // Titles match after trimming and without regard to case. The other description, creator and
    // priority are dropped: the first task comes back as it was, still normal and not critical.
    auto again = queue->createTask("  write THE report\n", "other", "vello", "someone", TaskPriority::critical).value();
    EXPECT_EQ(again, first);
    // The info line names the task by its short id; the title goes to the debug line.
    EXPECT_TRUE(log.has("[INFO] [Tasks] Skipped duplicate of task " + text::shortID(first.id) + " for vello"));
    EXPECT_TRUE(log.has("[DEBUG] [Tasks] Skipped duplicate of '  write THE report\n' for vello"));
    EXPECT_FALSE(base::fileExists(path())) << "a skipped duplicate saves nothing";

    // Another agent, or the same title once the first is running, is new work.
    EXPECT_NE(queue->createTask("Write the report", "", "yarrick", "user", TaskPriority::normal).value().id, first.id);
    ASSERT_TRUE(queue->claimTask("vello"));
    auto fresh = queue->createTask("Write the report ", "", "vello", "user", TaskPriority::normal).value();
    EXPECT_NE(fresh.id, first.id);
    EXPECT_EQ(fresh.title, "Write the report ") << "the stored title keeps its spaces";
}

TEST_F(TaskQueueTest, ClaimsGoByPriorityThenAge)
{
    auto queue = open();
    auto olderNormal = queue->createTask("older normal", "", "vello", "user", TaskPriority::normal).value();
    // The clock moves between the two normal tasks so that one is really older; with equal stamps
    // age could not decide.
    clock.advance(std::chrono::seconds(1));
    queue->createTask("newer normal", "", "vello", "user", TaskPriority::normal).value();
    clock.advance(std::chrono::seconds(1));
    auto high = queue->createTask("high", "", "vello", "user", TaskPriority::high).value();
    clock.advance(std::chrono::seconds(1));
    auto critical = queue->createTask("critical", "", "vello", "user", TaskPriority::critical).value();
    // Outranks what vello has left after the first claim, yet must not be handed to vello.
    queue->createTask("someone else's", "", "yarrick", "user", TaskPriority::critical).value();

    EXPECT_EQ(queue->claimTask("vello")->id, critical.id);
    EXPECT_EQ(queue->claimTask("vello")->id, high.id);
    EXPECT_EQ(queue->claimTask("vello")->id, olderNormal.id);
    EXPECT_TRUE(log.has("[INFO] [Tasks] vello claimed: task " + text::shortID(olderNormal.id)));
    EXPECT_TRUE(log.has("[DEBUG] [Tasks] vello claimed: 'older normal'"));
}

TEST_F(TaskQueueTest, WorkflowStepsTakeTheirDependenciesResultsOrAreCancelledWithAFailedOne)
{
    auto queue = open();
    auto a = queue->createWorkflowTask("A", "", "vello", "GoalEngine", TaskPriority::normal, "WF123456789", {}, 0).value();
    auto b = queue->createWorkflowTask("B", "", "vello", "GoalEngine", TaskPriority::normal, "WF123456789", {}, 1).value();
    // Steps count from 0 in the call and from 1 in the log, so index 1 is logged as step 2. The
    // workflow id is cut to eight characters: WF123456789 becomes WF123456.
    EXPECT_TRUE(log.has("[INFO] [Tasks] Created workflow step 2: task " + text::shortID(b.id) + " -> vello (workflow: WF123456)"));
    EXPECT_TRUE(log.has("[DEBUG] [Tasks] Created workflow step 2: 'B' -> vello (workflow: WF123456)"));
    // Completing needs no claim first: both steps go straight from pending to completed.
    ASSERT_TRUE(queue->completeTask(a.id, "alpha"));
    ASSERT_TRUE(queue->completeTask(b.id, "beta"));
    auto c = queue->createWorkflowTask("C", "", "vello", "GoalEngine", TaskPriority::normal, "WF123456789", { a.id, b.id }, 2).value();

    auto claimed = queue->claimTask("vello");
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, c.id);
    // Each dependency adds its title and its result, a before b as listed, with a line of dashes
    // between them.
    EXPECT_EQ(claimed->context, "[A] Result:\nalpha\n\n---\n\n[B] Result:\nbeta");
    EXPECT_TRUE(log.has("[INFO] [Tasks] vello claimed: task " + text::shortID(c.id) + " (workflow step 3)"));

    // A step waiting on a failed task is cancelled, and the same claim goes on to the next ready task.
    auto failed = queue->createTask("X", "", "vello", "user", TaskPriority::normal).value();
    ASSERT_TRUE(queue->failTask(failed.id, "boom"));
    // Stays pending, so D has one dependency still open beside the failed one; its low priority
    // also keeps it behind next in the claim below.
    auto waiting = queue->createTask("still waiting", "", "vello", "user", TaskPriority::low).value();
    auto doomed = queue->createWorkflowTask("D", "", "vello", "GoalEngine", TaskPriority::critical, "WF2", { waiting.id, failed.id }, 0).value();
    // An unknown id counts neither as completed nor as failed: E cannot be claimed, but it is not
    // cancelled either.
    auto unknownDependency = queue->createWorkflowTask("E", "", "vello", "GoalEngine", TaskPriority::critical, "WF3", { "NO-SUCH-TASK" }, 0).value();
    auto next = queue->createTask("next", "", "vello", "user", TaskPriority::normal).value();

    // Both critical steps outrank next, but neither can run: D is cancelled, E is passed over, and
    // next at normal goes ahead of the low task.
    claimed = queue->claimTask("vello");
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, next.id);
    auto cancelled = queue->taskByID(doomed.id);
    EXPECT_EQ(cancelled->status, TaskStatus::cancelled);
    EXPECT_EQ(cancelled->error, "Dependency failed");
    EXPECT_TRUE(log.has("[WARN] [Tasks] Auto-cancelled task " + text::shortID(doomed.id) + " — dependency failed"));
    EXPECT_TRUE(log.has("[DEBUG] [Tasks] Auto-cancelled 'D' — dependency failed"));
    EXPECT_EQ(queue->taskByID(unknownDependency.id)->status, TaskStatus::pending);
    // A and B are completed and C is still running, which makes 3 = 2 + 1; the steps of WF2 and
    // WF3 are not counted.
    EXPECT_EQ(queue->workflowProgress("WF123456789"), (WorkflowProgress { .total = 3, .completed = 2, .failed = 0, .active = 1 }));
}

TEST_F(TaskQueueTest, OutcomesOverwriteAndPurgesKeepRunningWork)
{
    auto queue = open();
    auto task = queue->createTask("T", "", "vello", "user", TaskPriority::normal).value();
    queue->claimTask("vello");
    // Logged as 90s below: the fraction of 90.7 s is dropped, not rounded up to 91.
    clock.advance(std::chrono::milliseconds(90'700));
    ASSERT_TRUE(queue->failTask(task.id, "first"));
    // The later outcome replaces the status but does not clear the text of the earlier one, so
    // error keeps "first" beside the new result.
    ASSERT_TRUE(queue->completeTask(task.id, "done after all"));
    EXPECT_TRUE(log.has("[INFO] [Tasks] Completed: task " + text::shortID(task.id) + " in 90s"));
    auto stored = queue->taskByID(task.id);
    EXPECT_EQ(stored->status, TaskStatus::completed);
    EXPECT_EQ(stored->error, "first");
    EXPECT_EQ(stored->result, "done after all");

    auto before = file();
    EXPECT_FALSE(queue->completeTask("NO-SUCH-TASK", "x"));
    // A refused completion leaves the file the same byte for byte.
    EXPECT_EQ(file(), before);

    queue->createTask("running", "", "vello", "user", TaskPriority::normal).value();
    // Claimed before the next task exists, so there is only one it can take.
    queue->claimTask("vello");
    queue->createTask("waiting", "", "vello", "user", TaskPriority::normal).value();
    // The queue holds the completed T, a running task and a waiting one; without a filter all but
    // the running one go, hence 2. The -1 stands for a refused purge and cannot be taken for a
    // count.
    EXPECT_EQ(queue->purgeTasks(std::nullopt).value_or(-1), 2);
    EXPECT_TRUE(log.has("[INFO] [Tasks] Purged 2 tasks (filter: all non-running)"));
    ASSERT_EQ(queue->allTasks().size(), 1u);
    EXPECT_EQ(queue->allTasks().front().title, "running");
    // A queue opened anew finds the one task as well, so the purge reached the file.
    EXPECT_EQ(open()->allTasks().size(), 1u);
}

TEST_F(TaskQueueTest, AFileThatDoesNotParseIsSetAsideAndTheQueueStartsEmpty)
{
    // A null value means that the field is erased; any other value replaces the stored one.
    struct Case {
        const char* what;
        std::string change;
        nlohmann::json value;
    };
    // Each case spoils one field of a file the queue wrote itself, so that field alone can cause
    // the refusal. Stamps hold whole seconds, so even a half second makes the file unreadable.
    const std::vector<Case> cases {
        { "priority 4", "priority", 4 },
        { "a fractional stamp", "createdAt", "2026-12-19T09:00:00.5Z" },
        { "an unknown status", "status", "paused" },
        { "a missing title", "title", nullptr },
    };
    for (const auto& each : cases) {
        // A folder for each case, since the entries counted below must be those of this case
        // alone.
        kiv::test::TempDir own;
        auto file = own.file("tasks.json");
        {
            // The inner scope ends this queue before its file is altered.
            TaskQueue queue(file, clock.function());
            queue.createTask("kept", "", "vello", "user", TaskPriority::normal).value();
        }
        auto stored = nlohmann::json::parse(base::readFile(file).value());
        if (each.value.is_null())
            stored[0].erase(each.change);
        else
            stored[0][each.change] = each.value;
        ASSERT_TRUE(base::writeFileAtomically(file, stored.dump()));

        TaskQueue queue(file, clock.function());
        EXPECT_TRUE(queue.allTasks().empty()) << each.what;
        // A single entry means that the file was moved, not copied, and that the empty queue has
        // not written a new tasks.json.
        auto names = kiv::test::folderEntries(own.path());
        ASSERT_EQ(names.size(), 1u) << each.what;
        // The name carries the clock's day; the time after the T is not compared.
        EXPECT_TRUE(names.front().starts_with("tasks.json.corrupt-20261219T")) << names.front();
        EXPECT_EQ(base::readFile(own.file(names.front())).value(), stored.dump()) << "set aside unchanged";
        EXPECT_TRUE(log.contains("[ERROR] [Tasks] tasks.json could not be read")) << each.what;
    }
}

} // namespace
} // namespace kiv::autonomy::test
