// The pieces behind the brain's tool catalogue: the family bootstrap, the MCP
// endpoint's JSON-RPC rules, the coding-agent tool and its enricher, the
// canvas hooks, the app-forge bridge, the MCP configuration file and the
// ffmpeg lookup.

#include "CapturedBrainLog.h"
#include "CoreToolsTestSupport.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"
#include "KivBrain/Routes/PublishedModulesRoute.h"
#include "KivBrain/Routes/WebProjectFilesRoute.h"
#include "KivBrain/Tools/AppForgeToolBridge.h"
#include "KivBrain/Tools/BrainToolBootstrap.h"
#include "KivBrain/Tools/CanvasArtifactHooks.h"
#include "KivBrain/CodingAgents/Programs/CodingAgentTool.h"
#include "KivBrain/Tools/MCPConfigFile.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

namespace kiv::brain::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

// The endpoint's answer to a POST whose head carries `fields` after its request line.
ResponseBytes respondTo(const MCPForgeEndpoint& endpoint, const std::string& fields, std::string body)
{
    // The raw head is simply joined together, so `fields` has to bring the line end of each header
    // itself.
    const std::string path(MCPForgeEndpoint::path);
    return endpoint.respond(makeRouteRequest("POST", path, std::move(body), "POST " + path + " HTTP/1.1\r\n" + fields, std::nullopt, false));
}

