// Queued agent tasks run unattended in the running desktop: tasks waiting
// in tasks.json when the program starts, with the proactive agent switched
// on, go through the brain's coding queue to a fake coding agent (as
// claude), and the queue file records each outcome. Every one runs as work
// from outside the program, whoever the task names. The loop's passes also
// drive the brain's goals: a stalled goal is planned anew by the local
// model into queue tasks, which the loop then runs.

#include "DesktopTestSupport.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivAutonomy/Goals/Goal.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "ShellProgram.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>


namespace kiv::desktop::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the running brain's activity feed, which the program's log lines
// reach, shows a line holding `text`.
bool loggedLine(KivDesktopApp& app, const std::function<bool(const std::string&)>& fits)
{
    return waitFor([&] {
        auto brain = app.brainHost().brain();
        if (!brain)
            return false;
        auto events = brain->context().shared->activityFeed->snapshot();
        return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return fits(event.message); });
    });
}

bool logged(KivDesktopApp& app, std::string_view text)
{
    return loggedLine(app, [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string settingsOf(const std::vector<std::string>& argv)
{
    auto found = std::ranges::find(argv, "--settings");
    if (found == argv.end() || found + 1 == argv.end())
        return {};
    return base::readFile(*(found + 1)).value_or("");
}

TEST(ProactiveAgentDesktopTest, TasksWaitingAtLaunchRunThroughTheCodingAgentWithoutItsBypass)
{
    brain::test::AgentEnvironment environment;
    kiv::test::TestHttpServer models;
    application();
    auto root = environment.folder.path();
    ASSERT_TRUE(defaults::UserDefaults(root + "/config/ai.qavo.Kiv.json").setBool("proactiveAgentEnabled", true));
    std::filesystem::create_directories(root + "/data/agents");
    // A second persona beside the lead one (which the registry seeds only into an empty folder).
    ASSERT_TRUE(base::writeFileAtomically(root + "/data/agents/vello.json", R"({"id":"vello","name":"Vello","role":"Lead assistant"})"));
    ASSERT_TRUE(base::writeFileAtomically(root + "/data/agents/yarrick.json", R"({"id":"yarrick","name":"Yarrick","role":"Plans the week"})"));
    const auto tasksFile = root + "/data/tasks.json";
    std::string tidy, broken, forYarrick, fromWorkbench;
    {
        autonomy::TaskQueue queue(tasksFile);
        tidy = queue.createTask("T", "Tidy the notes folder", "vello", "user", autonomy::TaskPriority::high).value().id;
        broken = queue.createTask("Fail me", "", "vello", "user", autonomy::TaskPriority::normal).value().id;
        forYarrick = queue.createTask("Y", "Summarise the week", "yarrick", "vello", autonomy::TaskPriority::normal).value().id;
        fromWorkbench = queue.createTask("W", "Check the backups", "vello", "workbench", autonomy::TaskPriority::low).value().id;
    }
    // The agent answers from the prompt it was given.
    environment.agent.scenario(R"(case "$*" in
*"# Fail me"*) echo "the disk is full" >&2; exit 3 ;;
*) echo '{"type":"result","result":"Done: tidied."}' ;;
esac
)");
    ManualScheduler clock;

    auto app = launchDesktop(desktopOptions({ .root = root, .modelServer = models.baseUrl(), .clock = &clock, .ownHome = false }));
    // The first pass fills the three slots with the lead agent's tasks, in
    // priority order; the next, a minute later, serves the other agent.
    ASSERT_TRUE(logged(*app, "vello starting task: 'T'"));
    ASSERT_TRUE(logged(*app, "vello completed 'T' in "));
    ASSERT_TRUE(logged(*app, "vello failed 'Fail me': "));
    ASSERT_TRUE(logged(*app, "vello completed 'W' in "));
    clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(logged(*app, "yarrick completed 'Y' in "));

    autonomy::TaskQueue stored(tasksFile);
    EXPECT_EQ(stored.taskByID(tidy)->status, autonomy::TaskStatus::completed);
    EXPECT_THAT(stored.taskByID(tidy)->result.value_or(""), HasSubstr("Done: tidied."));
    EXPECT_EQ(stored.taskByID(broken)->status, autonomy::TaskStatus::failed);
    EXPECT_EQ(stored.taskByID(forYarrick)->status, autonomy::TaskStatus::completed);
    EXPECT_EQ(stored.taskByID(fromWorkbench)->status, autonomy::TaskStatus::completed);

    auto& agent = environment.agent;
    ASSERT_EQ(agent.calls(), 4);
    for (int call = 1; call <= agent.calls(); ++call) {
        EXPECT_THAT(agent.argv(call), Not(Contains("--dangerously-skip-permissions"))) << call;
        auto settings = settingsOf(agent.argv(call));
        EXPECT_THAT(settings, HasSubstr("permissions")) << call;
        EXPECT_THAT(settings, Not(HasSubstr("Bash(*)"))) << call;
    }
    // The queue's line names the caller, and the title only at debug level.
    EXPECT_TRUE(loggedLine(*app, [](const std::string& line) { return line.contains("Task enqueued: ") && line.ends_with(" from yarrick"); }))
        << "the task runs with its own agent as the caller";
}

std::string planOf(std::initializer_list<const char*> titles)
{
    auto steps = nlohmann::json::array();
    for (const auto* title : titles)
        steps.push_back({ { "title", title }, { "description", "Keep it short." }, { "priority", "normal" }, { "depends_on", nlohmann::json::array() } });
    return "The plan:\n```json\n" + nlohmann::json { { "tasks", steps } }.dump(2) + "\n```\nThat is all.";
}

std::vector<autonomy::AgentTask> workflowTasks(const std::string& tasksFile, const std::string& workflowID)
{
    auto tasks = autonomy::decodeTasks(base::readFile(tasksFile).value_or("[]")).value_or(std::vector<autonomy::AgentTask> {});
    std::erase_if(tasks, [&](const autonomy::AgentTask& task) { return task.workflowID != workflowID; });
    std::ranges::sort(tasks, {}, &autonomy::AgentTask::stepIndex);
    return tasks;
}

std::optional<autonomy::Goal> storedGoal(const std::string& goalsFile, const std::string& id)
{
    auto goals = autonomy::decodeGoals(base::readFile(goalsFile).value_or("[]"));
    if (!goals)
        return std::nullopt;
    auto found = std::ranges::find(*goals, id, &autonomy::Goal::id);
    return found == goals->end() ? std::nullopt : std::optional(*found);
}

TEST(ProactiveAgentDesktopTest, StalledGoalsArePlannedAnewByTheLoopAndCompleteOrStallByTheirNewTasks)
{
    brain::test::AgentEnvironment environment;
    environment.agent.scenario(R"(case "$*" in
*"# [Goal] Check the shelf list"*) echo "the shelf list is missing" >&2; exit 3 ;;
*) echo '{"type":"result","result":"Done."}' ;;
esac
)");
    const std::string notes = "0B5C3D1E-2F4A-4B6C-8D7E-9F0A1B2C3D4E";
    const std::string shelf = "5E6F7A8B-9C0D-4E1F-A2B3-C4D5E6F7A8B9";
    // The local model plans each goal by the text in its prompt.
    kiv::test::TestHttpServer models;
    models.handle("POST", "/api/generate", [](const kiv::test::ReceivedRequest& request) {
        auto prompt = nlohmann::json::parse(request.body, nullptr, false).value("prompt", "");
        auto plan = prompt.find("GOAL: Sort the book shelf") != std::string::npos
            ? planOf({ "Count the books", "Check the shelf list", "Write the shelf summary" })
            : planOf({ "Gather the notes", "Write the summary", "Read the summary back" });
        return kiv::test::ScriptedReply { .body = nlohmann::json { { "response", plan } }.dump() };
    });
    std::string data;
    ShellProgram program([&](DesktopOptions& options) {
        data = *options.dataDirectory;
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("proactiveAgentEnabled", true));
        std::filesystem::create_directories(data);
        // Two goals an earlier run left stalled, in the file's plain form.
        ASSERT_TRUE(base::writeFileAtomically(data + "/goals.json",
            fmt::format(R"([{{"createdAt":819000000.5,"dreamSource":false,"hypothesis":"Gather the notes for the essay","id":"{}","importance":0.8,"progress":0.5,"status":"stalled","tasks":["EARLIER-1"]}},)"
                        R"({{"createdAt":819000001.5,"dreamSource":true,"hypothesis":"Sort the book shelf","id":"{}","importance":0.6,"progress":0,"status":"stalled","tasks":[]}}])",
                notes, shelf)));
        options.modelEndpoints = brain::ModelEndpoints { .ollamaBaseURL = models.baseUrl() };
    });
    auto& app = *program.app;
    const auto goalsFile = data + "/goals.json";
    const auto tasksFile = data + "/tasks.json";

    // The first pass plans both anew, each as a workflow of its own.
    ASSERT_TRUE(waitFor([&] { return workflowTasks(tasksFile, notes + "#1").size() == 3 && workflowTasks(tasksFile, shelf + "#1").size() == 3; }));
    EXPECT_EQ(workflowTasks(tasksFile, notes + "#1").front().title, "[Goal] Gather the notes");
    EXPECT_EQ(workflowTasks(tasksFile, notes + "#1").front().assignedTo, "vello");
    EXPECT_TRUE(logged(app, "[Goals] GoalEngine: attempting recovery for 'Gather the notes for the essay' — errors: "));

    // Later passes run the tasks and follow their outcomes.
    ASSERT_TRUE(waitFor(
        [&] {
            program.clock.advance(std::chrono::seconds(60));
            auto goal = storedGoal(goalsFile, notes);
            return goal && goal->status == autonomy::GoalStatus::completed;
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(storedGoal(goalsFile, notes)->progress, 1.0F);
    EXPECT_TRUE(logged(app, fmt::format(R"([GoalEngine] goals.completed {{"goal_id":"{}","hypothesis":"Gather the notes for the essay"}})", notes)));
    auto entries = app.brainHost().brain()->context().memory->memoryIndex->loadedEntries();
    EXPECT_TRUE(std::ranges::any_of(entries, [](const memory::IndexEntry& entry) {
        return entry.text == "Completed goal: Gather the notes for the essay" && entry.category == "episode" && entry.source == "goal-engine";
    }));

    // One failed task stalls the other goal, which the same pass plans anew.
    ASSERT_TRUE(waitFor(
        [&] {
            program.clock.advance(std::chrono::seconds(60));
            return workflowTasks(tasksFile, shelf + "#2").size() == 3;
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(logged(app, fmt::format(R"([GoalEngine] goals.stalled {{"failed":"1","goal_id":"{}"}})", shelf)));
    EXPECT_TRUE(logged(app, "[Goals] GoalEngine: attempting recovery for 'Sort the book shelf' — errors: "));
    auto first = workflowTasks(tasksFile, shelf + "#1");
    EXPECT_EQ(std::ranges::count(first, autonomy::TaskStatus::failed, &autonomy::AgentTask::status), 1);
    EXPECT_EQ(std::ranges::count(first, autonomy::TaskStatus::completed, &autonomy::AgentTask::status), 2);
    // The model's plan is run as work from outside the program.
    ASSERT_GE(environment.agent.calls(), 6);
    for (int call = 1; call <= environment.agent.calls(); ++call)
        EXPECT_THAT(environment.agent.argv(call), Not(Contains("--dangerously-skip-permissions"))) << call;
}

} // namespace
} // namespace kiv::desktop::test
