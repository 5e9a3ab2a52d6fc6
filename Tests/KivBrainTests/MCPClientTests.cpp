// The reference MCP client (the TypeScript SDK, run by node) against the
// running brain's kiv-forge endpoint, as an outside coding agent uses it.

#include "CodingAgents/AgentEndings.h"
#include "CodingAgents/FakeCodingAgent.h"
#include "Eventually.h"
#include "CoreToolsTestSupport.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruScheduler.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv::brain::test {
namespace {

// A bound on a client that never answers; a healthy run takes about a second.
constexpr std::chrono::seconds clientLimit { 120 };

TEST(MCPClientTest, TheReferenceClientConnectsListsTheToolsAndCallsOne)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.toolFamilies = { { "canvas", familyOf({ "canvas_write", "canvas_read" },
                                                  [](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
                                                      return name + " wrote " + args.at("text").get<std::string>();
                                                  }) },
            // The release report without the gh program it needs, which this machine may lack.
            { "release_stats", familyOf({ "github_release_stats" }) } };
    } });

    process::SpawnOptions spawn;
    spawn.program = KIV_NODE;
    spawn.arguments = { std::string(KIV_MCP_CLIENT_DIR) + "/mcp-client.mjs",
        "http://127.0.0.1:" + std::to_string(running.port) + "/v1/mcp/kiv-forge", BrainConfig::runtimeMCPToken(), "canvas_write" };
    spawn.workingDirectory = KIV_MCP_CLIENT_DIR;
    process::RunOptions run;
    run.timeout = clientLimit;
    auto result = process::run(spawn, run);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->status.success()) << result->standardError;

    auto report = nlohmann::json::parse(result->standardOutput, nullptr, false);
    ASSERT_TRUE(report.is_object()) << result->standardOutput;
    EXPECT_EQ(report["server"], nlohmann::json::parse(R"({"name":"kiv-forge","version":"0.2.0"})"));
    EXPECT_EQ(report["tools"],
        nlohmann::json::parse(R"(["zuz_recall","zuz_teach","zuz_forget","zuz_entities","zuz_timeline","web_search","web_fetch","github_release_stats","canvas_write","canvas_read","generate_image","generate_image_b64","generate_music","runway_generate_video","execute_shell","git_status","git_diff","git_log","git_branch","git_stage","git_commit","memory_eval_list","memory_eval_baseline","memory_eval_sandbox","memory_eval_seed_fixtures","memory_eval_seed_corpus","memory_research_start","memory_research_status","memory_research_stop","memory_retriever_get_config","memory_retriever_promote","memory_retriever_reset_config","code_index_refresh","code_index_tree","code_index_search","code_search","code_context","code_diff","code_analyze","harness_enqueue","harness_status","harness_run_and_wait","zuraziru_loop_create","zuraziru_loop_list","zuraziru_loop_delete","create_task","list_tasks","complete_task","screen_capture","desktop_status","mouse_move","mouse_click","mouse_drag","type_text","key_press","scroll","clipboard_read","clipboard_write","system_open","system_notify","art_render","art_iterate","art_gallery","art_export","video_extract_frames","video_apply_preset","video_reassemble","video_animate_preset","video_stylize_frame","bloom_drawing","bloom_triptych","extract_figures","animate_drawing_pair","animate_image","zuraziru"])"))
        << "the catalogue's order";
    EXPECT_EQ(report["result"]["isError"], false);
    EXPECT_EQ(report["result"]["content"][0]["text"], "canvas_write wrote hello");
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

using kiv::test::TestHttpServer;
using kiv::test::Transport;

constexpr std::string_view searchResultsPage = R"(<html><body><div id="links">
<div class="result results_links results_links_deep web-result"><h2><a rel="nofollow" class="result__a"
 href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fbread.example%2Fstarter&amp;rut=1a2b">Feeding a <b>sourdough starter</b></a></h2>
<a class="result__snippet" href="//duckduckgo.com/l/?uddg=x">Feed it flour and water daily.</a></div>
</div></body></html>)";

