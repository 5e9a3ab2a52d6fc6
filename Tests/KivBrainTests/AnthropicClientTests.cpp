/*
 * Runs AnthropicClient against a local TLS server that answers with scripted replies, and compares
 * the events read from its streams with expected lists. A test sets the reply first, then opens a
 * stream and usually reads it to its end through drain, which keeps events apart from the failure
 * that can end a stream. The plain and withTools helpers do this for the client's two kinds of
 * stream, text only and with tools. What was sent is checked from the requests the server
 * recorded. The last test needs no server, as it only creates clients and reads their settings.
 */
#include "KivBrain/Models/AnthropicClient.h"
#include "KivTestSupport/TestHttpServer.h"
#include "MessagesAPIWire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

using namespace kiv::brain;
using kiv::test::HttpChunk;
using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;
using kiv::brain::test::messages::messagesPath;
using Event = AnthropicStreamEvent;
using ToolEvent = AnthropicToolStreamEvent;

namespace {

// What a stream gave until it ended. An error told by the client as an event is in events; failure
// is set only when next() itself returned an error, so tests can tell the two apart.
template <typename T>
struct Drained {
    std::vector<T> events;
    std::optional<std::string> failure;
};

// Takes ownership of the stream and reads until it ends, so it must not be given one whose reply
// stalls. The result of next() has two layers: the outer one is an error or a success, and a
// success without a value is the normal end.
template <typename T>
Drained<T> drain(AsyncStream<T> stream)
{
    Drained<T> result;
    while (true) {
        auto next = stream.next();
        if (!next) {
            result.failure = next.error().message;
            return result;
        }
        if (!*next)
            return result;
        result.events.push_back(std::move(**next));
    }
}

ScriptedReply eventStream(std::string body)
{
    return ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, std::move(body) };
}

// GoogleTest builds a new fixture, and so a new server, for each test; requests recorded by one
// test are not seen by another. The server speaks TLS because create refuses a plain http
// endpoint.
class AnthropicClientTest : public ::testing::Test {
protected:
    AnthropicClientTest()
        : m_server(Transport::tls)
    {
    }

    // Makes a new client with its own HttpClient on every call. The CA file has to be passed along
    // so that the server's own certificate is accepted.
    std::unique_ptr<AnthropicClient> client()
    {
        auto made = AnthropicClient::create("sk-test-key", std::make_shared<kiv::http::HttpClient>(),
            AnthropicClientOptions { m_server.url(messagesPath), m_server.caFile() });
        EXPECT_TRUE(made.has_value());
        return std::move(*made);
    }

    // The reply is set before the stream is opened, since the request may go out at once. The
    // temporary client lives until the whole return expression is done, so it outlasts the
    // draining.
    Drained<Event> plain(std::string body, std::optional<std::string> system = std::nullopt)
    {
        m_server.reply("POST", std::string(messagesPath), eventStream(std::move(body)));
        return drain(client()->stream("claude-test", std::move(system), { { "user", "hi" } }));
    }

    Drained<ToolEvent> withTools(std::string body, std::vector<AnthropicTool> tools = {},
        AnthropicToolChoice choice = AnthropicToolChoice::automatic())
    {
        m_server.reply("POST", std::string(messagesPath), eventStream(std::move(body)));
        return drain(client()->streamWithTools(
            "claude-test", "sys", { { "user", { { AnthropicContentBlock::Text { "hi" } } } } }, std::move(tools), choice));
    }

    // Parses the newest recorded request. At least one must have arrived, because back() on an
    // empty list is undefined.
    nlohmann::json lastBody() { return nlohmann::json::parse(m_server.requests().back().body); }

    TestHttpServer m_server;
};

} // namespace

