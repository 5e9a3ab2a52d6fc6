// Whole chat turns that call tools: the real gateway on 127.0.0.1, the real
// roads and tool loops, and test servers speaking the Messages API (TLS,
// server-sent events) and the local model server's /api/chat.
#include "KivBrain/Chat/Roads/ToolLoopWiring.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include "AgentTestSupport.h"
#include "ChatRoadTestSupport.h"
#include "MessagesAPIWire.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Chat/Policy/CreationToolChoice.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUsage/UsageStore.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <mutex>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::test::GatewayTestClient;
using kiv::test::HttpChunk;
using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;

using kiv::brain::test::dataEvents;
using kiv::brain::test::foregroundAgentFile;
using kiv::brain::test::messages::sse;

namespace {

// The agent's model decides the road: an agent on the first model is answered by the Messages API
// test server, an agent on the second by the local model test server, which lists it as installed.
constexpr std::string_view cloudModel = "claude-sonnet-4-6";
constexpr std::string_view localModel = "qwen3:8b";

// The event types from the routing event on.
std::vector<std::string> turnTypes(const std::vector<nlohmann::json>& events)
{
    std::vector<std::string> types;
    for (const nlohmann::json& event : events) {
        std::string type = event.at("type");
        // Once routing is in the list it is no longer empty, so each later event is kept whatever
        // its type. Events before routing are dropped, which keeps the expected sequences free of
        // what may precede it.
        if (type == "routing" || !types.empty())
            types.push_back(type);
    }
    return types;
}

// Returns a pointer into the given vector, or null when no event has the type. The vector must
// outlive the pointer and must not grow meanwhile.
const nlohmann::json* lastOfType(const std::vector<nlohmann::json>& events, std::string_view type)
{
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& event : events) {
        if (event.at("type") == type)
            found = &event;
    }
    return found;
}

