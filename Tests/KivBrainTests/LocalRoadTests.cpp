/*
 * Drives `chat::handleLocalRouting` from a user's turn to the events its client receives, with a
 * scripted HTTP server standing in for Ollama. The fixture wires a real `OllamaManager` to that
 * server. Each fixture test scripts `/api/chat`, runs a turn, then checks up to four outcomes: the
 * recorded events, the returned `CallStats`, the captured log and the body the server was sent.
 * Replies must be scripted before `run`, because the road asks for them during the call. Two
 * further tests call the text helpers `endsInRepetition` and `cleanPlainSystemPrompt` directly,
 * without a server.
 */
#include "KivBrain/Chat/Roads/LocalRoad.h"

#include "ChatRoadTestSupport.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::brain::test::CapturedBrainLog;
using kiv::brain::test::RecordingConnection;
using kiv::test::HttpChunk;
using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;
using kiv::test::TempDir;
using kiv::test::TestHttpServer;
using Message = ChatStreamRequestBody::Message;

namespace {

// One line of the newline-delimited JSON stream. The trailing newline ends the record, and `done`
// false says more lines follow.
std::string contentFrame(std::string_view text)
{
    return nlohmann::json { { "message", { { "role", "assistant" }, { "content", text } } }, { "done", false } }.dump() + "\n";
}

// The closing line of a complete reply, with the counters behind the timing log. Durations are in
// nanoseconds: 12 prompt tokens in 2'000'000 ns are logged as 2 ms and 6000 tok/s, and 30
// generated tokens in 10 ms as 3000 tok/s.
std::string finalFrame()
{
    return nlohmann::json { { "message", { { "role", "assistant" }, { "content", "" } } }, { "done", true }, { "prompt_eval_count", 12 }, { "prompt_eval_duration", 2'000'000 }, { "eval_count", 30 },
               { "eval_duration", 10'000'000 }, { "total_duration", 15'000'000 } }
               .dump()
        + "\n";
}

// Every byte is the same, so the printed form is predictable whatever the byte order:
// `ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB`.
TurnID sampleID()
{
    TurnID id {};
    id.fill(0xAB);
    return id;
}

// Owns everything a turn touches, so each test starts with fresh settings, log, server and
// recorder. Member order matters: members are built top to bottom and destroyed in reverse, and
// several hold references or pointers to earlier ones.
class LocalRoadTest : public ::testing::Test {
protected:
    LocalRoadTest()
        : m_settings(m_folder.file("settings.json"))
    {
        // The manager is built in the body, not the initializer list, because it needs the running
        // server's base URL and the addresses of the log and capabilities.
        OllamaManagerOptions options;
        options.settings = m_settings;
        options.log = &m_log.log();
        options.capabilities = &m_capabilities;
        options.diagnosticsDirectory = m_folder.file("data");
        m_ollama = std::make_unique<OllamaManager>(m_server.baseUrl(), options);
    }

    // Scripts the next chat reply with one HTTP chunk per piece and no delay, so piece boundaries
    // reach the road as separate lines. With `withStats` false the closing `done` line is left
    // out, which the road must treat as a reply that was cut off.
    void streamReplies(std::vector<std::string> pieces, bool withStats = true)
    {
        std::vector<HttpChunk> chunks;
        for (std::string& piece : pieces)
            chunks.push_back({ {}, contentFrame(piece) });
        if (withStats)
            chunks.push_back({ {}, finalFrame() });
        m_server.reply("POST", "/api/chat", ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, {}, std::move(chunks) });
    }

    // Points the road at the fixture's own members, so the result must not outlive the test. It
    // leaves `toolLoop` at its defaults; a test that needs a scripted loop overrides it on the
    // returned copy.
    LocalRoadServices services()
    {
        LocalRoadServices services;
        services.ollama = m_ollama.get();
        services.toolHost = &m_tools;
        services.settings = m_settings;
        services.log = &m_log.log();
        services.traffic = &m_traffic;
        services.sideEffects.log = &m_log.log();
        // A short poll keeps tests that wait for a warming model quick.
        services.warmPollInterval = std::chrono::milliseconds(20);
        return services;
    }

