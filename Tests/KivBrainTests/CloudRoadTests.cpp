/*
 * Runs single cloud chat turns through chat::handleCloudRouting and compares what comes out in
 * four places: the events on the connection, the returned CallStats, the rows in the usage store
 * and the log. A test scripts the HTTP reply as event-stream frames on a local TLS server, or puts
 * a lambda in place of the tool loop, then builds a turn and a set of services and runs them. The
 * fixture owns what the services point to, so one store, log and server serve every run within a
 * test. Replies must be scripted before the run that fetches them.
 */
#include "KivBrain/Chat/Roads/CloudRoad.h"

#include "ChatRoadTestSupport.h"
#include "MessagesAPIWire.h"
#include "KivBrain/Policy/ModelPricing.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUsage/UsageStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::brain::test::CapturedBrainLog;
using kiv::brain::test::RecordingConnection;
using kiv::brain::test::messages::messagesPath;
using kiv::brain::test::messages::sse;
using kiv::test::HttpChunk;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TempDir;
using kiv::test::TestHttpServer;
using kiv::test::Transport;
using Message = ChatStreamRequestBody::Message;

namespace {

constexpr std::string_view model = "claude-sonnet-4-6";

// Builds one frame per call, and the plain turn below expects one "token" event for each, so how
// text is split over calls shows up in the expected event list.
std::string textDelta(std::string_view text)
{
    return sse({ { "type", "content_block_delta" }, { "delta", { { "type", "text_delta" }, { "text", text } } } });
}

// The input count arrives in this first frame, with output still at 0. A stream cut before
// usageEnd therefore still has 100 input tokens to bill.
const std::string usageStart = sse({ { "type", "message_start" }, { "message", { { "usage", { { "input_tokens", 100 }, { "output_tokens", 0 } } } } } });
// Raises the output count from 0 to 40, so a stream holding both frames is billed for 100 in and
// 40 out.
const std::string usageEnd = sse({ { "type", "message_delta" }, { "delta", nlohmann::json::object() }, { "usage", { { "output_tokens", 40 } } } });

class CloudRoadTest : public ::testing::Test {
protected:
    // The store's path lies inside m_folder, which works because m_folder is declared, and so
    // constructed, before m_usage.
    CloudRoadTest()
        : m_usage(m_folder.file("usage/usage.db"))
    {
        m_usage.initialize();
    }

    // Scripts one 200 reply for the messages path, with each frame as its own chunk. Errors in
    // these tests thus arrive inside a successful HTTP response, or through an ending other than
    // complete.
    void replyWith(std::vector<std::string> frames, ReplyEnding ending = ReplyEnding::complete)
    {
        std::vector<HttpChunk> chunks;
        // The loop variable is a non-const reference so that each string can be moved out of the
        // by-value parameter.
        for (std::string& frame : frames)
            chunks.push_back({ {}, std::move(frame) });
        m_server.reply("POST", std::string(messagesPath),
            ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, {}, std::move(chunks), ending });
    }

    // The result holds raw pointers into the fixture, so it must not outlive the test. It sets no
    // tool loop, screening, reply filter or lesson callback; a test assigns those it needs on its
    // own copy.
    CloudRoadServices services()
    {
        CloudRoadServices services;
        // The CA file lets the client verify the certificate of the local TLS server.
        services.clientOptions = AnthropicClientOptions { m_server.url(messagesPath), m_server.caFile() };
        services.toolHost = &m_tools;
        services.usage = &m_usage;
        services.log = &m_log.log();
        services.sideEffects.log = &m_log.log();
        return services;
    }

    CloudTurn turn(std::string text = "hello")
    {
        // A fixed id makes the "done" event predictable: bytes of 0x0C print as the repeated 0C
        // groups the plain turn expects.
        TurnID id {};
        id.fill(0x0C);
        return CloudTurn { .messages = { Message { .role = "user", .content = { std::move(text) } } },
            .systemPrompt = "You are Kiv.",
            .agentId = "kiv",
            .model = std::string(model),
            .apiKey = "sk-test",
            .reason = "cloud-default",
            .clientSource = "chat-web",
            .assistantID = id };
    }

    // The road reports through the stats argument, which is returned for checking. m_connection is
    // read at call time, so a test can swap in a fresh recorder between two runs.
    CallStats run(const CloudTurn& cloudTurn, const CloudRoadServices& roadServices)
    {
        CallStats stats { .tier = TurnTier::cloud };
        chat::handleCloudRouting(m_connection, cloudTurn, roadServices, stats);
        return stats;
    }