// One streamed hop of the Messages API: optional text, then optional tool
// calls (name, argument text), then the stop reason.
ScriptedReply messagesHop(std::string_view text, const std::vector<std::pair<std::string, std::string>>& toolCalls, int hop)
{
    // Each hop reports 100 input tokens here and 10 output tokens in its message_delta. The tests
    // rely on these numbers: a turn of two hops must sum to 200 and 20.
    std::string body = sse({ { "type", "message_start" }, { "message", { { "usage", { { "input_tokens", 100 }, { "output_tokens", 0 } } } } } });
    int index = 0;
    if (!text.empty()) {
        body += sse({ { "type", "content_block_start" }, { "index", index }, { "content_block", { { "type", "text" }, { "text", "" } } } });
        body += sse({ { "type", "content_block_delta" }, { "index", index }, { "delta", { { "type", "text_delta" }, { "text", text } } } });
        body += sse({ { "type", "content_block_stop" }, { "index", index } });
        // Text and tool calls share one count of content blocks. With text the first tool call has
        // index 1, without text it has index 0.
        ++index;
    }
    for (const auto& [name, arguments] : toolCalls) {
        // Hop and index together keep the ids distinct within a turn: the tool call after "Sure."
        // in hop 0 is toolu_0_1.
        std::string id = "toolu_" + std::to_string(hop) + "_" + std::to_string(index);
        // The block starts with an empty input object. The arguments follow as JSON text in an
        // input_json_delta, so the reader has to gather the text and parse it once the block
        // stops.
        body += sse({ { "type", "content_block_start" }, { "index", index },
            { "content_block", { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", nlohmann::json::object() } } } });
        body += sse({ { "type", "content_block_delta" }, { "index", index },
            { "delta", { { "type", "input_json_delta" }, { "partial_json", arguments } } } });
        body += sse({ { "type", "content_block_stop" }, { "index", index } });
        ++index;
    }
    // The stop reason steers the loop: tool_use asks for the tools to be run and their results to
    // be sent in a further request, end_turn finishes the turn.
    std::string stop = toolCalls.empty() ? "end_turn" : "tool_use";
    body += sse({ { "type", "message_delta" }, { "delta", { { "stop_reason", stop } } }, { "usage", { { "output_tokens", 10 } } } });
    body += sse({ { "type", "message_stop" } });
    // The plain body stays empty and the event stream goes out as one chunk.
    return ScriptedReply { 200, { { "Content-Type", "text/event-stream" } }, {}, { HttpChunk { {}, body } } };
}

ScriptedReply ollamaReply(const nlohmann::json& message)
{
    // One whole JSON reply that is already done, not a stream of frames. Its 20 prompt and 5
    // answer tokens count once per hop.
    nlohmann::json body { { "model", localModel }, { "message", message }, { "done", true }, { "prompt_eval_count", 20 }, { "eval_count", 5 },
        { "total_duration", 3000000 } };
    return ScriptedReply { 200, { { "Content-Type", "application/json" } }, body.dump() };
}

kiv::Expected<std::string> answer(std::string text)
{
    // Tool handlers return an Expected; this wraps the text as a success.
    return kiv::Expected<std::string>(std::move(text));
}

// The gateway with both real roads and their real tool loops over a private
// tool host.
struct ToolTurnGateway {
    kiv::brain::test::AgentsFolder agents;
    kiv::test::TempDir temp;
    // The Messages API side speaks TLS, and the cloud client is given this server's CA file
    // further down so that the connection can be verified.
    TestHttpServer messagesAPI { Transport::tls };
    TestHttpServer ollama;
    std::shared_ptr<kiv::usage::UsageStore> usage { std::make_shared<kiv::usage::UsageStore>(temp.file("usage.db")) };
    BrainToolHost tools;
    OllamaTraffic traffic;
    // The models' tool records stay with this test.
    OllamaCapability capabilities { kiv::defaults::UserDefaults(temp.file("capabilities.json")), agents.log.log() };
    // Declared after the stores, the tool host and the test servers. Members are destroyed in
    // reverse order, so the gateway goes first, while what its roads point to still exists. Keep
    // it below them.
    std::optional<GatewayServer> server;
    std::uint16_t port { 0 };

    ToolTurnGateway()
    {
        agents.write("cloudy.json", foregroundAgentFile("cloudy", cloudModel));
        agents.write("loc.json", foregroundAgentFile("loc", localModel));
        usage->initialize();
        // The reply lists the local model as installed. The model choice reads this list, and
        // without the entry the local agent's turn would not find its model.
        ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", localModel } } } } }.dump() });

        GatewayServices services;
        services.agentRegistry = agents.registry();
        // The constructor uses EXPECT throughout, since ASSERT returns from the function and a
        // constructor does not allow that. A failed setup step is reported and the test runs on.
        EXPECT_TRUE(services.agentRegistry->loadAll().has_value());
        OllamaManagerOptions ollamaOptions;
        ollamaOptions.settings = kiv::defaults::UserDefaults(temp.file("settings.json"));
        ollamaOptions.capabilities = &capabilities;
        ollamaOptions.log = &agents.log.log();
        services.chat.ollamaManager = std::make_shared<OllamaManager>(ollama.baseUrl(), ollamaOptions);
        services.chat.installedModels = std::make_shared<InstalledModelCache>(InstalledModelCache::tagsFetch(ollama.baseUrl()));
        // A stored key must be present, as a cloud turn without one is refused before the road is
        // taken.
        services.chat.storedAPIKey = [] { return std::string("sk-test"); };
        services.chat.usageStore = usage;
        services.chat.sideEffects.log = &agents.log.log();
        services.chat.codingAgent.sideEffects.log = &agents.log.log();

        LocalRoadServices local;
        // The road services take plain pointers to this struct's members. They own nothing, so the
        // struct has to stay alive and in place as long as the gateway runs.
        local.toolHost = &tools;
        local.log = &agents.log.log();
        local.traffic = &traffic;
        local.sideEffects.log = &agents.log.log();
        // The same settings file as the one the model manager was given above, so both read the
        // same settings.
        local.settings = kiv::defaults::UserDefaults(temp.file("settings.json"));
        local.toolLoop = chat::standardLocalToolLoop();
        services.chat.localRoad = chat::localRoadOver(services.chat.ollamaManager, std::move(local));

        CloudRoadServices cloud;
        cloud.clientOptions = AnthropicClientOptions { messagesAPI.url("/v1/messages"), messagesAPI.caFile() };
        cloud.toolHost = &tools;
        cloud.log = &agents.log.log();
        cloud.sideEffects.log = &agents.log.log();
        cloud.usage = usage.get();
        cloud.toolLoop = chat::standardCloudToolLoop();
        cloud.creationToolChoice = chat::creationToolChoice;
        services.chat.cloudRoad = chat::cloudRoadOver(std::move(cloud));

        GatewayOptions options;
        options.bindHost = "127.0.0.1";
        // Port 0 lets the system pick a free port, so parallel test runs do not collide. The
        // chosen number is known only after start, hence the read from boundPort below.
        options.port = 0;
        server.emplace(options, std::make_shared<BrainRoutes>(std::move(services)));
        EXPECT_TRUE(server->start().has_value());
        port = server->boundPort().value_or(0);
    }

    std::vector<nlohmann::json> turn(const nlohmann::json& body)
    {
        // The body is dumped once and kept, because Content-Length has to be the byte count of
        // exactly the text that is sent.
        std::string text = body.dump();
        GatewayTestClient client(port);
        client.send("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        return dataEvents(client.readAll());
    }

    // The server parameter is one of the test servers and hides the gateway member of the same
    // name. Filtering by method and path leaves out other traffic, such as the GET requests for
    // the model list.
    std::vector<ReceivedRequest> posts(const TestHttpServer& server, std::string_view path) const
    {
        std::vector<ReceivedRequest> found;
        for (ReceivedRequest& request : server.requests()) {
            if (request.method == "POST" && request.target == path)
                found.push_back(std::move(request));
        }
        return found;
    }
};

nlohmann::json userTurn(std::string_view agent, std::string_view text, nlohmann::json attachments = nullptr)
{
    // A null attachments argument leaves the key out of the message altogether.
    nlohmann::json message { { "role", "user" }, { "content", text } };
    if (!attachments.is_null())
        message["attachments"] = std::move(attachments);
    return nlohmann::json { { "agentId", agent }, { "messages", nlohmann::json::array({ message }) } };
}

} // namespace

TEST(ChatToolTurnTest, CloudTurnSendsAttachmentsAsBlocksAndShowsEachToolStep)
{
    ToolTurnGateway gateway;
    // The tool handler runs while the test's own thread waits for the stream, so the count is
    // atomic.
    std::atomic<int> imageCalls { 0 };
    gateway.tools.registerTool(AnthropicTool { "generate_image", "Makes a picture", R"({"type":"object"})" }, [&](const ToolArguments& args) {
        ++imageCalls;
        EXPECT_EQ(args.at("prompt"), "a cat");
        return answer(R"({"ok":true,"file_path":"/tmp/cat.png","title":"Cat"})");
    });
    std::atomic<int> hop { 0 };
    gateway.messagesAPI.handle("POST", "/v1/messages", [&](const ReceivedRequest&) {
        // The returned value is the one before the increment: the first request sees 0 and gets
        // the tool call, later ones get the closing text without a tool call, which ends the loop.
        int current = hop++;
        return current == 0 ? messagesHop("Sure.", { { "generate_image", R"({"prompt":"a cat"})" } }, current) : messagesHop("Here it is.", {}, current);
    });

    nlohmann::json attachments = nlohmann::json::array({
        { { "filename", "cat.png" }, { "kind", "image" }, { "mimeType", "image/png" }, { "dataBase64", "iVBORw0KGgo=" } },
        { { "filename", "notes.pdf" }, { "kind", "document" }, { "mimeType", "application/pdf" }, { "dataBase64", "JVBERi0xLjQK" } },
    });
    // From the web client: the desktop would first be offered an image app.
    nlohmann::json body = userTurn("cloudy", "make me an image of a cat like this one", attachments);
    body["client"] = "web";
    std::vector<nlohmann::json> events = gateway.turn(body);

    // The order shows both hops: "Sure." is streamed, the tool runs and yields its artifact, then
    // the second hop's text follows. Cost appears once for the whole turn, after the last hop and
    // before done.
    EXPECT_EQ(turnTypes(events),
        (std::vector<std::string> { "routing", "token", "tool_start", "tool_finish", "tool_artifact", "token", "cost", "done" }));
    EXPECT_EQ(imageCalls.load(), 1);
    // The artifact event is derived from the tool's own JSON answer, whose file_path reappears as
    // filePath.
    const nlohmann::json* artifact = lastOfType(events, "tool_artifact");
    ASSERT_NE(artifact, nullptr);
    EXPECT_EQ(artifact->at("filePath"), "/tmp/cat.png");
    const nlohmann::json* cost = lastOfType(events, "cost");
    ASSERT_NE(cost, nullptr);
    // Two hops at 100 input and 10 output tokens each are added up into one event.
    EXPECT_EQ(cost->at("inputTokens"), 200);
    EXPECT_EQ(cost->at("outputTokens"), 20);
    EXPECT_TRUE(lastOfType(events, "done")->contains("assistant_id"));

    std::vector<ReceivedRequest> calls = gateway.posts(gateway.messagesAPI, "/v1/messages");
    // One request for the tool call and one that brings back its result; a third would mean that
    // the loop did not stop at end_turn.
    ASSERT_EQ(calls.size(), 2u);
    nlohmann::json first = nlohmann::json::parse(calls[0].body);
    std::vector<std::string> blockTypes;
    for (const nlohmann::json& block : first.at("messages").at(0).at("content"))
        blockTypes.push_back(block.at("type"));
    // The user's text was given next to the attachments, yet it becomes the last block. The
    // attachments come before it in the order in which they were sent.
    EXPECT_EQ(blockTypes, (std::vector<std::string> { "image", "document", "text" }));
    EXPECT_EQ(first.at("messages").at(0).at("content").at(1).at("source").at("media_type"), "application/pdf");
    // The creation choice forces the image tool on the first hop only.
    EXPECT_EQ(first.at("tool_choice"), (nlohmann::json { { "type", "tool" }, { "name", "generate_image" } }));
    nlohmann::json second = nlohmann::json::parse(calls[1].body);
    // If the tool were still forced here, the model could do nothing but call it again and would
    // never reach its closing words.
    EXPECT_TRUE(!second.contains("tool_choice") || second.at("tool_choice").at("type") == "auto") << second.dump();
}

TEST(ChatToolTurnTest, CloudModelCannotRunAToolTheTurnDidNotOffer)
{
    ToolTurnGateway gateway;
    std::atomic<int> mailCalls { 0 };
    // Both tools are registered with the host, but this turn's text gets only memory_search
    // offered. That gap between registered and offered is what the test needs.
    gateway.tools.registerTool(AnthropicTool { "memory_search", "Searches memory", "{}" }, [](const ToolArguments&) { return answer("[]"); });
    gateway.tools.registerTool(AnthropicTool { "send_mail", "Sends mail", "{}" }, [&](const ToolArguments&) {
        ++mailCalls;
        return answer("sent");
    });
    std::atomic<int> hop { 0 };
    gateway.messagesAPI.handle("POST", "/v1/messages", [&](const ReceivedRequest&) {
        int current = hop++;
        // The model names send_mail although it was not in the list that it received. The loop has
        // to check the name against the offer and not just against the host.
        return current == 0 ? messagesHop("", { { "send_mail", R"({"to":"x@example.com"})" } }, current) : messagesHop("I could not.", {}, current);
    });

    std::vector<nlohmann::json> events = gateway.turn(userTurn("cloudy", "hello there, what do you remember about tea"));

    // The handler itself must not run; reporting an error after sending the mail would be too
    // late.
    EXPECT_EQ(mailCalls.load(), 0);
    const nlohmann::json* finish = lastOfType(events, "tool_finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->at("name"), "send_mail");
    EXPECT_EQ(finish->at("isError"), true);
    std::vector<ReceivedRequest> calls = gateway.posts(gateway.messagesAPI, "/v1/messages");
    // The refusal does not end the turn. It goes back to the model as a tool result, and the
    // second request gives the model the chance to answer in words.
    ASSERT_EQ(calls.size(), 2u);
    nlohmann::json offered = nlohmann::json::parse(calls[0].body).at("tools");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.at(0).at("name"), "memory_search");
    // The result is the first block of the last message, since the loop appends it after the
    // assistant's tool call.
    nlohmann::json result = nlohmann::json::parse(calls[1].body).at("messages").back().at("content").at(0);
    EXPECT_EQ(result.at("type"), "tool_result");
    EXPECT_EQ(result.at("is_error"), true);
    EXPECT_NE(result.dump().find("tool not offered this turn"), std::string::npos);
}

TEST(ChatToolTurnTest, LocalToolLoopStopsAtItsHopLimit)
{
    ToolTurnGateway gateway;
    std::atomic<int> searches { 0 };
    gateway.tools.registerTool(AnthropicTool { "memory_search", "Searches memory", R"({"type":"object"})" }, [&](const ToolArguments&) {
        ++searches;
        return answer("nothing yet");
    });
    std::atomic<int> hop { 0 };
    gateway.ollama.handle("POST", "/api/chat", [&](const ReceivedRequest&) {
        int current = hop++;
        // The model asks for a tool in each reply, so it never ends the loop by itself. The query
        // changes per hop, "tea 0", "tea 1" and so on, so that no call is a repeat of an earlier
        // one.
        nlohmann::json call { { "function", { { "name", "memory_search" }, { "arguments", { { "query", "tea " + std::to_string(current) } } } } } };
        return ollamaReply({ { "role", "assistant" }, { "content", "" }, { "tool_calls", nlohmann::json::array({ call }) } });
    });

    std::vector<nlohmann::json> events = gateway.turn(userTurn("loc", "what did I say about tea"));

    // The limit counts model requests. The tool call of the sixth reply is still carried out,
    // which gives six searches, and the error takes the place of a seventh request.
    EXPECT_EQ(gateway.posts(gateway.ollama, "/api/chat").size(), 6u);
    EXPECT_EQ(searches.load(), 6);
    const nlohmann::json* error = lastOfType(events, "error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->at("message"), "ollama tool loop hit maxHops=6");
    std::vector<std::string> types = turnTypes(events);
    // Guards the access to the second last element below.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "routing");
    // A turn stopped by the limit still closes in the usual way, with cost and then done, so a
    // client needs no special case to finish.
    EXPECT_EQ(types[types.size() - 2], "cost");
    EXPECT_EQ(types.back(), "done");
    const nlohmann::json* cost = lastOfType(events, "cost");
    // Six replies at 20 prompt and 5 answer tokens give 120 and 30. The tokens are charged
    // although the turn ended in an error.
    EXPECT_EQ(cost->at("inputTokens"), 120);
    EXPECT_EQ(cost->at("outputTokens"), 30);
}