    // The default text is 15 characters and the system prompt 12. The sizing assertions depend on
    // those lengths, so changing either string changes the expected numbers.
    LocalTurn turn(std::string text = "tell me a story")
    {
        return LocalTurn { .messages = { Message { .role = "user", .content = { std::move(text) } } },
            .systemPrompt = "You are Kiv.",
            .model = "qwen3:8b",
            .reason = "local-default",
            .clientSource = "chat-desktop",
            .assistantID = sampleID() };
    }

    // Reads `m_connection` at the time of the call, so a test can swap in a new recorder between
    // two runs. The road fills in `stats` by reference; only the tier is set beforehand.
    CallStats run(const LocalTurn& turn, const LocalRoadServices& roadServices)
    {
        CallStats stats { .tier = TurnTier::local };
        chat::handleLocalRouting(m_connection, turn, roadServices, stats);
        return stats;
    }

    // Keeps the last match because prewarm requests go to `/api/chat` too, and a test may run
    // several turns. Without such a request the result is null, and a following `at` throws and
    // fails the test.
    nlohmann::json lastChatBody() const
    {
        nlohmann::json body;
        for (const ReceivedRequest& request : m_server.requests()) {
            if (request.target == "/api/chat")
                body = nlohmann::json::parse(request.body);
        }
        return body;
    }

    TempDir m_folder;
    kiv::defaults::UserDefaults m_settings;
    // Verbose: the road's sizing and tool-loop lines are traces.
    CapturedBrainLog m_log { Verbosity::verbose };
    OllamaCapability m_capabilities { m_settings, m_log.log() };
    OllamaTraffic m_traffic;
    TestHttpServer m_server;
    // Declared after the log, capabilities and server, so it is destroyed before the things it was
    // given pointers to or talks to.
    std::unique_ptr<OllamaManager> m_ollama;
    BrainToolHost m_tools;
    std::shared_ptr<RecordingConnection> m_connection { std::make_shared<RecordingConnection>() };
};

} // namespace

TEST_F(LocalRoadTest, PlainTurnWritesEventsInOrder)
{
    streamReplies({ "Once upon", " a time", " there" });
    CallStats stats = run(turn(), services());

    // A reply that cannot open like a leak streams piece by piece.
    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "warmup", "warmup", "token", "token", "token", "cost", "done" }));
    auto events = m_connection->events();
    EXPECT_EQ(events[0], (nlohmann::json { { "type", "routing" }, { "tier", "local" }, { "model", "qwen3:8b" }, { "reason", "local-default" } }));
    EXPECT_FALSE(events[1].contains("promptTokensEstimate"));
    EXPECT_EQ(events[2].at("promptTokensEstimate"), 3); // "You are Kiv." is 12 characters
    EXPECT_EQ(m_connection->tokenText(), "Once upon a time there");
    // 9/4 + 7/4 + 6/4, counted per chunk.
    EXPECT_EQ(m_connection->last("cost"), (nlohmann::json { { "type", "cost" }, { "inputTokens", 0 }, { "outputTokens", 4 }, { "usd", 0 } }));
    // The done event carries the turn's assistant ID when the reply succeeded; the failed turn in
    // the next test expects a done event without it.
    EXPECT_EQ(m_connection->last("done").at("assistant_id"), "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
    // The count comes from the streamed text, not from the 30 in the final frame's `eval_count`.
    // Rounding down per chunk gives 2 + 1 + 1 = 4, where the whole 22 characters would give 5.
    EXPECT_EQ(stats.tokens, 4);
    EXPECT_EQ(stats.status, TurnStatus::ok);
    EXPECT_EQ(lastChatBody().at("messages").back(), (nlohmann::json { { "role", "user" }, { "content", "tell me a story" } }));
    // 12 + 15 = 27 characters, and 27 / 4 rounds down to 6 tokens.
    EXPECT_TRUE(m_log.contains("LOCAL prompt sizing model=qwen3:8b system=12c user=15c total=27c (~6 tokens)"));
    EXPECT_TRUE(m_log.contains("prompt_eval=12tok/2ms (6000 tok/s) gen=30tok/10ms (3000 tok/s) total=15ms"));
}

