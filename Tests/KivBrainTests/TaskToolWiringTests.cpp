// The task tools as the running program offers them: listed after the loop
// tools, offered when the user talks about tasks, writing to the one
// tasks.json the program keeps, and acting as the turn's agent. And the
// ordered shutdown the brain runs before its gateway closes.

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;

// Drives one running program through its HTTP routes and through scripted chat turns, then
// compares the catalogue, the text a tool sent back to the model, and the tasks as they stand on
// disk. The first model answer of each turn is scripted to call a chosen tool, so the user's
// sentence affects what is offered while the stored values come from the scripted arguments. The
// long task test shares one brain across its turns, so its counts and reused ids depend on the
// turns before them. The last test registers a shutdown step that outlasts its time and reads the
// log for the order of events.
RunningBrain::Setup localBrain()
{
    return { .localModels = { std::string(chatModel) } };
}

std::string resultOf(const Turn& turn)
{
    // The placeholder turns a call that never reached a tool into a readable mismatch, and keeps
    // front() from being called on an empty vector.
    return turn.toolResults.empty() ? std::string("(no tool result)") : turn.toolResults.front();
}

// The tasks as tasks.json holds them.
nlohmann::json storedTasks(RunningBrain& running)
{
    // The path comes from the queue itself, so this reads the very file the program writes. An
    // unreadable file gives null and unparsable bytes give a discarded value; neither is an array,
    // so storedTask answers nullptr for both.
    auto bytes = base::readFile(running.brain->context().autonomy->taskQueue->storePath());
    return bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
}

// The result points into `tasks`, so the caller must keep that JSON alive and unchanged while
// using it. With two tasks of one title the first is returned.
const nlohmann::json* storedTask(const nlohmann::json& tasks, std::string_view title)
{
    if (!tasks.is_array())
        return nullptr;
    auto found = std::ranges::find_if(tasks, [&](const nlohmann::json& task) { return task.value("title", "") == title; });
    return found == tasks.end() ? nullptr : &*found;
}

std::string idIn(const std::string& created)
{
    // The 4 skips "ID: " itself. For "ID: abc\nTitle" the newline is at 7, so 7 - 0 - 4 = 3
    // characters, "abc", are taken. With no newline the count becomes huge and substr stops at the
    // end of the text.
    auto at = created.find("ID: ");
    return at == std::string::npos ? std::string() : created.substr(at + 4, created.find('\n', at) - at - 4);
}

TEST(TaskToolWiringTest, TheThreeToolsFollowTheLoopToolsInTheCatalogue)
{
    RunningBrain running;
    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    ASSERT_TRUE(listed.is_array());
    std::vector<std::string> names;
    for (const auto& tool : listed)
        names.push_back(tool.value("id", ""));
    for (const auto* name : { "create_task", "list_tasks", "complete_task" })
        EXPECT_TRUE(contains(names, name)) << name;
    auto order = catalogueOrder(running);
    auto loop = std::ranges::find(order, "zuraziru_loop_delete");
    ASSERT_NE(loop, order.end());
    // The comparison below reads up to loop + 4, so the loop tool and three more entries must
    // exist before those iterators may be formed.
    ASSERT_GE(order.end() - loop, 4);
    EXPECT_EQ(std::vector<std::string>(loop + 1, loop + 4), (std::vector<std::string> { "create_task", "list_tasks", "complete_task" }));

    auto create = nlohmann::json::parse(running.get("/v1/tools/create_task").body, nullptr, false);
    EXPECT_EQ(create["jsonSchema"]["required"], nlohmann::json::array({ "title", "description" }));
    EXPECT_EQ(create["jsonSchema"]["properties"]["priority"]["enum"], nlohmann::json::array({ "low", "normal", "high", "critical" }));
    auto list = nlohmann::json::parse(running.get("/v1/tools/list_tasks").body, nullptr, false);
    // Nothing is required here, but the key must still be present: a missing key would read as
    // null, which does not equal an empty array.
    EXPECT_EQ(list["jsonSchema"]["required"], nlohmann::json::array());
}

