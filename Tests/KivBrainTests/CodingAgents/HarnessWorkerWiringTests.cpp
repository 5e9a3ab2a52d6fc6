// The in-process harness worker in the running program: with a fake coding
// agent as claude (KIV_CLAUDE_BIN), queued tasks are claimed by
// "kiv-local-coder", run with per-task agent files, streamed, kept by the
// artifact custody and, in a clean git tree, committed.

#include "OutcomeText.h"
#include "../Eventually.h"
#include "FakeCodingAgent.h"
#include "GitRepo.h"
#include "../RunningBrain.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Fleet/HarnessWorker.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivImmune/ImmuneBus.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The log is searched for this text exactly as it stands, so the order of the capabilities and the
// spaces between them are part of what is checked.
constexpr std::string_view startedLine
    = R"([Harness·Worker] Started — instance=kiv-local-coder caps=["general", "git", "build", "edit", "test"])";

// The agent's environment with the agent's allowed root in the home folder
// and a login shell that finds node (an MCP file needs it).
struct WorkerEnvironment : AgentEnvironment {
    // The base is built first, so `folder` is there when allowedRoot() needs it. The tests declare
    // this object before their RunningBrain: the folders exist when the program starts and are
    // still there while it shuts down.
    explicit WorkerEnvironment(bool withAgent = true)
        : AgentEnvironment(withAgent)
    {
        fs::create_directories(allowedRoot());
    }

    // Paths are relative to the home folder `h` inside `folder`: ".claude/settings.json" becomes
    // "h/.claude/settings.json". The tests use it both to plant files in the home and to see that
    // a run left none there.
    std::string homeFile(const std::string& relative) const { return folder.file(fmt::format("h/{}", relative)); }
    std::string allowedRoot() const { return homeFile("Documents/Kiv/kiv"); }
};

// The context is handed out as const, and the cast takes that off so the tests can start the
// worker and fill the queue. The reference points into the running program and must not be kept
// beyond it.
ForemanAssembly& foremanOf(RunningBrain& running) { return *const_cast<BrainContext&>(running.brain->context()).foreman; }

// Below this folder each task has a folder named by its full id, while log lines carry the first
// eight characters of that id.
std::string artifactRoot(RunningBrain& running) { return running.data.path() + "/Kiv/zuraziru-artifacts"; }

// The lines of a task's output stream, as the gateway's stream route shows them.
std::vector<std::string> streamLines(RunningBrain& running, const std::string& taskID)
{
    // One request gives the lines held at that moment. A test that waits for a later line has to
    // call this again, as those using eventually() do.
    auto answer = running.request("GET", fmt::format("/v1/mainline/tasks/{}/stream", taskID), {}, bearer);
    std::vector<std::string> lines;
    // A frame is the text between "data: " (6 characters) and the end of its line. For `data:
    // {"line":"a"}` at position 0 the newline is at 18, so 18 - 0 - 6 = 12 characters are parsed.
    // Without a newline the length is huge and substr stops at the end of the body. Parsing does
    // not throw: a frame that is not JSON, or has no "line", is passed over.
    for (auto at = answer.body.find("data: "); at != std::string::npos; at = answer.body.find("data: ", at + 1)) {
        auto frame = nlohmann::json::parse(answer.body.substr(at + 6, answer.body.find('\n', at) - at - 6), nullptr, false);
        if (frame.is_object() && frame.contains("line"))
            lines.push_back(frame["line"].get<std::string>());
    }
    return lines;
}

// Gives -1 when no line starts with the prefix. Since -1 is smaller than every real position, a
// caller comparing the order of two lines must also make sure that a missing line cannot satisfy
// the comparison.
std::ptrdiff_t indexOf(const std::vector<std::string>& lines, std::string_view prefix)
{
    auto found = std::ranges::find_if(lines, [prefix](const std::string& line) { return line.starts_with(prefix); });
    return found == lines.end() ? -1 : found - lines.begin();
}

// A flag that is missing or stands last gives an empty string instead of a read past the end, so
// the comparison with an expected path simply fails.
std::string valueAfter(const std::vector<std::string>& argv, std::string_view flag)
{
    auto found = std::ranges::find(argv, flag);
    return found == argv.end() || found + 1 == argv.end() ? std::string() : *(found + 1);
}