TEST_F(LocalRoadTest, EmptyStreamEndsWithSpinningUpErrorAndSaysTheStreamWasCut)
{
    // No content lines and no closing line: the server answers 200 with an empty body, which ends
    // normally at the HTTP level but not at the stream's.
    streamReplies({}, false);
    LocalTurn noPrompt = turn();
    noPrompt.systemPrompt.reset();
    CallStats stats = run(noPrompt, services());

    EXPECT_EQ(m_connection->types(), (std::vector<std::string> { "routing", "warmup", "warmup", "error", "cost", "done" }));
    EXPECT_EQ(m_connection->events()[2].at("promptTokensEstimate"), 0);
    EXPECT_EQ(m_connection->last("error").at("message"),
        "Give me a sec — I'm spinning up. Try that again. Ollama's reply was cut off before it finished: the server ended its reply before "
        "its last line, so the server cut the reply off. Send the message again; if the reply is cut off again, look at the model server's "
        "own log (`journalctl -u ollama`) for why it stopped.");
    // Comparing the whole object proves that no `assistant_id` is sent for a failed turn. The
    // client still gets `cost` and `done` after the error, so it can close the turn.
    EXPECT_EQ(m_connection->last("done"), (nlohmann::json { { "type", "done" } }));
    EXPECT_EQ(stats.status, TurnStatus::failed);
    EXPECT_EQ(stats.tokens, 0);
}

// A server that goes away mid-reply is told in Kiv's words, not the
// transport's ("transfer closed with outstanding read data remaining").
TEST_F(LocalRoadTest, AServerGoneMidReplyIsToldInKivsWords)
{
    // One good line arrives before the connection drops, so this is a broken transport, unlike the
    // empty reply above that ended properly but lacked its last line.
    m_server.reply("POST", "/api/chat",
        ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, {}, { { {}, contentFrame("Once upon") } }, kiv::test::ReplyEnding::hangUp });
    CallStats stats = run(turn(), services());

    const auto message = m_connection->last("error").at("message").get<std::string>();
    EXPECT_NE(message.find("Ollama's reply was cut off before it finished: the connection to the server broke before the reply's end, so the "
                           "server went away."),
        std::string::npos)
        << message;
    for (const auto* transportWord : { "transfer closed", "outstanding read data", "curl", "Failed to" })
        EXPECT_EQ(message.find(transportWord), std::string::npos) << message;
    EXPECT_EQ(stats.status, TurnStatus::failed);
}

TEST_F(LocalRoadTest, RepeatingReplyIsHalted)
{
    const std::string block = "The same forty characters come back now."; // 40 characters
    ASSERT_EQ(block.size(), 40u);
    std::vector<std::string> pieces { "Intro that is long enough to matter here. ", block, block, block };
    // Together with the three above, these make eleven blocks, 42 + 440 = 482 characters. That
    // gives the road room to examine the text and halt before it reaches the last piece.
    for (int extra = 0; extra < 8; ++extra)
        pieces.push_back(block);
    pieces.push_back("never read");
    // 42 + 40 * 3 = 162 characters after four chunks: not examined yet.
    streamReplies(pieces);
    run(turn(), services());

    const std::string text = m_connection->tokenText();
    EXPECT_EQ(text.find("never read"), std::string::npos);
    // The halt note is sent as ordinary token text, so the user sees it at the end of the partial
    // reply, and the turn still closes with `done`.
    EXPECT_TRUE(text.ends_with(chat::localLoopHaltNote));
    EXPECT_TRUE(m_log.contains("[ChatStreamRoute] qwen3:8b began repeating itself after about "));
    EXPECT_EQ(m_connection->types().back(), "done");
}