// The stream is a temporary that closes at the end of its statement, so the text is on the file
// before the mode changes. That order matters for scripts run afterwards and for modes that would
// forbid writing. By default the owner alone may read and write.
void writeFileWithMode(const fs::path& path, std::string_view text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// --- tool-family bootstrap --------------------------------------------------

TEST(ToolBootstrapTest, AFamilyLacksOnlyTheToolsItCannotDefineAndFailuresComeBackAsText)
{
    BrainToolHost host;
    // Four names for four cases: a normal tool, one without a definition, one whose definition
    // lacks parameters, and one whose definition carries a different name.
    auto family = familyOf({ "execute_shell", "undefined", "no_parameters", "renamed" },
        [](const std::string& name, const ToolArguments&) -> Expected<std::string> {
            if (name == "execute_shell")
                return fail("the shell is gone");
            return "called as " + name;
        });
    // Replaces the definition that `familyOf` set, which would have described all four names.
    family.definition = [](const std::string& name) -> std::optional<nlohmann::json> {
        if (name == "undefined")
            return std::nullopt;
        if (name == "no_parameters")
            return nlohmann::json { { "name", name }, { "description", "d" } };
        if (name == "renamed")
            return functionDefinition("renamed_tool");
        return functionDefinition(name);
    };

    BrainToolBootstrap::registerFlatFamily(host, "shell", family);

    // Both the undefined tool and the one without parameters are dropped without taking the rest
    // of the family with them. The last tool is registered under the name in its definition, not
    // the name in the list.
    EXPECT_THAT(host.registeredNames(), ElementsAre("execute_shell", "renamed_tool"));
    // The handler's error comes back as ordinary text with the family's label in front, marked as
    // an error.
    EXPECT_EQ(host.currentDispatcher().dispatch("execute_shell", {}), (DispatchResult { "shell tool error: the shell is gone", true }));
    // The handler is given the registered name, so it sees "renamed_tool" and never "renamed".
    EXPECT_EQ(host.currentDispatcher().dispatch("renamed_tool", {}).text, "called as renamed_tool");
    // Offered as calls are held to it: members it does not declare are refused.
    EXPECT_EQ(host.currentTools()[0].inputSchema, ToolArgumentSchema::fromJSON(functionDefinition("x")["parameters"]).declared().dump());
}

TEST(ToolBootstrapTest, StartUpWalksTheTableInOrderAndCanRunTwice)
{
    BrainToolHost host;
    CapturedBrainLog log;
    std::vector<std::string> order;
    // Wraps a family so that looking up a definition leaves its label in `order`. The original
    // lookup is copied into the new one first, because the assignment overwrites the member it
    // came from.
    auto recording = [&order](std::string label, std::vector<std::string> names) {
        auto family = familyOf(std::move(names));
        auto definition = family.definition;
        family.definition = [&order, label, definition](const std::string& name) {
            order.push_back(label);
            return definition(name);
        };
        return family;
    };
    // Filled in an order that differs from the expected one, so the result shows the bootstrap's
    // own table at work and not the order of insertion.
    ToolFamilies families;
    families.emplace("didodura", recording("didodura", { "forge_file_read" }));
    families.emplace("webops", recording("webops", { "web_search" }));
    families.emplace("canvas", recording("canvas", { "canvas_write" }));
    BrainToolBootstrap::Steps steps;
    steps.wireCanvasHooks = [&order] { order.push_back("canvas hooks"); };
    steps.registerCodingAgentTool = [&order] { order.push_back("zuraziru"); };
    BrainToolBootstrap bootstrap(host, log.log(), [] { return false; }, std::move(families), std::move(steps));

    // The second run repeats the whole walk, including the two steps, and must replace tools
    // rather than add them again.
    bootstrap.registerBuiltins();
    bootstrap.registerBuiltins();

    EXPECT_THAT(order, ElementsAre("webops", "canvas", "canvas hooks", "zuraziru", "didodura", "webops", "canvas", "canvas hooks", "zuraziru", "didodura"));
    // Three names after two runs. They come back sorted, unlike the walk, which reached
    // `web_search` first.
    EXPECT_THAT(host.registeredNames(), ElementsAre("canvas_write", "forge_file_read", "web_search"));
}

TEST(ToolBootstrapTest, ReregisterFollowsTheModeAndLogsInItsOrder)
{
    BrainToolHost host;
    CapturedBrainLog log;
    // The bootstrap is given a function that reads this variable by reference, so changing it
    // later changes the mode without building a new bootstrap.
    bool localOnly = false;
    auto families = cloudFamilies();
    families.emplace("voice", familyOf({ "speak_text" }));
    BrainToolBootstrap bootstrap(host, log.log(), [&localOnly] { return localOnly; }, std::move(families));
    bootstrap.registerBuiltins();
    // Five cloud tools, two of them from the web family, plus the voice tool.
    ASSERT_EQ(host.registeredNames().size(), 6u);

    localOnly = true;
    bootstrap.reregister();
    // Reregistering also removes what an earlier run had registered; a family that merely was
    // skipped would have left its tools in the host.
    EXPECT_THAT(host.registeredNames(), ElementsAre("speak_text"));
    auto output = log.output();
    auto music = output.find("Skipping Suno music tools");
    auto runway = output.find("Skipping runway video tools");
    auto webops = output.find("Skipping DuckDuckGo web ops tools");
    auto done = output.find("[ToolBoot] reregister() complete — localOnlyMode=true");
    // Checked by itself because a missing last line would give `npos` and let "webops < done"
    // pass. A missing earlier line breaks the chain of comparisons.
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(music, runway);
    EXPECT_LT(runway, webops);
    EXPECT_LT(webops, done);
}

// --- the one dispatch -------------------------------------------------------

// An answer that words its own failure is a failed call, whatever family it
// comes from; a tool withheld here is listed nowhere and its call names
// what is missing, registered or not.
TEST(ToolDispatchTest, AnAnswerThatSaysItFailedIsAFailedCallAndAWithheldToolIsListedNowhere)
{
    // An answer counts as failed when it is a JSON object that says so: `ok` is false, `status` is
    // "error", or `error` holds text. An explicit `ok: true` outweighs an `error` member, and an
    // array or plain text is not searched for errors.
    const std::pair<std::string_view, bool> answers[] = {
        { R"({"ok":false,"error":"no"})", true },
        { R"({"ok":true,"error":"kept as data"})", false },
        { R"({"command":"ls","exit_code":2,"status":"error"})", true },
        { R"({"status":"ok"})", false },
        { R"({"error":"task_id is required"})", true },
        { R"({"error":""})", false },
        { R"([{"error":"an item's"}])", false },
        { "Error: plain text is the family's to read", false },
    };
    BrainToolHost host;
    int index = 0;
    for (const auto& [answer, failed] : answers) {
        // A name of its own for each answer, tool0, tool1 and so on, so that each dispatch reaches
        // the handler made for that answer.
        const auto name = "tool" + std::to_string(index++);
        host.registerTool({ name, "A tool.", R"({"type":"object"})" }, [text = std::string(answer)](const ToolArguments&) -> Expected<std::string> { return text; });
        EXPECT_EQ(host.currentDispatcher().dispatch(name, {}).isError, failed) << answer;
    }

    host.registerTool({ "mac_only", "A Mac tool.", R"({"type":"object"})" }, [](const ToolArguments&) -> Expected<std::string> { return "ran"; });
    // Withheld after being registered, so the refusal has to win over a handler that exists.
    // `window_only` below was never registered and still gets its own message instead of "Unknown
    // tool".
    host.withhold("mac_only", "Tool 'mac_only' needs a Mac.");
    host.withhold("window_only", "Tool 'window_only' needs the window.");
    EXPECT_FALSE(std::ranges::any_of(host.currentTools(), [](const AnthropicTool& tool) { return tool.name == "mac_only"; }));
    EXPECT_FALSE(std::ranges::any_of(host.toolsInCatalogueOrder(), [](const AnthropicTool& tool) { return tool.name == "mac_only"; }));
    EXPECT_EQ(std::ranges::count(host.registeredNames(), "mac_only"), 0);
    EXPECT_EQ(host.currentDispatcher().dispatch("mac_only", {}), (DispatchResult { "Tool 'mac_only' needs a Mac.", true }));
    EXPECT_EQ(host.currentDispatcher().dispatch("window_only", {}), (DispatchResult { "Tool 'window_only' needs the window.", true }));
    EXPECT_EQ(host.currentDispatcher().dispatch("neither", {}), (DispatchResult { "Unknown tool: neither", true }));
}

// --- MCP endpoint -----------------------------------------------------------

class MCPEndpointTest : public testing::Test {
protected:
    MCPEndpointTest()
    {
        // The schema is deliberately not JSON, for the listing test. The handler reports how many
        // arguments arrived, which shows how they were read.
        host.registerTool({ "echo", "Echoes.", "not json" }, [](const ToolArguments& args) -> Expected<std::string> {
            return std::to_string(args.size()) + " arguments";
        });
    }

    // Parsing throws on an empty body, so this serves messages that are owed a response.
    // Notifications are checked through `responseBody` directly.
    nlohmann::json answer(std::string_view body) { return nlohmann::json::parse(endpoint.responseBody(body)); }

    // The host and the runner come before the endpoint because its initializer uses both.
    BrainToolHost host;
    std::shared_ptr<TurnRunner> runner = std::make_shared<TurnRunner>();
    MCPForgeEndpoint endpoint { host, runner };
};

TEST_F(MCPEndpointTest, AnswersEachShapeOfMessageByTheJSONRPCRules)
{
    struct Case {
        std::string_view body;
        std::string_view expected; // empty: no response
    };
    // What is owed an answer depends on the id: a missing id makes a notification, even for
    // `tools/call`, while an id of null is still a request. `notifications/initialized` gets none
    // even with an id. In a batch the notification leaves no entry and the stray 5 gets its own
    // error, so three messages give two answers; a batch of nothing but notifications gives none.
    const Case cases[] = {
        { "[]", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})" },
        { "42", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null})" },
        { R"({"jsonrpc":"2.0","id":7,"method":"tools/lst"})", R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: tools/lst"},"id":7})" },
        { R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","result":{},"id":null})" },
        { R"({"jsonrpc":"2.0","id":"n","method":"notifications/initialized"})", "" },
        { R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo"}})", "" },
        { R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":""}})",
            R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Missing required param: name"},"id":2})" },
        { R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":[1,2]}})",
            R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid param: arguments must be an object of the tool's named arguments, got array: [1,2]"},"id":3})" },
        { R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},5])",
            R"([{"jsonrpc":"2.0","result":{},"id":1},{"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":null}])" },
        { R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", "" },
    };
    for (const auto& test : cases) {
        // Both sides are parsed before comparing, so neither member order nor spacing matters.
        auto body = endpoint.responseBody(test.body);
        if (test.expected.empty())
            EXPECT_EQ(body, "") << test.body;
        else
            EXPECT_EQ(nlohmann::json::parse(body), nlohmann::json::parse(test.expected)) << test.body;
    }
}

