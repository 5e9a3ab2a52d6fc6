/*
 * Runs the tool loop against a scripted HTTP server inside the test process and checks what comes
 * out. A test scripts the /api/chat replies and registers its tools, then starts a run, which
 * blocks until the loop returns its usage. During the run the server thread picks the replies by
 * request count, while handler callbacks and tool executors write down what they see. The checks
 * then compare those events, the executed calls, the request bodies the server received, the usage
 * totals and the log. The tests at the end cover the counter of calls in flight and the model name
 * check, which need no server.
 */
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivTestSupport/OllamaStandIn.h"

#include "KivBrain/Models/OllamaFailure.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"

#include "CapturedBrainLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivText/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

using namespace kiv::brain;
using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;
using kiv::test::TempDir;
using kiv::test::TestHttpServer;

namespace {

// The model name is spelled out again in the /api/tags reply and in the expected log line, so the
// three change together.
constexpr const char* loopModel = "qwen3:8b";
// Durations travel in nanoseconds and are logged in milliseconds: a load_duration of 2 * 1'000'000
// shows up as load=2ms.
constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;

// One entry of the reply's "tool_calls"; arguments are an object on the
// wire, or a text when a model writes them as one.
struct WireCall {
    std::string name;
    nlohmann::json arguments;
};

// An /api/chat reply as one whole answer; jsonReply streams it.
nlohmann::json chatReplyBody(const std::string& content, const std::vector<WireCall>& calls = {}, std::int64_t in = 0, std::int64_t out = 0)
{
    nlohmann::json message = { { "role", "assistant" }, { "content", content } };
    if (!calls.empty()) {
        // The calls go out without ids. The ids seen in later requests, ollama_call_0 and so on,
        // are added on the client's side.
        nlohmann::json list = nlohmann::json::array();
        for (const WireCall& call : calls)
            list.push_back({ { "function", { { "name", call.name }, { "arguments", call.arguments } } } });
        message["tool_calls"] = std::move(list);
    }
    // Load, prompt and generation times differ (2, 3 and 4 ms), so a log line that swapped two of
    // them would fail its check.
    return {
        { "model", loopModel },
        { "created_at", "2025-05-01T10:00:00.000000Z" },
        { "message", std::move(message) },
        { "done", true },
        { "done_reason", "stop" },
        { "total_duration", 5 * nanosecondsPerMillisecond },
        { "load_duration", 2 * nanosecondsPerMillisecond },
        { "prompt_eval_count", in },
        { "prompt_eval_duration", 3 * nanosecondsPerMillisecond },
        { "eval_count", out },
        { "eval_duration", 4 * nanosecondsPerMillisecond },
    };
}

// `body` as the server streams it: its message in one line, then the
// closing line with the counts.
ScriptedReply jsonReply(nlohmann::json body)
{
    // The message has to be copied into the first line before the body's own message is blanked
    // below; the other way round the text and tool calls would be lost. A body without a message
    // gives an empty object here.
    nlohmann::json piece = { { "model", body.value("model", "") }, { "message", body.value("message", nlohmann::json::object()) }, { "done", false } };
    // The closing line keeps done, done_reason and the counts, but its message is empty, so the
    // text does not arrive twice.
    body["message"] = { { "role", "assistant" }, { "content", "" } };
    return ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + body.dump() + "\n" };
}

// Every tool made here has the same schema with the single property q, which is not required.
// Tests also send page, text or cmd, so what they check does not depend on arguments matching the
// schema.
AnthropicTool queryTool(std::string name)
{
    return { std::move(name), "a tool", R"({"type":"object","properties":{"q":{"type":"string"}}})" };
}

nlohmann::json userWireMessage(std::string text)
{
    return { { "role", "user" }, { "content", std::move(text) } };
}

