// The Messages reply read from a gateway's event stream, against a local
// server speaking the chat route's protocol.

#include "DesktopTestSupport.h"

#include "KivChat/ChatStreamClient.h"
#include "KivDesktop/Hosts/IMessageBridgeWiring.h"
#include "KivHttp/HttpClient.h"
#include "KivText/Text.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv::desktop::test {
namespace {

// Builds one server-sent event: a `data:` line closed by the blank line that ends an event. Going
// through `dump()` matters because it escapes the text, so `token("\n")` carries a newline inside
// the JSON and doesn't break the event in two.
std::string token(const std::string& text)
{
    return "data: " + nlohmann::json { { "type", "token" }, { "text", text } }.dump() + "\n\n";
}

constexpr std::string_view kDone = "data: {\"type\":\"done\"}\n\n";

class IMessageReplyTest : public ::testing::Test {
protected:
    // The answer is scripted before the client asks, and a later call replaces it, so one test can
    // run many streams through the same server. The result is empty when the bridge would have
    // nothing to send.
    std::optional<std::string> replyTo(const std::string& text, kiv::test::ScriptedReply answer)
    {
        gateway.reply("POST", "/v1/chat/stream", std::move(answer));
        // The name and the limit are the bridge's own constants, so a change to either reaches
        // these tests.
        chat::ChatStreamClient client(gateway.baseUrl(), http,
            { .client = std::string(IMessageBridgeWiring::kClient), .bearerToken = "gateway-secret", .turnLimit = IMessageBridgeWiring::kReplyLimit });
        return IMessageBridgeWiring::fetchReply(client, text);
    }
    static kiv::test::ScriptedReply events(std::string body)
    {
        return { 200, { { "Content-Type", "text/event-stream" } }, std::move(body) };
    }

    kiv::test::TestHttpServer gateway;
    http::HttpClient http;
};

TEST_F(IMessageReplyTest, TheReplyIsTheStreamedTokensAsAOneMessageTurnOfTheLeadAgent)
{
    // The pieces join with nothing between them, and the token after the done event must not be
    // added.
    EXPECT_EQ(replyTo("hi", events(token("Hel") + token("lo") + token("!") + std::string(kDone) + token(" ignored"))), "Hello!");
    auto request = gateway.requests().back();
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer gateway-secret");
    auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["client"], "messages");
    EXPECT_EQ(body["agentId"], "vello");
    EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"hi"}])"));
    // No conversation is named: the request carries just the one user message checked above.
    EXPECT_FALSE(body.contains("conversationId"));
}

TEST_F(IMessageReplyTest, OnlyTokenTextCountsAndAReplyWithoutTextIsNoReply)
{
    struct Case {
        std::string stream;
        std::optional<std::string> reply;
    };
    // Text is trimmed before it counts, so a lone newline gives no reply. The last case shows that
    // an error event doesn't end the stream, and that a token without text, data that isn't JSON
    // and an event without data are passed over.
    const std::vector<Case> cases {
        { "data:\t {\"type\":\"token\",\"text\":\"Tabbed\"}\n\n" + std::string(kDone), "Tabbed" },
        { token("\n") + std::string(kDone), std::nullopt },
        { std::string(kDone), std::nullopt },
        // Without a done event the stream's end ends the reply.
        { token("  No end in sight "), "No end in sight" },
        { "data: {\"type\":\"error\",\"message\":\"boom\"}\n\n" + token("Still here") + "data: {\"type\":\"token\"}\n\n"
                + "data: not json\n\nevent: token\n\n" + std::string(kDone),
            "Still here" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyTo("hi", events(c.stream)), c.reply) << c.stream;
}

TEST_F(IMessageReplyTest, AFailedOrRefusedRequestGivesNoReply)
{
    // The body holds a good token, so it is the status alone that rules the reply out.
    EXPECT_EQ(replyTo("hi", { 500, { { "Content-Type", "text/event-stream" } }, token("Hello") }), std::nullopt);
    // Tokens did arrive here, but a connection that breaks off discards them, unlike a stream that
    // ends in good order without a done event.
    EXPECT_EQ(replyTo("hi", { .status = 200, .headers = { { "Content-Type", "text/event-stream" } }, .body = token("Half a reply") + token("and more"),
                          .ending = kiv::test::ReplyEnding::hangUp }),
        std::nullopt);
    chat::ChatStreamClient nowhere(localURL(freePort(), ""), http, { .client = std::string(IMessageBridgeWiring::kClient) });
    EXPECT_EQ(IMessageBridgeWiring::fetchReply(nowhere, "hi"), std::nullopt);
}

TEST_F(IMessageReplyTest, ALongReplyIsCutAtItsLimitWithAnEllipsisNeverInsideACharacter)
{
    // 255-byte pieces that begin with a two-byte character: the limit falls
    // just after the first byte of the 258th piece.
    std::string piece = "é" + std::string(253, 'a');
    // 300 pieces of 255 bytes make 76,500 bytes, well past the cut.
    std::string stream;
    for (int i = 0; i < 300; ++i)
        stream += token(piece);
    auto reply = replyTo("hi", events(stream + std::string(kDone)));
    ASSERT_TRUE(reply);
    // 257 whole pieces are 65,535 bytes. The next byte would be half of an "é", so the cut steps
    // back to the piece's start, and the ellipsis is added after it.
    EXPECT_EQ(reply->size(), 257 * piece.size() + text::kEllipsis.size());
    EXPECT_TRUE(reply->ends_with(std::string(piece) + std::string(text::kEllipsis)));
    EXPECT_TRUE(text::isValidUtf8(*reply));
}

} // namespace
} // namespace kiv::desktop::test