TEST(TaskToolWiringTest, AModelQueuesListsAndCompletesTasksAsTheTurnsAgent)
{
    RunningBrain running(localBrain());

    auto created = turnCalling(running, "Create a task for vello to research local embeddings, high priority", "create_task",
        { { "title", "T" }, { "description", "d" }, { "assigned_to", "vello" }, { "priority", "high" } });
    for (const auto* name : { "create_task", "list_tasks", "complete_task" })
        EXPECT_TRUE(contains(created.offered, name)) << name;
    const std::string confirmation = resultOf(created);
    EXPECT_NE(confirmation.find("Priority: 🟡 high"), std::string::npos) << confirmation;
    EXPECT_NE(confirmation.find("Status: pending"), std::string::npos) << confirmation;
    // Held in a variable because `stored` points into it.
    auto tasks = storedTasks(running);
    const auto* stored = storedTask(tasks, "T");
    ASSERT_NE(stored, nullptr) << tasks.dump();
    // Priorities are stored as numbers: high is 2 here and normal is 1 further down. The fallback
    // of -1 makes a missing member fail.
    EXPECT_EQ(stored->value("priority", -1), 2);
    EXPECT_EQ(stored->value("assignedTo", ""), "vello");
    // The chat named no agent: the lead agent made it.
    EXPECT_EQ(stored->value("assignedBy", ""), "vello");

    auto listed = turnCalling(running, "List my tasks", "list_tasks", nlohmann::json::object());
    EXPECT_TRUE(contains(listed.offered, "list_tasks"));
    EXPECT_NE(resultOf(listed).find("## 📋 Pending (1)"), std::string::npos) << resultOf(listed);

    // A priority outside the list is refused naming it; nothing is queued.
    auto outside = turnCalling(running, "Add a task for tulla: water the plants", "create_task",
        { { "title", "Plants" }, { "description", "water them" }, { "assigned_to", "tulla" }, { "priority", "urgent" } });
    EXPECT_THAT(resultOf(outside), HasSubstr(R"(`priority` must be one of "low", "normal", "high", "critical", not "urgent")"));
    EXPECT_EQ(storedTask(storedTasks(running), "Plants"), nullptr);

    // The same request with the priority left out is accepted and gets the default, normal.
    auto urgent = turnCalling(running, "Add a task for tulla: water the plants", "create_task",
        { { "title", "Plants" }, { "description", "water them" }, { "assigned_to", "tulla" } });
    EXPECT_NE(resultOf(urgent).find("Priority: ⚪ normal"), std::string::npos) << resultOf(urgent);
    // Assigning here destroys the JSON that `stored` points into, so `stored` must not be read
    // from this line on.
    tasks = storedTasks(running);
    ASSERT_NE(storedTask(tasks, "Plants"), nullptr);
    EXPECT_EQ(storedTask(tasks, "Plants")->value("priority", -1), 1);

    auto mine = turnCalling(running, "What is on the task list for me?", "list_tasks", { { "filter", "mine" } });
    // Two tasks are pending by now, but Plants is assigned to tulla, so the filter counts one. The
    // list shows the first eight characters of an id, while the confirmation carries it whole.
    EXPECT_NE(resultOf(mine).find("## 📋 Pending (1)\n• [" + idIn(confirmation).substr(0, 8) + "] 🟡 T\n  → vello | by vello | "), std::string::npos)
        << resultOf(mine);

    // Tulla's task is not the lead agent's to close.
    const std::string plantsID = idIn(resultOf(urgent));
    auto refused = turnCalling(running, "Complete task Plants, it is done", "complete_task", { { "task_id", plantsID }, { "result", "watered" } });
    EXPECT_EQ(resultOf(refused), "❌ Task " + plantsID.substr(0, 8) + " is assigned to tulla; only tulla can complete it.");
    EXPECT_EQ(storedTask(storedTasks(running), "Plants")->value("status", ""), "pending");

    const std::string ownID = idIn(confirmation);
    auto completed = turnCalling(running, "Complete task T, the research is done", "complete_task", { { "task_id", ownID }, { "result", "found three" } });
    EXPECT_TRUE(resultOf(completed).starts_with("✅ Task completed successfully\n\nID: " + ownID + "\nTitle: T\nResult: found three")) << resultOf(completed);
    tasks = storedTasks(running);
    EXPECT_EQ(storedTask(tasks, "T")->value("status", ""), "completed");
    EXPECT_EQ(storedTask(tasks, "T")->value("result", ""), "found three");
}

TEST(TaskToolWiringTest, StopRunsTheRegisteredStepsAndSkipsOneThatOverrunsItsTimeOut)
{
    RunningBrain running;
    bool stillServing = false;
    // With a time-out of zero the step is overdue as soon as it starts waiting, so the test needs
    // no real delay to reach the overrun.
    running.brain->context().autonomy->shutdown->onShutdown("Slow indexer", std::chrono::seconds(0), [&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is never true and nothing notifies, so the stop request is the one thing
        // that ends this wait. A step that ignored its token would stay here.
        wake.wait(lock, stop, [] { return false; });
        // Reached after the stop request, this records that the brain still counted as running
        // while the step was being given up. The flag is a local captured by reference and is read
        // once stop() has returned.
        stillServing = running.brain->isRunning();
    });
    running.brain->stop();
    EXPECT_TRUE(stillServing);
    EXPECT_FALSE(running.brain->isRunning());

    auto lines = running.log.lines();
    // Gives the index of the first line holding the text, or lines.size() when there is none, so
    // "less than end" means found.
    auto at = [&](std::string_view text) {
        return std::ranges::find_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }) - lines.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(lines.size());
    // Each step's own line is a debug line; the overrun and the quit's one line are the person's.
    ASSERT_LT(at("Slow indexer shutdown timed out after 0s — skipping"), end);
    ASSERT_LT(at("Graceful shutdown complete in "), end);
    // The order means something only once both lines are known to exist: a missing closing line
    // would have index `end` and make this comparison pass.
    EXPECT_LT(at("Slow indexer shutdown timed out after 0s — skipping"), at("Graceful shutdown complete in "));
}

} // namespace
} // namespace kiv::brain::test
