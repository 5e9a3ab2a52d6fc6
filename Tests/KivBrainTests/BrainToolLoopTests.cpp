/*
 * Runs BrainToolLoop with a real AnthropicClient against a scripted TLS server and checks what the
 * loop shows, runs, reports and sends. A test sets the replies with script() or scriptReply(),
 * then calls run(), which builds a new loop over the fixture's client and dispatcher. The results
 * come back by four ways: the returned usage, m_log for handler calls in order, m_dispatched for
 * tools that really ran, and m_immune for failure reports. The server keeps its requests for the
 * whole test, so tests with several runs look at the last request or at the growth in number, and
 * clear the logs themselves.
 */
#include "KivBrain/Tools/BrainToolLoop.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "MessagesAPIWire.h"

#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <functional>
#include <mutex>

using namespace kiv::brain;
using kiv::test::ReceivedRequest;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;

namespace {

constexpr int kHopInput = 10;
// Not passed to messageEnd by the helpers below: it has to equal the output count messageEnd
// writes when none is given, because two helper hops are expected to add up to 10.
constexpr int kHopOutput = 5;

using namespace kiv::brain::test::messages;

// One whole reply that asks for a single tool. The arguments go in as raw text in one piece, so a
// test can send text that is not JSON at all.
std::string toolHop(const std::string& id, const std::string& name, const std::string& arguments)
{
    return messageStart(kHopInput) + toolUseBlock(0, id, name, { arguments }) + messageEnd("tool_use");
}

std::string textHop(const std::string& text)
{
    return messageStart(kHopInput) + textBlock(0, { text }) + messageEnd("end_turn");
}

// Each message is dumped and parsed again, so the log entry is one plain JSON array that a test
// can cut from its prefix and parse back.
std::string encoded(const std::vector<AnthropicBlockMessage>& messages)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& message : messages)
        list.push_back(nlohmann::json::parse(encodeJson(message).value().dump()));
    return list.dump();
}

// Compared word for word with the finish result. The tool's name is part of the text, so it fits
// repeated calls of "search" alone.
const std::string kDuplicateNote = R"({"ok":false,"error":"duplicate_call","note":"You already ran 'search' with these exact arguments this turn. Do not call it again — describe the previous result to the user."})";

class BrainToolLoopTest : public ::testing::Test {
protected:
    BrainToolLoopTest()
        : m_server(Transport::tls)
    {
        // The client is pointed at the test server's own address and given its CA file, so the
        // requests pass through the real HTTP and TLS code.
        auto made = AnthropicClient::create("sk-test-key", std::make_shared<kiv::http::HttpClient>(),
            AnthropicClientOptions { m_server.url(messagesPath), m_server.caFile() });
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // hence EXPECT.
        EXPECT_TRUE(made.has_value());
        m_client = std::move(*made);
        // The index handed to the script counts the requests served since the last script() call.
        // A script must be set before the first request, since calling an empty std::function
        // throws.
        m_server.handle("POST", std::string(messagesPath), [this](const ReceivedRequest&) {
            std::lock_guard lock(m_scriptMutex);
            return m_script(m_hopsServed++);
        });
        // Both tools are registered, but run() offers just "search" unless told otherwise. That
        // gap is what the test of tools that were not offered relies on.
        for (const auto* name : { "search", "shell" }) {
            m_dispatcher.registerExecutor(name, [this, name = std::string(name)](const ToolArguments& args) -> kiv::Expected<std::string> {
                // Records the arguments as the executor received them, after the loop's own
                // parsing, so entries show compact JSON whatever spacing the model sent.
                m_dispatched.push_back(name + ":" + nlohmann::json(args).dump());
                return name + " result";
            });
        }
    }
    // The client goes first, then the handler, which uses the members
    // declared after the server.
    ~BrainToolLoopTest() override
    {
        m_client.reset();
        m_server.stop();
    }

