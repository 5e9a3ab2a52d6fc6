// "Kiv" run without a window, its local model server a stand-in for Ollama:
// an agent made over the gateway with no model answers on the local model,
// and a model no client here can chat with is refused or warned of, with
// the reason and the model that answers.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kiv::agentmodels {
namespace {

using testing::HasSubstr;

constexpr std::string_view localModel = "gemma4:26b";
constexpr std::string_view embeddingModel = "nomic-embed-text:latest";
// The port is fixed, while the scripted server takes whichever is free, so a relay joins the two.
// A test therefore fails early when a real Ollama, or another of these tests, holds the port.
constexpr std::uint16_t ollamaPort = 11434;

// A reply that is not JSON leaves body as a discarded value instead of throwing in send(). Calling
// value() on it then throws, which fails the test at the place that needed the field.
struct Answer {
    std::string statusLine;
    nlohmann::json body;
};

Answer send(int port, std::string_view method, std::string_view target, const std::string& body = {}, std::string_view token = {})
{
    // With no token the header is left out entirely, not sent empty.
    const std::string authorization = token.empty() ? std::string() : "Authorization: Bearer " + std::string(token) + "\r\n";
    // The request is written out by hand. Content-Length is sent even for an empty body, and
    // "Connection: close" asks the gateway to end the connection after this one reply.
    const std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + authorization + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::string response = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(response), nlohmann::json::parse(test::bodyOf(response), nullptr, false) };
}

// The texts of the reply's tokens and its error, if any.
std::pair<std::string, std::string> chatWith(int port, std::string_view agent, std::string_view text)
{
    const std::string body = nlohmann::json { { "agentId", agent }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } }.dump();
    const std::string request = "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::string stream = test::bodyOf(test::roundTrip(static_cast<std::uint16_t>(port), request));
    std::string reply;
    std::string error;
    // Walks the event stream by its "data: " marks, 6 characters each, and parses the rest of each
    // line. A mark that happens to sit inside an event's text yields a broken piece of JSON, which
    // the is_object checks skip.
    for (auto at = stream.find("data: "); at != std::string::npos; at = stream.find("data: ", at + 1)) {
        const auto end = stream.find('\n', at);
        // A last line without a line break is taken to the end of the stream, since npos as a
        // count means the rest.
        auto event = nlohmann::json::parse(stream.substr(at + 6, end == std::string::npos ? end : end - at - 6), nullptr, false);
        if (event.is_object() && event.value("type", "") == "token")
            reply += event.value("text", "");
        // Tokens are joined in order, but of several errors the last one is kept.
        if (event.is_object() && event.value("type", "") == "error")
            error = event.value("message", "");
    }
    return { reply, error };
}

std::string storedModelOf(int port, std::string_view agent)
{
    return send(port, "GET", "/v1/agents/" + std::string(agent)).body.value("preferredModel", "<none>");
}

// The model the local model server was asked for by the chat turn whose
// words hold `words`; none when no turn of them reached it.
std::optional<std::string> modelAskedBy(const test::TestHttpServer& ollama, std::string_view words)
{
    // One copy is kept for the whole search, because each call returns a new vector and iterators
    // from two of them cannot be compared.
    const auto asked = ollama.requests();
    // Matching on the user's words passes over chat requests made for other reasons. With several
    // matches, the earliest to arrive counts.
    const auto chat = std::ranges::find_if(
        asked, [words](const test::ReceivedRequest& request) { return request.target == "/api/chat" && request.body.contains(words); });
    if (chat == asked.end())
        return std::nullopt;
    // An empty string means the turn arrived without naming a model, which is different from not
    // arriving.
    return nlohmann::json::parse(chat->body, nullptr, false).value("model", "");
}