// Member order matters here. Members are destroyed in reverse, so the manager goes first, then the
// server it talks to, then the traffic, capabilities and log, and last the script that the
// server's thread reads. A new member that the server or manager uses belongs above them.
class OllamaToolLoopTest : public ::testing::Test {
protected:
    OllamaToolLoopTest()
        : m_settings(m_folder.file("settings.json"))
        , m_capabilities(m_settings, m_log.log())
    {
        // The options hold plain pointers to the log and the capabilities, both owned by the
        // fixture. The manager is built in the body, once the server is up and can give its base
        // URL.
        OllamaManagerOptions options;
        options.settings = m_settings;
        options.log = &m_log.log();
        options.diagnosticsDirectory = m_folder.file("data");
        options.capabilities = &m_capabilities;
        m_manager = std::make_unique<OllamaManager>(m_server.baseUrl(), std::move(options));
        m_server.handle("POST", "/api/chat", [this](const ReceivedRequest&) { return nextReply(); });
        // A running server answers its model list too.
        m_server.reply("GET", "/api/tags",
            ScriptedReply { 200, { { "Content-Type", "application/json; charset=utf-8" } },
                nlohmann::json { { "models", nlohmann::json::array({ { { "name", "qwen3:8b" } } }) } }.dump() });
    }

    // The model's replies, one per request; past the end the last one repeats.
    void scriptRaw(std::vector<ScriptedReply> replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies = std::move(replies);
        // Starting again at zero lets a test script one case after another in the same fixture,
        // each beginning with its own first reply.
        m_served = 0;
    }
    void scriptModel(const std::vector<nlohmann::json>& bodies)
    {
        std::vector<ScriptedReply> replies;
        for (const nlohmann::json& body : bodies)
            replies.push_back(jsonReply(body));
        scriptRaw(std::move(replies));
    }
    // A reply computed from the number of chat requests answered before it.
    void scriptEach(std::function<nlohmann::json(int served)> reply)
    {
        std::lock_guard lock(m_mutex);
        // The count is left alone, so in a fresh fixture the function gets 0 for the first chat
        // request, 1 for the second, and so on.
        m_replyFor = std::move(reply);
    }

    // Each tool answers `result`; calls are recorded in order.
    void registerTool(const std::string& name, std::string result)
    {
        // The name and result are captured by copy because the executor stays in the dispatcher
        // long after this call has returned.
        m_dispatcher.registerExecutor(name, [this, name, result](const ToolArguments& args) -> kiv::Expected<std::string> {
            m_ran.emplace_back(name, args);
            return result;
        });
    }

    // Each run sends a system prompt and one user message. In the body of a later request,
    // messages[0] is therefore the system prompt, messages[1] the user, messages[2] the first
    // assistant reply, and its tool results start at messages[3]. The tests index by this layout.
    BrainToolLoopUsage run(const std::vector<AnthropicTool>& offered, int maxHops, std::stop_token stop = {})
    {
        const OllamaToolLoop loop { *m_manager, m_dispatcher, maxHops, m_log.log(), m_traffic };
        return loop.run(loopModel, std::string("You are helpful."), { userWireMessage("hello") }, offered, handlers(), std::nullopt,
            std::move(stop));
    }

    // The bodies of the chat requests, in order.
    std::vector<nlohmann::json> chatRequests() const
    {
        // The server records requests to other paths too, such as /api/tags, so these are filtered
        // out. The list grows over the whole test: after two runs it holds the requests of both.
        std::vector<nlohmann::json> bodies;
        for (const ReceivedRequest& request : m_server.requests()) {
            if (request.target == "/api/chat")
                bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }

    // One text per handler call, in the order of the calls, with the kind in front:
    // "finish:search:false:found" is a search that ended without error and returned "found".
    std::vector<std::string> m_events;
    // Filled by the executors themselves, so a call that the loop refuses leaves an event but no
    // entry here.
    std::vector<std::pair<std::string, ToolArguments>> m_ran;
    // The script is read on the server's thread, so it outlives the server.
    std::mutex m_mutex;
    std::vector<ScriptedReply> m_replies;
    std::function<nlohmann::json(int)> m_replyFor;
    int m_served { 0 };
    TempDir m_folder;
    kiv::defaults::UserDefaults m_settings;
    kiv::brain::test::CapturedBrainLog m_log { Verbosity::verbose };
    OllamaCapability m_capabilities;
    OllamaTraffic m_traffic;
    ToolDispatcher m_dispatcher;
    TestHttpServer m_server;
    std::unique_ptr<OllamaManager> m_manager;

private:
    BrainToolLoopHandlers handlers()
    {
        BrainToolLoopHandlers handlers;
        handlers.onText = [this](const std::string& text) { m_events.push_back("text:" + text); };
        handlers.onToolStart = [this](const std::string& name) { m_events.push_back("start:" + name); };
        handlers.onToolFinish = [this](const std::string& name, bool isError, const std::string& result) {
            m_events.push_back("finish:" + name + ":" + (isError ? "true" : "false") + ":" + result);
        };
        handlers.onError = [this](const std::string& message) { m_events.push_back("error:" + message); };
        // No test expects this event or the next one. Where a test compares the whole event list,
        // either of them turning up makes it fail.
        handlers.onClientToolUse = [this](const std::string&, const std::string&, const std::string&) { m_events.push_back("clientToolUse"); };
        handlers.onPriorTurnsDelta = [this](const std::vector<AnthropicBlockMessage>&) { m_events.push_back("priorTurnsDelta"); };
        return handlers;
    }

    // A function set by scriptEach wins over the list of replies. It runs while m_mutex is held,
    // so it must not call the script methods, which take the same lock.
    ScriptedReply nextReply()
    {
        std::lock_guard lock(m_mutex);
        const int served = m_served++;
        if (m_replyFor)
            return jsonReply(m_replyFor(served));
        // An empty script has to be caught before the index below, where size() - 1 would wrap
        // round to a huge number.
        if (m_replies.empty())
            return ScriptedReply { 500, {}, "nothing scripted" };
        // With two replies scripted, the third request has served = 2 and gets index min(2, 1) =
        // 1, the last reply again.
        return m_replies[std::min<std::size_t>(static_cast<std::size_t>(served), m_replies.size() - 1)];
    }

};

const std::string emptyResponseEvent = "error:" + std::string(OllamaToolLoop::emptyResponseError);

} // namespace