    // A default time_point is the clock's epoch, which lies before any row a test writes, so
    // nothing is cut off by date.
    std::vector<kiv::usage::UsageStore::SourceCost> ledger() { return m_usage.costBySource(std::chrono::system_clock::time_point {}); }

    // Members are destroyed in reverse order, so the usage store is gone before the folder holding
    // its database is removed.
    TempDir m_folder;
    kiv::usage::UsageStore m_usage;
    CapturedBrainLog m_log;
    TestHttpServer m_server { Transport::tls };
    BrainToolHost m_tools;
    std::shared_ptr<RecordingConnection> m_connection { std::make_shared<RecordingConnection>() };
};

} // namespace

TEST_F(CloudRoadTest, PlainTurnPricesAndRecordsTheCall)
{
    replyWith({ usageStart, textDelta("Hi"), textDelta(" there"), usageEnd, sse({ { "type", "message_stop" } }) });
    std::vector<std::string> streamed;
    CloudRoadServices roadServices = services();
    roadServices.sideEffects.eventStream = nullptr;
    CallStats stats = run(turn(), roadServices);

    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "token", "token", "cost", "done" }));
    EXPECT_EQ(m_connection->events()[0],
        (nlohmann::json { { "type", "routing" }, { "tier", "cloud" }, { "model", model }, { "reason", "cloud-default" } }));
    EXPECT_EQ(m_connection->tokenText(), "Hi there");
    // The expected price comes from the pricing table itself, so a rate change does not break the
    // test. The check above zero keeps an unpriced model from matching trivially.
    const double usd = ModelPricing::usd(model, 100, 40);
    EXPECT_GT(usd, 0);
    EXPECT_EQ(m_connection->last("cost"),
        (nlohmann::json { { "type", "cost" }, { "inputTokens", 100 }, { "outputTokens", 40 }, { "usd", usd }, { "model", model } }));
    EXPECT_EQ(m_connection->last("done").at("assistant_id"), "0C0C0C0C-0C0C-0C0C-0C0C-0C0C0C0C0C0C");
    // Stats count output tokens alone: 40 here, not 140.
    EXPECT_EQ(stats.tokens, 40);
    auto rows = ledger();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source, "chat-web");
    EXPECT_EQ(rows[0].calls, 1);
    EXPECT_DOUBLE_EQ(rows[0].costUSD, usd);
}

TEST_F(CloudRoadTest, ProviderErrorEndsTheTurnWithoutAssistantID)
{
    replyWith({ usageStart, textDelta("Partial"),
        sse({ { "type", "error" }, { "error", { { "type", "overloaded_error" }, { "message", "Overloaded" } } } }) });
    // Records whether screening ran at all; a reply broken off by an error must not be screened.
    bool screened = false;
    CloudRoadServices roadServices = services();
    roadServices.confabulation.detect = [&](std::string_view, const std::set<std::string>&) {
        screened = true;
        return std::vector<Confabulation> {};
    };
    run(turn(), roadServices);

    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "token", "error", "cost", "done" }));
    EXPECT_EQ(m_connection->last("error").at("message"), "Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again.");
    // Comparing the whole object, not one key, proves that "done" carries no assistant_id after a
    // failure.
    EXPECT_EQ(m_connection->last("done"), (nlohmann::json { { "type", "done" } }));
    EXPECT_EQ(m_connection->last("cost").at("inputTokens"), 100);
    EXPECT_FALSE(screened);
    EXPECT_EQ(ledger().at(0).calls, 1);
}

TEST_F(CloudRoadTest, StreamFailureKeepsTheUsageGatheredSoFar)
{
    // The server hangs up with no message_stop, so the failure comes from the transport and not
    // from an error frame.
    replyWith({ usageStart, textDelta("Half a rep") }, ReplyEnding::hangUp);
    CallStats stats = run(turn(), services());

    auto types = m_connection->types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "error"), 1);
    EXPECT_EQ(types.back(), "done");
    EXPECT_FALSE(m_connection->last("done").contains("assistant_id"));
    EXPECT_EQ(m_connection->last("cost").at("inputTokens"), 100);
    // With usageEnd missing, the output count stays at the 0 from usageStart, and the ledger row
    // is priced for 100 input tokens alone.
    EXPECT_EQ(stats.tokens, 0);
    auto rows = ledger();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].costUSD, ModelPricing::usd(model, 100, 0));
}