// What each step of an agent's session came back with, through the
// reference client; `onLine` hears each step's line as it is printed.
nlohmann::json agentSession(int port, const nlohmann::json& steps, std::function<void(std::string_view)> onLine = {})
{
    process::SpawnOptions spawn;
    spawn.program = KIV_NODE;
    spawn.arguments = { std::string(KIV_MCP_CLIENT_DIR) + "/mcp-steps.mjs", "http://127.0.0.1:" + std::to_string(port) + "/v1/mcp/kiv-forge",
        BrainConfig::runtimeMCPToken(), steps.dump() };
    spawn.workingDirectory = KIV_MCP_CLIENT_DIR;
    process::RunOptions run;
    run.timeout = clientLimit;
    std::string last;
    run.onOutputLine = [&](std::string_view line) {
        last = line;
        if (onLine)
            onLine(line);
    };
    auto result = process::run(spawn, run);
    EXPECT_TRUE(result && result->status.success()) << (result ? result->standardError : result.error().message);
    auto report = nlohmann::json::parse(last, nullptr, false);
    return report.is_object() ? report.value("outcomes", nlohmann::json::array()) : nlohmann::json::array();
}

bool lists(const nlohmann::json& tools, std::string_view name)
{
    return std::find(tools.begin(), tools.end(), name) != tools.end();
}

// A brain without a window, as the program runs headless: the agent finds
// the memory and web tools, a search runs against the results page, and a
// call that misses a required argument is refused as invalid params.
TEST(MCPClientTest, WithoutAWindowTheAgentSearchesTheWebAndATeachWithoutTextIsAnError)
{
    TestHttpServer results { Transport::tls };
    results.reply("GET", "/html/", { .headers = { { "Content-Type", "text/html" } }, .body = std::string(searchResultsPage) });
    RunningBrain running({ .adjust = [&results](BrainOptions& options) {
        options.webSearch.resultsOrigin = results.baseUrl();
        options.webSearch.resultsCAFile = results.caFile();
    } });

    auto outcomes = agentSession(running.port,
        nlohmann::json::array({ { { "list", true } }, { { "call", "web_search" }, { "arguments", { { "query", "sourdough starter" } } } },
            { { "call", "zuz_teach" }, { "arguments", nlohmann::json::object() } } }));
    ASSERT_EQ(outcomes.size(), 3u) << outcomes;
    EXPECT_TRUE(lists(outcomes[0]["tools"], "web_search")) << outcomes[0];
    EXPECT_TRUE(lists(outcomes[0]["tools"], "zuz_recall")) << outcomes[0];
    EXPECT_EQ(outcomes[1]["result"]["isError"], false) << outcomes[1];
    EXPECT_THAT(outcomes[1]["result"]["content"][0].value("text", ""), testing::HasSubstr("Feeding a sourdough starter")) << outcomes[1];
    // Arguments that miss what the schema requires are invalid params, the tool never run.
    EXPECT_THAT(outcomes[2].value("error", ""), testing::HasSubstr("MCP error -32602: Tool 'zuz_teach' was not run: `text` is required: a string."))
        << outcomes[2];
}