TEST(LocalRoadRepetition, FiresOnlyOnThreeWholeBlocks)
{
    const std::string block(40, 'a');
    // Letters run from a to w, so the filler x is never mistaken for one. A letter and its filler
    // length recur together only after 23 × 7 = 161 steps, or 644 characters, so these 1197
    // characters cannot hold three copies of any long block.
    std::string varied;
    for (int index = 0; index < 300; ++index)
        varied += static_cast<char>('a' + index % 23) + std::string(index % 7, 'x');
    // 26 + 15 = 41 characters, so the period is not the minimum of 40. The cases below show that
    // three copies fire after a stray leading character, while two copies do not, and that an
    // early repetition no longer at the end is ignored.
    std::string fortyOne = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNO";
    const std::pair<std::string, bool> cases[] = {
        { std::string(119, 'a'), false }, // shorter than three 40-character periods
        { std::string(120, 'a'), true },
        { "x" + fortyOne + fortyOne + fortyOne, true },
        { varied, false },
        { varied + fortyOne + fortyOne, false },
        { std::string(3000, 'b') + varied, false },
        // Characters, not bytes: 40 two-byte letters three times over.
        { [] {
             std::string accented;
             for (int i = 0; i < 40; ++i)
                 accented += i % 2 ? "é" : "ü";
             return accented + accented + accented;
         }(),
            true },
    };
    // The texts are too long to print, but their sizes all differ, so the size identifies the
    // failing case.
    for (const auto& [text, fires] : cases)
        EXPECT_EQ(chat::endsInRepetition(text), fires) << text.size();
}

// The section runs from its heading to the phrase "dispatching is correct." and is cut only if
// that phrase follows the heading. After a cut, the leftover newlines shrink to one blank line and
// the end is trimmed. A prompt without a cut comes back untouched, as the last case's leading
// spaces show.
TEST(LocalRoadPrompt, ToolFirstSectionIsCutOnlyWhenClosed)
{
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        { std::nullopt, std::nullopt },
        { "Plain prompt.", "Plain prompt." },
        { "Head\n\nTOOL-FIRST CREATION rules without an end", "Head\n\nTOOL-FIRST CREATION rules without an end" },
        { "Head\n\n\nTOOL-FIRST CREATION: call tools; dispatching is correct.\n\n\n\nTail\n", "Head\n\nTail" },
        { "  dispatching is correct. TOOL-FIRST CREATION x", "  dispatching is correct. TOOL-FIRST CREATION x" },
    };
    for (const auto& [prompt, cleaned] : cases)
        EXPECT_EQ(chat::cleanPlainSystemPrompt(prompt), cleaned) << prompt.value_or("<none>");
}

