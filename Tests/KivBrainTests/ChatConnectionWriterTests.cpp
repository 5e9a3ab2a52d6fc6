/*
 * Checks the chat stream byte by byte as a client receives it over a loopback socket. The fixture
 * runs the StreamWriter on its own I/O thread, while the test thread wraps it in a
 * StreamWriterConnection, sends through that and reads at the client's end. A complete reply takes
 * the head first, then the events, then finish, and a keep-alive has to be stopped before the done
 * event. The tests at the end need no socket and compare the JSON of the events and the fixed
 * error texts directly.
 */
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"

#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/Gateway/StreamWriterSocket.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>
#include <vector>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::test::GatewayTestClient;

namespace {

namespace asio = boost::asio;

const std::string sseHead = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                            "Content-Type: text/event-stream; charset=utf-8\r\n"
                            "Connection: close\r\nTransfer-Encoding: chunked\r\nX-Accel-Buffering: no\r\n\r\n";

// One chunk of a chunked body, as it goes on the wire.
std::string chunk(std::string_view bytes)
{
    // The size is in hexadecimal and counts bytes without the two line ends: the done event's
    // frame has 23 bytes and so starts with "17".
    return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

// One accepted connection on 127.0.0.1, served by the gateway's stream writer
// on a strand of a running I/O thread, and the client at its other end.
class ChatConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port. The acceptor listens as soon as it is built, so
        // the client can connect before accept is called on this same thread.
        asio::ip::tcp::acceptor acceptor(m_io, { asio::ip::make_address("127.0.0.1"), 0 });
        client = std::make_unique<GatewayTestClient>(acceptor.local_endpoint().port());
        asio::ip::tcp::socket socket(asio::make_strand(m_io));
        acceptor.accept(socket);
        writer = std::make_shared<StreamWriter>(std::make_unique<StreamWriter::Socket>(std::move(socket)), maxQueuedBytes, nullptr);
        writer->start();
        // Started last, so that no handler runs while the fixture is still being put together.
        m_thread = std::thread([this] { m_io.run(); });
    }

    void TearDown() override
    {
        // The order matters: run returns only when the work guard is gone and no handler is left,
        // so join would hang if the guard were still held. The fixture lets go of the writer after
        // the join, when the I/O thread can no longer be using it.
        writer->close();
        m_work.reset();
        m_thread.join();
        writer.reset();
    }