TEST_F(AnthropicClientTest, SendsTheRequestHeadersAndBodyInOrder)
{
    plain("event: message_stop\ndata: {}\n\n", "be brief");
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("x-api-key"), "sk-test-key");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Compared as raw text rather than parsed JSON, so a change in the order of the keys fails
    // here too.
    EXPECT_EQ(request.body,
        R"({"model":"claude-test","max_tokens":1024,"stream":true,"system":"be brief","messages":[{"role":"user","content":"hi"}]})");

    // A system prompt that is present but empty is left out of the body altogether. Only the
    // request matters here, so the events of this second stream are ignored.
    plain("", std::string());
    EXPECT_FALSE(lastBody().contains("system"));
}

TEST_F(AnthropicClientTest, TurnsServerSentEventsIntoStreamEvents)
{
    // The script mixes the three line endings, CRLF, CR and LF, and puts no space, one or two
    // after the colon. Most data lines have no blank line after them, yet "Hel" and "lo" arrive as
    // separate tokens: a data line is handled by itself, not joined with the next.
    const auto result = plain(
        ": a comment\r\n"
        "event: message_start\r\n"
        "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":25,\"output_tokens\":1,\"cache_read_input_tokens\":9}}}\r\n\r\n"
        "event: ping\rdata: {\"type\":\"ping\"}\r\r"
        "data:{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n"
        "data:  {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\"}}\n"
        "event: message_stop\n"
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"!\"}}\n"
        "data: not json\n"
        "data: [1,2]\n"
        "event: error\n"
        "data: {}\n"
        "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n"
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":15}}\n"
        "data: {\"type\":\"message_delta\",\"delta\":{}}\n"
        "event: message_stop\n"
        "data: {}\n"
        "data: {}\n");
    // The type inside the data wins over the event name, so "!" is a token although its event line
    // says message_stop; the name counts when the data has no type, as with the bare error and the
    // last message_stop. Data that is not a JSON object gives nothing. Errors do not stop the
    // reading, but nothing follows done. Usage of -1 means that message_delta gave no input count.
    const std::vector<Event> expected {
        Event::usage(25, 1),
        Event::token("Hel"),
        Event::token("lo"),
        Event::token("!"),
        Event::error("anthropic streaming error"),
        Event::error("Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again."),
        Event::usage(-1, 15),
        Event::done(),
    };
    EXPECT_EQ(result.events, expected);
    EXPECT_FALSE(result.failure);
}

TEST_F(AnthropicClientTest, TokenCountsAreReadFromNumbersAndWholeNumberText)
{
    struct Case {
        std::string value;
        std::int64_t expected;
    };
    // Text counts only if it is entirely a whole number, with an optional plus sign: "+7" gives 7,
    // but "12.5" and " 12" give 0. A real number loses its fraction, so 3.9 gives 3. A value of
    // another kind gives 0, not the -1 used when the field is absent.
    const Case cases[] = { { "12", 12 }, { "\"12\"", 12 }, { "\"+7\"", 7 }, { "\"12.5\"", 0 }, { "\" 12\"", 0 }, { "3.9", 3 },
        { "null", 0 }, { "true", 0 }, { "{}", 0 } };
    for (const auto& c : cases) {
        const auto result = plain("data: {\"type\":\"message_delta\",\"usage\":{\"input_tokens\":" + c.value
            + ",\"output_tokens\":2}}\ndata: {\"type\":\"message_stop\"}\n");
        EXPECT_EQ(result.events, (std::vector<Event> { Event::usage(c.expected, 2), Event::done() })) << c.value;
    }
}

TEST_F(AnthropicClientTest, RefusedRequestIsOneErrorEventThenANormalEnd)
{
    m_server.reply("POST", std::string(messagesPath),
        ScriptedReply { 529, { { "Content-Type", "application/json" } },
            "\n  {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n" });
    const auto result = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
    ASSERT_EQ(result.events.size(), 1u);
    // The text is built from the status, the provider's message and advice for the error type. An
    // error inside a running stream has the same ending but no "anthropic HTTP" prefix.
    EXPECT_EQ(result.events[0], Event::error("anthropic HTTP 529: Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again."));
    EXPECT_FALSE(result.failure);
}