// The steps build on one another: the agent is made, chats, is given one model after another, and
// is cleared again. The chat comes before the changes, while the agent still holds the local model
// it was given.
TEST(AgentModelProgramTest, AnAgentMadeWithANullModelAnswersOnTheLocalModelAndAModelNoClientCanServeIsRefusedOrWarned)
{
    test::TestHttpServer ollama;
    // The embedding model is listed as installed, so its refusal below cannot be put down to its
    // being absent.
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(localModel), std::string(embeddingModel) }));
    ollama.reply("POST", "/api/chat", test::ollama::wholeStream(localModel, { "Hello", " from Birch" }));
    // Set up before the program starts, so that the program finds its model server from the
    // beginning.
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    // No key: a cloud model cannot answer.
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "ANTHROPIC_API_KEY", "" } }, { "Brain online" }, "{}");
    // Fatal on purpose: get() below would wait without limit if the port were never announced.
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    const nlohmann::json birch { { "id", "birch" }, { "displayName", "Birch" }, { "description", "A tree" }, { "voice", "default" },
        { "preferredModel", nullptr }, { "personaPrompt", "You are Birch." }, { "createdAt", "2026-01-01T00:00:00Z" } };
    const auto made = send(port, "POST", "/v1/agents", birch.dump());
    EXPECT_THAT(made.statusLine, HasSubstr("200")) << made.body;
    // The whole body is compared, so an unexpected extra field such as a warning fails here too.
    EXPECT_EQ(made.body, (nlohmann::json { { "ok", true }, { "preferredModel", localModel }, { "answeringModel", localModel } }));
    EXPECT_EQ(storedModelOf(port, "birch"), localModel);

    const auto [reply, error] = chatWith(port, "birch", "Hello Birch, who are you?");
    EXPECT_EQ(reply, "Hello from Birch") << error;
    const auto model = modelAskedBy(ollama, "Hello Birch");
    ASSERT_TRUE(model) << "the local model server was never asked";
    EXPECT_EQ(*model, localModel);
    EXPECT_TRUE(program.sawLines("turn answered by gemma4:26b (local)", 1));
    // A turn that tried the cloud first and then fell back would give the right reply and still
    // leave such a line in the log.
    EXPECT_EQ(program.linesHolding("tier=cloud"), 0u);

    // One model to set and what the gateway should say of it. The answering model is JSON so that
    // it can be null, for a model that is stored although nothing can answer with it.
    struct Change {
        std::string model;
        std::string status;
        std::string reason;
        nlohmann::json answering;
    };
    // The first two are refused and leave the agent as it was; the other three are stored with a
    // warning. A missing local model has a replacement to name, while the cloud models have none.
    // The answering column is not checked for refused rows.
    const Change changes[] = {
        { std::string(embeddingModel), "400", "nomic-embed-text:latest is an embedding model", nullptr },
        { "kiv:setup-brain", "400", "kiv:setup-brain, the small setup model, cannot run here", nullptr },
        { "claude-sonnet-4-6", "200", "claude-sonnet-4-6 needs an Anthropic API key and none is set", nullptr },
        { "claude-fake-9", "200", "claude-fake-9 is not a Claude model Kiv knows", nullptr },
        { "mistral:7b", "200", "the local model mistral:7b is not installed: the next chat runs gemma4:26b instead", "gemma4:26b" },
    };
    for (const auto& [model, status, reason, answering] : changes) {
        SCOPED_TRACE(model);
        // Read afresh for each row, because an accepted model stays stored and becomes the
        // starting point of the next row.
        const std::string before = storedModelOf(port, "birch");
        const auto changed = send(port, "PUT", "/v1/agents/birch", nlohmann::json { { "preferredModel", model } }.dump());
        EXPECT_THAT(changed.statusLine, HasSubstr(status)) << changed.body;
        if (status == "400") {
            EXPECT_THAT(changed.body.value("error", ""), HasSubstr(reason)) << changed.body;
            EXPECT_EQ(changed.body.value("refused", ""), "preferredModel") << changed.body;
            EXPECT_EQ(storedModelOf(port, "birch"), before) << "a refused model was stored";
            // A refusal carries an error rather than a warning, so the checks for accepted models
            // do not apply.
            continue;
        }
        EXPECT_THAT(changed.body.value("warning", ""), HasSubstr(reason)) << changed.body;
        EXPECT_EQ(changed.body.value("preferredModel", ""), model) << changed.body;
        EXPECT_EQ(changed.body["answeringModel"], answering) << changed.body;
    }

    // Null and blank put the agent back on the local model, and say so.
    for (const nlohmann::json& none : { nlohmann::json(nullptr), nlohmann::json("  ") }) {
        // The null round starts from "mistral:7b", left by the last change, so it has something to
        // undo. The blank round starts from the local model and shows that two spaces are not
        // stored as a name.
        const auto cleared = send(port, "PUT", "/v1/agents/birch", nlohmann::json { { "preferredModel", none } }.dump());
        EXPECT_EQ(cleared.body, (nlohmann::json { { "ok", true }, { "preferredModel", localModel }, { "answeringModel", localModel } }));
        EXPECT_EQ(storedModelOf(port, "birch"), localModel);
    }
    program.stop();
}