    // Runs `work` on the writer's strand, as the gateway runs a route handler.
    void onStrand(std::function<void()> work)
    {
        // The posted handler refers to `work` and `done` on this stack frame, which is sound
        // because the wait keeps the frame alive until the handler has run. Calling this from the
        // strand itself would deadlock, as the only I/O thread would be waiting for its own
        // handler.
        std::promise<void> done;
        asio::post(writer->socket().executor, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    // First, so that it outlives every socket and handler of the test.
    asio::io_context m_io;
    // Keeps run from returning while the writer has nothing to do between two sends.
    asio::executor_work_guard<asio::io_context::executor_type> m_work { m_io.get_executor() };
    std::thread m_thread;

protected:
    static constexpr std::size_t maxQueuedBytes = 1048576;
    std::unique_ptr<GatewayTestClient> client;
    std::shared_ptr<StreamWriter> writer;
};

// The frames of a stream body: each one "data: ..." or ": keep-alive".
std::vector<std::string> framesOf(std::string_view body)
{
    // A rest without a closing blank line is kept as the last frame, so a cut-off event shows up
    // in a comparison instead of vanishing. An empty body gives no frames.
    std::vector<std::string> frames;
    while (!body.empty()) {
        auto end = body.find("\n\n");
        if (end == std::string_view::npos) {
            frames.emplace_back(body);
            break;
        }
        frames.emplace_back(body.substr(0, end));
        body.remove_prefix(end + 2);
    }
    return frames;
}

} // namespace

TEST_F(ChatConnectionFixture, StreamCarriesTheHeadThenOneDataLinePerEvent)
{
    auto connection = StreamWriterConnection::create(writer);
    // The route writes its head on the gateway's strand; that send must not
    // wait for itself.
    onStrand([&] { chat::rawSend(*connection, std::string(chat::responseHead)); });
    ConnectionWriter events(connection);
    events.writeEvent(chatstreamevent::token("line one\nline two </b>"));
    // These bytes are not valid UTF-8, so the event cannot be written as JSON. It is left out, and
    // the stream goes on: the expected bytes hold the token before it and the done event after it.
    events.writeEvent({ { "type", "token" }, { "text", "\xff\xfe" } });
    chat::writeEvent(*connection, chatstreamevent::done());
    connection->finish();

    // The line feed in the text is escaped, which keeps the event on one data line, and "</" goes
    // out as "<\/". The closing zero-length chunk tells the client that the body is complete.
    EXPECT_EQ(client->readAll(),
        sseHead + chunk("data: {\"text\":\"line one\\nline two <\\/b>\",\"type\":\"token\"}\n\n") + chunk("data: {\"type\":\"done\"}\n\n")
            + "0\r\n\r\n");
}

TEST_F(ChatConnectionFixture, PlainAnswerCountsBodyBytes)
{
    auto connection = StreamWriterConnection::create(writer);
    chat::writePlain(*connection, chat::invalidBodyStatus, chat::invalidBodyText);
    connection->finish();
    EXPECT_EQ(client->readAll(),
        "HTTP/1.1 400 Bad Request\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 37\r\nConnection: close\r\n\r\n"
        "invalid JSON body for /v1/chat/stream");
    // The length counts bytes, not characters: "né" is two characters but three bytes in UTF-8.
    // The text returned here lacks the Cache-Control, nosniff and X-Frame-Options lines that the
    // answer read from the wire carries.
    EXPECT_EQ(chat::plainResponse(503, "né"),
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\nConnection: close\r\n\r\nné");
}

TEST_F(ChatConnectionFixture, KeepAliveFallsBetweenWholeEventsAndStopsBeforeDone)
{
    auto connection = StreamWriterConnection::create(writer);
    chat::rawSend(*connection, std::string(chat::responseHead));
    ConnectionWriter events(connection);
    constexpr int writers = 3;
    constexpr int eventsPerWriter = 40;
    {
        ChatKeepAlive keepAlive(connection, std::chrono::milliseconds(5));
        std::vector<std::jthread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&events, w] {
                for (int i = 0; i < eventsPerWriter; ++i)
                    events.writeEvent(chatstreamevent::token(std::string(200, static_cast<char>('a' + w)) + std::to_string(i)));
            });
        }
        // Destroying a jthread joins it, so all 120 events have been written before the wait for
        // two comments in a row begins.
        threads.clear();
        // A silent turn still shows signs of life.
        client->readDecodedUntil(": keep-alive\n\n: keep-alive\n\n");
        // Cancelled before the done event is written, so that no comment can follow it; the check
        // on the last frame relies on this.
        keepAlive.cancel();
        events.writeEvent(chatstreamevent::done());
    }
    connection->finish();
    auto body = kiv::test::bodyOf(client->readUntil("") + client->readAll());

    int comments = 0;
    std::vector<int> nextIndex(writers, 0);
    auto frames = framesOf(body);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "data: {\"type\":\"done\"}");
    frames.pop_back();
    for (const auto& frame : frames) {
        if (frame == ": keep-alive") {
            ++comments;
            continue;
        }
        ASSERT_TRUE(frame.starts_with("data: ")) << frame;
        // With exceptions turned off, a torn frame parses to a discarded value and fails the next
        // assertion with its text shown.
        auto event = nlohmann::json::parse(frame.substr(6), nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << frame;
        auto text = event["text"].get<std::string>();
        // The letter names the writer: 'b' gives 1. Its first event must then be 200 times 'b'
        // followed by 0, its next one the same followed by 1. How the writers interleave is left
        // open.
        int w = text[0] - 'a';
        // Each writer's events arrive whole and in its own order.
        EXPECT_EQ(text, std::string(200, text[0]) + std::to_string(nextIndex[w]++));
    }
    // The number of comments depends on timing; only the two waited for above are certain.
    EXPECT_GE(comments, 2);
    EXPECT_EQ(nextIndex, std::vector<int>(writers, eventsPerWriter));
}