// Each documented error body reaches the chat as the provider's message and
// what to do about it; a body of another shape as it came.
TEST_F(AnthropicClientTest, DocumentedErrorsSayTheProvidersMessageAndTheFix)
{
    struct Case {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string type;
        std::string message;
        std::string shown;
    };
    // Only the first case has a retry-after header, and only its text ends with the time to wait.
    const Case cases[] {
        { 429, { { "retry-after", "30" } }, "rate_limit_error", "Number of request tokens has exceeded your per-minute rate limit",
            "anthropic HTTP 429: Number of request tokens has exceeded your per-minute rate limit \u2014 this key has reached Anthropic's rate limit; "
            "wait a little and try again. (Anthropic asks to wait 30 s.)" },
        { 401, {}, "authentication_error", "invalid x-api-key",
            "anthropic HTTP 401: invalid x-api-key \u2014 Anthropic did not accept the API key; check the key in Models \u2192 Cloud API Keys." },
        { 400, {}, "invalid_request_error", "prompt is too long: 210000 tokens > 200000 maximum",
            "anthropic HTTP 400: prompt is too long: 210000 tokens > 200000 maximum \u2014 Anthropic refused the request as sent; if the conversation "
            "is long, start a new chat or shorten it." },
    };
    for (const auto& c : cases) {
        auto headers = c.headers;
        headers.emplace_back("Content-Type", "application/json");
        m_server.reply("POST", std::string(messagesPath),
            ScriptedReply { c.status, headers,
                nlohmann::json { { "type", "error" }, { "error", { { "type", c.type }, { "message", c.message } } } }.dump() });
        const auto result = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
        ASSERT_EQ(result.events.size(), 1u) << c.type;
        EXPECT_EQ(result.events[0], Event::error(c.shown)) << c.type;
    }
    m_server.reply("POST", std::string(messagesPath), ScriptedReply { 502, {}, "<html>Bad Gateway</html>" });
    const auto result = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0], Event::error("anthropic HTTP 502: <html>Bad Gateway</html>"));
}

TEST_F(AnthropicClientTest, LongErrorBodyIsCutAfterTheLineThatPassesTheLimit)
{
    const std::string line(1000, 'x');
    std::string body;
    for (int i = 0; i < 5; ++i)
        body += line + std::to_string(i) + "\n";
    m_server.reply("POST", std::string(messagesPath), ScriptedReply { 500, {}, body });
    const auto result = drain(client()->streamWithTools("m", std::nullopt, {}, {}, AnthropicToolChoice::automatic()));
    ASSERT_EQ(result.events.size(), 1u);
    const std::string expected = "anthropic HTTP 500: " + line + "0\n" + line + "1\n" + line + "2";
    EXPECT_EQ(result.events[0], ToolEvent::error(expected));
}