// A task goes only to an agent that exists in one of the places agents live:
// the Agents app's registry (one made through the gateway here), the
// built-in team the goal planner hands steps to, and the default assignee.
// A name none knows is refused, named, with where to list the agents, and
// nothing is queued for it.
TEST(MCPClientTest, CreateTaskQueuesForAnAgentThatExistsAndRefusesOneThatExistsNowhere)
{
    RunningBrain running;
    ASSERT_EQ(running.request("POST", "/v1/agents", R"({"id":"scout","displayName":"Scout","preferredModel":"claude-sonnet-4-5"})", bearer).status, 200);

    auto task = [](std::string_view title, std::optional<std::string_view> assignee) {
        nlohmann::json arguments { { "title", title }, { "description", "look into it" } };
        if (assignee)
            arguments["assigned_to"] = *assignee;
        return nlohmann::json { { "call", "create_task" }, { "arguments", std::move(arguments) } };
    };
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases {
        { "For nobody", "interop-dummy" }, { "For scout", "scout" }, { "For tulla", "tulla" }, { "For the lead", "vello" },
        { "For the default", "yarrick" }, { "Left to the default", std::nullopt } };
    auto steps = nlohmann::json::array();
    for (const auto& [title, assignee] : cases)
        steps.push_back(task(title, assignee));
    steps.push_back({ { "call", "list_tasks" }, { "arguments", nlohmann::json::object() } });
    auto outcomes = agentSession(running.port, steps);
    ASSERT_EQ(outcomes.size(), cases.size() + 1) << outcomes;

    const auto& refused = outcomes[0]["result"];
    EXPECT_EQ(refused.value("isError", false), true) << refused;
    const std::string refusal = refused["content"][0].value("text", "");
    EXPECT_THAT(refusal, testing::HasSubstr(R"(no agent named "interop-dummy" exists)"));
    EXPECT_THAT(refusal, testing::HasSubstr("GET /v1/agents"));
    EXPECT_THAT(refusal, testing::HasSubstr("scout, tulla, vello, yarrick"));
    for (std::size_t at = 1; at + 1 < cases.size(); ++at) {
        EXPECT_EQ(outcomes[at]["result"].value("isError", true), false) << outcomes[at];
        EXPECT_THAT(outcomes[at]["result"]["content"][0].value("text", ""), testing::HasSubstr("Assigned to: " + std::string(*cases[at].second)))
            << outcomes[at];
    }
    // The schema gives assigned_to the default its description names.
    const auto& defaulted = outcomes[cases.size() - 1]["result"];
    EXPECT_EQ(defaulted.value("isError", true), false) << defaulted;
    EXPECT_THAT(defaulted["content"][0].value("text", ""), testing::HasSubstr("Assigned to: yarrick")) << defaulted;

    const std::string listed = outcomes.back()["result"]["content"][0].value("text", "");
    EXPECT_THAT(listed, testing::HasSubstr("Pending (5)")) << listed;
    EXPECT_EQ(listed.find("For nobody"), std::string::npos) << listed;
}

// Every road that carries a coding agent's run, against the stand-in agent
// ending each way a real run ends: each answers the failure as a failure,
// with the agent's own cause, on the field or event its client reads.

// What a road showed of one run: whether it told a failure, and its words.
struct RoadAnswer {
    bool failed { false };
    std::string said;
};

// Every road runs the agent with its stream-json output.
struct AgentRoad {
    std::string_view name;
    std::function<RoadAnswer(RunningBrain&)> run;
};

RoadAnswer mcpCall(RunningBrain& running, std::string_view tool, const nlohmann::json& arguments)
{
    auto outcomes = agentSession(running.port, nlohmann::json::array({ { { "call", tool }, { "arguments", arguments } } }));
    if (outcomes.size() != 1 || !outcomes[0].contains("result"))
        return { false, outcomes.dump() };
    const auto& result = outcomes[0]["result"];
    return { result.value("isError", false), result.dump() };
}

