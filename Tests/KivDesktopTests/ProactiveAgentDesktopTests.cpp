// Queued agent tasks run unattended in the running desktop: tasks waiting
// in tasks.json when the program starts, with the proactive agent switched
// on, go through the brain's coding queue to a fake coding agent (as
// claude), and the queue file records each outcome. Every one runs as work
// from outside the program, whoever the task names.

#include "DesktopTestSupport.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace kiv::desktop::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the running brain's activity feed, which the program's log lines
// reach, shows a line holding `text`.
bool logged(KivDesktopApp& app, std::string_view text)
{
    return waitFor([&] {
        auto brain = app.brainHost().brain();
        if (!brain)
            return false;
        auto events = brain->context().shared->activityFeed->snapshot();
        return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; });
    });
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
    environment.agent.shellFinds("node", environment.agent.path());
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
        tidy = queue.createTask("T", "Tidy the notes folder", "vello", "user", autonomy::TaskPriority::high).id;
        broken = queue.createTask("Fail me", "", "vello", "user", autonomy::TaskPriority::normal).id;
        forYarrick = queue.createTask("Y", "Summarise the week", "yarrick", "vello", autonomy::TaskPriority::normal).id;
        fromWorkbench = queue.createTask("W", "Check the backups", "vello", "workbench", autonomy::TaskPriority::low).id;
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
    EXPECT_TRUE(logged(*app, " from yarrick — # Y")) << "the task runs with its own agent as the caller";
}

} // namespace
} // namespace kiv::desktop::test