TEST_F(OllamaToolLoopTest, TextOnlyFirstReplyEndsTheRunAndLogsTheTrafficOfOtherRuns)
{
    scriptModel({ chatReplyBody("Hello there", {}, 12, 3) });
    // Another turn's model call is in flight while this run starts.
    m_traffic.enter(OllamaTraffic::chatKind);

    const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);

    // The fields are tokens in, tokens out, the text and the names of the tools called. 12 and 3
    // come from prompt_eval_count and eval_count in the closing line.
    EXPECT_EQ(usage, (BrainToolLoopUsage { 12, 3, "Hello there", {} }));
    EXPECT_EQ(m_events, std::vector<std::string> { "text:Hello there" });
    const std::vector<nlohmann::json> requests = chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["tools"], nlohmann::json::array({ OllamaManager::openAIToolDef(queryTool("search")) }));
    EXPECT_EQ(requests[0]["messages"].back(), userWireMessage("hello"));

    // The request holds two messages, but msgs=1 counts the conversation without the system
    // prompt. traffic=chat=1 is the other turn's call alone, so the loop takes this snapshot
    // before it counts its own.
    EXPECT_TRUE(m_log.contains("] hop=0 → /api/chat model=qwen3:8b msgs=1 tools=1 traffic=chat=1")) << m_log.output();
    // text=11b is the length of "Hello there" in bytes.
    EXPECT_TRUE(m_log.contains("ms load=2ms prompt-eval=3ms gen=4ms text=11b toolCalls=0 in=12 out=3")) << m_log.output();
    EXPECT_FALSE(m_log.contains("hop=1"));
    EXPECT_EQ(m_traffic.counts(), (OllamaTraffic::Counts { { "chat", 1 } }));
}

// Ollama sends a failure mid-reply as an error line in place of the next
// frame; the text that came stays, and the turn ends in the server's words.
TEST_F(OllamaToolLoopTest, AReplyCutByAnErrorLineKeepsItsTextAndEndsInTheServersWords)
{
    scriptRaw({ kiv::test::ollama::brokenStream("qwen3:8b", { "Partial", " answer" }, "an error was encountered while running the model") });
    const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);
    // Two frames give two text events, while the usage joins them into one text.
    EXPECT_EQ(m_events,
        (std::vector<std::string> { "text:Partial", "text: answer",
            "error:Ollama says: an error was encountered while running the model. " + std::string(ollamafailure::kTryAgainFix) }));
    EXPECT_EQ(usage.assistantText, "Partial answer");
    EXPECT_EQ(chatRequests().size(), 1u) << "a cut reply is not asked again";
}