TEST(HarnessWorkerWiringTest, ACompanionTurnIsClaimedRunStreamedAndKeptWithoutTouchingTheUsersAgentSettings)
{
    WorkerEnvironment environment;
    fs::create_directories(environment.homeFile(".claude"));
    // Planted before the program starts, so that the comparison at the end of the test shows
    // whether the run changed a single byte of it.
    FakeCodingAgent::write(environment.homeFile(".claude/settings.json"), R"({"theme":"dark"})");
    // The assistant line is expected in the task's stream, and the result line in the chat answer
    // and in result.txt.
    environment.agent.scenario(R"(echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Looking at the clock"}]}}'
echo '{"type":"result","result":"It is noon."}'
)");
    RunningBrain running;
    ASSERT_TRUE(running.brain->context().shared->settings.setBool("kiv.zuraziru.bolt", true).has_value());
    // The tests below run tasks without calling start(), so the program has already started the
    // worker by itself. This second call must not start another: the line below has to be in the
    // log exactly once.
    foremanOf(running).worker->start();
    EXPECT_EQ(running.log.occurrences(std::string(startedLine)), 1u) << running.log.output();
    // The feature is there only with a worker to run tasks; the last test asks the same route
    // without an agent and expects it to be absent.
    auto health = nlohmann::json::parse(running.get("/v1/health?callerAgentID=cc").body, nullptr, false);
    EXPECT_THAT(health["features"], Contains("harness")) << health.dump();

    auto events = running.chat({ { "client", "ios" }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "what time is it?" } } }) } });
    EXPECT_THAT(nlohmann::json(events).dump(), HasSubstr("It is noon.")) << running.log.output();
    // The final snapshot can come later than the chat answer. Listing the folders without waiting
    // for this line could find the "pre" snapshot alone.
    ASSERT_TRUE(running.waitForLog("[Zuraziru/Custody] post-complete snapshot")) << running.log.output();

    std::vector<std::string> tasks;
    for (const auto& entry : fs::directory_iterator(artifactRoot(running)))
        tasks.push_back(entry.path().filename().string());
    // The chat events are not searched for the task's id; it is taken from the name of the only
    // folder. A second folder would mean that one turn was queued twice.
    ASSERT_EQ(tasks.size(), 1u);
    const auto& id = tasks[0];
    // Both ids are cut to eight characters in this line, which is why "kiv-local-coder" appears as
    // "kiv-loca".
    EXPECT_TRUE(running.log.contains(fmt::format("[Zuraziru/Q] Task claimed: {} by instance kiv-loca", id.substr(0, 8))));
    auto lines = streamLines(running, id);
    EXPECT_THAT(lines, Contains("Looking at the clock"));
    ASSERT_FALSE(lines.empty());
    // The seconds vary from run to run, so only their form is checked. This task has no working
    // directory, and its [done] line is the last one; a task in a repository can have a git line
    // after it.
    EXPECT_THAT(lines.back(), ContainsRegex(R"(^\[done\] DONE in [0-9]+s$)"));

    auto folder = fmt::format("{}/{}", artifactRoot(running), id);
    EXPECT_THAT(base::readFile(folder + "/prompt.txt").value_or(""), HasSubstr("what time is it?"));
    auto record = nlohmann::json::parse(base::readFile(folder + "/task.json").value_or(""), nullptr, false);
    EXPECT_EQ(record["working_directory"], "");
    EXPECT_EQ(record["caller_agent"], "ios-zuraziru");
    EXPECT_EQ(base::readFile(folder + "/result.txt").value_or(""), "It is noon.");
    // A snapshot's name has 20 characters before its phase, and a shorter name would make substr
    // throw. Directory entries come in no fixed order, so the phases are sorted before they are
    // compared: "post-complete" comes before "pre".
    std::vector<std::string> phases;
    for (const auto& entry : fs::directory_iterator(folder + "/snapshots"))
        phases.push_back(entry.path().filename().string().substr(20));
    std::ranges::sort(phases);
    EXPECT_EQ(phases, (std::vector<std::string> { "post-complete", "pre" }));

    // A phone's turn came over the network: no bypass and no shell.
    auto argv = environment.agent.argv(1);
    EXPECT_THAT(argv, Not(Contains("--dangerously-skip-permissions")));
    auto settings = valueAfter(argv, "--settings");
    EXPECT_EQ(settings, folder + "/agent/settings.json");
    auto allowed = nlohmann::json::parse(base::readFile(settings).value_or(""), nullptr, false);
    EXPECT_THAT(allowed["permissions"]["allow"], Contains("mcp__kiv-forge__*"));
    EXPECT_THAT(allowed["permissions"]["allow"], Not(Contains("Bash(*)")));
    auto mcp = valueAfter(argv, "--mcp-config");
    EXPECT_EQ(mcp, folder + "/agent/kiv-forge.mcp.json");
    EXPECT_FALSE(fs::exists(mcp)) << "the token leaves with the run";

    EXPECT_EQ(base::readFile(environment.homeFile(".claude/settings.json")).value_or(""), R"({"theme":"dark"})");
    // The run's own settings and MCP file were passed by path from the task's folder, so nothing
    // may have been added to the home folder either.
    EXPECT_FALSE(fs::exists(environment.homeFile(".claude/mcp.json")));
}

