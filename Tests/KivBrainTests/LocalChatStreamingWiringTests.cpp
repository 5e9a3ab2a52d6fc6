// A local chat as the running program answers it: the reply's text reaches
// the client while the model is still writing it, a tool call's text never
// does, and the tools a user names are the ones the model is offered.

#include "FakeOllamaChat.h"
#include "KivAppControl/KivAppControlTools.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv::brain::test {
namespace {

using kiv::test::ChunkGate;
using kiv::test::HttpChunk;
using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;

// One line of the model's newline-delimited JSON stream. The newline ends the frame, and just the
// closing line carries eval_count.
std::string frame(std::string_view content, bool done)
{
    nlohmann::json line = { { "model", chatModel }, { "message", { { "role", "assistant" }, { "content", content } } }, { "done", done } };
    if (done)
        line["eval_count"] = 3;
    return line.dump() + "\n";
}

// The model's streamed answer: every piece but the closing line at once, the
// closing line only once `finish` opens.
kiv::test::ReplyHandler streamingModel(std::vector<std::string> pieces, std::shared_ptr<ChunkGate> finish)
{
    // The handler may answer many requests, so it copies the pieces into each reply and does not
    // use them up. The gate is shared with the test: once open, it holds back no later reply
    // either.
    return [pieces = std::move(pieces), finish = std::move(finish)](const ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
        // A request that does not ask for streaming gets a 400, so a brain that fetched the whole
        // reply at once could not pass these tests unnoticed.
        if (!body.is_object() || !body.value("stream", false)) {
            reply.status = 400;
            reply.body = R"({"error":"this model server only streams"})";
            return reply;
        }
        for (const std::string& piece : pieces)
            reply.chunks.push_back(HttpChunk { .bytes = frame(piece, false) });
        reply.chunks.push_back(HttpChunk { .bytes = frame("", true), .gate = finish });
        return reply;
    };
}

// Builds the request by hand so that a test can send it on its own connection and look at the
// answer while it is still arriving. Content-Length is body.size(), which counts bytes, as HTTP
// requires.
std::string chatRequest(std::string_view text)
{
    const std::string body
        = nlohmann::json { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } }.dump();
    return "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

std::vector<nlohmann::json> eventsOf(std::string_view stream)
{
    std::vector<nlohmann::json> events;
    // The payload starts 6 characters after the match, the length of "data: ", and runs to the
    // newline or to the end of the text. A payload cut off by the end of the read does not parse
    // and is skipped.
    for (auto at = stream.find("data: "); at != std::string_view::npos; at = stream.find("data: ", at + 1)) {
        const auto end = stream.find('\n', at);
        auto parsed = nlohmann::json::parse(stream.substr(at + 6, end == std::string_view::npos ? end : end - at - 6), nullptr, false);
        if (parsed.is_object())
            events.push_back(std::move(parsed));
    }
    return events;
}

// Joins the text of the token events in order of arrival, which is the text the client is shown;
// other event types add nothing.
std::string tokenText(const std::vector<nlohmann::json>& events)
{
    std::string text;
    for (const auto& event : events) {
        if (event.value("type", "") == "token")
            text += event.value("text", "");
    }
    return text;
}

// The names of the tools the first chat request offered the model.
std::vector<std::string> toolsOffered(const kiv::test::TestHttpServer& ollama)
{
    // Requests to other targets, and chat requests without tools, are passed over. The loop stops
    // after the first match, so later hops do not repeat the names. The result is empty if no
    // tools were offered.
    std::vector<std::string> names;
    for (const auto& request : ollama.requests()) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target != "/api/chat" || !body.is_object() || !body.contains("tools"))
            continue;
        for (const auto& tool : body["tools"])
            names.push_back(tool["function"].value("name", ""));
        break;
    }
    return names;
}

