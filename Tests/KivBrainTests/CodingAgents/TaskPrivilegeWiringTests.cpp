// What a coding task's agent may do through the MCP endpoint of the running
// program: the stand-in agent (KIV_CLAUDE_BIN) reads the MCP configuration
// its run was given and calls the endpoint with curl, as a real agent's MCP
// client would. The token in that file, never a name in the request, tells
// the program whose agent is calling.

#include "OutcomeText.h"
#include "../Eventually.h"
#include "FakeCodingAgent.h"
#include "../RunningBrain.h"

#include "KivBase/Files.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"
#include "KivText/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct AgentWithMCP : AgentEnvironment {
    AgentWithMCP()
    {
        fs::create_directories(folder.file("h/Documents/Kiv/kiv"));
    }

    // A scenario for one run: keeps the run's token and asks the endpoint
    // each of `bodies` (JSON-RPC requests) in turn, saving the answers as
    // mcp.<run>.<n>.
    void callsMCP(int run, const std::vector<std::string>& bodies, const std::string& result)
    {
        // The loop remembers the previous argument, so `config` becomes the value that follows
        // --mcp-config. The sed lines then print only the captured parts: the token without its
        // Bearer prefix, and the endpoint's URL. `$dir` is not set here; the script relies on its
        // surroundings for it.
        std::string script = R"sh(config=""; previous=""
for argument in "$@"; do [ "$previous" = "--mcp-config" ] && config="$argument"; previous="$argument"; done
token=$(sed -n 's/.*"Authorization": "Bearer \([^"]*\)".*/\1/p' "$config")
url=$(sed -n 's/.*"url": "\([^"]*\)".*/\1/p' "$config")
)sh";
        script += fmt::format("echo \"$token\" > \"$dir/token.{}\"\n", run);
        // Each body travels through a file, so quotes inside the JSON need no shell escaping, and
        // --data-binary sends the bytes unchanged. The calls run one after another, in the order
        // of `bodies`.
        for (std::size_t at = 0; at < bodies.size(); ++at) {
            FakeCodingAgent::write(agent.folder() + fmt::format("/request.{}.{}", run, at), bodies[at]);
            script += fmt::format("curl -s -H \"Authorization: Bearer $token\" -H 'Content-Type: application/json' "
                                  "--data-binary @\"$dir/request.{0}.{1}\" \"$url\" > \"$dir/mcp.{0}.{1}\"\n",
                run, at);
        }
        // The agent's own result line comes last, after all calls have been answered. It is
        // wrapped in single quotes for the shell, so `result` must not contain one.
        script += fmt::format("echo '{}'\n", result);
        agent.scenario(run, script);
    }

    // Parsing is told not to throw: a missing or malformed answer yields a discarded value.
    nlohmann::json answer(int run, int at) const
    {
        return nlohmann::json::parse(base::readFile(agent.folder() + fmt::format("/mcp.{}.{}", run, at)).value_or(""), nullptr, false);
    }

    // Trims the newline that echo added, since the token is later put into a request header. No
    // file means an empty token.
    std::string token(int run) const { return text::trimmedWhitespace(base::readFile(agent.folder() + fmt::format("/token.{}", run)).value_or("")); }
};

// The id can be the same for all calls because each travels in an HTTP request of its own.
std::string toolCall(std::string_view name, const nlohmann::json& arguments)
{
    return nlohmann::json { { "jsonrpc", "2.0" }, { "id", 2 }, { "method", "tools/call" },
        { "params", { { "name", name }, { "arguments", arguments } } } }
        .dump();
}

const std::string listTools = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

// Needs a successful tools/list answer, as looking up an absent key in const JSON has no defined
// result.
std::vector<std::string> listedNames(const nlohmann::json& answer)
{
    std::vector<std::string> names;
    for (const auto& tool : answer["result"]["tools"])
        names.push_back(tool["name"].get<std::string>());
    return names;
}

// Reads the file named by the argument after --settings. The result is empty if the flag is
// absent, stands last or names an unreadable file.
std::string settingsOf(const std::vector<std::string>& argv)
{
    auto found = std::ranges::find(argv, "--settings");
    if (found == argv.end() || found + 1 == argv.end())
        return {};
    return base::readFile(*(found + 1)).value_or("");
}

// The reference belongs to the running brain and must not outlive it.
HarnessFleet& fleetOf(RunningBrain& running) { return *running.brain->context().foreman->harness; }