// What the agent may do depends on who asks: "workbench" gets the bypass flag and the shell, while
// "drevn", also inside the program, does not get the flag. The third task checks that one failure
// reaches the outcome, the stream, the log, the immune bus and the artifacts with the same text.
TEST(HarnessWorkerWiringTest, InAppTasksSkipPromptsExceptRepairsAndAnErrorResultFailsTheTask)
{
    WorkerEnvironment environment;
    // Scenarios are numbered by the agent's runs, and argv(n) below gives the arguments of run n.
    // The numbers fit the callers only as long as the tasks run in the order they are queued here.
    environment.agent.scenario(1, R"(echo '{"type":"result","result":"built"}')" "\n");
    environment.agent.scenario(2, R"(echo '{"type":"result","result":"repaired"}')" "\n");
    environment.agent.scenario(3, R"(echo '{"type":"result","subtype":"error_during_execution","is_error":true,"result":"took too long"}')" "\n");
    RunningBrain running;
    auto& fleet = *foremanOf(running).harness;
    // The call blocks until the task has an outcome, which keeps the three runs in order, and the
    // timeout limits how long a stuck run can hold the test.
    auto run = [&](std::string caller, std::string prompt) {
        return fleet.queue->enqueueAndWait({ .prompt = std::move(prompt), .callerAgentID = std::move(caller), .timeoutSeconds = 20 });
    };

    EXPECT_EQ(run("workbench", "build the pane").kind(), HarnessOutcome::Kind::completed) << running.log.output();
    EXPECT_EQ(run("drevn", "repair the pane").kind(), HarnessOutcome::Kind::completed);
    // Nothing in the third script exits with an error. It is `is_error` in the result line that
    // makes the task fail, and the result text becomes the end of the message.
    auto failed = run("scheduler", "slow job");
    EXPECT_EQ(failed.kind(), HarnessOutcome::Kind::failed);
    EXPECT_EQ(outcomeText(failed), "Claude Code ended with an error: took too long");

    EXPECT_THAT(environment.agent.argv(1), Contains("--dangerously-skip-permissions"));
    // The task's settings file can still be read after the run, unlike the MCP file with the
    // token, which is gone by then.
    auto allowed = nlohmann::json::parse(base::readFile(valueAfter(environment.agent.argv(1), "--settings")).value_or(""), nullptr, false);
    EXPECT_THAT(allowed["permissions"]["allow"], Contains("Bash(*)"));
    EXPECT_THAT(environment.agent.argv(2), Not(Contains("--dangerously-skip-permissions")));

    ASSERT_TRUE(failed.taskID().has_value());
    auto lines = streamLines(running, *failed.taskID());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[done] FAILED: Claude Code ended with an error: took too long");
    EXPECT_TRUE(running.log.contains(fmt::format("[Harness·Worker] FAIL {} in ", failed.taskID()->substr(0, 8))));
    // If several events of this kind were kept, the last one in the list would be taken. Its
    // context holds the task's id cut to eight characters, whereas the folder with error.txt uses
    // the full id.
    std::optional<immune::ImmuneEvent> event;
    for (const auto& recent : running.brain->context().shared->immuneBus->recent())
        if (recent.kind == "cc_build_failed")
            event = recent;
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->source, immune::ImmuneSource::build);
    EXPECT_EQ(event->message, "Claude Code ended with an error: took too long");
    EXPECT_EQ(event->context.at("site"), "HarnessWorker:145");
    EXPECT_EQ(event->context.at("caller_agent_id"), "scheduler");
    EXPECT_EQ(event->context.at("task_id"), failed.taskID()->substr(0, 8));
    ASSERT_TRUE(running.waitForLog("[Zuraziru/Custody] post-fail snapshot"));
    EXPECT_TRUE(fs::exists(fmt::format("{}/{}/error.txt", artifactRoot(running), *failed.taskID())));
}