TEST_F(LocalRoadTest, WarmingModelGivesOneLoadingEvent)
{
    // The prewarm answers late, so the model stays warming for a while.
    m_server.handle("POST", "/api/chat", [](const ReceivedRequest& request) {
        // Prewarm and chat share one path and differ in `stream`: the prewarm sends false, and a
        // missing field counts as a chat. Only the prewarm is delayed.
        if (nlohmann::json::parse(request.body).value("stream", true) == false)
            return ScriptedReply { 200, {}, {}, { HttpChunk { std::chrono::milliseconds(300), R"({"done":true})" } } };
        return ScriptedReply { 200, {}, {}, { HttpChunk { {}, contentFrame("ready") }, HttpChunk { {}, finalFrame() } } };
    });
    // Activation runs beside the turn so that the two overlap. The `jthread` joins when the test
    // body ends, while the fixture it captured is still alive. The loop below holds the turn back
    // until warming has begun; otherwise the road could find nothing to wait for and send no
    // loading event.
    std::jthread activate([this] { m_ollama->setActiveModel("qwen3:8b"); });
    while (!m_ollama->isWarming("qwen3:8b"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run(turn(), services());

    auto types = m_connection->types();
    // At a 20 ms poll the 300 ms prewarm spans many checks, yet the client must be told only once.
    // The wait is logged in whole seconds, hence 0s.
    EXPECT_EQ(std::count(types.begin(), types.end(), "loading"), 1);
    EXPECT_EQ(types[3], "loading");
    EXPECT_EQ(m_connection->last("loading").at("message"), "Loading qwen3:8b…");
    EXPECT_EQ(m_connection->tokenText(), "ready");
    EXPECT_TRUE(m_log.contains("model=qwen3:8b warm — dispatching after 0s wait"));
}

TEST_F(LocalRoadTest, PhoneTokenLimitAndTrimming)
{
    ASSERT_TRUE(m_settings.setInteger(chat::phoneMaxTokensKey, 77).has_value());
    streamReplies({ "ok" });
    LocalTurn phone = turn();
    phone.clientSource = "chat-ios";
    // Odd case and surrounding whitespace must still be read as the mode that turns tools off.
    phone.toolMode = "  NONE\n";
    // Inserting at the front reverses the order, so index 7, a user message, comes first and index
    // 0, an assistant message, sits just before the real question. Roles alternate, and 8 + 1
    // messages give the 9 that the trim log reports.
    for (int index = 0; index < 8; ++index)
        phone.messages.insert(phone.messages.begin(), Message { .role = index % 2 ? "user" : "assistant", .content = { "earlier" } });
    run(phone, services());
    EXPECT_EQ(lastChatBody().at("options").at("num_predict"), 77);
    EXPECT_TRUE(m_log.contains("LOCAL iOS conversation-only — skipping tool loop"));
    EXPECT_TRUE(m_log.contains("LOCAL trim: 9 → 6 messages (iOS tight)"));

    // The same limit means nothing to another client.
    streamReplies({ "ok" });
    // This turn uses the default desktop source with the phone setting still stored, so the
    // missing `num_predict` shows that the limit depends on the client.
    run(turn(), services());
    EXPECT_FALSE(lastChatBody().at("options").contains("num_predict"));
}

TEST_F(LocalRoadTest, ToolPathRunsTheLoopWithLocalRules)
{
    m_tools.registerTool(AnthropicTool { "memory_recall", "Recall", R"({"type":"object"})" },
        [](const ToolArguments&) { return kiv::Expected<std::string>("ok"); });
    // Declared before the services because the scripted loop captures it by reference and copies
    // the request into it for the checks after the run.
    LocalToolLoopRequest seen;
    LocalRoadServices roadServices = services();
    roadServices.toolLoop.modelSupportsTools = [](std::string_view model) { return model.find("embed") == std::string_view::npos; };
    // Replaces the real loop: it calls the handlers in the order of one tool hop and returns fixed
    // usage, which tests how the road turns callbacks into events without any model.
    roadServices.toolLoop.run = [&](const LocalToolLoopRequest& request, const BrainToolLoopHandlers& handlers) {
        seen = request;
        handlers.onToolStart("memory_recall");
        handlers.onToolFinish("memory_recall", false, "done");
        handlers.onText("All done.");
        return kiv::Expected<BrainToolLoopUsage>(BrainToolLoopUsage { .inputTokens = 50, .outputTokens = 9 });
    };
    CallStats stats = run(turn("what do you recall"), roadServices);

    EXPECT_EQ(m_connection->types(),
        (std::vector<std::string> { "routing", "warmup", "tool_start", "tool_finish", "token", "cost", "done" }));
    // The tool path reports the loop's own usage. Estimating from "All done.", 9 characters, would
    // give 2 output tokens instead of 9.
    EXPECT_EQ(m_connection->last("cost"), (nlohmann::json { { "type", "cost" }, { "inputTokens", 50 }, { "outputTokens", 9 }, { "usd", 0 } }));
    EXPECT_EQ(stats.tokens, 9);
    EXPECT_EQ(seen.hopLimit, 6);
    // The shell hint must appear only when that tool is offered. Here just `memory_recall` is
    // registered, so the hint is absent; the direct call below offers `execute_shell` and gets it.
    EXPECT_EQ(seen.systemPrompt.find("• Use execute_shell"), std::string::npos);
    EXPECT_NE(chat::localToolSystemPrompt(std::nullopt, { "execute_shell" }, "m").find("\n• Use execute_shell to run commands."),
        std::string::npos);
    EXPECT_TRUE(seen.systemPrompt.ends_with("RUNTIME: You are currently running on the local model `qwen3:8b`. If asked what model you "
                                            "are, say exactly that — do not claim to be Claude, GPT, Gemini, or any branded model."));
    EXPECT_TRUE(m_log.contains("LOCAL tool loop — model=qwen3:8b tools=1/1"));

    // A model that cannot take tools streams plainly although tools fit.
    m_connection = std::make_shared<RecordingConnection>();
    streamReplies({ "plain" });
    LocalTurn embed = turn("what do you recall");
    // The name contains "embed", so the scripted `modelSupportsTools` returns false and the road
    // goes to the server instead of the loop. The new recorder keeps the first turn's text out of
    // the final check.
    embed.model = "nomic-embed-text";
    run(embed, roadServices);
    EXPECT_EQ(m_connection->tokenText(), "plain");
}