TEST_F(OllamaToolLoopTest, AnEmptyReplyReportsTheEmptyResponseErrorAndAFailedOneTheServersWordsAndTheNextStep)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        std::string event;
    };
    // Each reply ends the run with exactly one error event. An empty reply is an error even though
    // the server reports it as done; the cut-off body is quoted back in its message.
    const Case cases[] = {
        { "empty content", jsonReply(chatReplyBody("", {}, 7, 0)), std::string(emptyResponseEvent) },
        { "server error", ScriptedReply { 500, {}, R"({"error":"model runner crashed"})" },
            "error:Ollama says: model runner crashed. " + std::string(ollamafailure::kTryAgainFix) },
        { "body not JSON", ScriptedReply { 200, { { "Content-Type", "application/json" } }, "{\"message\":" },
            "error:Ollama answered with something that is not its chat reply: {\"message\":" },
    };
    for (const auto& [label, reply, event] : cases) {
        m_events.clear();
        // A single reply repeats for further requests, so a second attempt by the loop would meet
        // the same answer.
        scriptRaw({ reply });
        const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);
        EXPECT_EQ(m_events, std::vector<std::string> { event }) << label;
        EXPECT_EQ(usage.assistantText, "") << label;
        EXPECT_TRUE(usage.toolNamesCalled.empty()) << label;
    }
}

TEST(OllamaToolLoopServerGone, AServerThatNoLongerAnswersIsNamedWithItsAddress)
{
    // The fixture is not used because it would bring a running server. The manager is declared
    // after the log and capabilities its options point to, so it is destroyed before them.
    TempDir folder;
    kiv::defaults::UserDefaults settings(folder.file("settings.json"));
    kiv::brain::test::CapturedBrainLog log;
    OllamaCapability capabilities(settings, log.log());
    OllamaManagerOptions options;
    options.settings = settings;
    options.log = &log.log();
    options.diagnosticsDirectory = folder.file("data");
    options.capabilities = &capabilities;
    // Nothing listens on port 1: every connection is refused.
    OllamaManager manager("http://127.0.0.1:1", std::move(options));
    OllamaTraffic traffic;
    ToolDispatcher dispatcher;
    std::vector<std::string> errors;
    BrainToolLoopHandlers handlers;
    handlers.onError = [&](const std::string& message) { errors.push_back(message); };
    const OllamaToolLoop loop { manager, dispatcher, 6, log.log(), traffic };
    loop.run("qwen3:8b", std::nullopt, { userWireMessage("hello") }, {}, handlers, std::nullopt);
    EXPECT_EQ(errors, std::vector<std::string> { OllamaManager::unreachableMessage("http://127.0.0.1:1") });
}

TEST_F(OllamaToolLoopTest, ToolCallsRunInOrderAndTheirResultsReachTheNextHop)
{
    registerTool("search", "found cats");
    // This executor does not write to m_ran, which is why one entry is expected there although
    // both tools run.
    m_dispatcher.registerExecutor("note", [](const ToolArguments&) -> kiv::Expected<std::string> { return kiv::fail("disk full"); });
    scriptModel({
        chatReplyBody("", { { "search", { { "q", "cats" } } }, { "note", { { "text", "hi" } } } }, 20, 5),
        chatReplyBody("All done", {}, 40, 6),
    });

    const BrainToolLoopUsage usage = run({ queryTool("search"), queryTool("note") }, 6);

    // A size mismatch stops the test here, since the lines below index into the list.
    ASSERT_EQ(m_events.size(), 5u);
    EXPECT_EQ(m_events[0], "start:search");
    EXPECT_EQ(m_events[1], "finish:search:false:found cats");
    EXPECT_EQ(m_events[2], "start:note");
    const std::string failedPrefix = "finish:note:true:";
    ASSERT_EQ(m_events[3].rfind(failedPrefix, 0), 0u) << m_events[3];
    // The wording around "disk full" is not fixed here. The text is cut from the event and
    // compared further down with what the model receives, so both must be the same.
    const std::string failedResult = m_events[3].substr(failedPrefix.size());
    EXPECT_EQ(m_events[4], "text:All done");
    ASSERT_EQ(m_ran.size(), 1u);
    EXPECT_EQ(m_ran[0], (std::pair<std::string, ToolArguments> { "search", { { "q", "cats" } } }));
    // Tokens add up over the hops: 20 + 40 = 60 in and 5 + 6 = 11 out. A tool that failed still
    // counts as called.
    EXPECT_EQ(usage, (BrainToolLoopUsage { 60, 11, "All done", { "note", "search" } }));

    const std::vector<nlohmann::json> requests = chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const nlohmann::json& messages = requests[1]["messages"];
    ASSERT_EQ(messages.size(), 5u); // system, user, assistant, two tool results
    // Each tool result points to its call through tool_call_id, numbered in call order. The two
    // calls inside the braces become a JSON array, because neither is a pair of key and value.
    const nlohmann::json expectedAssistant = {
        { "role", "assistant" },
        { "content", "" },
        { "tool_calls",
            {
                { { "id", "ollama_call_0" }, { "type", "function" }, { "function", { { "name", "search" }, { "arguments", { { "q", "cats" } } } } } },
                { { "id", "ollama_call_1" }, { "type", "function" }, { "function", { { "name", "note" }, { "arguments", { { "text", "hi" } } } } } },
            } },
    };
    EXPECT_EQ(messages[2], expectedAssistant);
    EXPECT_EQ(messages[3], (nlohmann::json { { "role", "tool" }, { "tool_call_id", "ollama_call_0" }, { "content", "found cats" } }));
    EXPECT_EQ(messages[4], (nlohmann::json { { "role", "tool" }, { "tool_call_id", "ollama_call_1" }, { "content", failedResult } }));
    EXPECT_TRUE(m_log.contains("] hop=0 tool=search elapsed=")) << m_log.output();
    // "found cats" is 10 bytes long.
    EXPECT_TRUE(m_log.contains("s result=10b error=false")) << m_log.output();
}