// A local model set through PUT /v1/companion/modes is what the Models app's
// "Use" makes it: the model passes the agents' one model choice, refused as
// an agent's model is refused, and a model it takes, warned of or not,
// becomes the model of the agent in use, which the next turn runs on.
TEST(AgentModelProgramTest, ALocalModelSetThroughTheCompanionModesPassesTheModelChoiceAndMovesTheAgentInUse)
{
    constexpr std::string_view chosenModel = "qwen2.5:7b";
    // Given to the program as its gateway token and sent with the modes requests and the agent
    // change. The stored model lookups and the chat go without it, so the test also relies on
    // those routes answering without a token.
    constexpr std::string_view token = "modes-secret";
    test::TestHttpServer ollama;
    // The chosen model is listed, so it should be taken without a warning; "made-up:1b" is left
    // out so that it earns one.
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(localModel), std::string(chosenModel), std::string(embeddingModel) }));
    ollama.reply("POST", "/api/chat", test::ollama::wholeStream(chosenModel, { "Hello", " from Qwen" }));
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "ANTHROPIC_API_KEY", "" }, { "KIV_GATEWAY_TOKEN", std::string(token) } }, { "Brain online" }, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    auto setLocalModel = [&](std::string_view model) {
        return send(port, "PUT", "/v1/companion/modes", nlohmann::json { { "localModel", model } }.dump(), token);
    };
    auto modes = [&] { return send(port, "GET", "/v1/companion/modes", {}, token).body; };
    // Fixes the starting point: both the setting and the agent in use hold the default model, so
    // any later difference comes from the requests below.
    ASSERT_EQ(modes().value("localModel", ""), localModel);
    ASSERT_EQ(storedModelOf(port, "vello"), localModel);

    // Refused in the words the agents route refuses it in, and nothing moves.
    const auto refused = setLocalModel(embeddingModel);
    EXPECT_THAT(refused.statusLine, HasSubstr("400")) << refused.body;
    // The refusal names the field of this route, though its reason is worded as for an agent.
    EXPECT_EQ(refused.body.value("refused", ""), "localModel") << refused.body;
    const auto asAgentsModel = send(port, "PUT", "/v1/agents/vello", nlohmann::json { { "preferredModel", embeddingModel } }.dump(), token);
    EXPECT_THAT(asAgentsModel.statusLine, HasSubstr("400")) << asAgentsModel.body;
    // The two defaults differ on purpose: if both replies lacked an error, equal defaults would
    // let the comparison pass.
    EXPECT_EQ(refused.body.value("error", "<none>"), asAgentsModel.body.value("error", "")) << refused.body;
    EXPECT_EQ(modes().value("localModel", ""), localModel);
    EXPECT_EQ(storedModelOf(port, "vello"), localModel);

    // A model the server does not hold is used, with the warning.
    const auto warned = setLocalModel("made-up:1b");
    EXPECT_THAT(warned.statusLine, HasSubstr("200")) << warned.body;
    EXPECT_THAT(warned.body.value("warning", ""), HasSubstr("the local model made-up:1b is not installed: the next chat runs gemma4:26b instead"))
        << warned.body;
    EXPECT_EQ(warned.body.value("localModel", ""), "made-up:1b") << warned.body;
    // The agent stores the name as it was given, even though the warning says another model will
    // run the next chat.
    EXPECT_EQ(storedModelOf(port, "vello"), "made-up:1b");

    // Comes after the warned model, so it has to replace "made-up:1b" in both places.
    const auto used = setLocalModel(chosenModel);
    EXPECT_THAT(used.statusLine, HasSubstr("200")) << used.body;
    EXPECT_FALSE(used.body.contains("warning")) << used.body;
    EXPECT_EQ(used.body.value("answeringModel", ""), chosenModel) << used.body;
    EXPECT_EQ(modes().value("localModel", ""), chosenModel);
    EXPECT_EQ(storedModelOf(port, "vello"), chosenModel);

    const auto [reply, error] = chatWith(port, "vello", "Hello Vello, who are you?");
    EXPECT_EQ(reply, "Hello from Qwen") << error;
    // As the scripted answer does not depend on the model, this is what shows that the turn really
    // ran on the chosen one.
    const auto model = modelAskedBy(ollama, "Hello Vello");
    ASSERT_TRUE(model) << "the local model server was never asked";
    EXPECT_EQ(*model, chosenModel);
    program.stop();
}