std::vector<AgentRoad> agentRoads()
{
    return {
        { "the chat stream",
            [](RunningBrain& running) {
                auto events = running.chat({ { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Build a weather module for me." } } }) } });
                RoadAnswer answer;
                for (const auto& event : events) {
                    if (event.value("type", "") == "tool_finish")
                        answer.failed = event.value("isError", false);
                }
                bool errorEvent = events.size() >= 2 && events[events.size() - 2].value("type", "") == "error";
                answer.failed = answer.failed && errorEvent;
                answer.said = nlohmann::json(events).dump();
                return answer;
            } },
        { "harness_run_and_wait over MCP",
            [](RunningBrain& running) {
                // The tool's own caller, whose runs post no forge notices.
                return mcpCall(running, "harness_run_and_wait", { { "prompt", "Build the weather module." } });
            } },
        { "POST /v1/mainline/tasks, its stream and harness_status over MCP",
            [](RunningBrain& running) {
                auto made = nlohmann::json::parse(
                    running.request("POST", "/v1/mainline/tasks", R"({"prompt":"Build the weather module.","caller_agent":"workbench"})", bearer).body,
                    nullptr, false);
                auto id = made.is_object() ? made.value("id", "") : std::string();
                auto stream = running.request("GET", fmt::format("/v1/mainline/tasks/{}/stream", id), {}, bearer).body;
                bool errorEvent = stream.find(R"("event":"error")") != std::string::npos;
                auto status = mcpCall(running, "harness_status", { { "task_id", id } });
                return RoadAnswer { errorEvent && status.failed, stream + status.said };
            } },
        { "POST /v1/walkie-talkie/relay",
            [](RunningBrain& running) {
                auto body = running.request("POST", "/v1/walkie-talkie/relay", R"({"text":"Build the weather module."})", bearer).body;
                auto reply = nlohmann::json::parse(body, nullptr, false);
                bool failed = reply.is_object() && reply.value("ok", true) == false && !reply.value("error", "").empty() && !reply.value("fix", "").empty();
                return RoadAnswer { failed, body };
            } },
        { "zuraziru over MCP", [](RunningBrain& running) { return mcpCall(running, "zuraziru", { { "prompt", "Build the weather module." } }); } },
    };
}

TEST(MCPClientTest, EveryRoadOfTheCodingAgentAnswersEachWayARunEndsBadlyAsAFailureWithTheAgentsCause)
{
    AgentEnvironment environment;
    environment.agent.shellFinds("node", KIV_NODE);
    std::filesystem::create_directories(environment.folder.file("h/Documents/Kiv/kiv"));
    // The module maker's tools, as the desktop hands them in: a module asked
    // for in the chat reaches the agent only where they are offered.
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.toolFamilies = { { "didodura",
            familyOf({ "forge_install", "forge_canonical_pattern", "forge_draft_create", "forge_file_write", "forge_publish", "forge_published_list",
                "forge_published_files", "forge_published_read" }) } };
    } });
    auto& settings = running.brain->context().shared->settings;
    for (const char* key : { "kiv.zuraziru.bolt", "kiv.wt.routeToCC", "kiv.wt.allowRemoteZuraziru" })
        ASSERT_TRUE(settings.setBool(key, true).has_value()) << key;
    ASSERT_TRUE(running.waitForLog("[Harness·Worker] Started")) << running.log.output();

    for (const auto& road : agentRoads()) {
        for (const auto& ending : agentEndings()) {
            SCOPED_TRACE(fmt::format("{} with the agent {}", road.name, ending.how));
            environment.agent.scenario(ending.scenario);
            auto answer = road.run(running);
            EXPECT_TRUE(answer.failed) << answer.said;
            EXPECT_THAT(answer.said, testing::HasSubstr(ending.cause));
            EXPECT_EQ(answer.said.find(R"(\"type\":\"assistant\")"), std::string::npos) << "raw stream-json shown: " << answer.said;
        }
    }
}

// A loop the agent made over MCP, whose run the stand-in ends each bad way:
// once its run failed, zuraziru_loop_list shows the failure and its time,
// and the loop does not fire again before its interval, though its trigger
// file says to. The test owns the brain's clock, so each check of the loops
// runs when the test moves the clock on.
TEST(MCPClientTest, ALoopWhoseRunFailedListsTheFailureAndItsTimeAndWaitsItsInterval)
{
    using namespace std::chrono_literals;
    AgentEnvironment environment;
    environment.agent.shellFinds("node", KIV_NODE);
    std::filesystem::create_directories(environment.folder.file("h/Documents/Kiv/kiv"));
    auto clock = std::make_shared<ManualScheduler>();
    RunningBrain running({ .adjust = [clock](BrainOptions& options) { options.scheduler = clock; } });
    for (const char* key : { "kiv.zuraziru.bolt", "kiv.wt.routeToCC" })
        ASSERT_TRUE(running.brain->context().shared->settings.setBool(key, true).has_value()) << key;
    ASSERT_TRUE(running.waitForLog("[Harness·Worker] Started")) << running.log.output();
    auto& foreman = *running.brain->context().foreman;

    int made = 0;
    for (const auto& ending : agentEndings()) {
        SCOPED_TRACE(fmt::format("a loop with the agent {}", ending.how));
        environment.agent.scenario(ending.scenario);
        const auto trigger = environment.folder.file(fmt::format("h/Documents/Kiv/kiv/request.{}.json", ++made));
        auto created = agentSession(running.port,
            nlohmann::json::array({ { { "call", "zuraziru_loop_create" },
                { "arguments", { { "prompt", fmt::format("Serve request {} of the notes module.", made) }, { "interval_seconds", 60 },
                                   { "trigger_path", trigger } } } } }));
        ASSERT_EQ(created.size(), 1u) << created;
        const auto loop = nlohmann::json::parse(created[0]["result"]["content"][0].value("text", ""), nullptr, false);
        ASSERT_TRUE(loop.is_object() && loop.contains("id")) << created;
        const auto id = loop["id"].get<std::string>();

        // The request file appears, and the next check fires the loop.
        FakeCodingAgent::write(trigger, "{}");
        clock->advance(ZuraziruScheduler::tickInterval);
        auto lastTaskOfLoop = [&] {
            for (const auto& listed : foreman.loopScheduler->list())
                if (listed.id == id)
                    return listed.lastTaskID;
            return std::optional<std::string>();
        };
        const auto fired = lastTaskOfLoop();
        ASSERT_TRUE(fired.has_value()) << running.log.output();
        auto ended = [&] {
            auto task = foreman.harness->queue->task(*fired);
            return task && (task->state == TaskState::failed || task->state == TaskState::completed);
        };
        ASSERT_TRUE(eventually(ended, clientLimit)) << running.log.output();
        ASSERT_EQ(foreman.harness->queue->task(*fired)->state, TaskState::failed);

        // The file is written again, later than the loop fired; the check
        // after the failure notes it and, inside the interval, fires nothing.
        std::filesystem::last_write_time(trigger, std::filesystem::file_time_type::clock::now() + 1h);
        clock->advance(ZuraziruScheduler::tickInterval);
        EXPECT_EQ(lastTaskOfLoop(), fired) << "the loop fired again inside its interval";
        auto listedAfter = agentSession(running.port,
            nlohmann::json::array({ { { "call", "zuraziru_loop_list" }, { "arguments", nlohmann::json::object() } },
                { { "call", "zuraziru_loop_delete" }, { "arguments", { { "id", id } } } } }));
        ASSERT_EQ(listedAfter.size(), 2u) << listedAfter;
        const auto list = nlohmann::json::parse(listedAfter[0]["result"]["content"][0].value("text", ""), nullptr, false);
        ASSERT_TRUE(list.is_object()) << listedAfter;
        nlohmann::json shown;
        for (const auto& entry : list.value("loops", nlohmann::json::array()))
            if (entry.value("id", "") == id)
                shown = entry;
        EXPECT_THAT(shown.value("last_failure", ""), testing::HasSubstr(ending.cause)) << shown;
        EXPECT_FALSE(shown.value("last_failed_at", "").empty()) << shown;
    }
}

