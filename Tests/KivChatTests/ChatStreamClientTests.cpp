// The chat stream client against a real HTTP server on 127.0.0.1 speaking
// the gateway's event-stream wire.

#include "KivChat/ChatStreamClient.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include "KivBase/NlohmannJson.h"

namespace kiv::chat {
namespace {

// Checks the stream client in both directions: the request it posts, and the events it makes of
// the lines that come back. drain pulls until next() has nothing more, which happens after a good
// end and after a broken one alike, so the tests ask failure() afterwards to tell them apart. An
// HTTP error status comes through as a Failure event with failure() unset; a refused connection
// yields no event and sets failure(). The trimming of long histories is tested on requestBody
// alone, without a server.
std::vector<ChatStreamServerEvent> drain(ChatStream& stream)
{
    std::vector<ChatStreamServerEvent> events;
    while (auto event = stream.next())
        events.push_back(std::move(*event));
    return events;
}

// Takes raw lines and adds one newline to each, so a test decides on every byte, malformed data
// included. A blank line between events is there only where a test lists one.
kiv::test::ScriptedReply eventStream(std::vector<std::string> lines)
{
    kiv::test::ScriptedReply reply { .status = 200, .headers = { { "Content-Type", "text/event-stream" } } };
    for (auto& line : lines)
        reply.chunks.push_back({ .pauseBefore = {}, .bytes = line + "\n" });
    return reply;
}

TEST(ChatStreamClientTest, PostsTheConversationAndYieldsEveryEventInOrder)
{
    kiv::test::TestHttpServer server;
    // Each data line is read on its own, with any of none, one or two spaces after the colon.
    // Skipped without ending the stream are the comment, the event line, the blank line, the
    // artifact with an empty path, the decision "sideways", the token split over two data lines,
    // the array and the unknown type.
    server.reply("POST", "/v1/chat/stream",
        eventStream({ ": keep-alive", "event: message", "data: {\"type\":\"token\",\"text\":\"Hel\"}",
            "data:{\"type\":\"token\",\"text\":\"lo\"}", "data:  {\"type\":\"token\",\"text\":\"!\"}", "",
            "data: {\"type\":\"tool_start\",\"name\":\"web\"}",
            "data: {\"type\":\"tool_finish\",\"name\":\"web\",\"is_error\":true}",
            "data: {\"type\":\"tool_finish\",\"name\":\"image\",\"isError\":true,\"error\":\"<b>no key</b>\"}",
            "data: {\"type\":\"tool_finish\",\"name\":\"clock\",\"isError\":false,\"error\":\"stray\"}",
            "data: {\"type\":\"tool_artifact\",\"kind\":\"image\",\"filePath\":\"\"}",
            "data: {\"type\":\"tool_artifact\",\"kind\":\"image\",\"filePath\":\"/tmp/a.png\",\"width\":4}",
            "data: {\"type\":\"cost\"}", "data: {\"type\":\"warmup\"}",
            "data: {\"type\":\"model_suggestion\",\"decision\":\"sideways\",\"currentModelID\":\"a\",\"suggestedModelID\":\"b\",\"suggestedTier\":\"t\",\"reason\":\"r\"}",
            "data: {\"type\":\"model_suggestion\",\"decision\":\"upgrade\",\"currentModelID\":\"a\",\"suggestedModelID\":\"b\",\"suggestedTier\":\"t\",\"reason\":\"r\",\"costRatio\":2.5}",
            "data: {\"type\":\"install_offer\",\"provider_id\":\"p\",\"display_name\":\"P\",\"size_mb\":12}",
            "data: {\"type\":\"token\",", "data: \"text\":\"split\"}", "data: [1,2]", "data: {\"type\":\"mystery\"}",
            "data: {\"type\":\"done\"}", "data: {\"type\":\"error\"}" }));
    http::HttpClient http;
    ChatStreamClient client(server.baseUrl(), http);
    WireAttachment photo { .id = "A", .filename = "photo.png", .kind = "image", .mimeType = "image/png",
        .dataBase64 = "AAAA", .referenceURL = std::nullopt, .originalSize = 3, .wasShrunk = false };
    auto stream = client.stream("scout", { { "user", "hi", std::vector { photo } } }, "5F0C7D6A-2B1E-4C39-9A3D-8E6F1B2C4D5E");
    auto events = drain(*stream);
    EXPECT_FALSE(stream->failure());

    // Shows what missing fields become: an empty cost turns into zeros and "unknown", an empty
    // warmup into "model". The key read is isError, so is_error leaves web without an error, and
    // the stray error text on the clock is dropped because isError is false.
    std::vector<ChatStreamServerEvent> expected { stream::Token { "Hel" }, stream::Token { "lo" }, stream::Token { "!" },
        stream::ToolStart { "web" }, stream::ToolFinish { "web", false }, stream::ToolFinish { "image", true, "<b>no key</b>" },
        stream::ToolFinish { "clock", false },
        ToolArtifact { "image", "/tmp/a.png", "Generated", "image/png", 4, std::nullopt },
        stream::Cost { 0, 0, 0, "unknown" }, stream::Warmup { "model" },
        ModelSuggestion { ModelSuggestion::Decision::upgrade, "a", "b", "t", "r", 2.5 },
        InstallOffer { "p", "P", "", "square.and.arrow.down", "", 12, "soon", "" }, stream::Done {},
        stream::Failure { "unknown error" } };
    // The Failure after Done is expected as well: the client passes on what follows a done event
    // until the reply itself ends.
    EXPECT_EQ(events, expected);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].header("Authorization"));
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["agentId"], "scout");
    EXPECT_EQ(body["conversationId"], "5F0C7D6A-2B1E-4C39-9A3D-8E6F1B2C4D5E");
    EXPECT_EQ(body["client"], "desktop");
    // referenceURL was left unset and has no key in the JSON. Comparing parsed values keeps key
    // order and spacing out of it.
    EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"hi","attachments":[{"id":"A","filename":"photo.png",
        "kind":"image","mimeType":"image/png","dataBase64":"AAAA","originalSize":3,"wasShrunk":false}]}])"));
}