TEST_F(ChatConnectionFixture, FirstKeepAliveWaitsAWholeIntervalAndCancelIsPrompt)
{
    auto connection = StreamWriterConnection::create(writer);
    chat::rawSend(*connection, std::string(chat::responseHead));
    {
        // With an interval of an hour, a comment in the body would mean that the first one was
        // sent at once. Leaving the scope has to end the keep-alive without sitting out the
        // interval, or the test would hang.
        ChatKeepAlive keepAlive(connection, std::chrono::hours(1));
        chat::writeEvent(*connection, chatstreamevent::token("hi"));
    }
    chat::writeEvent(*connection, chatstreamevent::done());
    connection->finish();
    EXPECT_EQ(kiv::test::bodyOf(client->readAll()), "data: {\"text\":\"hi\",\"type\":\"token\"}\n\ndata: {\"type\":\"done\"}\n\n");
}

TEST_F(ChatConnectionFixture, ClientThatLeavesMidReplyDoesNotHoldTheTurn)
{
    auto connection = StreamWriterConnection::create(writer);
    ConnectionWriter events(connection);
    chat::rawSend(*connection, std::string(chat::responseHead));
    events.writeEvent(chatstreamevent::token("first"));
    // Makes sure the reply is under way before the client leaves.
    client->readUntil("first");
    client->close();
    ChatKeepAlive keepAlive(connection, std::chrono::milliseconds(1));
    // With framing this is a little over 200 KiB, far below maxQueuedBytes, so it is the client's
    // leaving and not the volume that should close the writer. Each call has to return although
    // nobody reads.
    for (int i = 0; i < 200; ++i)
        events.writeEvent(chatstreamevent::token(std::string(1024, 'x')));
    events.writeEvent(chatstreamevent::done());
    keepAlive.cancel();
    EXPECT_FALSE(writer->isOpen());
}

TEST_F(ChatConnectionFixture, ClientThatStopsReadingIsCutOffAfterTheStallTimeout)
{
    auto connection = StreamWriterConnection::create(writer, std::chrono::milliseconds(100));
    // Half the queue limit, so a single piece always fits. The loop's bound of 256 pieces, 128 MiB
    // in all, ends the test with a failure if the writer never gives up.
    const std::string piece(maxQueuedBytes / 2, 'x');
    // Loopback buffers take some megabytes before a send has to wait.
    for (int i = 0; i < 256 && writer->isOpen(); ++i)
        chat::rawSend(*connection, piece);
    EXPECT_FALSE(writer->isOpen());
}