// The same repository is used twice. The first task finds it clean and gets a commit; before the
// second, a stray file is put there, and the agent's edit must then stay uncommitted.
TEST(HarnessWorkerWiringTest, APhoneTaskInACleanTreeIsCommittedAndADirtyTreeIsLeftAlone)
{
    WorkerEnvironment environment;
    GitRepo repo(environment.allowedRoot() + "/repo");
    repo.write("notes.txt", "one\n");
    repo.commitAll();
    // The script appends to a relative path, so it changes the repository's file only if the agent
    // is run in the task's working directory.
    environment.agent.scenario(1, R"(echo two >> notes.txt; echo '{"type":"result","result":"edited the notes"}')" "\n");
    environment.agent.scenario(2, R"(echo three >> notes.txt; echo '{"type":"result","result":"edited again"}')" "\n");
    RunningBrain running;
    // The slot may be called on another thread while the test is reading the list, so both sides
    // take this lock.
    std::mutex mutex;
    std::vector<MirroredExchange> mirrored;
    running.brain->context().chat->desktopMode->updateSlots([&](DesktopModeSlots& slots) {
        slots.mirrorZuraziruExchange = [&](const MirroredExchange& exchange) {
            std::lock_guard lock(mutex);
            mirrored.push_back(exchange);
        };
    });
    auto& fleet = *foremanOf(running).harness;

    auto phone = fleet.queue->enqueueAndWait(
        { .prompt = "add a line to the notes", .callerAgentID = "kiv-ios-zuraziru", .workingDirectory = repo.folder(), .timeoutSeconds = 20 });
    ASSERT_EQ(phone.kind(), HarnessOutcome::Kind::completed) << outcomeText(phone) << running.log.output();
    // The commit is made before the outcome is handed back: HEAD is already the new commit, and
    // its id is the one in the answer.
    auto sha = repo.head();
    EXPECT_EQ(outcomeText(phone), fmt::format("edited the notes\n\n[Zuraziru] auto-commit {}", sha));
    EXPECT_EQ(repo.git({ "log", "-1", "--format=%s" }), "via CC Mode: add a line to the notes\n");
    auto lines = streamLines(running, *phone.taskID());
    auto commitLine = indexOf(lines, fmt::format("[git] auto-commit {}", sha));
    ASSERT_GE(commitLine, 0);
    // For this caller the commit comes before the [done] line, so it can be part of the answer. If
    // [done] were missing, its position would be -1 and the check would fail.
    EXPECT_LT(commitLine, indexOf(lines, "[done] DONE in "));
    // The whole list is compared, so an exchange mirrored twice would fail too. The reply in it is
    // the full outcome, with the commit note.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return mirrored
            == std::vector<MirroredExchange> { { { std::nullopt, "add a line to the notes" }, MirroredLine { std::nullopt, outcomeText(phone) } } };
    }, RunningBrain::waitLimit));

    // An untracked file is enough to make the tree dirty, even though the agent never touches it.
    repo.write("scratch.txt", "left by hand");
    auto workbench = fleet.queue->enqueueAndWait(
        { .prompt = "extend the notes", .callerAgentID = "workbench", .workingDirectory = repo.folder(), .timeoutSeconds = 20 });
    ASSERT_EQ(workbench.kind(), HarnessOutcome::Kind::completed) << outcomeText(workbench);
    EXPECT_EQ(outcomeText(workbench), "edited again");
    EXPECT_TRUE(eventually([&] {
        auto later = streamLines(running, *workbench.taskID());
        auto skipped = indexOf(later, "[git] auto-commit skipped: working tree was dirty before task");
        // Here the git line comes after [done]. The second condition is needed: with the skip line
        // at 3 and no [done] line yet, 3 > -1 would already hold.
        return skipped > indexOf(later, "[done] DONE in ") && indexOf(later, "[done]") >= 0;
    }, RunningBrain::waitLimit));
    EXPECT_EQ(repo.head(), sha) << "no commit over a tree that was dirty before";
}

