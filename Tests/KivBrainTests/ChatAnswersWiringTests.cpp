// What a person at a terminal meets when talking to the running brain: the
// error a failed turn names, the stream heads a client decodes by, and a log
// that shows what happened without showing what was said.

#include "FakeOllamaChat.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivText/Text.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::brain::test {
namespace {

using chat::chatstreamerrortext::cloudKeyNotSet;
using chat::chatstreamerrortext::missingCloudKey;

constexpr std::string_view cloudModel = "claude-sonnet-4-6";

nlohmann::json userTurn(std::string_view text)
{
    return { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

std::string errorOf(const std::vector<nlohmann::json>& events)
{
    for (const auto& event : events) {
        if (event.value("type", "") == "error")
            return event.value("message", "");
    }
    return "<no error event>";
}

void preferModel(RunningBrain& running, std::string_view model)
{
    auto answer = running.request("PUT", "/v1/agents/vello", nlohmann::json { { "preferredModel", model } }.dump());
    ASSERT_EQ(answer.status, 200) << answer.raw;
}

// The local model server up and listing `names`, none included; nothing
// means it is down.
RunningBrain::Setup localServer(const std::optional<std::vector<std::string>>& names)
{
    if (!names)
        return {};
    if (!names->empty())
        return { .localModels = *names };
    auto url = std::make_shared<std::string>();
    return { .script = [url](RunningBrain& brain) {
                brain.scriptLocalModels({});
                *url = brain.ollama.baseUrl();
            },
        .adjust = [url](BrainOptions& options) { options.endpoints.ollamaBaseURL = *url; } };
}

TEST(ChatAnswersWiring, AFailedTurnNamesItsRealCause)
{
    kiv::test::ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    struct Case {
        std::string name;
        std::optional<std::vector<std::string>> localModels; // nothing: the local server is down
        std::string_view preferredModel;
        std::string error;
    };
    const std::vector<Case> cases {
        { "local agent, local server down", std::nullopt, "gemma4:26b", OllamaManager::unreachableMessage("http://127.0.0.1:1") },
        { "local agent, local server without models", std::vector<std::string> {}, "gemma4:26b",
            "Ollama has no models installed. Run `ollama pull <model>` to add one — anything chat-capable will work." },
        { "cloud agent without a key, local server up", std::vector<std::string> { std::string(chatModel) }, cloudModel,
            std::string(cloudKeyNotSet) },
        { "cloud agent without a key, local server down", std::nullopt, cloudModel, std::string(missingCloudKey) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningBrain running(localServer(c.localModels));
        preferModel(running, c.preferredModel);
        EXPECT_EQ(errorOf(running.chat(userTurn("hello"))), c.error);
    }
}

TEST(ChatAnswersWiring, ABodyOfTheWrongShapeIsToldWhichField)
{
    RunningBrain running;
    struct Case {
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        { "{not json", R"(invalid JSON body for /v1/chat/stream: the body is not JSON; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
        { R"({"model":"x"})",
            R"(invalid JSON body for /v1/chat/stream: body: missing required key "messages"; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
        { R"({"messages":[{"role":"user"}]})",
            R"(invalid JSON body for /v1/chat/stream: body.messages[0]: missing required key "content"; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
    };
    for (const auto& c : cases) {
        auto answer = running.request("POST", "/v1/chat/stream", c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.body, c.answer) << c.body;
    }
}

std::string headOf(std::string_view raw)
{
    return std::string(raw.substr(0, raw.find("\r\n\r\n")));
}

TEST(ChatAnswersWiring, TheEventStreamsNameTheirCharset)
{
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "stream-token");
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Tea — hot")); } });
    constexpr std::string_view contentType = "\r\nContent-Type: text/event-stream; charset=utf-8\r\n";

    nlohmann::json turn = userTurn("tea?");
    turn["model"] = chatModel;
    auto chat = running.request("POST", "/v1/chat/stream", turn.dump());
    EXPECT_NE(headOf(chat.raw).find(contentType), std::string::npos) << headOf(chat.raw);
    EXPECT_NE(chat.body.find("Tea — hot"), std::string::npos) << chat.body;

    kiv::test::GatewayTestClient sync(running.port);
    sync.send("GET /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer stream-token\r\n\r\n");
    auto head = sync.readUntil("\r\n\r\n");
    EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find(contentType), std::string::npos) << head;
}

// Asks for a recall with the user's words until the tool has answered, then
// replies without them.
kiv::test::ScriptedReply quillonaireRecallingModel(const kiv::test::ReceivedRequest& request)
{
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    bool answered = false;
    if (body.is_object() && body.contains("messages")) {
        for (const auto& message : body["messages"])
            answered = answered || message.value("role", "") == "tool";
    }
    nlohmann::json message { { "role", "assistant" }, { "content", "Done." } };
    if (body.is_object() && body.contains("tools") && !answered) {
        message["content"] = "";
        message["tool_calls"] = nlohmann::json::array({ { { "function", { { "name", "zuz_recall" }, { "arguments", { { "query", "periwinkle quillonaire" } } } } } } });
    }
    nlohmann::json last { { "model", body.value("model", "") }, { "message", message }, { "done", true }, { "eval_count", 2 } };
    return { 200, { { "Content-Type", "application/json" } }, last.dump() };
}

TEST(ChatAnswersWiring, AChatTurnsInfoLogHoldsNoneOfWhatWasSaid)
{
    // Lines of the pieces that log through the process-wide log, above debug.
    std::mutex sharedMutex;
    std::string sharedLog;
    base::KIVLog::SinkScope shared([&](base::LogLevel level, std::string_view subsystem, std::string_view message) {
        if (level == base::LogLevel::debug)
            return;
        std::lock_guard lock(sharedMutex);
        sharedLog += "[" + std::string(subsystem) + "] " + std::string(message) + "\n";
    });
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", quillonaireRecallingModel); } });
    ASSERT_TRUE(running.waitForSeededLibrary());
    auto remembered = running.brain->context().memory->vectorMemory->index->add("Quillonaire keeps the periwinkle marmalade in the attic", "fact", "test",
        0.9, time::Clock::now());
    ASSERT_TRUE(remembered);

    const std::string question = "Where does Quillonaire keep the periwinkle marmalade?";
    auto events = running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", question } } }) } });
    ASSERT_FALSE(events.empty());
    // The turn's last line is written once memory has been handed the exchange.
    ASSERT_TRUE(running.waitForLog("[ChatStream] turn ")) << running.log.output();

    const std::string log = running.log.output();
    // How the turn went is there; its traces are debug lines.
    EXPECT_NE(log.find("[Brain.INFO] [ChatStream] turn answered by "), std::string::npos) << log;
    EXPECT_EQ(log.find("model=llama3.2:3b agent=<default> client=? msg_count=1"), std::string::npos) << log;
    // The planner's traces are for a developer, at debug level.
    EXPECT_EQ(log.find("registry has 2 personas"), std::string::npos) << log;
    EXPECT_EQ(log.find("persona FOUND"), std::string::npos) << log;
    EXPECT_FALSE(running.log.contains("INFO [OllamaToolLoop:")) << log;
    EXPECT_FALSE(running.log.contains("ERROR [OllamaToolLoop:")) << "a tool that worked is no error\n" << log;
    // What memory keeps of a turn it keeps is a trace; the queue line says it was handed over.
    EXPECT_EQ(log.find("[Brain.INFO] [Distill] Keeping what this exchange says in memory"), std::string::npos) << log;
    // What the user said, what memory holds and the persona's prompt are not.
    std::string everything;
    {
        std::lock_guard lock(sharedMutex);
        everything = text::asciiLowercased(log + sharedLog);
    }
    for (std::string_view word : { "quillonaire", "periwinkle", "marmalade", "attic", "respond directly, no fluff" })
        EXPECT_EQ(everything.find(word), std::string::npos) << word << "\n" << log << sharedLog;
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

// INFO is what a user acts on: a default turn says who answered and how it
// ended, and leaves the developer's traces, its routing and the memory's
// hand-over among them, to the debug level.
TEST(ChatAnswersWiring, ADefaultChatTurnWritesOneInfoLine)
{
    // The default agent on the model it ships with; verbose, so the memory's
    // hand-over shows when the turn is over.
    RunningBrain running({ .localModels = { "gemma4:26b" },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Paris.")); },
        .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.waitForSeededLibrary());
    ASSERT_TRUE(running.waitForLog("[MemoryHealthMonitor] polling"));
    // A first turn readies the model; the one after it is the default turn.
    running.chat(userTurn("Good morning!"));
    ASSERT_TRUE(running.waitForLogCount("processExchange queued", 1)) << running.log.output();
    ASSERT_TRUE(running.waitForLogCount("[ChatStream] turn ", 1)) << running.log.output();
    const auto before = running.log.lines().size();

    const std::string question = "What is the capital of France?";
    auto events = running.chat(userTurn(question));
    ASSERT_FALSE(events.empty());
    // The turn's last line is written once its stream has ended.
    ASSERT_TRUE(running.waitForLogCount("processExchange queued", 2)) << running.log.output();
    ASSERT_TRUE(running.waitForLogCount("[ChatStream] turn ", 2)) << running.log.output();
    auto lines = running.log.lines();
    std::vector<std::string> info;
    for (auto at = before; at < lines.size(); ++at)
        if (lines[at].starts_with("INFO "))
            info.push_back(lines[at]);
    const std::string shown = fmt::format("{}", fmt::join(info, "\n"));
    ASSERT_EQ(info.size(), 1u) << shown;
    // Who answered and how it ended (the Activity app's router panel lists it).
    EXPECT_TRUE(info[0].starts_with("INFO [ChatStream] turn answered by gemma4:26b (local) in ")) << shown;
}

} // namespace
} // namespace kiv::brain::test