TEST(ChatStreamEventTests, EventsCarryTheirWireKeys)
{
    // nlohmann::json sorts object keys, hence the alphabetical order in the expected text. An
    // optional value that is not given leaves its key out, as with the model of a cost event,
    // while a cost of zero is still written as 0.0.
    const std::pair<nlohmann::json, std::string> cases[] = {
        { chatstreamevent::token("a"), R"({"text":"a","type":"token"})" },
        { chatstreamevent::done(), R"({"type":"done"})" },
        { chatstreamevent::done("6F1C2B1E-0000-4000-8000-000000000001"), R"({"assistant_id":"6F1C2B1E-0000-4000-8000-000000000001","type":"done"})" },
        { chatstreamevent::error("boom"), R"({"message":"boom","type":"error"})" },
        { chatstreamevent::routing("local", "kiv:setup-brain", "bundled SetupBrain (Gemma 3n E2B)"),
            R"j({"model":"kiv:setup-brain","reason":"bundled SetupBrain (Gemma 3n E2B)","tier":"local","type":"routing"})j" },
        { chatstreamevent::warmup("cc-zuraziru"), R"({"model":"cc-zuraziru","type":"warmup"})" },
        { chatstreamevent::warmup("qwen3:8b", 1234), R"({"model":"qwen3:8b","promptTokensEstimate":1234,"type":"warmup"})" },
        { chatstreamevent::loading("qwen3:8b"), R"({"message":"Loading qwen3:8b…","model":"qwen3:8b","type":"loading"})" },
        { chatstreamevent::toolStart("clock"), R"({"name":"clock","type":"tool_start"})" },
        { chatstreamevent::toolFinish("clock", true), R"({"isError":true,"name":"clock","type":"tool_finish"})" },
        { chatstreamevent::clientToolUse("t1", "photo", { { "zoom", 2 } }),
            R"({"id":"t1","input":{"zoom":2},"name":"photo","target":"client","type":"tool_use"})" },
        { chatstreamevent::cost(10, 20, 0, std::nullopt), R"({"inputTokens":10,"outputTokens":20,"type":"cost","usd":0.0})" },
        { chatstreamevent::cost(10, 20, 0.5, "claude-haiku-4-5"),
            R"({"inputTokens":10,"model":"claude-haiku-4-5","outputTokens":20,"type":"cost","usd":0.5})" },
        { chatstreamevent::confabulation("phantom", "sent email", "I sent the email"),
            R"({"claim":"I sent the email","pattern":"sent email","severity":"phantom","type":"confabulation"})" },
        { *chatstreamevent::zuzContext({ { "wireVersion", "hybrid_v1" }, { "injected", 2 } }),
            R"({"injected":2,"type":"zuz_context","wireVersion":"hybrid_v1"})" },
    };
    for (const auto& [event, json] : cases)
        EXPECT_EQ(chat::eventFrame(event), "data: " + json + "\n\n");
    // Only an object can become a context event; an array yields nothing.
    EXPECT_FALSE(chatstreamevent::zuzContext(nlohmann::json::array()));

    // A tool call holds its input as JSON text, and the delta carries it as a parsed object. Text
    // that does not parse makes the whole delta fail rather than go out without the input.
    AnthropicBlockMessage turn { "assistant", { { AnthropicContentBlock::ToolUse { "t1", "clock", R"({"tz":"UTC"})" } } } };
    auto delta = chatstreamevent::priorTurnsDelta({ turn });
    ASSERT_TRUE(delta) << delta.error().message;
    EXPECT_EQ((*delta)["type"], "prior_turns_delta");
    EXPECT_EQ((*delta)["turns"][0]["content"][0]["input"], nlohmann::json({ { "tz", "UTC" } }));
    turn.content[0] = { AnthropicContentBlock::ToolUse { "t1", "clock", "{not json" } };
    EXPECT_FALSE(chatstreamevent::priorTurnsDelta({ turn }));
}

TEST(ChatStreamEventTests, FixedErrorTexts)
{
    // Amounts are rounded to two decimals, so 5.004 reads as $5.00.
    EXPECT_EQ(chatstreamerrortext::dailyBudgetReached(5.004, 5),
        "Daily chat budget reached ($5.00 / $5.00). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD.");
    EXPECT_EQ(chatstreamerrortext::agentDisabled("drevn"), "Agent 'drevn' is disabled. Re-enable it in the Agents app to chat.");
    // An empty name is replaced by "this agent" to keep the sentence readable.
    EXPECT_EQ(chatstreamerrortext::agentDisabled(""), "Agent 'this agent' is disabled. Re-enable it in the Agents app to chat.");
}