bool offers(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The closed gate keeps the model's reply unfinished until the test opens it, so a token read
// before that can only have been passed on during the reply. A brain that waited for the closing
// line would have nothing to send at that point.
TEST(LocalChatStreamingWiring, TheFirstTokenReachesTheClientBeforeTheModelHasFinished)
{
    auto finish = std::make_shared<ChunkGate>();
    RunningBrain running({ .localModels = { std::string(chatModel) }, .script = [finish](RunningBrain& brain) {
                              brain.ollama.handle("POST", "/api/chat", streamingModel({ "Sure", " — tea is", " in the tin." }, finish));
                          } });

    kiv::test::GatewayTestClient client(running.port);
    client.send(chatRequest("Where did I put the tea?"));
    const std::string early = client.readUntil(R"("type":"token")");

    // The model has not sent its closing line, yet the client holds text.
    EXPECT_FALSE(finish->isOpen());
    EXPECT_NE(early.find(R"("type":"token")"), std::string::npos) << early;
    EXPECT_EQ(early.find(R"("type":"done")"), std::string::npos) << early;
    // The gate may open only after the checks on the early text, or they would prove nothing. It
    // must open before the next read, because the done event cannot come while the model is held.
    finish->open();
    const auto events = eventsOf(client.readUntil(R"("type":"done")"));
    // The full sentence is expected from the second read alone, so what it returns has to reach
    // back to the start of the stream.
    EXPECT_EQ(tokenText(events), "Sure — tea is in the tin.");
    // It went through the tool loop, the default local path.
    EXPECT_TRUE(offers(toolsOffered(running.ollama), "zuz_recall"));
}

TEST(LocalChatStreamingWiring, AnInlineToolCallsTextNeverReachesTheClient)
{
    auto finish = std::make_shared<ChunkGate>();
    // Timing plays no part in this test, so the gate is open from the start and replies run
    // straight through.
    finish->open();
    // Shared by the copies of the handler and atomic because requests may arrive on different
    // threads. It is raised only by requests that offer tools, since the && stops earlier for the
    // others; a prewarm therefore does not use up the one tool call.
    auto calledOnce = std::make_shared<std::atomic<int>>(0);
    RunningBrain running({ .localModels = { std::string(chatModel) }, .script = [finish, calledOnce](RunningBrain& brain) {
                              brain.ollama.handle("POST", "/api/chat", [finish, calledOnce](const ReceivedRequest& request) {
                                  // The first hop that offers tools calls one; the prewarm and later hops answer.
                                  if (request.body.find("\"tools\"") != std::string::npos && calledOnce->fetch_add(1) == 0)
                                      return streamingModel({ "One moment. ", R"({"name": "zuz_re)", R"(call", "arguments": {"query": "tea"}})" }, finish)(request);
                                  return streamingModel({ "The tea", " is in the tin." }, finish)(request);
                              });
                          } });

    const auto events = running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Where is my tea?" } } }) } });

    // The call was streamed in two pieces, split inside the tool's name, so neither piece is a
    // complete call. Looking for "zuz_" and for a brace catches either half leaking out.
    const std::string shown = tokenText(events);
    EXPECT_EQ(shown.find("zuz_"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('{'), std::string::npos) << shown;
    EXPECT_NE(shown.find("The tea is in the tin."), std::string::npos) << shown;
    // Without this check, a brain that threw the call's text away and never ran the tool would
    // pass as well.
    const bool ranRecall = std::any_of(events.begin(), events.end(),
        [](const nlohmann::json& event) { return event.value("type", "") == "tool_start" && event.value("name", "") == "zuz_recall"; });
    EXPECT_TRUE(ranRecall) << nlohmann::json(events).dump();
}

TEST(LocalChatStreamingWiring, TheToolsAUserNamesAreOfferedToTheModel)
{
    struct Case {
        std::string sentence;
        std::string offered;
    };
    const Case cases[] = {
        { "Please write a short poem on the canvas", "canvas_write" },
        { "use a tool: app_get the kiv.agents app state", "app_get" },
    };
    for (const Case& c : cases) {
        // A new brain for each sentence keeps the recorded requests apart, since toolsOffered()
        // reads the first one that offers tools.
        RunningBrain running({ .localModels = { std::string(chatModel) },
            .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Done.")); },
            // The app-control family is the desktop's; headless, it is handed in as the desktop hands it.
            .adjust = [](BrainOptions& options) {
                // The names and definitions are what this test needs. The handler just fails, and
                // the model's fixed answer, "Done.", never calls it.
                options.toolFamilies.emplace("app_control",
                    ToolFamily { appcontrol::KivAppControlTools::toolNames(), &appcontrol::KivAppControlTools::definition,
                        [](const std::string&, const ToolArguments&) -> Expected<std::string> { return fail("no desktop in this test"); } });
            } });
        running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", c.sentence } } }) } });
        const auto names = toolsOffered(running.ollama);
        EXPECT_TRUE(offers(names, c.offered)) << c.sentence << ": " << nlohmann::json(names).dump();
        // Naming a tool adds it to the usual offer and does not replace it, so the recall tool
        // must still be there.
        EXPECT_TRUE(offers(names, "zuz_recall")) << c.sentence;
    }
}

} // namespace
} // namespace kiv::brain::test