// The person's say over a shell command, standing in for the window's sheet:
// it holds the question until its caller gives the call up, then answers
// `late`: the sheet's withdrawal, or a Run clicked a moment too late.
struct HeldQuestion {
    explicit HeldQuestion(shell::ConfirmAnswer late)
        : late(late)
    {
    }

    const shell::ConfirmAnswer late;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<shell::ConfirmRequest> asked;
    bool answered { false };

    shell::ConfirmAnswer ask(const shell::ConfirmRequest& request)
    {
        std::unique_lock lock(mutex);
        asked = request;
        changed.wait(lock, request.stop, [] { return false; });
        answered = true;
        changed.notify_all();
        return late;
    }
};

TEST(MCPClientTest, AShellCallTheAgentGivesUpWithdrawsItsQuestionAndRunsNothingEvenWhenApprovedLate)
{
    for (auto late : { shell::ConfirmAnswer::withdrawn, shell::ConfirmAnswer::approved }) {
        kiv::test::TempDir scratch;
        const std::string marker = scratch.path() + "/ran";
        auto question = std::make_shared<HeldQuestion>(late);
        RunningBrain running({ .adjust = [question](BrainOptions& options) {
            options.shellConfirmer = [question](const shell::ConfirmRequest& request) { return question->ask(request); };
        } });

        auto outcomes = agentSession(running.port,
            nlohmann::json::array({ { { "call", "execute_shell" }, { "arguments", { { "command", "touch " + marker } } }, { "abortAfterMs", 2000 } } }));
        ASSERT_EQ(outcomes.size(), 1u) << outcomes;
        EXPECT_EQ(outcomes[0].value("aborted", false), true) << outcomes[0];
        std::unique_lock lock(question->mutex);
        ASSERT_TRUE(question->changed.wait_for(lock, clientLimit, [&] { return question->answered; })) << "the question was never withdrawn";
        EXPECT_EQ(question->asked->action, "touch " + marker);
        lock.unlock();
        // The call's own thread has left the question; the brain's stop waits for it.
        running.brain->stop();
        running.brain.reset();
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the command the agent gave up ran";
    }
}

} // namespace
} // namespace kiv::brain::test