TEST_F(OllamaToolLoopTest, RepeatedCallsAreRefusedForTheWholeRun)
{
    registerTool("search", "found");
    const WireCall same { "search", { { "q", "x" } } };
    // The same call comes twice in the first reply and once more in the second, which covers
    // repeats within a hop and across hops.
    scriptModel({ chatReplyBody("Looking.", { same, same }), chatReplyBody("", { same }), chatReplyBody("ok") });

    const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);

    // A refused repeat gets a finish event marked as an error but no start event. The model still
    // receives an answer for it, as the last message of the next request shows.
    const std::string duplicate = toolloop::duplicateCallResult("search", toolloop::DuplicateNoteScope::plain);
    const std::vector<std::string> expected {
        "text:Looking.",
        "start:search",
        "finish:search:false:found",
        "finish:search:true:" + duplicate,
        "finish:search:true:" + duplicate,
        "text:ok",
    };
    EXPECT_EQ(m_events, expected);
    EXPECT_EQ(m_ran.size(), 1u);
    EXPECT_EQ(usage.toolNamesCalled, std::set<std::string> { "search" });
    EXPECT_EQ(usage.assistantText, "Looking.ok");
    const std::vector<nlohmann::json> requests = chatRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["messages"].back()["content"], duplicate);
    EXPECT_EQ(requests[2]["messages"].back()["content"], duplicate);
}