TEST(ChatStreamClientTest, AFailedStatusBecomesAnErrorEventAndANormalEnd)
{
    kiv::test::TestHttpServer server;
    server.reply("POST", "/v1/chat/stream", { .status = 500, .headers = {}, .body = "oops\n" });
    http::HttpClient http;
    ChatStreamClient client(server.baseUrl(), http);
    auto stream = client.stream(std::nullopt, { { "user", "hi", std::nullopt } });
    auto events = drain(*stream);
    EXPECT_FALSE(stream->failure());
    EXPECT_EQ(events, std::vector<ChatStreamServerEvent> { stream::Failure { "brain HTTP 500: oops" } });
    // What was not given is left out of the body altogether and not sent as null.
    auto body = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_FALSE(body.contains("agentId"));
    EXPECT_FALSE(body.contains("conversationId"));
    EXPECT_FALSE(body["messages"][0].contains("attachments"));
}

TEST(ChatStreamClientTest, ARefusedConnectionEndsTheStreamWithTheTransportError)
{
    // The server is destroyed at the end of the inner scope, which leaves an address that worked a
    // moment ago and now refuses connections.
    std::string deadURL;
    {
        kiv::test::TestHttpServer server;
        deadURL = server.baseUrl();
    }
    http::HttpClient http;
    ChatStreamClient client(deadURL, http);
    auto stream = client.stream(std::nullopt, { { "user", "hi", std::nullopt } });
    EXPECT_TRUE(drain(*stream).empty());
    EXPECT_TRUE(stream->failure());
}

TEST(ChatStreamClientTest, AnOversizedHistoryLosesItsOldestMessagesButNeverTheNewOne)
{
    std::vector<WireMessage> messages { { "user", std::string(100, 'a'), std::nullopt },
        { "assistant", std::string(100, 'b'), std::nullopt }, { "user", "new", std::nullopt } };
    auto whole = nlohmann::json::parse(ChatStreamClient::requestBody("x", messages));
    EXPECT_EQ(whole["messages"].size(), 3u);
    // The limit covers the JSON around the texts too. Without the oldest message the texts come to
    // 103 characters, but keys and brackets bring the body above 200, so the second message goes
    // as well.
    auto trimmed = nlohmann::json::parse(ChatStreamClient::requestBody("x", messages, std::nullopt, 200));
    ASSERT_EQ(trimmed["messages"].size(), 1u);
    EXPECT_EQ(trimmed["messages"][0]["content"], "new");
    // Even the newest message alone is larger than 10, yet it stays: the body then exceeds the
    // limit instead of going out without a question.
    auto tooSmall = nlohmann::json::parse(ChatStreamClient::requestBody("x", messages, std::nullopt, 10));
    ASSERT_EQ(tooSmall["messages"].size(), 1u);
}

} // namespace
} // namespace kiv::chat