TEST_F(AnthropicClientTest, BodyThatCannotBeEncodedEndsTheStreamWithAnErrorAndSendsNothing)
{
    // The schema text 5 is valid JSON but a number, not an object, so no body can be built. This
    // comes out as a failure of the stream and not as an error event, and the scripted reply is
    // never used.
    const auto result = withTools("", { AnthropicTool { "t", "d", "5" } });
    EXPECT_TRUE(result.events.empty());
    EXPECT_TRUE(result.failure.has_value());
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(AnthropicClientTest, ToolsAndToolChoiceAreSentOnlyWhenTheyMeanSomething)
{
    const AnthropicTool tool { "memory_search", "Search memory", R"({"type":"object","properties":{}})" };
    struct Case {
        std::vector<AnthropicTool> tools;
        AnthropicToolChoice choice;
        bool hasTools;
        std::optional<std::string> choiceJson;
    };
    // A tool choice is left out when there are no tools, even if it is "any", and also when it is
    // automatic.
    const Case cases[] = {
        { {}, AnthropicToolChoice::any(), false, std::nullopt },
        { { tool }, AnthropicToolChoice::automatic(), true, std::nullopt },
        { { tool }, AnthropicToolChoice::any(), true, R"({"type":"any"})" },
        { { tool }, AnthropicToolChoice::tool("memory_search"), true, R"({"name":"memory_search","type":"tool"})" },
    };
    for (const auto& c : cases) {
        withTools("", c.tools, c.choice);
        const auto body = lastBody();
        EXPECT_EQ(body.contains("tools"), c.hasTools);
        // dump() writes the keys of a parsed object in alphabetical order, so "name" stands before
        // "type" here whatever order was sent.
        EXPECT_EQ(body.contains("tool_choice") ? std::optional(body["tool_choice"].dump()) : std::nullopt, c.choiceJson);
        EXPECT_EQ(body["max_tokens"], 1024);
        EXPECT_EQ(body["stream"], true);
        EXPECT_EQ(body["system"], "sys");
    }
    // Parsing would lose the order of the keys, so the last case is checked in the raw text. The
    // tool's own fields keep their order, while the schema's keys come out sorted: "properties"
    // moves ahead of "type".
    const std::string sent = m_server.requests().back().body;
    EXPECT_NE(sent.find(R"("tools":[{"name":"memory_search","description":"Search memory","input_schema":{"properties":{},"type":"object"}}],"tool_choice")"),
        std::string::npos)
        << sent;
}

TEST_F(AnthropicClientTest, ToolStreamReportsCallsBlocksAndStopReason)
{
    // Pieces that lack what the reader needs are dropped without ending the stream: a text delta
    // with no index, a tool_use start with no id, and a stop whose index is the text "2".
    const auto result = withTools(
        "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":40}}}\n"
        "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Let me look\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"no index\"}}\n"
        "data: {\"type\":\"content_block_stop\",\"index\":0}\n"
        "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"name\":\"no_id\"}}\n"
        "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"tu_1\",\"name\":\"memory_search\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"q\\\":\"}}\n"
        "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"\\\"cats\\\"}\"}}\n"
        "event: content_block_stop\n"
        "data: {\"index\":1}\n"
        "data: {\"type\":\"content_block_stop\",\"index\":\"2\"}\n"
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"},\"usage\":{\"output_tokens\":33}}\n"
        "data: {\"type\":\"message_delta\",\"delta\":{}}\n"
        "data: {\"type\":\"message_stop\"}\n");
    // toolUseStop(0) belongs to the text block, so a reader must accept a stop for an index that
    // never had a start. Input arrives in unjoined parts, here {"q": and then "cats"}, which are
    // valid JSON only together. One message_delta gives the stop reason before its usage, and
    // message_stop gives a messageStop with no reason.
    const std::vector<ToolEvent> expected {
        ToolEvent::usage(40, 0),
        ToolEvent::textDelta("Let me look"),
        ToolEvent::toolUseStop(0),
        ToolEvent::toolUseStart(1, "tu_1", "memory_search"),
        ToolEvent::toolUseInputDelta(1, "{\"q\":"),
        ToolEvent::toolUseInputDelta(1, "\"cats\"}"),
        ToolEvent::toolUseStop(1),
        ToolEvent::messageStop("tool_use"),
        ToolEvent::usage(-1, 33),
        ToolEvent::messageStop(std::nullopt),
    };
    EXPECT_EQ(result.events, expected);
    EXPECT_FALSE(result.failure);
}