    // The body of each hop's reply, by hop index.
    void script(std::function<std::string(std::size_t hop)> bodies)
    {
        std::lock_guard lock(m_scriptMutex);
        // Starting again at 0 lets one test script several runs, each with its own hop 0.
        m_hopsServed = 0;
        m_script = [bodies = std::move(bodies)](std::size_t hop) {
            return ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, bodies(hop) };
        };
    }
    void script(std::vector<std::string> hops)
    {
        // A request beyond the scripted hops makes at() throw instead of reading past the end, so
        // a script also bounds how many hops a run may take.
        script([hops = std::move(hops)](std::size_t hop) { return hops.at(hop); });
    }
    void scriptReply(ScriptedReply reply)
    {
        // Every request gets this same reply whatever its index, so the hop counter is left as it
        // is.
        std::lock_guard lock(m_scriptMutex);
        m_script = [reply = std::move(reply)](std::size_t) { return reply; };
    }

    // Each callback becomes one prefixed string in a single list, so comparing that list checks
    // the order between different kinds of callback as well as their contents.
    BrainToolLoopHandlers recordingHandlers()
    {
        BrainToolLoopHandlers handlers;
        handlers.onText = [this](const std::string& text) { m_log.push_back("text:" + text); };
        handlers.onToolStart = [this](const std::string& name) { m_log.push_back("start:" + name); };
        handlers.onToolFinish = [this](const std::string& name, bool isError, const std::string& result) {
            m_log.push_back("finish:" + name + (isError ? ":error:" : ":ok:") + result);
        };
        handlers.onError = [this](const std::string& message) { m_log.push_back("error:" + message); };
        handlers.onClientToolUse = [this](const std::string& id, const std::string& name, const std::string& arguments) {
            m_log.push_back("client:" + id + ":" + name + ":" + arguments);
        };
        handlers.onPriorTurnsDelta = [this](const std::vector<AnthropicBlockMessage>& turns) { m_log.push_back("delta:" + encoded(turns)); };
        return handlers;
    }

    // Model, system prompt and the opening "hi" are fixed; tests vary the hop limit, the offered
    // tools, which names belong to the client, the first hop's tool choice and the stop token.
    // Being named in clientToolNames does not offer a tool: it has to be in both lists.
    kiv::Expected<BrainToolLoopUsage> run(int maxHops, std::vector<std::string> offered = { "search" },
        std::set<std::string> clientToolNames = {}, AnthropicToolChoice firstHopChoice = AnthropicToolChoice::automatic(),
        std::stop_token stop = {})
    {
        std::vector<AnthropicTool> tools;
        for (auto& name : offered)
            tools.push_back({ std::move(name), "a tool", R"({"type":"object"})" });
        BrainToolLoop loop { *m_client, m_dispatcher, maxHops,
            [this](ImmuneEventReport report) { m_immune.push_back(std::move(report)); } };
        return loop.run("claude-test", std::string("be useful"), { { "user", { { AnthropicContentBlock::Text { "hi" } } } } }, tools,
            firstHopChoice, clientToolNames, recordingHandlers(), std::move(stop));
    }

    // Holds every request since the fixture was made, not since the last script(), so back() is
    // the one to use after several runs.
    std::vector<nlohmann::json> requestBodies() const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : m_server.requests())
            bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }

    TestHttpServer m_server;
    std::unique_ptr<AnthropicClient> m_client;
    ToolDispatcher m_dispatcher;
    // Guards m_script and m_hopsServed, which the server's handler uses and the test replaces
    // between runs.
    std::mutex m_scriptMutex;
    std::function<ScriptedReply(std::size_t)> m_script;
    std::size_t m_hopsServed { 0 };
    std::vector<std::string> m_log;
    std::vector<std::string> m_dispatched;
    std::vector<ImmuneEventReport> m_immune;
};

} // namespace