// Arguments are read by the rule of every road: a string holding an object
// is that object, null is none, and any other string is refused naming it.
TEST_F(MCPEndpointTest, ArgumentsAreReadAsEveryRoadReadsThem)
{
    struct Case {
        std::string_view arguments;
        std::string ran; // empty: refused as invalid params
    };
    // These are pieces of raw JSON, quotation marks included. The first is a JSON string whose
    // content is an object with two members, hence "2 arguments"; a string of blanks counts as no
    // arguments, and a string holding an array is refused like any other text.
    const Case cases[] = {
        { R"("{\"a\": 1, \"b\": \"x\"}")", "2 arguments" },
        { "null", "0 arguments" },
        { R"("  ")", "0 arguments" },
        { R"("pending, please")", "" },
        { R"("[1,2]")", "" },
    };
    for (const auto& c : cases) {
        const auto reply = answer(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":)" + std::string(c.arguments) + "}}");
        if (c.ran.empty()) {
            EXPECT_EQ(reply["error"]["code"], -32602) << c.arguments << ": " << reply;
            EXPECT_THAT(reply["error"].value("message", ""), testing::HasSubstr("arguments must be an object of the tool's named arguments, got string"))
                << reply;
            // An error reply has no `result`, and reading a missing member of a constant JSON
            // value is not defined, so the check below must be skipped.
            continue;
        }
        EXPECT_EQ(reply["result"]["content"][0].value("text", ""), c.ran) << c.arguments << ": " << reply;
    }
}

TEST_F(MCPEndpointTest, ListsASchemaThatIsNotJSONAsAnEmptyObjectAndReportsUnknownTools)
{
    auto listed = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    // The tool stays in the list with an empty object schema in place of the text that could not
    // be read.
    EXPECT_EQ(listed["result"]["tools"][0]["inputSchema"], nlohmann::json::parse(R"({"type":"object","properties":{}})"));

    auto missing = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})");
    // An unknown tool is a result marked as an error, not a JSON-RPC error, and its text is the
    // dispatcher's own.
    EXPECT_EQ(missing["result"]["isError"], true);
    EXPECT_EQ(missing["result"]["content"][0]["text"], host.currentDispatcher().dispatch("nope", {}).text);

    // The token is needed to get past the caller check; without it the answer would be 401 and the
    // unreadable body would not show. Malformed JSON is an HTTP 400 here.
    auto launch = "Authorization: Bearer " + BrainConfig::runtimeMCPToken() + "\r\n";
    EXPECT_THAT(respondTo(endpoint, launch, "not json"), HasSubstr("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(MCPEndpointCallersTest, ATasksTokenIsServedAsThatTaskAllowsAndEveryOtherTokenIsRefused)
{
    BrainToolHost host;
    auto tools = [&host](std::vector<std::string> names) {
        for (const auto& name : names)
            host.registerTool({ name, "A tool.", R"({"type":"object"})" }, [name](const ToolArguments&) -> Expected<std::string> { return name + " ran"; });
    };
    tools({ "zuz_recall", "harness_enqueue", "forge_draft_list", "forge_install", "forge_file_write", "execute_shell" });
    auto tokens = TaskAgentTokens::make();
    MCPForgeEndpoint endpoint { host, std::make_shared<TurnRunner>(), MCPForgeEndpoint::defaultDeadline, { .agentTokens = tokens } };
    // `issue` returns a handle, and the token is valid for as long as the handle lives. The two
    // tasks differ in origin and in `unattended`.
    auto remote = tokens->issue({ .taskID = "remote-task", .origin = TaskOrigin::remote, .unattended = false });
    auto inApp = tokens->issue({ .taskID = "in-app-task", .origin = TaskOrigin::inApp, .unattended = true });
    auto bearerOf = [](const std::string& token) { return "Authorization: Bearer " + token + "\r\n"; };
    // Goes through the full HTTP answer, since the caller is recognized by its header. The body
    // starts four characters after the start of the blank line, and parsing is told not to throw
    // on bad text.
    auto listed = [&](const std::string& token) {
        auto raw = respondTo(endpoint, bearerOf(token), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
        std::vector<std::string> names;
        auto body = nlohmann::json::parse(raw.substr(raw.find("\r\n\r\n") + 4), nullptr, false);
        for (const auto& tool : body["result"]["tools"])
            names.push_back(tool["name"]);
        return names;
    };

    // The catalogue's order, as the tools were registered.
    const std::vector<std::string> all { "zuz_recall", "harness_enqueue", "forge_draft_list", "forge_install", "forge_file_write", "execute_shell" };
    EXPECT_EQ(listed(BrainConfig::runtimeMCPToken()), all);
    EXPECT_EQ(listed(inApp.token()), all);
    // A task that came over the network sees two of the six tools. The in-app task sees all of
    // them, although it is marked unattended.
    EXPECT_EQ(listed(remote.token()), (std::vector<std::string> { "forge_draft_list", "forge_file_write" }));

    // Calls are tried apart from listing, because leaving a tool off the list would not by itself
    // stop a call by name.
    auto call = [&](const std::string& token, std::string_view name) {
        auto raw = respondTo(endpoint, bearerOf(token),
            nlohmann::json { { "jsonrpc", "2.0" }, { "id", 2 }, { "method", "tools/call" }, { "params", { { "name", name } } } }.dump());
        return nlohmann::json::parse(raw.substr(raw.find("\r\n\r\n") + 4), nullptr, false)["result"]["content"][0]["text"].get<std::string>();
    };
    EXPECT_EQ(call(remote.token(), "forge_draft_list"), "forge_draft_list ran");
    for (auto refused : { "harness_enqueue", "forge_install", "execute_shell" })
        EXPECT_EQ(call(remote.token(), refused), fmt::format("Tool '{}' is not offered to a task that came over the network.", refused));
    EXPECT_EQ(call(inApp.token(), "harness_enqueue"), "harness_enqueue ran");

    // Four ways to be turned away: the task's id in place of its token, a real token with one
    // character added, another authorization scheme, and no header.
    for (const auto& header : { bearerOf("in-app-task"), bearerOf(remote.token() + "x"), std::string("Authorization: Basic abc\r\n"), std::string() })
        EXPECT_THAT(respondTo(endpoint, header, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), HasSubstr("HTTP/1.1 401")) << header;
    // The text is copied first, as replacing the handle ends the token. The same header that was
    // served above is then refused.
    auto kept = remote.token();
    remote = {};
    EXPECT_THAT(respondTo(endpoint, bearerOf(kept), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), HasSubstr("HTTP/1.1 401"));
}

// --- coding-agent tool ------------------------------------------------------

class RecordingEngine final : public CodingAgentEngine {
public:
    // Hands out the public `definition` as it is at that moment, so a test can change it and
    // register again.
    nlohmann::json toolDefinition() const override { return definition; }
    std::string programPath() const override { return program; }
    std::string programName() const override { return "claude"; }
    HarnessOutcome run(const CodingAgentRun& run) override
    {
        // Keeps a copy of the request and answers at once. No program is started, so `program` may
        // name a path that doesn't exist.
        runs.push_back(run);
        return HarnessOutcome::answered("agent reply", std::nullopt);
    }

    // Declares the members the test sends, as the real definition does; no
    // `required`, so a call without a prompt reaches the tool's own check.
    nlohmann::json definition = { { "type", "function" },
        { "function",
            { { "name", "zuraziru" }, { "description", "The zuraziru tool." },
                { "parameters",
                    { { "type", "object" },
                        { "properties",
                            { { "prompt", { { "type", "string" } } }, { "continue_session", { { "type", "boolean" } } } } } } } } } };
    std::string program = "/nonexistent/claude";
    std::vector<CodingAgentRun> runs;
};

TEST(CodingAgentToolTest, RegistersEvenWithoutTheProgramAndRunsTheEnrichedInstruction)
{
    BrainToolHost host;
    CapturedBrainLog log;
    auto engine = std::make_shared<RecordingEngine>();
    // The missing program causes a warning, not a refusal: the tool is registered and can be
    // called.
    registerCodingAgentTool(host, log.log(), engine, {});
    EXPECT_THAT(log.output(), HasSubstr("[Harness] ⚠ zuraziru registered but binary missing at /nonexistent/claude — install the terminal coder CLI"));

    auto result = host.currentDispatcher().dispatch("zuraziru", { { "prompt", "fix the build" } });
    EXPECT_EQ(result.text, "agent reply");
    ASSERT_EQ(engine->runs.size(), 1u);
    // With nothing but a prompt given, the session is continued, the timeout is 0 and no working
    // directory is set.
    EXPECT_TRUE(engine->runs[0].continueSession);
    EXPECT_EQ(engine->runs[0].timeoutSeconds, 0);
    EXPECT_FALSE(engine->runs[0].workingDirectory);
    // The enricher's text goes in front and the instruction stays last, unchanged, after the
    // divider.
    EXPECT_TRUE(engine->runs[0].prompt.ends_with("\n\n---\n\nfix the build"));
    // "fix the build" has 13 characters: the log counts what was asked, not the longer enriched
    // prompt. The reply "agent reply" has 11 bytes.
    EXPECT_THAT(log.output(), HasSubstr("[Harness] → zuraziru invoked (13 characters asked)"));
    EXPECT_THAT(log.output(), HasSubstr("[Harness] ← zuraziru returned 11 bytes"));
    // An agent with nothing to do is not started.
    for (const auto& args : { ToolArguments {}, ToolArguments { { "prompt", " \n" } } }) {
        auto idle = host.currentDispatcher().dispatch("zuraziru", args);
        EXPECT_TRUE(idle.isError);
        EXPECT_EQ(idle.text, "Tool 'zuraziru' failed: zuraziru needs a `prompt`: the task for the coding agent, in words.");
    }
    // The count is still one, so both idle calls were stopped before reaching the engine.
    EXPECT_EQ(engine->runs.size(), 1u);

    BrainToolHost other;
    // With nothing left but a name, the definition can't be used: the tool is not registered, and
    // the log says so. A second host keeps the first registration out of the check.
    engine->definition = { { "function", { { "name", "zuraziru" } } } };
    registerCodingAgentTool(other, log.log(), engine, {});
    EXPECT_TRUE(other.registeredNames().empty());
    EXPECT_THAT(log.output(), HasSubstr("[Harness] ❌ failed to parse zuraziru tool definition"));
}

TEST(CodingAgentToolTest, TheEnricherAddsTheSectionsItsKeywordsCallForInOrder)
{
    kiv::test::TempDir checkout;
    EnricherRoots roots { checkout.path(), "/nonexistent" };
    // The enricher looks for its reference files below this path inside the first root, so the
    // files written here are the ones it quotes.
    auto repo = fs::path(checkout.path()) / "Documents/Kiv/kiv";
    writeFileWithMode(repo / "Sources/KivArt/Resources/Skills/audio-reactive-avatar.md", "avatar contract");
    std::string canvasSource;
    // Joins the numbers 1 to 200 with line breaks between them and none at the end, which makes
    // exactly 200 lines.
    for (int i = 1; i <= 200; ++i) {
        KIV_GCC_STRING_CONCAT_BEGIN
        canvasSource += (i > 1 ? "\n" : "") + std::to_string(i);
        KIV_GCC_STRING_CONCAT_END
    }
    writeFileWithMode(repo / "Sources/KivCanvas/CanvasTools.cpp", canvasSource);

    // A prompt with none of the keywords still gets the section on tool boundaries, followed by
    // the divider and the instruction.
    auto plain = zurazirucontextenricher::enrich("Rename a variable", roots);
    EXPECT_TRUE(plain.starts_with("## Native tool boundaries (Kiv host app)\n\n"));
    EXPECT_TRUE(plain.ends_with("instead.\n\n---\n\nRename a variable"));

    // The prompt names two subjects, and each brings in its section. Their order is fixed: the
    // skill contract, the canvas source, then the boundaries.
    auto enriched = zurazirucontextenricher::enrich("Use Three.js and canvas_write", roots);
    auto avatar = enriched.find("## Skill contract — audio-reactive-avatar.md\n\n```\navatar contract\n```");
    auto canvas = enriched.find("## Reference tool surface — CanvasTools (truncated)\n\n```\n1\n");
    auto note = enriched.find("## Native tool boundaries");
    ASSERT_NE(avatar, std::string::npos);
    ASSERT_NE(canvas, std::string::npos);
    EXPECT_LT(avatar, canvas);
    EXPECT_LT(canvas, note);
    EXPECT_EQ(enriched.find("Reference renderer"), std::string::npos);
    // The heading always reads "(truncated)" in this section, but the marker for cut text is
    // absent, since 200 lines fit the limit.
    EXPECT_EQ(enriched.find("(truncated; full file"), std::string::npos);

    EXPECT_EQ(zurazirucontextenricher::head(canvasSource, 200), canvasSource);
    // One more line break opens a 201st line. The text is cut back to 200 lines and the marker is
    // added.
    EXPECT_EQ(zurazirucontextenricher::head(canvasSource + "\n", 200), canvasSource + std::string(zurazirucontextenricher::truncationMarker));
}

// --- canvas hooks -----------------------------------------------------------

TEST(CanvasHooksTest, RecordsAndCreationItemsFollowTheEntry)
{
    CanvasHistoryEntry entry;
    entry.id = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000000");
    entry.title = "Song";
    // The tags are stripped for the preview. The text names two music makers, which matters for
    // the backend check further down.
    entry.content = "<p>made with ACE-Step and Suno</p>";
    entry.mediaType = "audio/mpeg";

    auto record = artifactMemoryRecord(entry);
    EXPECT_EQ(record.text, "Artifact: Song — Preview: made with ACE-Step and Suno");
    EXPECT_EQ(record.category, "artifact");
    EXPECT_EQ(record.source, "canvas");
    // With no version or agent set, the record says version 1 and "unknown".
    EXPECT_THAT(record.entities, ElementsAre("artifact_id:0A1B2C3D-0000-4000-8000-000000000000", "artifact_type:canvas", "artifact_version:1",
                                     "created_by_agent:unknown"));
    // The media type is already audio, so the missing file path is what holds the item back.
    EXPECT_FALSE(canvasCreationItem(entry)) << "no file";

    entry.attachmentPath = "/music/song.mp3";
    entry.prompt = "a song";
    entry.notes = "";
    entry.version = 3;
    entry.agentID = "vello";
    // The prompt now set becomes a further part of the text, after the preview.
    EXPECT_EQ(artifactMemoryRecord(entry).text, "Artifact: Song — Preview: made with ACE-Step and Suno — Prompt: a song");
    auto item = canvasCreationItem(entry);
    ASSERT_TRUE(item);
    // The content mentions both ACE-Step and Suno, and Suno is the one chosen.
    EXPECT_EQ(item->backend, "Suno");
    EXPECT_EQ(item->filePath, "/music/song.mp3");

    // The file path is still set, so here it is the image type alone that rules out a creation
    // item.
    entry.mediaType = "image/png";
    EXPECT_FALSE(canvasCreationItem(entry));
}

TEST(CanvasHooksTest, TheIndexerWritesOnABackgroundThread)
{
    auto runner = std::make_shared<TurnRunner>();
    std::mutex mutex;
    std::vector<ArtifactMemoryRecord> written;
    CanvasHookSinks sinks;
    // Runs on the runner's thread while the list belongs to the test, hence the lock.
    sinks.addToMemory = [&](const ArtifactMemoryRecord& record) {
        std::lock_guard lock(mutex);
        written.push_back(record);
    };
    auto indexer = makeArtifactIndexer(sinks, runner);
    CanvasHistoryEntry entry;
    entry.title = "Sketch";
    indexer(entry);
    // Waits for the background write. Before this the list may still be empty; after it the test
    // can read it without the lock.
    runner->drain();
    ASSERT_EQ(written.size(), 1u);
    // With neither content nor prompt the text is the title part alone, without empty sections.
    EXPECT_EQ(written[0].text, "Artifact: Sketch");
}

// --- app-forge bridge -------------------------------------------------------

TEST(AppForgeBridgeTest, IsEmptyUntilFilledAndAnswersAFailureAsAFailedResult)
{
    DidOduraMCPBridge bridge;
    EXPECT_TRUE(bridge.toolNames().empty());
    // Before anything is installed the bridge hands out functions that are themselves empty, so a
    // caller can test them before calling.
    EXPECT_FALSE(bridge.definitionFor());
    EXPECT_FALSE(bridge.executeTool());

    bridge.install(familyOf({ "forge_publish" }, [](const std::string& name, const ToolArguments&) -> Expected<std::string> {
        if (name == "forge_publish")
            return std::string("published");
        return fail("no such forge tool");
    }));
    EXPECT_THAT(bridge.toolNames(), ElementsAre("forge_publish"));
    EXPECT_EQ(bridge.executeTool()("forge_publish", {}), (DispatchResult { "published", false }));
    // A failing handler doesn't escape the bridge: its message becomes the text of a failed result
    // that names the tool.
    EXPECT_EQ(bridge.executeTool()("forge_nope", {}), (DispatchResult { "forge tool 'forge_nope' threw: no such forge tool", true }));
}

// --- MCP configuration file -------------------------------------------------

TEST(MCPConfigFileTest, HoldsTheTokenPrivatelyAndOnlyWhileTheRunLasts)
{
    kiv::test::TempDir home;
    auto folder = fs::path(home.path()) / "mcp";
    fs::create_directories(folder);
    // Opened to everyone on purpose, so the later check shows that `create` narrows a folder that
    // already exists and not just one it makes itself.
    fs::permissions(folder, fs::perms::all);
    // Declared outside the block so that the path can still be checked after the file object is
    // gone.
    fs::path written;
    {
        auto file = MCPConfigFile::create(folder, 1984, "tok");
        ASSERT_TRUE(file) << file.error().message;
        written = (*file)->path();
        EXPECT_EQ(written.filename(), "kiv-forge.mcp.json");
        // The file holds the bearer token in plain text, so nobody but the owner may read it, and
        // the folder is closed to others as well.
        EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        std::ifstream stream(written);
        auto contents = nlohmann::json::parse(stream);
        EXPECT_EQ(contents["mcpServers"]["kiv-forge"]["url"], "http://127.0.0.1:1984/v1/mcp/kiv-forge");
        EXPECT_EQ(contents["mcpServers"]["kiv-forge"]["headers"]["Authorization"], "Bearer tok");
    }
    // Leaving the block destroyed the object, and the file went with it.
    EXPECT_FALSE(fs::exists(written));
    EXPECT_FALSE(MCPConfigFile::contents(1984, "")["mcpServers"]["kiv-forge"].contains("headers"));
}

// --- ffmpeg lookup ----------------------------------------------------------

// A login shell stand-in: it counts its runs and prints what `answer` holds.
struct FakeShell {
    explicit FakeShell(const kiv::test::TempDir& dir)
        : runs(dir.file("runs"))
        , answer(dir.file("answer"))
        , path(dir.file("shell"))
    {
        // Each run adds one line to `runs`, so the lines count the starts. While `answer` doesn't
        // exist, `cat` prints nothing and its complaint is discarded, which is how a miss looks.
        // The mode includes execute permission, as the launcher has to start the script.
        writeFileWithMode(path, "#!/bin/sh\necho run >> '" + runs + "'\ncat '" + answer + "' 2>/dev/null\n", fs::perms::owner_all);
    }
    // Before the first run there is no file, so no line is read and the count is 0.
    std::size_t count() const
    {
        std::ifstream stream(runs);
        std::size_t lines = 0;
        for (std::string line; std::getline(stream, line);)
            ++lines;
        return lines;
    }
    std::string runs;
    std::string answer;
    std::string path;
};

TEST(FFmpegLauncherTest, AFoundPathIsKeptAndAMissLooksAgain)
{
    kiv::test::TempDir dir;
    FakeShell shell(dir);
    auto binary = dir.file("ffmpeg");
    // The first setting is the override, left unset here so that the shell is asked; the second is
    // the shell to start.
    FFmpegLauncher launcher({ std::nullopt, shell.path });

    EXPECT_FALSE(launcher.resolveBinary());
    EXPECT_FALSE(launcher.resolveBinary());
    EXPECT_EQ(shell.count(), 2u) << "a miss is not kept";

    // The file is made executable before the shell names it, because a path is accepted only if it
    // can be run. The answer ends in a line break and the resolved path doesn't, so the output is
    // trimmed.
    writeFileWithMode(binary, "#!/bin/sh\n", fs::perms::owner_all);
    writeFileWithMode(shell.answer, binary + "\n");
    EXPECT_EQ(launcher.resolveBinary(), binary);
    EXPECT_EQ(launcher.resolveBinary(), binary);
    // Two misses and one find make three runs; the fourth call was served from the kept path.
    EXPECT_EQ(shell.count(), 3u) << "a found path is kept";

    // Taking away execute permission shows that a kept path is checked again on use. The launcher
    // then asks the shell once more, the fourth run, and refuses the same path.
    fs::permissions(binary, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(launcher.resolveBinary()) << "no longer executable";
    EXPECT_EQ(shell.count(), 4u);

    // Any executable file will do as the override, so the shell script itself serves. Had it been
    // run, the count would have gone up to 5.
    FFmpegLauncher overridden({ shell.path, shell.path });
    EXPECT_EQ(overridden.resolveBinary(), shell.path);
    EXPECT_EQ(shell.count(), 4u) << "the override starts no shell";
}

// --- file routes ------------------------------------------------------------

TEST(FileRoutesTest, TheOverlayGoesInOnceAtTheRightPlace)
{
    using webprojectfilesroute::injectErrorOverlay;
    std::string snippetStart = std::string(webprojectfilesroute::overlayMarker) + "\n<script>";
    // The head tag is found whatever its letter case and is written back in lower case, while the
    // text around it keeps its own.
    EXPECT_TRUE(injectErrorOverlay("<HTML><HEAD></HEAD></HTML>").starts_with("<HTML><head>\n" + snippetStart));
    // Without a head the snippet follows the opening html tag, attributes and all.
    EXPECT_TRUE(injectErrorOverlay("<html lang=\"en\"><body>x</body></html>").starts_with("<html lang=\"en\">\n" + snippetStart));
    // A fragment with neither tag gets the snippet in front, and its own text follows unchanged.
    auto fragment = injectErrorOverlay("<p>bare</p>");
    EXPECT_TRUE(fragment.starts_with(snippetStart));
    EXPECT_TRUE(fragment.ends_with("</script>\n<p>bare</p>"));
}

TEST(FileRoutesTest, ContentTypesFollowTheLowerCasedExtension)
{
    EXPECT_EQ(webprojectfilesroute::mimeType("a/b/Page.HTM"), "text/html; charset=utf-8");
    EXPECT_EQ(webprojectfilesroute::mimeType("clip.webm"), "video/webm");
    // The dot belongs to the folder, so the file has no extension and gets the general type.
    // Searching the whole path for the last dot would take "v2/README" for one.
    EXPECT_EQ(webprojectfilesroute::mimeType("dir.v2/README"), "application/octet-stream");
    // This route has its own lookup with the same rule on letter case. An extension it doesn't
    // know, such as "bin", gets the general binary type.
    EXPECT_EQ(publishedmodulesroute::mimeType("img/Logo.PNG"), "image/png");
    EXPECT_EQ(publishedmodulesroute::mimeType("docs/README.md"), "text/plain");
    EXPECT_EQ(publishedmodulesroute::mimeType("data.bin"), "application/octet-stream");
}

} // namespace
} // namespace kiv::brain::test