TEST_F(CloudRoadTest, FindingsAreShownPublishedAndLearned)
{
    replyWith({ textDelta("I saved the file and emailed Bob."), sse({ { "type", "message_stop" } }) });
    std::vector<ImmuneEventReport> reports;
    std::vector<MemoryLesson> lessons;
    CloudRoadServices roadServices = services();
    // The filter marks each piece it handles with "!". The client sees the mark while detect below
    // gets the text without it, which shows that screening works on the unfiltered reply.
    roadServices.replyFilter = [] { return ReplyCleaner { [](std::string_view piece) { return std::string(piece) + "!"; } }; };
    roadServices.confabulation.detect = [](std::string_view text, const std::set<std::string>& tools) {
        EXPECT_EQ(text, "I saved the file and emailed Bob.");
        EXPECT_TRUE(tools.empty());
        return std::vector<Confabulation> { { "saved the file", "file write", "phantom" }, { "emailed Bob", "email", "unverified" } };
    };
    // Calls the sink once for both findings, which is why two reports but a single lesson are
    // expected further down.
    roadServices.confabulation.logAndLearn = [](const std::vector<Confabulation>& findings, const std::string& agent, const ConfabulationSink& sink) {
        sink(agent, "Do not claim " + std::to_string(findings.size()) + " actions");
    };
    roadServices.immunePublisher = [&](ImmuneEventReport report) { reports.push_back(std::move(report)); };
    roadServices.lessons = [&](const MemoryLesson& lesson) { lessons.push_back(lesson); };
    run(turn(), roadServices);

    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "token", "confabulation", "confabulation", "cost", "done" }));
    EXPECT_EQ(m_connection->tokenText(), "I saved the file and emailed Bob.!");
    ASSERT_EQ(reports.size(), 2u);
    // The finding's kind sets the severity: "phantom" becomes error and "unverified" becomes warn.
    EXPECT_EQ(reports[0].severity, ImmuneSeverity::error);
    EXPECT_EQ(reports[1].severity, ImmuneSeverity::warn);
    EXPECT_EQ(reports[1].kind, "unverified");
    EXPECT_EQ(reports[1].context.at("agent_id"), "kiv");
    ASSERT_EQ(lessons.size(), 1u);
    EXPECT_EQ(lessons[0].category, "confabulation");
    EXPECT_EQ(lessons[0].entities, std::vector<std::string> { "kiv" });
    EXPECT_DOUBLE_EQ(lessons[0].importance, 0.6);
}

TEST_F(CloudRoadTest, ClientToolsShadowDesktopToolsOnTheToolPath)
{
    // Two desktop tools are registered, and the client then brings its own memory_search, so
    // exactly one name collides. The handlers are placeholders, as the stubbed loop runs no tool.
    m_tools.registerTool(AnthropicTool { "memory_recall", "Desktop recall", "{}" }, [](const ToolArguments&) { return kiv::Expected<std::string>("x"); });
    m_tools.registerTool(AnthropicTool { "memory_search", "Desktop search", "{}" }, [](const ToolArguments&) { return kiv::Expected<std::string>("x"); });
    CloudTurn withClientTools = turn();
    withClientTools.clientTools = std::vector<WireClientTool> { { "memory_search", "Phone search", nlohmann::json { { "type", "object" } } } };
    CloudToolLoopRequest seen;
    CloudRoadServices roadServices = services();
    roadServices.toolLoop = [&](const AnthropicClient&, const CloudToolLoopRequest& request, const BrainToolLoopHandlers& handlers) {
        // Copies the request, since the reference belongs to the call and the checks come after
        // it.
        seen = request;
        handlers.onClientToolUse("toolu_1", "memory_search", R"({"q":"cats"})");
        return kiv::Expected<BrainToolLoopUsage>(BrainToolLoopUsage { .inputTokens = 7, .outputTokens = 3, .assistantText = "" });
    };
    run(withClientTools, roadServices);

    // Two desktop tools plus one client tool, less the shadowed one, leaves two. The log line's
    // desktop=1 is counted after the shadowed tool is dropped.
    ASSERT_EQ(seen.tools.size(), 2u);
    EXPECT_EQ(seen.tools[0].name, "memory_recall");
    EXPECT_EQ(seen.tools[1].description, "Phone search");
    EXPECT_EQ(seen.tools[1].inputSchema, R"({"type":"object"})");
    EXPECT_EQ(seen.firstHopToolChoice, AnthropicToolChoice::automatic());
    EXPECT_EQ(seen.hopLimit, 8);
    EXPECT_TRUE(m_log.contains("WARN tool_collision_shadowed: memory_search — iOS catalog wins over Desktop tool"));
    EXPECT_TRUE(m_log.contains("client_tools merged — desktop=1 client=1 shadowed=1"));
    // The loop handed the input over as JSON text; the client receives it as a parsed object.
    EXPECT_EQ(m_connection->last("tool_use").at("input"), (nlohmann::json { { "q", "cats" } }));
    EXPECT_EQ(m_connection->last("cost").at("outputTokens"), 3);
    EXPECT_TRUE(m_connection->last("done").contains("assistant_id"));

    // Without a loop, a turn that needs one ends in a clear error, still recorded.
    m_connection = std::make_shared<RecordingConnection>();
    run(withClientTools, services());
    EXPECT_EQ(m_connection->last("error").at("message"), chat::cloudToolLoopUnavailable);
    EXPECT_EQ(m_connection->last("done"), (nlohmann::json { { "type", "done" } }));
    // Both runs share the store and the source, so they add up in one row, the failed one
    // included.
    EXPECT_EQ(ledger().at(0).calls, 2);
}