TEST(HarnessWorkerWiringTest, TwoTasksInOneRepositoryEachCommitOnlyTheirOwnFiles)
{
    WorkerEnvironment environment;
    GitRepo repo(environment.allowedRoot() + "/shared");
    repo.write("README.md", "shared\n");
    repo.commitAll();
    environment.agent.scenario(1, R"(mkdir -p weather && echo sun > weather/today.txt; echo '{"type":"result","result":"made the weather page"}')" "\n");
    environment.agent.scenario(2, R"(mkdir -p tides && echo high > tides/today.txt; echo '{"type":"result","result":"made the tides page"}')" "\n");
    RunningBrain running;
    auto& fleet = *foremanOf(running).harness;
    // enqueue() returns without waiting for the run, so the second task can be queued while the
    // first is still to be run or committed.
    auto first = fleet.queue->enqueue({ .prompt = "make the weather page", .callerAgentID = "workbench", .workingDirectory = repo.folder() }).value();
    auto second = fleet.queue->enqueue({ .prompt = "make the tides page", .callerAgentID = "workbench", .workingDirectory = repo.folder() }).value();

    // The line for a skipped commit starts with the same words, so the wait ends in either case.
    // Whether both commits were made is decided by the git log below.
    auto committed = [&](const CCTask& task) {
        auto lines = streamLines(running, task.id);
        return indexOf(lines, "[git] auto-commit ") >= 0;
    };
    ASSERT_TRUE(eventually([&] { return committed(first) && committed(second); }, RunningBrain::waitLimit)) << running.log.output();
    // Git lists the newest commit first, so the weather task, queued first, is HEAD~1 and the
    // tides task is HEAD. The empty status at the end shows that no file was left out of both.
    EXPECT_EQ(repo.git({ "log", "--format=%s", "-3" }), "via CC Mode: make the tides page\nvia CC Mode: make the weather page\ninitial\n");
    EXPECT_EQ(repo.git({ "show", "--name-only", "--format=", "HEAD~1" }), "weather/today.txt\n");
    EXPECT_EQ(repo.git({ "show", "--name-only", "--format=", "HEAD" }), "tides/today.txt\n");
    EXPECT_EQ(repo.git({ "status", "--porcelain" }), "");
}

TEST(HarnessWorkerWiringTest, WithoutAnAgentNoWorkerRegisters)
{
    WorkerEnvironment environment(false);
    // Why no worker started is a debug line: the harness's own line names the missing executable.
    RunningBrain running(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    // No agent was set up, so the program must neither register an instance nor leave a worker
    // running that could claim tasks it cannot carry out.
    EXPECT_EQ(foremanOf(running).harness->balancer->instanceCount().total, 0);
    EXPECT_FALSE(foremanOf(running).worker->isRunning());
    EXPECT_TRUE(running.log.contains("[Harness·Worker] not started — no coding agent executable found"));
    auto health = nlohmann::json::parse(running.get("/v1/health?callerAgentID=cc").body, nullptr, false);
    EXPECT_THAT(health["features"], Not(Contains("harness"))) << health.dump();
}

} // namespace
} // namespace kiv::brain::test
