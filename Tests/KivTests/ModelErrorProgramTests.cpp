// "Kiv" run without a window, its local model server a stand-in that
// answers as Ollama does when it fails: the chat client is told Ollama's own
// words and the fix, a reply cut mid-way ends in an error after the tokens
// that came, and the stored conversation keeps the part marked as cut.

#include "KivProgram.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/RefusingProxies.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kiv::modelerrors {
namespace {

using testing::HasSubstr;

constexpr std::string_view chatModel = "gemma4:26b";
constexpr std::uint16_t ollamaPort = 11434;

// What the stand-in does with a chat: chosen by the words of the person's
// last message, so one program run meets every failure.
test::ScriptedReply failingAsAsked(const test::ReceivedRequest& request)
{
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::string asked;
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            if (message.value("role", "") == "user")
                asked = message.value("content", "");
    if (asked.contains("missing model"))
        return test::ollama::errorReply(404, "model 'gemma4:26b' not found");
    if (asked.contains("dead runner"))
        return test::ollama::errorReply(500, "llama runner process has terminated: exit status 2");
    if (asked.contains("broken stream"))
        return test::ollama::brokenStream(chatModel, { "Partial", " answer" }, "an error was encountered while running the model");
    if (asked.contains("dropped stream"))
        return test::ollama::cutStream(chatModel, { "Partial", " answer" });
    if (asked.contains("proxy's page")) {
        // A proxy's page between the parts, and a final frame after it.
        auto reply = test::ollama::wholeStream(chatModel, { "Partial", " answer" });
        reply.chunks.insert(reply.chunks.begin() + 2, test::HttpChunk { .bytes = "<html>upstream gone</html>\n" });
        return reply;
    }
    return test::ollama::wholeStream(chatModel, { "All", " fine" });
}

// The chat's events for `text`, sent to the model or, when one is named, to
// that agent on its own model.
std::vector<nlohmann::json> chatEvents(int port, std::string_view text, std::string_view agent = {})
{
    nlohmann::json turn { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
    if (agent.empty())
        turn["model"] = chatModel;
    else
        turn["agentId"] = agent;
    const std::string body = turn.dump();
    const std::string request = "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::string stream = test::bodyOf(test::roundTrip(static_cast<std::uint16_t>(port), request));
    std::vector<nlohmann::json> events;
    for (auto at = stream.find("data: "); at != std::string::npos; at = stream.find("data: ", at + 1)) {
        const auto end = stream.find('\n', at);
        auto parsed = nlohmann::json::parse(stream.substr(at + 6, end == std::string::npos ? end : end - at - 6), nullptr, false);
        if (parsed.is_object())
            events.push_back(std::move(parsed));
    }
    return events;
}

// The types of the events that carry the reply and its end, in order.
std::vector<std::string> endingOf(const std::vector<nlohmann::json>& events)
{
    std::vector<std::string> types;
    for (const auto& event : events) {
        const std::string type = event.value("type", "");
        if (type == "token")
            types.push_back("token:" + event.value("text", ""));
        else if (type == "error" || type == "cost" || type == "done")
            types.push_back(type);
    }
    return types;
}

std::string errorOf(const std::vector<nlohmann::json>& events)
{
    for (const auto& event : events)
        if (event.value("type", "") == "error")
            return event.value("message", "");
    return {};
}

// The assistant's stored lines of the desktop chat, oldest first.
std::vector<std::string> storedReplies(const std::string& dataDirectory)
{
    std::vector<std::string> replies;
    auto database = sqlite::Database::open(dataDirectory + "/memory/stream.db");
    if (!database)
        return replies;
    auto statement = (*database)->prepare(
        "SELECT content FROM stream WHERE channel_key = 'desktop:chat' AND json_extract(metadata_json, '$.role') = 'assistant' ORDER BY id");
    while (statement && statement->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        replies.push_back(statement->columnText(0));
    return replies;
}

TEST(ModelErrorProgramTest, OllamasFailuresReachTheClientInItsWordsAndACutReplyIsKeptAsCut)
{
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(chatModel) }));
    ollama.handle("POST", "/api/chat", failingAsAsked);
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    RunningProgram program({ { "KIV_HEADLESS", "1" } }, { "Brain online" }, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    // What is so first, in Ollama's words, then what to do; asking again
    // without tools cannot find the model.
    const auto missing = chatEvents(port, "Answer me, with the missing model");
    EXPECT_TRUE(errorOf(missing).starts_with("Ollama has no model gemma4:26b (model 'gemma4:26b' not found)")) << nlohmann::json(missing);
    EXPECT_THAT(errorOf(missing), HasSubstr("`ollama pull gemma4:26b`")) << nlohmann::json(missing);
    EXPECT_EQ(endingOf(missing), (std::vector<std::string> { "error", "cost", "done" })) << nlohmann::json(missing);
    const auto asked = ollama.requests();
    EXPECT_EQ(std::ranges::count_if(asked, [](const test::ReceivedRequest& request) { return request.target == "/api/chat" && request.body.contains("missing model"); }), 1)
        << "the missing model was asked for again";
    EXPECT_EQ(program.linesHolding("without tools"), 0u);

    const auto dead = chatEvents(port, "Answer me, with a dead runner");
    EXPECT_THAT(errorOf(dead), HasSubstr("llama runner process has terminated: exit status 2")) << nlohmann::json(dead);
    EXPECT_THAT(errorOf(dead), HasSubstr("ollama serve")) << nlohmann::json(dead);

    for (const auto* asked : { "Answer me, in a broken stream", "Answer me, in a dropped stream", "Answer me, through a proxy's page" }) {
        const auto cut = chatEvents(port, asked);
        EXPECT_EQ(endingOf(cut), (std::vector<std::string> { "token:Partial", "token: answer", "error", "cost", "done" }))
            << asked << ": " << nlohmann::json(cut);
    }
    // An error the server names no cause for ends with the next step.
    const std::string broken = errorOf(chatEvents(port, "Answer me, in a broken stream"));
    EXPECT_THAT(broken, HasSubstr("Ollama says: an error was encountered while running the model. Try again;")) << broken;
    EXPECT_THAT(broken, HasSubstr("`ollama ps`")) << broken;
    // One connection's break while the server still lists its models is the
    // reply cut, not the server gone: no outage, no `ollama serve`.
    const std::string dropped = errorOf(chatEvents(port, "Answer me, in a dropped stream"));
    EXPECT_THAT(dropped, HasSubstr("though the server still answers")) << dropped;
    EXPECT_THAT(dropped, testing::Not(HasSubstr("ollama serve"))) << dropped;
    EXPECT_EQ(program.linesHolding("does not answer"), 0u);
    EXPECT_THAT(errorOf(chatEvents(port, "Answer me, through a proxy's page")), HasSubstr("<html>upstream gone</html>"));
    // The turn's closing line says why it failed.
    EXPECT_TRUE(program.sawLines("turn on gemma4:26b (local) failed after ", 1));
    EXPECT_TRUE(program.sawLines(" ms: Ollama says: an error was encountered while running the model", 1));

    const auto whole = chatEvents(port, "Answer me, all is well");
    EXPECT_EQ(endingOf(whole), (std::vector<std::string> { "token:All", "token: fine", "cost", "done" })) << nlohmann::json(whole);

    const auto replies = storedReplies(program.home.path() + "/kiv");
    EXPECT_THAT(replies, testing::Contains("Partial answer\n\n[reply cut off]")) << nlohmann::json(replies);
    EXPECT_THAT(replies, testing::Contains("All fine")) << nlohmann::json(replies);

    program.stop();
}

// The local model server's address held by something else: a web page (a
// network's sign-in page), a server of another API answering 200 JSON, one
// that answers 404 to Ollama's /api/tags. Each turn's error and health name
// it as not Ollama, never as a server without models or one to start.
TEST(ModelErrorProgramTest, WhatHoldsTheModelServersAddressIsNamedAsNotOllama)
{
    struct Case {
        const char* name;
        std::function<void(test::TestHttpServer&)> serve;
        const char* what;
    };
    const test::ScriptedReply signIn { 200, { { "Content-Type", "text/html; charset=utf-8" } },
        "<!doctype html><html><body><h1>Sign in to the network</h1></body></html>" };
    const test::ScriptedReply modelList { 200, { { "Content-Type", "application/json" } },
        R"({"object":"list","data":[{"id":"llama-3-8b","object":"model","owned_by":"me"}]})" };
    const std::vector<Case> cases {
        { "a web page",
            [&](test::TestHttpServer& server) {
                for (const char* method : { "GET", "POST", "HEAD" })
                    server.reply(method, "*", signIn);
            },
            "is not Ollama (a web page)" },
        { "200 JSON of another API",
            [&](test::TestHttpServer& server) {
                for (const char* method : { "GET", "POST", "HEAD" })
                    server.reply(method, "*", modelList);
            },
            "is not Ollama (an OpenAI-style API server" },
        { "404 at /api/tags",
            [&](test::TestHttpServer& server) {
                server.reply("GET", "/v1/models", modelList);
                server.reply("GET", "*", test::ScriptedReply { 404, { { "Content-Type", "text/plain" } }, "404 page not found" });
                server.reply("POST", "*", test::ScriptedReply { 404, { { "Content-Type", "text/plain" } }, "404 page not found" });
            },
            "is not Ollama (a server that answers HTTP 404 to Ollama's /api/tags)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestHttpServer other;
        c.serve(other);
        test::LoopbackRelay modelServer(ollamaPort, other.port());
        ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

        RunningProgram program({ { "KIV_HEADLESS", "1" } }, { "Brain online" }, "{}");
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const auto port = static_cast<std::uint16_t>(program.port.get());
        const std::string named = std::string("what answers at 127.0.0.1:11434 ") + c.what;

        for (const auto* asked : { "Answer me, please", "And once more" }) {
            const auto events = chatEvents(port, asked);
            const std::string error = errorOf(events);
            EXPECT_THAT(error, HasSubstr(named)) << nlohmann::json(events);
            for (const auto* wrong : { "no models", "cannot be reached", "ollama serve" })
                EXPECT_THAT(error, testing::Not(HasSubstr(wrong))) << nlohmann::json(events);
            EXPECT_FALSE(nlohmann::json(events).dump().contains("Sign in to the network")) << "the page is not the model's reply";
        }

        nlohmann::json health;
        const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
        do {
            health = nlohmann::json::parse(test::bodyOf(test::roundTrip(port, test::getRequest("/v1/health"))), nullptr, false);
            if (health.is_object() && health.contains("localModelServer"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(health.is_object() && health.contains("localModelServer")) << health;
        EXPECT_THAT(health["localModelServer"].value("error", ""), HasSubstr(named)) << health;
        EXPECT_EQ(health["availableLocalModels"], nlohmann::json::array()) << health;
        EXPECT_TRUE(program.sawLines(named, 1));
        EXPECT_EQ(program.linesHolding("does not answer"), 0u) << "something answers there: no outage";
        program.stop();
    }
}

// A chat turn on a cloud model behind the user's proxy, which answers in
// place of the Messages API: the turn fails naming the proxy and its
// status, with no reply said and none stored as the assistant's.
TEST(ModelErrorProgramTest, BehindAProxyThatAnswersInsteadOfTheMessagesAPIACloudTurnFailsNamingTheProxy)
{
    for (const auto& c : test::refusingProxyCases()) {
        SCOPED_TRACE(c.name);
        const auto proxy = test::refusingProxy(c);
        std::map<std::string, std::string> environment { { "KIV_HEADLESS", "1" }, { "ANTHROPIC_API_KEY", "sk-ant-key-of-this-test" } };
        test::pointedAt(environment, proxy->baseUrl());
        RunningProgram program(environment, { "Brain online" }, "{}");
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        const int port = program.port.get();
        const std::string cedar = nlohmann::json { { "id", "cedar" }, { "displayName", "Cedar" }, { "description", "A tree" }, { "voice", "default" },
            { "preferredModel", "claude-sonnet-4-6" }, { "personaPrompt", "You are Cedar." } }.dump();
        const auto made = test::roundTrip(static_cast<std::uint16_t>(port),
            "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cedar.size())
                + "\r\nConnection: close\r\n\r\n" + cedar);
        ASSERT_THAT(test::statusLineOf(made), HasSubstr("200")) << made;

        const auto events = chatEvents(port, "Answer me, from the cloud", "cedar");
        EXPECT_EQ(endingOf(events), (std::vector<std::string> { "error", "cost", "done" })) << nlohmann::json(events);
        const auto error = errorOf(events);
        EXPECT_THAT(error, HasSubstr("the proxy " + proxy->baseUrl())) << error;
        EXPECT_THAT(error, HasSubstr(c.status)) << error;
        if (c.status == "407") {
            EXPECT_THAT(error, HasSubstr("asks for credentials")) << error;
        }
        EXPECT_FALSE(!c.page.empty() && nlohmann::json(events).dump().contains(c.page)) << nlohmann::json(events);
        EXPECT_THAT(proxy->requests(), testing::Contains(testing::Field(&test::ReceivedRequest::method, "CONNECT")));
        for (const auto& reply : storedReplies(program.home.path() + "/kiv"))
            EXPECT_THAT(reply, testing::Not(testing::IsEmpty()));
        program.stop();
    }
}

} // namespace
} // namespace kiv::modelerrors