TEST_F(AnthropicClientTest, StreamCutOffBeforeMessageStopEndsWithAnErrorInsteadOfDone)
{
    const std::string cut = "Anthropic's reply was cut off before it finished: the stream ended before its message_stop event. Send the message again.";
    m_server.reply("POST", std::string(messagesPath),
        ScriptedReply { 200, {}, {}, { HttpChunk { {}, "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"par\"}}\n" } } });
    // The connection itself ends normally here, so the cut shows only as a last error event, after
    // the text already received, and failure stays unset.
    const auto result = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
    EXPECT_EQ(result.events, (std::vector<Event> { Event::token("par"), Event::error(cut) }));
    EXPECT_FALSE(result.failure);

    // With tools too, even after the message's stop reason; a stream whose
    // own error ended it gets no second one.
    const auto tools = withTools("data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"}}\n");
    EXPECT_EQ(tools.events, (std::vector<ToolEvent> { ToolEvent::messageStop("tool_use"), ToolEvent::error(cut) }));
    const auto failed = plain("data: {\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"Boom\"}}\n");
    EXPECT_EQ(failed.events, (std::vector<Event> { Event::error("Boom \u2014 Anthropic had an error of its own; try again in a moment.") }));
}

// A 200 that is a web page (a network's sign-in page) is no reply begun and
// cut: it is named for what it is, its words never shown as the reply.
TEST_F(AnthropicClientTest, AWebPageInPlaceOfTheStreamIsNamedAndNotTakenForACutReply)
{
    m_server.reply("POST", std::string(messagesPath),
        ScriptedReply { 200, { { "Content-Type", "text/html; charset=utf-8" } }, "<html><body>Sign in to the hotel network</body></html>" });
    const auto result = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_FALSE(result.failure);
    // The pointer refers into result.events, so result must outlive it. The wording is checked in
    // parts, which leaves the rest of the message free to change.
    const auto* failure = std::get_if<Event::Failure>(&result.events[0].value);
    ASSERT_NE(failure, nullptr);
    EXPECT_THAT(failure->message, testing::HasSubstr("is a web page, not the API, so no reply began")) << failure->message;
    EXPECT_THAT(failure->message, testing::Not(testing::HasSubstr("cut off"))) << failure->message;
    EXPECT_THAT(failure->message, testing::Not(testing::HasSubstr("hotel network"))) << failure->message;
}

TEST_F(AnthropicClientTest, TransportFailureAndAbandonedStreams)
{
    // The reader leaves in the middle of a reply that never ends.
    m_server.reply("POST", std::string(messagesPath),
        ScriptedReply { 200, {}, {}, { HttpChunk { {}, "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n" } },
            ReplyEnding::stall });
    {
        // Read by hand, as drain would wait forever on this reply. The client is already gone
        // after this line, so the stream must work without it. Leaving the block destroys the
        // stream while the server still stalls; a destructor that waited for the reply's end would
        // hang the test.
        auto stream = client()->stream("m", std::nullopt, { { "user", "hi" } });
        const auto first = stream.next();
        ASSERT_TRUE(first.has_value() && first->has_value());
        EXPECT_EQ(**first, Event::token("a"));
    }

    // The body holds a message_stop, yet a connection dropped by the server must still be reported
    // as a failure. Which events come before it is not checked.
    m_server.reply("POST", std::string(messagesPath), ScriptedReply { 200, {}, "data: {\"type\":\"message_stop\"}\n", {}, ReplyEnding::hangUp });
    const auto hungUp = drain(client()->stream("m", std::nullopt, { { "user", "hi" } }));
    EXPECT_TRUE(hungUp.failure.has_value());
}

TEST(AnthropicClient, RefusesAnEndpointThatIsNotHttps)
{
    const auto session = std::make_shared<kiv::http::HttpClient>();
    // create itself refuses the address, before any stream is opened. Without options, below, it
    // falls back to the public endpoint and the default limit and version.
    EXPECT_FALSE(AnthropicClient::create("k", session, AnthropicClientOptions { "http://127.0.0.1:1/v1/messages" }).has_value());
    const auto made = AnthropicClient::create("k", session);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->endpoint(), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ((*made)->maxTokens(), 1024);
    EXPECT_EQ((*made)->anthropicVersion(), "2023-06-01");
}