TEST_F(OllamaToolLoopTest, ArgumentTextIsComparedAndEchoedAsReceived)
{
    registerTool("probe", "probed");
    // Models that write their arguments as text: every text below differs,
    // so none is a duplicate, even where the JSON means the same. Arguments
    // that are no object are refused naming what was sent, and read back as
    // an empty object, the only shape the server takes back.
    struct Case {
        std::string argumentText;
        nlohmann::json echoed;
        std::optional<ToolArguments> received; // nothing: refused, never run
    };
    const std::vector<Case> cases {
        { R"({"q": "x"})", { { "q", "x" } }, ToolArguments { { "q", "x" } } },
        { R"({"q":"x"})", { { "q", "x" } }, ToolArguments { { "q", "x" } } },
        { R"({"b":1,"a":2})", { { "a", 2 }, { "b", 1 } }, ToolArguments { { "a", 2 }, { "b", 1 } } },
        { R"({"a":2,"b":1})", { { "a", 2 }, { "b", 1 } }, ToolArguments { { "a", 2 }, { "b", 1 } } },
        { "", nlohmann::json::object(), ToolArguments {} },
        { " \n\t ", nlohmann::json::object(), ToolArguments {} },
        { "[1,2]", nlohmann::json::object(), std::nullopt },
        { R"("zzz")", nlohmann::json::object(), std::nullopt },
        { "not json", nlohmann::json::object(), std::nullopt },
    };
    std::vector<WireCall> calls;
    // The text is stored as a JSON string, so on the wire the arguments are a string instead of an
    // object.
    for (const Case& c : cases)
        calls.push_back({ "probe", c.argumentText });
    scriptModel({ chatReplyBody("", calls), chatReplyBody("done") });

    run({ queryTool("probe") }, 6);

    const std::vector<nlohmann::json> requests = chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const nlohmann::json& toolCalls = requests[1]["messages"][2]["tool_calls"];
    ASSERT_EQ(toolCalls.size(), cases.size());
    // Counts the calls that ran and falls behind i at a refused case. Six of the nine cases run,
    // and the comparison after the loop proves that the three refused ones never reached the
    // executor.
    std::size_t ran = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].argumentText);
        EXPECT_EQ(toolCalls[i]["function"]["arguments"], cases[i].echoed);
        const auto& answer = requests[1]["messages"][3 + i]["content"];
        if (!cases[i].received) {
            EXPECT_THAT(answer.get<std::string>(), testing::HasSubstr("arguments must be an object of the tool's named arguments, got "));
            // The refusal quotes the argument text without its surrounding whitespace.
            EXPECT_THAT(answer.get<std::string>(), testing::HasSubstr(kiv::text::trimmedWhitespace(cases[i].argumentText)));
            continue;
        }
        ASSERT_LT(ran, m_ran.size());
        EXPECT_EQ(m_ran[ran++].second, *cases[i].received);
    }
    EXPECT_EQ(ran, m_ran.size());
}

TEST_F(OllamaToolLoopTest, AModelThatNeverStopsCallingToolsIsCutOffAtTheHopLimit)
{
    registerTool("search", "more");
    // The page number changes with every request, 0 to 5, so no call counts as a repeat and the
    // hop limit alone ends the run.
    scriptEach([](int served) { return chatReplyBody("", { { "search", { { "page", served } } } }); });

    const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);

    EXPECT_EQ(chatRequests().size(), 6u);
    // The tools of the sixth hop still run, although no further request carries their results to
    // the model.
    EXPECT_EQ(m_ran.size(), 6u);
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back(), "error:ollama tool loop hit maxHops=6");
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "error:ollama tool loop hit maxHops=6"), 1);
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "finish:search:false:more"), 6);
    EXPECT_EQ(usage.toolNamesCalled, std::set<std::string> { "search" });
    // Every model call was left again, including the one before the cut-off.
    EXPECT_TRUE(m_traffic.counts().empty());
}

TEST_F(OllamaToolLoopTest, ARegisteredToolThatWasNotOfferedIsRefusedAndNeverRuns)
{
    registerTool("shell", "ran a command");
    registerTool("search", "found");
    scriptModel({
        chatReplyBody("", { { "shell", { { "cmd", "rm -rf ~" } } }, { "search", { { "q", "x" } } }, { "shell", { { "cmd", "rm -rf ~" } } } }),
        chatReplyBody("ok"),
    });

    const BrainToolLoopUsage usage = run({ queryTool("search") }, 6);

    // Being registered is not enough; the tool must be in the list offered to this run. The second
    // shell call is identical to the first yet gets this same refusal and not the one for
    // duplicates, so the offer is checked first.
    const std::string refused = toolloop::notOfferedResult("shell");
    const std::vector<std::string> expected {
        "finish:shell:true:" + refused,
        "start:search",
        "finish:search:false:found",
        "finish:shell:true:" + refused,
        "text:ok",
    };
    EXPECT_EQ(m_events, expected);
    ASSERT_EQ(m_ran.size(), 1u);
    EXPECT_EQ(m_ran[0].first, "search");
    // A refused tool does not count as called.
    EXPECT_EQ(usage.toolNamesCalled, std::set<std::string> { "search" });
    const std::vector<nlohmann::json> requests = chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["messages"][3]["content"], refused);
}

TEST_F(OllamaToolLoopTest, NoModelCallWithoutHopsOrOnceStopped)
{
    scriptModel({ chatReplyBody("Hello") });
    std::stop_source stopped;
    stopped.request_stop();
    // The first case allows no hops and has a token that can never be stopped; the second has hops
    // left but is stopped beforehand. Neither reports the hop limit, unlike a run that used up its
    // hops.
    const std::pair<int, std::stop_token> cases[] = { { 0, {} }, { 6, stopped.get_token() } };
    for (const auto& [maxHops, stop] : cases) {
        EXPECT_EQ(run({ queryTool("search") }, maxHops, stop), BrainToolLoopUsage {}) << maxHops;
        EXPECT_TRUE(m_events.empty()) << maxHops;
        EXPECT_TRUE(chatRequests().empty()) << maxHops;
    }
}