TEST_F(BrainToolLoopTest, ATextOnlyHopStreamsItsPiecesAndCountsUsageOnce)
{
    // The usage of message_start (100, 0) and of message_delta (none, 40).
    script({ messageStart(100, 0) + textBlock(0, { "Hel", "lo" }) + messageEnd("end_turn", 40) });
    // The first hop demands a tool, yet the scripted reply is text alone: the run then ends after
    // one request instead of insisting.
    auto usage = run(8, { "search" }, {}, AnthropicToolChoice::tool("search"));
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    EXPECT_EQ(*usage, (BrainToolLoopUsage { 100, 40, "Hello", {} }));
    // The handler gets each piece as it came, while the usage holds the pieces joined.
    EXPECT_EQ(m_log, (std::vector<std::string> { "text:Hel", "text:lo" }));

    auto bodies = requestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("system"), "be useful");
    EXPECT_EQ(bodies[0].at("tool_choice"), nlohmann::json::parse(R"({"type":"tool","name":"search"})"));
    EXPECT_TRUE(m_immune.empty());
}

TEST_F(BrainToolLoopTest, AServerToolRunsAndItsResultIsTheNextHopsInput)
{
    // The arguments arrive in two pieces with whitespace around and inside them. They can only be
    // parsed once joined, and reach the executor as {"q":"x"}.
    script({ messageStart(kHopInput) + textBlock(0, { "Looking." }) + toolUseBlock(1, "tu_1", "search", { " \n{\"q\":", " \"x\"}\n" })
            + messageEnd("tool_use"),
        textHop("Found it.") });
    auto usage = run(8, { "search" }, {}, AnthropicToolChoice::any());
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    // Tokens are summed over the hops, 2 x 10 in and 2 x 5 out, and the texts of both hops are
    // joined with nothing between them.
    EXPECT_EQ(*usage, (BrainToolLoopUsage { 2 * kHopInput, 2 * kHopOutput, "Looking.Found it.", { "search" } }));
    EXPECT_EQ(m_log,
        (std::vector<std::string> { "text:Looking.", "start:search", "finish:search:ok:search result", "text:Found it." }));
    EXPECT_EQ(m_dispatched, (std::vector<std::string> { R"(search:{"q":"x"})" }));

    auto bodies = requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].at("tool_choice"), nlohmann::json::parse(R"({"type":"any"})"));
    EXPECT_FALSE(bodies[1].contains("tool_choice")); // later hops are automatic
    // The second request repeats the conversation and adds two turns: what the assistant said and
    // asked for, then a user turn whose tool_use_id ties the result to that call.
    EXPECT_EQ(bodies[1].at("messages"), nlohmann::json::parse(R"([
        {"role":"user","content":[{"type":"text","text":"hi"}]},
        {"role":"assistant","content":[{"type":"text","text":"Looking."},
            {"type":"tool_use","id":"tu_1","name":"search","input":{"q":"x"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":"search result","is_error":false}]}])"));
}

TEST_F(BrainToolLoopTest, ARepeatedCallGetsTheDuplicateNoteButSpacingOrKeyOrderIsANewCall)
{
    struct Case {
        std::string first;
        std::string second;
        bool duplicate;
    };
    // The cases show a comparison of trimmed text rather than of parsed JSON. Outer whitespace is
    // dropped and empty text counts as {}, but a space inside or another key order makes a
    // different call that runs again.
    const std::vector<Case> cases {
        { R"({"q":"x"})", R"({"q":"x"})", true },
        { "  {\"q\":\"x\"}\n", R"({"q":"x"})", true },
        { "", "{}", true },
        { R"({"q":"x"})", R"({"q": "x"})", false },
        { R"({"a":1,"b":2})", R"({"b":2,"a":1})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        m_log.clear();
        m_dispatched.clear();
        script({ toolHop("tu_1", "search", c.first), toolHop("tu_2", "search", c.second), textHop("ok") });
        // Each run has a fresh memory of calls: the second case sends the first case's arguments
        // again, and its first call still runs.
        auto usage = run(8);
        ASSERT_TRUE(usage.has_value()) << usage.error().message;
        EXPECT_EQ(usage->toolNamesCalled, (std::set<std::string> { "search" }));
        EXPECT_EQ(m_dispatched.size(), c.duplicate ? 1u : 2u);
        const std::string secondFinish = c.duplicate ? "finish:search:error:" + kDuplicateNote : "finish:search:ok:search result";
        // The log reads start, finish, start, finish, so index 3 is the second call's result.
        EXPECT_EQ(m_log.at(3), secondFinish);

        // The last request is the third hop's, and its last message carries the result of tu_2
        // alone.
        const auto lastMessages = requestBodies().back().at("messages");
        EXPECT_EQ(lastMessages.back().at("content").at(0).at("is_error"), c.duplicate);
    }
}

TEST_F(BrainToolLoopTest, AnEmptyArgumentTextIsSentBackAsAnEmptyObject)
{
    // Whitespace alone counts as no arguments. The executor and the assistant turn sent back to
    // the model both get {}.
    script({ toolHop("tu_1", "search", " \n "), textHop("ok") });
    ASSERT_TRUE(run(8).has_value());
    EXPECT_EQ(m_dispatched, (std::vector<std::string> { "search:{}" }));
    EXPECT_EQ(requestBodies().back().at("messages").at(1).at("content").at(0).at("input"), nlohmann::json::object());
}

TEST_F(BrainToolLoopTest, ArgumentsThatAreNoObjectAreRefusedNamingWhatWasSentAndReadBackAsAnEmptyObject)
{
    // An array, a string that holds no object, text that is not JSON, and a number: each is
    // refused before the dispatcher is reached.
    for (const std::string sent : { R"(["pending"])", R"("zzz")", "not json", "42" }) {
        SCOPED_TRACE(sent);
        m_log.clear();
        m_dispatched.clear();
        script({ toolHop("tu_1", "search", sent), textHop("ok") });
        ASSERT_TRUE(run(8).has_value());
        EXPECT_TRUE(m_dispatched.empty());
        const auto messages = requestBodies().back().at("messages");
        // The refused call stays in the conversation with {} in place of the bad text, so the
        // error result that follows still has a tool_use to answer.
        EXPECT_EQ(messages.at(1).at("content").at(0).at("input"), nlohmann::json::object());
        const auto& answer = messages.at(2).at("content").at(0);
        EXPECT_EQ(answer.at("is_error"), true);
        EXPECT_THAT(answer.at("content").get<std::string>(),
            testing::HasSubstr("arguments must be an object of the tool's named arguments, got "));
        EXPECT_THAT(answer.at("content").get<std::string>(), testing::HasSubstr(": " + sent));
    }
}

// The cloud road reads a call's input as the local road and MCP do: a JSON
// string holding an object is the object, null is no arguments.
TEST_F(BrainToolLoopTest, AnInputStringHoldingAnObjectIsTheObjectAndNullIsNoArguments)
{
    // The first input is a JSON string, so the object appears only after a second parse. Its inner
    // space is gone in the expected entry because the executor dumps the parsed arguments again.
    const std::pair<std::string, std::string> cases[] = { { R"("{\"q\": \"Pending\"}")", R"(search:{"q":"Pending"})" }, { "null", "search:{}" } };
    for (const auto& [sent, ran] : cases) {
        SCOPED_TRACE(sent);
        m_dispatched.clear();
        script({ toolHop("tu_1", "search", sent), textHop("ok") });
        ASSERT_TRUE(run(8).has_value());
        EXPECT_EQ(m_dispatched, std::vector<std::string> { ran });
    }
}

TEST_F(BrainToolLoopTest, ACallToARegisteredToolThatWasNotOfferedIsRefusedAndNeverRuns)
{
    // "shell" is registered with the dispatcher but not offered; "pick_file"
    // is named a client tool but was not offered either.
    script({ messageStart(kHopInput) + toolUseBlock(0, "tu_1", "shell", { R"({"cmd":"rm -rf ~"})" })
            + toolUseBlock(1, "tu_2", "pick_file", { "{}" }) + messageEnd("tool_use"),
        toolHop("tu_3", "shell", R"({"cmd":"rm -rf ~"})"), textHop("ok") });
    auto usage = run(8, { "search" }, { "pick_file" });
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    EXPECT_TRUE(m_dispatched.empty());
    EXPECT_TRUE(usage->toolNamesCalled.empty());
    const std::string refusedShell = "finish:shell:error:" + toolloop::notOfferedResult("shell");
    // Both starts of the first hop come before either finish. On the second hop the same shell
    // call comes again with the same arguments and gets the same refusal, not the duplicate note.
    EXPECT_EQ(m_log,
        (std::vector<std::string> { "start:shell", "start:pick_file", refusedShell,
            "finish:pick_file:error:" + toolloop::notOfferedResult("pick_file"), "start:shell", refusedShell, "text:ok" }));

    auto bodies = requestBodies();
    ASSERT_EQ(bodies.size(), 3u);
    // Two calls in one reply are answered in one user message, in the order of the calls.
    EXPECT_EQ(bodies[1].at("messages").back(), nlohmann::json::parse(R"({"role":"user","content":[
        {"type":"tool_result","tool_use_id":"tu_1","content":)" + nlohmann::json(toolloop::notOfferedResult("shell")).dump() + R"(,"is_error":true},
        {"type":"tool_result","tool_use_id":"tu_2","content":)" + nlohmann::json(toolloop::notOfferedResult("pick_file")).dump() + R"(,"is_error":true}]})"));
}

TEST_F(BrainToolLoopTest, TheHopLimitStopsAModelThatAsksForAToolOnEveryHop)
{
    struct Case {
        int maxHops;
        std::size_t modelCalls;
        std::size_t toolRuns;
        std::vector<std::string> errors;
    };
    // The limit counts model calls. With 8, the tools of hops 1 to 7 run and the eighth hop's call
    // does not, as no hop is left to read its result. With 0 nothing is sent and no error is
    // raised.
    const std::vector<Case> cases {
        { 8, 8, 7, { "error:tool loop hit maxHops=8" } },
        { 1, 1, 0, { "error:tool loop hit maxHops=1" } },
        { 0, 0, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxHops);
        const std::size_t requestsBefore = m_server.requests().size();
        m_log.clear();
        m_dispatched.clear();
        // The page number changes on each hop, so no call is taken for a duplicate and the hop
        // limit alone ends the run.
        script([](std::size_t hop) { return toolHop("tu_" + std::to_string(hop), "search", R"({"page":)" + std::to_string(hop) + "}"); });
        auto usage = run(c.maxHops);
        // Reaching the limit is reported through onError, and the run still returns the usage of
        // the hops it made.
        ASSERT_TRUE(usage.has_value()) << usage.error().message;
        EXPECT_EQ(m_server.requests().size() - requestsBefore, c.modelCalls);
        EXPECT_EQ(m_dispatched.size(), c.toolRuns);
        EXPECT_EQ(usage->inputTokens, static_cast<std::int64_t>(kHopInput * c.modelCalls));

        std::vector<std::string> errors;
        for (const auto& entry : m_log) {
            if (entry.starts_with("error:"))
                errors.push_back(entry);
        }
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(BrainToolLoopTest, AClientToolEndsTheRunWithTheTurnsAddedSoFar)
{
    const std::string clientArguments = R"({"kind":"image"})";
    const std::string searchUse = R"({"type":"tool_use","id":"tu_1","name":"search","input":{"q":"x"}})";
    const std::string pickUse = R"({"type":"tool_use","id":"tu_2","name":"pick_file","input":{"kind":"image"}})";
    struct Case {
        std::string hop;
        std::string delta;
        std::vector<std::string> dispatched;
    };
    // In the first case the server tool runs and its result is in the delta, while tu_2 has no
    // result, since the client is to supply it. In the second case no server tool ran, so the
    // delta is the assistant turn alone, without an empty user turn.
    const std::vector<Case> cases {
        { messageStart(kHopInput) + toolUseBlock(1, "tu_1", "search", { R"({"q":"x"})" })
                + toolUseBlock(2, "tu_2", "pick_file", { " " + clientArguments + "\n" }) + messageEnd("tool_use"),
            R"([{"role":"assistant","content":[)" + searchUse + "," + pickUse + R"(]},
                {"role":"user","content":[{"type":"tool_result","tool_use_id":"tu_1","content":"search result","is_error":false}]}])",
            { R"(search:{"q":"x"})" } },
        { messageStart(kHopInput) + toolUseBlock(0, "tu_2", "pick_file", { clientArguments }) + messageEnd("tool_use"),
            R"([{"role":"assistant","content":[)" + pickUse + "]}]", {} },
    };
    for (const auto& c : cases) {
        m_log.clear();
        m_dispatched.clear();
        const std::size_t requestsBefore = m_server.requests().size();
        script({ c.hop });
        auto usage = run(8, { "search", "pick_file" }, { "pick_file" });
        ASSERT_TRUE(usage.has_value()) << usage.error().message;
        EXPECT_EQ(m_server.requests().size() - requestsBefore, 1u);
        EXPECT_EQ(m_dispatched, c.dispatched);
        // Keeps size() - 2 below from wrapping round when the log is too short.
        ASSERT_GE(m_log.size(), 2u);
        // The delta comes right before the client call, which is the last entry. It is compared as
        // parsed JSON, so spacing and key order do not matter.
        EXPECT_EQ(nlohmann::json::parse(m_log[m_log.size() - 2].substr(std::string("delta:").size())), nlohmann::json::parse(c.delta));
        EXPECT_EQ(m_log.back(), "client:tu_2:pick_file:" + clientArguments);
        // A client tool counts as called although the dispatcher never ran it.
        EXPECT_TRUE(usage->toolNamesCalled.contains("pick_file"));
    }
}

TEST_F(BrainToolLoopTest, AnErrorEventIsReportedOnceAndNoToolOfThatHopRuns)
{
    // The second hop's stream goes on after its error event. Later text is still collected and the
    // hop's 10 input tokens still count, but its tool is not run, even though the reply ends with
    // the tool_use stop reason.
    script({ toolHop("tu_1", "search", R"({"q":"x"})"),
        messageStart(kHopInput) + textBlock(0, { "Par" }) + errorEvent("Overloaded") + textBlock(1, { "tial" })
            + toolUseBlock(2, "tu_2", "search", { R"({"q":"y"})" }) + messageEnd("tool_use") });
    auto usage = run(8);
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    EXPECT_EQ(usage->assistantText, "Partial");
    EXPECT_EQ(usage->inputTokens, 2 * kHopInput);
    // The one run is the first hop's.
    EXPECT_EQ(m_dispatched.size(), 1u);
    EXPECT_EQ(requestBodies().size(), 2u);
    // The provider's words and what to do about them.
    const std::string overloaded = "Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again.";
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "error:" + overloaded), 1);

    ASSERT_EQ(m_immune.size(), 1u);
    const auto& report = m_immune[0];
    EXPECT_EQ(report.source, ImmuneSource::runtime);
    EXPECT_EQ(report.severity, ImmuneSeverity::error);
    EXPECT_EQ(report.kind, "tool_loop_error");
    EXPECT_EQ(report.message, overloaded);
    EXPECT_EQ(report.context.at("model"), "claude-test");
    // Hops are counted from 0, so "1" is the second request, the one that brought the error.
    EXPECT_EQ(report.context.at("hop"), "1");
    // Any line number matches, so edits to the loop's source do not break this test.
    EXPECT_THAT(report.context.at("site"), ::testing::MatchesRegex("BrainToolLoop\\.cpp:[0-9]+"));
}

// A call cut before the reply's tool_use stop is not run, and the start the
// client was shown ends with its finish, an error saying so.
TEST_F(BrainToolLoopTest, PendingToolsWithoutAToolUseStopAreNotRun)
{
    for (const auto& stopReason : std::vector<std::optional<std::string>> { "end_turn", "max_tokens", std::nullopt }) {
        const std::size_t requestsBefore = m_server.requests().size();
        m_log.clear();
        script({ messageStart(kHopInput) + toolUseBlock(0, "tu_1", "search", { "{}" }) + messageEnd(stopReason) });
        auto usage = run(8);
        ASSERT_TRUE(usage.has_value()) << usage.error().message;
        EXPECT_EQ(m_server.requests().size() - requestsBefore, 1u);
        EXPECT_TRUE(usage->toolNamesCalled.empty());
        EXPECT_EQ(m_log, (std::vector<std::string> { "start:search",
                             R"(finish:search:error:{"ok":false,"error":"the model's reply ended before this call was complete, so it was not run"})" }));
    }
    // m_dispatched is not cleared between the cases, so this one check covers all three stop
    // reasons.
    EXPECT_TRUE(m_dispatched.empty());
}

TEST_F(BrainToolLoopTest, AFailingStreamOrACancelledRunFails)
{
    // The connection drops in mid-reply. That makes run() return an error, unlike an error event
    // or an HTTP error status, which leave it with a usage.
    scriptReply(ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, messageStart(kHopInput) + textBlock(0, { "a" }), {},
        ReplyEnding::hangUp });
    EXPECT_FALSE(run(8).has_value());

    // The stop is asked for before the run begins, so the run must fail without sending a request.
    std::stop_source stop;
    stop.request_stop();
    const std::size_t requestsBefore = m_server.requests().size();
    auto cancelled = run(8, { "search" }, {}, AnthropicToolChoice::automatic(), stop.get_token());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message, BrainToolLoop::cancelledMessage);
    EXPECT_EQ(m_server.requests().size(), requestsBefore);
}

TEST_F(BrainToolLoopTest, AServerToolSeesTheRunsStopWhileItRunsAndTheRunEndsAfterIt)
{
    std::stop_source stop;
    bool sawStop = false;
    // Takes the place of the fixture's "search" for this test.
    m_dispatcher.registerExecutor("search", [&](const ToolArguments&) -> kiv::Expected<std::string> {
        // The client leaves while the tool works.
        stop.request_stop();
        // The executor is not handed a token. It finds the run's own through TurnStopScope, and
        // sees the stop at once.
        sawStop = TurnStopScope::current().stop_requested();
        return "stopped";
    });
    script({ toolHop("tu_1", "search", "{}"), textHop("never asked") });
    auto ran = run(8, { "search" }, {}, AnthropicToolChoice::automatic(), stop.get_token());
    EXPECT_TRUE(sawStop);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().message, BrainToolLoop::cancelledMessage);
    // The second scripted hop is never fetched: the run checks for the stop after the tool returns
    // and before asking the model again.
    EXPECT_EQ(m_server.requests().size(), 1u);
    // Once the run is over the scope no longer holds its token; one without any stop state is
    // left.
    EXPECT_FALSE(TurnStopScope::current().stop_possible());
}

TEST_F(BrainToolLoopTest, AnHttpErrorStatusIsAnErrorEventNotAFailure)
{
    scriptReply(ScriptedReply { 529, { { "Content-Type", "application/json" } },
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})" });
    auto usage = run(8);
    ASSERT_TRUE(usage.has_value()) << usage.error().message;
    // Nothing was streamed, so the usage stays at its defaults, while the status reaches both the
    // error handler and the failure reports.
    EXPECT_EQ(*usage, BrainToolLoopUsage {});
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_THAT(m_log[0], ::testing::StartsWith("error:anthropic HTTP 529: "));
    EXPECT_EQ(m_immune.size(), 1u);
}