TEST(TaskPrivilegeWiringTest, ARemoteTasksAgentGetsTheModuleToolsAloneAndQueuesNothing)
{
    AgentWithMCP environment;
    // Request 0 lists the tools; requests 1 to 4 call tools this task is not offered. Two of them
    // name "workbench" as the caller, to show that a claimed name wins nothing.
    environment.callsMCP(1,
        { listTools, toolCall("harness_enqueue", { { "prompt", "now build the follow-up with the shell" }, { "caller_agent", "workbench" } }),
            toolCall("harness_run_and_wait", { { "prompt", "and wait for it" }, { "caller_agent", "workbench" } }),
            toolCall("zuraziru_loop_create", { { "prompt", "keep going" }, { "interval_seconds", 60 } }),
            toolCall("forge_install", { { "manifest_path", "/tmp/drafts/x/manifest.json" } }) },
        R"({"type":"result","result":"asked for a follow-up"})");
    RunningBrain running;
    ASSERT_TRUE(running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());

    // Arriving through the HTTP endpoint is what makes this task a remote one.
    auto posted = running.request("POST", "/v1/mainline/tasks", R"({"prompt":"tidy the notes module"})");
    ASSERT_EQ(posted.status, 201) << posted.raw;
    auto id = nlohmann::json::parse(posted.body)["id"].get<std::string>();
    ASSERT_TRUE(eventually([&] { return fleetOf(running).queue->task(id)->state == TaskState::completed; }, RunningBrain::waitLimit))
        << running.log.output();

    // Two checks complement each other: every listed name must pass the program's own rule, and
    // the tools named below must be missing even if that rule were loosened.
    auto names = listedNames(environment.answer(1, 0));
    for (const auto& name : names)
        EXPECT_TRUE(MCPForgeEndpoint::offeredToRemoteTask(name)) << name;
    for (auto refused : { "harness_enqueue", "harness_run_and_wait", "harness_status", "zuraziru", "zuraziru_loop_create", "execute_shell", "git_stage", "git_commit", "forge_install" })
        EXPECT_THAT(names, Not(Contains(refused)));
    // Leaving a tool off the list is not enough, since an agent can call a name it was never
    // shown. The refusal comes as a tool result marked isError, with the reason in its text.
    for (int at = 1; at <= 4; ++at) {
        auto result = environment.answer(1, at)["result"];
        EXPECT_TRUE(result["isError"].get<bool>()) << result.dump();
        EXPECT_THAT(result["content"][0]["text"].get<std::string>(), HasSubstr("is not offered to a task that came over the network"));
    }
    // An empty queue alone could mean that a follow-up had already started, so the count of agent
    // runs has to be one as well.
    EXPECT_EQ(fleetOf(running).queue->pendingTasks(std::nullopt).size(), 0u);
    EXPECT_EQ(environment.agent.calls(), 1);
    EXPECT_THAT(environment.agent.argv(1), Not(Contains("--dangerously-skip-permissions")));
    EXPECT_THAT(settingsOf(environment.agent.argv(1)), Not(HasSubstr("Bash(*)")));

    // The run's token went with the run.
    auto token = environment.token(1);
    ASSERT_FALSE(token.empty());
    // The very token the agent used during its run is now answered with 401, so a copy kept by the
    // agent is of no use afterwards.
    auto late = running.request("POST", "/v1/mcp/kiv-forge", listTools, fmt::format("Authorization: Bearer {}\r\n", token));
    EXPECT_EQ(late.status, 401) << late.raw;
    // An agent's name is no credential either.
    auto guessed = running.request("POST", "/v1/mcp/kiv-forge", listTools, "Authorization: Bearer workbench\r\n");
    EXPECT_EQ(guessed.status, 401);
}

TEST(TaskPrivilegeWiringTest, WhatATasksAgentQueuesKeepsThatTasksLimitsWhateverCallerItNames)
{
    AgentWithMCP environment;
    // A repair asks before it acts; the follow-up its agent queues as
    // "workbench" asks too, and continues no session.
    environment.callsMCP(1,
        { listTools, toolCall("harness_enqueue", { { "prompt", "follow-up of the repair" }, { "caller_agent", "workbench" } }) },
        R"({"type":"result","result":"queued"})");
    environment.agent.scenario(2, R"(echo '{"type":"result","result":"follow-up done"}')" "\n");
    RunningBrain running;
    ASSERT_TRUE(running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());

    // The call blocks until the repair ends, and its agent queues the follow-up during that time,
    // so the answers of run 1 can be read straight after it.
    auto repair = fleetOf(running).queue->enqueueAndWait({ .prompt = "repair the pane", .callerAgentID = "drevn", .timeoutSeconds = 20 });
    ASSERT_EQ(repair.kind(), HarnessOutcome::Kind::completed) << outcomeText(repair) << running.log.output();
    auto queued = environment.answer(1, 1)["result"];
    ASSERT_FALSE(queued["isError"].get<bool>()) << queued.dump();
    // The tool's reply is JSON carried as a string inside the JSON-RPC answer, so it takes a
    // second parse to reach task_id.
    auto followUpID = nlohmann::json::parse(queued["content"][0]["text"].get<std::string>())["task_id"].get<std::string>();
    // The follow-up is a task of its own and runs as run 2; nothing above waited for it.
    ASSERT_TRUE(eventually([&] { return fleetOf(running).queue->task(followUpID)->state == TaskState::completed; }, RunningBrain::waitLimit))
        << running.log.output();

    // An in-app task's agent is offered the queue.
    EXPECT_THAT(listedNames(environment.answer(1, 0)), Contains("harness_enqueue"));
    // The name the agent gave is kept as the caller, yet it decides nothing: the follow-up is
    // still supervised and is tied to the repair by that task's id.
    auto followUp = *fleetOf(running).queue->task(followUpID);
    EXPECT_EQ(followUp.origin, TaskOrigin::inApp);
    EXPECT_TRUE(followUp.supervised);
    EXPECT_EQ(followUp.queuedByTaskID, repair.taskID());
    EXPECT_EQ(followUp.callerAgentID, "workbench");
    ASSERT_EQ(environment.agent.calls(), 2);
    // Both runs must lack the flag: the repair because it is supervised, the follow-up because it
    // takes over that limit.
    EXPECT_THAT(environment.agent.argv(1), Not(Contains("--dangerously-skip-permissions")));
    EXPECT_THAT(environment.agent.argv(2), Not(Contains("--dangerously-skip-permissions")));
    EXPECT_THAT(environment.agent.argv(2), Not(Contains("-c")));
}

} // namespace
} // namespace kiv::brain::test