TEST_F(CloudRoadTest, TextThatIsNotUTF8EndsTheTurnWithAnErrorEvent)
{
    // A full reply is scripted so that a request, if sent, would succeed; the empty request list
    // then shows the turn stopped before sending.
    replyWith({ usageStart, textDelta("never sent"), usageEnd, sse({ { "type", "message_stop" } }) });
    // 0xE9 opens a three-byte sequence but a space follows, and 0xFF and 0xFE occur nowhere in
    // valid UTF-8.
    run(turn("caf\xE9 \xFF\xFE"), services());

    const auto types = m_connection->types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), "done");
    EXPECT_NE(std::find(types.begin(), types.end(), "error"), types.end());
    EXPECT_THAT(m_connection->last("error").at("message").get<std::string>(), testing::HasSubstr("UTF-8"));
    EXPECT_TRUE(m_server.requests().empty()) << "nothing reached the Messages API";
}

TEST_F(CloudRoadTest, AModelOfAProviderWithoutAClientIsRefusedWithoutAskingAnyAPIAndTheReasonIsLoggedOnce)
{
    replyWith({ usageStart, textDelta("never sent"), usageEnd, sse({ { "type", "message_stop" } }) });
    CloudTurn gpt = turn("hello gpt");
    gpt.model = "gpt-4o";
    run(gpt, services());

    // Unlike a provider error mid-stream, a refusal sends no "cost" event, because no call took
    // place.
    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "error", "done" }));
    const std::string message = m_connection->last("error").at("message");
    EXPECT_EQ(message, cloudModelWithoutClient("gpt-4o"));
    // The comparison above would pass with any wording, so this pins the part that tells the user
    // where to go.
    EXPECT_THAT(message, testing::HasSubstr("Models \u2192 Cloud API Keys"));
    EXPECT_TRUE(m_server.requests().empty()) << "nothing reached the Messages API";
    EXPECT_TRUE(ledger().empty()) << "no call was made, so none is billed";
    // The turn's own line tells the refusal; the road adds none at the default level.
    EXPECT_FALSE(m_log.contains("WARN [ChatStreamRoute] cloud turn failed")) << m_log.output();
}

// A failed turn's reason goes to the turn's one line, through its stats;
// the road writes no line of its own at the default level.
TEST_F(CloudRoadTest, AFailedTurnHandsItsReasonToTheTurnsLine)
{
    replyWith({ usageStart, sse({ { "type", "error" }, { "error", { { "type", "overloaded_error" }, { "message", "Overloaded" } } } }) });
    const CallStats stats = run(turn(), services());

    EXPECT_EQ(stats.status, TurnStatus::failed);
    // The cause is the same text, hint included, that the client gets in the "error" event for
    // this provider error.
    EXPECT_EQ(stats.cause, "Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again.");
    EXPECT_FALSE(m_log.contains("WARN [ChatStreamRoute] cloud turn failed")) << m_log.output();
}