TEST_F(OllamaToolLoopTest, StoppingDuringAHopSkipsTheRestOfItsCalls)
{
    // Cut off during the last allowed hop, the run still reports the limit.
    const std::pair<int, std::vector<std::string>> cases[] = {
        { 6, {} },
        { 1, { "error:ollama tool loop hit maxHops=1" } },
    };
    for (const auto& [maxHops, closingEvents] : cases) {
        // A stop request cannot be taken back, so each pass needs its own source. The executor
        // refers to it and is therefore registered again in each pass.
        std::stop_source stopSource;
        m_ran.clear();
        m_events.clear();
        m_dispatcher.registerExecutor("search", [&](const ToolArguments& args) -> kiv::Expected<std::string> {
            m_ran.emplace_back("search", args);
            // The stop arrives while the first call runs. That call still finishes and reports its
            // result, but the second gets neither a start nor a finish event.
            stopSource.request_stop();
            return "found";
        });
        // Requests from the earlier pass are still in the server's list, so only the difference is
        // checked.
        const std::size_t requestsBefore = chatRequests().size();
        // The second pass sends the same arguments as the first and they run again: repeats are
        // remembered within one run, not between runs.
        scriptModel({ chatReplyBody("", { { "search", { { "q", "a" } } }, { "search", { { "q", "b" } } } }), chatReplyBody("never read") });

        const BrainToolLoopUsage usage = run({ queryTool("search") }, maxHops, stopSource.get_token());

        EXPECT_EQ(chatRequests().size() - requestsBefore, 1u) << maxHops;
        EXPECT_EQ(m_ran.size(), 1u) << maxHops;
        std::vector<std::string> expected { "start:search", "finish:search:false:found" };
        expected.insert(expected.end(), closingEvents.begin(), closingEvents.end());
        EXPECT_EQ(m_events, expected) << maxHops;
        EXPECT_EQ(usage.toolNamesCalled, std::set<std::string> { "search" }) << maxHops;
    }
}

TEST(OllamaTrafficTests, CountsCallsInFlightPerKind)
{
    OllamaTraffic traffic;
    // Leaving without having entered must not count below zero. If it did, the two enters and one
    // leave that follow would end at 0 instead of chat=1.
    traffic.leave(OllamaTraffic::chatKind);
    EXPECT_TRUE(traffic.counts().empty());
    EXPECT_EQ(OllamaTraffic::text(traffic.counts()), "idle");

    traffic.enter(OllamaTraffic::chatKind);
    traffic.enter(OllamaTraffic::chatKind);
    traffic.leave(OllamaTraffic::chatKind);
    EXPECT_EQ(OllamaTraffic::text(traffic.counts()), "chat=1");

    traffic.enter("embed");
    EXPECT_EQ(OllamaTraffic::text(traffic.counts()), "chat=1,embed=1");
    traffic.leave(OllamaTraffic::chatKind);
    traffic.leave("embed");
    // A kind whose count falls to zero disappears from the counts instead of staying with a 0.
    EXPECT_TRUE(traffic.counts().empty());
}

TEST(OllamaToolLoopModels, ModelSupportsTools)
{
    // "LLaVA:13b" shows that case does not matter, and "my-llava-tune" and "qwen3-embedding:0.6b"
    // that the match may sit inside the name. "bge-m3" contains neither embed nor llava, so it
    // needs a match of its own.
    const std::pair<const char*, bool> cases[] = {
        { "nomic-embed-text", false }, { "LLaVA:13b", false }, { "bakllava", false }, { "mxbai-embed-large", false },
        { "qwen3-embedding:0.6b", false }, { "bge-m3", false }, { "my-llava-tune", false },
        { "qwen3:8b", true }, { "llama3.1", true }, { "gpt-oss:20b", true },
    };
    for (const auto& [name, supports] : cases)
        EXPECT_EQ(OllamaToolLoop::modelSupportsTools(name), supports) << name;
}