// An agent file written by hand (or by an older Kiv) that names an
// embedding model is read through the same model choice as the gateway's
// roads: the agent runs on the local model, its file says so, and the log
// says why.
TEST(AgentModelProgramTest, AnAgentFileNamingAnEmbeddingModelRunsOnTheLocalModelFromTheStart)
{
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(localModel), std::string(embeddingModel) }));
    ollama.reply("POST", "/api/chat", test::ollama::wholeStream(localModel, { "Maple", " here" }));
    test::LoopbackRelay modelServer(ollamaPort, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    const nlohmann::json maple { { "id", "maple" }, { "displayName", "Maple" }, { "description", "A tree" }, { "voice", "default" },
        { "preferredModel", embeddingModel }, { "personaPrompt", "You are Maple." }, { "createdAt", "2026-01-01T00:00:00Z" } };
    // The callback puts the agent file in the program's home directory, and the second awaited
    // line shows the program has dealt with that agent.
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "ANTHROPIC_API_KEY", "" } }, { "Brain online", "[AgentRegistry] agent maple runs" }, "{}",
        [&maple](const test::TempDir& home) {
            // The folders must exist first, since opening an output file does not create them. The
            // stream is a temporary, so the file is flushed and closed within its own statement.
            std::filesystem::create_directories(home.path() + "/kiv/agents");
            std::ofstream(home.path() + "/kiv/agents/maple.json") << maple.dump(2);
        });
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    EXPECT_TRUE(program.sawLines("[AgentRegistry] agent maple runs gemma4:26b in place of the model its file named: nomic-embed-text:latest is "
                                 "an embedding model",
        1));
    // No request has changed the agent by now, so the model shown comes from how its file was
    // read.
    EXPECT_EQ(storedModelOf(port, "maple"), localModel);
    const auto [reply, error] = chatWith(port, "maple", "Hello Maple, who are you?");
    EXPECT_EQ(reply, "Maple here") << error;
    const auto model = modelAskedBy(ollama, "Hello Maple");
    ASSERT_TRUE(model) << "the local model server was never asked";
    EXPECT_EQ(*model, localModel);
    program.stop();
    // Read after the program has been stopped, so the check sees what it left on disk and not just
    // what the gateway reported.
    const auto file = nlohmann::json::parse(std::ifstream(program.home.path() + "/kiv/agents/maple.json"), nullptr, false);
    EXPECT_EQ(file.value("preferredModel", ""), localModel);
    EXPECT_EQ(file.value("personaPrompt", ""), "You are Maple.") << "the rest of the file is kept";
}

} // namespace
} // namespace kiv::agentmodels
