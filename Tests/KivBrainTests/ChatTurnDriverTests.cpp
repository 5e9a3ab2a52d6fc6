#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include "AgentTestSupport.h"
#include "ChatRoadTestSupport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LinuxWords.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/Agents/KivConstitution.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Chat/Turn/ChatStreamRoute.h"
#include "KivBrain/Chat/Policy/TurnRules.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivImmune/Drevn.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUsage/UsageStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::test::GatewayTestClient;
using kiv::test::ScopedEnv;
using kiv::test::TestHttpServer;
using testing::HasSubstr;
using testing::Not;

using kiv::brain::test::dataEvents;
using kiv::brain::test::foregroundAgentFile;

namespace {

std::string chatRequest(const std::string& body)
{
    return "POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string turnBody(std::optional<std::string> agentId = std::nullopt, std::optional<std::string> model = std::nullopt,
    std::string text = "hello there")
{
    // Keys without a value are left out and not sent as null, so the default call is a turn that
    // names neither agent nor model.
    nlohmann::json body { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
    if (agentId)
        body["agentId"] = *agentId;
    if (model)
        body["model"] = *model;
    return body.dump();
}

// Builds the reply of the local server's model list: ["a"] gives {"models":[{"name":"a"}]}.
std::string tagsBody(const std::vector<std::string>& names)
{
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : names)
        models.push_back({ { "name", name } });
    return nlohmann::json { { "models", models } }.dump();
}

// The real gateway on 127.0.0.1 with the test server standing in for the
// local model server, and roads that only record that they were taken.
struct ChatGateway {
    kiv::brain::test::AgentsFolder agents;
    kiv::test::TempDir temp;
    TestHttpServer ollama;
    std::shared_ptr<kiv::usage::UsageStore> usage { std::make_shared<kiv::usage::UsageStore>(temp.file("usage.db")) };
    // The roads run on the gateway's side while the test thread reads the counts, hence the
    // atomics.
    std::atomic<int> cloudCalls { 0 };
    std::atomic<int> localCalls { 0 };
    DesktopModeBridge desktop;
    BrainToolHost tools;
    OllamaCapability capabilities { kiv::defaults::UserDefaults(temp.file("capabilities.json")), agents.log.log() };
    OllamaTraffic traffic;
    // Guards the two strings below, which a road writes and the test reads from another thread.
    std::mutex roadMutex;
    std::string lastRoadModel;
    std::optional<std::string> lastSystemPrompt;
    // Destroyed before the members above it, so the gateway is gone before the counters, the mutex
    // and the services that its roads use. A member that a road needs belongs above this line.
    std::optional<GatewayServer> server;
    std::uint16_t port { 0 };

    explicit ChatGateway(std::vector<std::string> installed, std::string storedKey = {},
        std::vector<std::pair<std::string, std::string>> agentFiles = {}, bool realLocalRoad = false,
        std::function<void(ChatTurnServices&)> adjust = {})
    {
        for (const auto& [id, file] : agentFiles)
            agents.write(id + ".json", file);
        usage->initialize();
        // Without installed models the list request gets no scripted reply, so the model cache has
        // no names to offer either.
        if (!installed.empty())
            ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, tagsBody(installed) });
        GatewayServices services;
        services.agentRegistry = agents.registry();
        EXPECT_TRUE(services.agentRegistry->loadAll().has_value());
        OllamaManagerOptions ollamaOptions;
        ollamaOptions.settings = kiv::defaults::UserDefaults(temp.file("settings.json"));
        ollamaOptions.log = &agents.log.log();
        ollamaOptions.capabilities = &capabilities;
        // For the case without a local server the manager gets port 1 on loopback, where a
        // connection is expected to fail at once. Otherwise it talks to the test server.
        services.chat.ollamaManager
            = std::make_shared<OllamaManager>(installed.empty() ? "http://127.0.0.1:1" : ollama.baseUrl(), std::move(ollamaOptions));
        services.chat.installedModels = std::make_shared<InstalledModelCache>(InstalledModelCache::tagsFetch(ollama.baseUrl()));
        // The key is captured by copy, because the lambda is called long after the constructor's
        // parameter is gone.
        services.chat.storedAPIKey = [storedKey] { return storedKey; };
        services.chat.usageStore = usage;
        services.desktopMode = &desktop;
        services.chat.sideEffects.log = &agents.log.log();
        services.chat.codingAgent.sideEffects.log = &agents.log.log();
        // The road captures this, so the object must not move. Its mutex and atomics already rule
        // that out.
        services.chat.localRoad = [this](const ChatRoadTurn& turn) { road(turn, localCalls); };
        if (realLocalRoad) {
            LocalRoadServices local;
            local.settings = kiv::defaults::UserDefaults(temp.file("settings.json"));
            // A short interval keeps the wait for a warm model from slowing the test.
            local.warmPollInterval = std::chrono::milliseconds(20);
            local.toolHost = &tools;
            local.log = &agents.log.log();
            local.traffic = &traffic;
            local.sideEffects.log = &agents.log.log();
            services.chat.localRoad = chat::localRoadOver(services.chat.ollamaManager, std::move(local));
        }
        services.chat.cloudRoad = [this](const ChatRoadTurn& turn) { road(turn, cloudCalls); };
        // Runs after the roads are set and before the services are moved into the routes, the last
        // moment at which a change still takes effect.
        if (adjust)
            adjust(services.chat);
        GatewayOptions options;
        options.bindHost = "127.0.0.1";
        options.port = 0;
        server.emplace(options, std::make_shared<BrainRoutes>(std::move(services)));
        EXPECT_TRUE(server->start().has_value());
        port = server->boundPort().value_or(0);
    }

    void road(const ChatRoadTurn& turn, std::atomic<int>& calls)
    {
        {
            // The lock covers just the recorded strings and is released before the event is
            // written.
            std::lock_guard lock(roadMutex);
            lastRoadModel = turn.model;
            lastSystemPrompt = turn.systemPrompt;
        }
        ++calls;
        // Written after the strings and the count are set. A client that has seen done can
        // therefore rely on both, and the tests need no waiting.
        chat::writeEvent(*turn.connection, chatstreamevent::done(turn.assistantId));
    }

    std::string send(const std::string& body)
    {
        // A new connection for each request. The call returns when the whole reply has been read,
        // so a test can check the counters straight after it.
        GatewayTestClient client(port);
        client.send(chatRequest(body));
        return kiv::test::decoded(client.readAll());
    }
};

// The error of a stream that is one error and its end, after the routing a
// turn refused once routed tells.
enum class Refused { beforeRouting, afterRouting };

// Insists on exactly an error followed by done, and gives back the error for comparison. With
// afterRouting a leading routing event is required and removed first, so that the same check of
// two events serves both cases.
nlohmann::json errorAndDone(const std::string& stream, Refused refused = Refused::beforeRouting)
{
    auto events = dataEvents(stream);
    if (refused == Refused::afterRouting) {
        EXPECT_FALSE(events.empty()) << stream;
        // front() on an empty vector is undefined, so the helper leaves with an empty value; the
        // failure has already been recorded.
        if (events.empty())
            return {};
        EXPECT_EQ(events.front().value("type", ""), "routing") << stream;
        events.erase(events.begin());
    }
    EXPECT_EQ(events.size(), 2u) << stream;
    if (events.size() != 2)
        return {};
    // Compared as a whole: the done of a refused turn must carry no assistant_id, as there is no
    // answer to name.
    EXPECT_EQ(events[1], nlohmann::json({ { "type", "done" } }));
    return events[0];
}

} // namespace

TEST(ChatTurnDriverTest, BodyThatDoesNotDecodeGetsPlainBadRequestWithoutStream)
{
    ChatGateway gateway({});
    // JSON of the wrong shape is told which field is wrong.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "not json", R"(invalid JSON body for /v1/chat/stream: the body is not JSON; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
        { R"({"model":"x"})",
            R"(invalid JSON body for /v1/chat/stream: body: missing required key "messages"; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
        { R"({"messages":"hi"})",
            R"(invalid JSON body for /v1/chat/stream: body.messages: expected an array; send one such as {"messages":[{"role":"user","content":"Hello"}]})" },
    };
    for (const auto& [body, answer] : cases) {
        auto response = gateway.send(body);
        // Decoding comes before the stream head is sent, so the failure can still be a real HTTP
        // status. Once a stream is open, a refusal can only be an event inside it.
        EXPECT_EQ(kiv::test::statusLineOf(response), "HTTP/1.1 400 Bad Request") << body;
        EXPECT_EQ(kiv::test::bodyOf(response), answer);
        EXPECT_THAT(response, Not(HasSubstr("text/event-stream")));
    }
    // Each refused body's turn reached no model, and its line says so at
    // INFO: the body is the caller's to mend, and the answer says how.
    auto refusedTurns = [&] {
        // Matches the level and the start of the line, since what follows "after" varies from run
        // to run.
        const auto lines = gateway.agents.log.lines();
        return std::ranges::count_if(lines, [](const std::string& line) {
            return line.starts_with("INFO [ChatStream] turn refused after ");
        });
    };
    // The log line may be written after the client already has its answer, so the count is polled.
    // 500 tries of 10 ms give it up to about 5 seconds, and the loop ends as soon as each case has
    // its line.
    for (int tries = 0; tries < 500 && refusedTurns() < std::ssize(cases); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(refusedTurns(), std::ssize(cases)) << testing::PrintToString(gateway.agents.log.lines());
}

TEST(ChatTurnDriverTest, DisabledAgentIsRefusedInTheStream)
{
    // The 0 in the agent file switches the agent off. Its model is installed, so nothing else
    // stands in the turn's way and the refusal can come only from that switch.
    ChatGateway gateway({ "gemma4:26b" }, {}, { { "x", foregroundAgentFile("x", "gemma4:26b", 0) } });
    auto stream = gateway.send(turnBody("x"));
    // The usual stream head is sent first, security headers included. The client opens a normal
    // stream and finds the refusal as an event in it.
    EXPECT_THAT(stream, testing::StartsWith(withSecurityHeaders(std::string(chat::responseHead))));
    EXPECT_EQ(errorAndDone(stream), chatstreamevent::error("Agent 'x' is disabled. Re-enable it in the Agents app to chat."));
    EXPECT_EQ(gateway.localCalls + gateway.cloudCalls, 0);
}

TEST(ChatTurnDriverTest, CloudTurnWithoutKeyOrLocalServerIsRefused)
{
    // Blanks the environment key for this test, so that a key set on the machine cannot turn the
    // refusal into a cloud call.
    ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    ChatGateway gateway({}, {}, { { "cloudy", foregroundAgentFile("cloudy", "claude-sonnet-4-6") } });
    auto stream = gateway.send(turnBody("cloudy"));
    // The cloud road was already chosen when the key was found missing, so the client is told the
    // routing first and the error after it.
    EXPECT_EQ(errorAndDone(stream, Refused::afterRouting), chatstreamevent::error(std::string(chatstreamerrortext::missingCloudKey)));
    EXPECT_EQ(gateway.cloudCalls, 0);
}

TEST(ChatTurnDriverTest, SpentDailyBudgetRefusesTheCloudCall)
{
    // A dollar spent today over two chat surfaces.
    auto spentADollar = [](double budget) {
        // Held by pointer because a ChatGateway can be neither copied nor moved. The budget is set
        // through adjust, the one way to reach the services before the gateway takes them.
        auto gateway = std::make_unique<ChatGateway>(std::vector<std::string> {}, "sk-test-key",
            std::vector<std::pair<std::string, std::string>> { { "cloudy", foregroundAgentFile("cloudy", "claude-sonnet-4-6") } }, false,
            [budget](ChatTurnServices& chat) { chat.dailyChatBudgetUSD = budget; });
        // 0.6 and 0.4 are logged under two different client tags. The budget is one sum over the
        // chat surfaces, so together they make the dollar.
        gateway->usage->logCall("claude-sonnet-4-6", 100, 40, 0.6, std::nullopt, std::nullopt, "chat-desktop");
        gateway->usage->logCall("claude-sonnet-4-6", 100, 40, 0.4, std::nullopt, std::nullopt, "chat-ios");
        return gateway;
    };
    auto capped = spentADollar(1);
    auto stream = capped->send(turnBody("cloudy"));
    // Spending equal to the budget already counts as reached: $1.00 of $1.00 is refused, with no
    // allowance for one last call.
    EXPECT_EQ(errorAndDone(stream, Refused::afterRouting),
        chatstreamevent::error("Daily chat budget reached ($1.00 / $1.00). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD."));
    EXPECT_EQ(capped->cloudCalls, 0);

    // Below the budget the same turn goes to the cloud road.
    auto below = spentADollar(5);
    below->send(turnBody("cloudy"));
    EXPECT_EQ(below->cloudCalls, 1);
}

TEST(ChatTurnDriverTest, LocalModelThatNoInstalledChatModelServesIsAnError)
{
    struct Case {
        std::vector<std::string> installed;
        std::string message;
    };
    // The message lists at most four names. The first case installs five, and "all-embed" is left
    // out of the text without a hint that there are more.
    const std::vector<Case> cases {
        { { "nomic-embed-text", "mxbai-embed-large", "bge-m3", "qwen3-embedding:4b", "all-embed" },
            "Installed Ollama models are all embeddings (nomic-embed-text, mxbai-embed-large, bge-m3, qwen3-embedding:4b). "
            "Pull a chat model with `ollama pull <model>`." },
        { { "nomic-embed-text" }, "Installed Ollama models are all embeddings (nomic-embed-text). Pull a chat model with `ollama pull <model>`." },
    };
    for (const auto& c : cases) {
        ChatGateway gateway(c.installed, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } });
        // The model is settled before routing is told, so this error comes with no routing event
        // before it.
        EXPECT_EQ(errorAndDone(gateway.send(turnBody("loc"))), chatstreamevent::error(c.message));
        EXPECT_EQ(gateway.localCalls, 0);
    }
}

TEST(ChatTurnDriverTest, PersonaPinnedToMissingLocalModelFallsBackToAnInstalledOne)
{
    // The pinned model is missing and the first installed one makes embeddings. The choice must
    // pass over that one and land on the second.
    ChatGateway gateway({ "nomic-embed-text", "Llama3.1:8B" }, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } });
    // The picker's cloud model loses to the persona's local pin.
    auto events = dataEvents(gateway.send(turnBody("loc", "claude-sonnet-4-6")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "done");
    EXPECT_EQ(gateway.localCalls, 1);
    // The name reaches the road in its installed spelling, capitals included.
    EXPECT_EQ(gateway.lastRoadModel, "Llama3.1:8B");
}

TEST(PersonaModelChoiceTest, LocalModelResolution)
{
    using kiv::brain::LocalModelChoice;
    struct Case {
        std::vector<std::string> installed;
        std::string wanted;
        std::optional<LocalModelChoice> local;
        std::optional<std::string> fastVoice;
        // The local model the person made active.
        std::string active = {};
    };
    const std::vector<Case> cases {
        { {}, "gemma4:26b", std::nullopt, std::nullopt },
        { { "nomic-embed-text" }, "x", std::nullopt, std::nullopt },
        { { "nomic-embed-text", "Llama3.1:8B" }, "other", LocalModelChoice { "Llama3.1:8B", true }, "Llama3.1:8B" },
        { { "qwen2.5:3b", "gemma4:26b" }, " qwen2.5:3b\n", LocalModelChoice { "qwen2.5:3b", false }, "qwen2.5:3b" },
        { { "qwen2.5:14b", "gemma4:latest", "llama3.2:3b" }, "missing", LocalModelChoice { "gemma4:latest", true }, "llama3.2:3b" },
        // The active model stands in before the fallback list, when it is installed and can chat.
        { { "gemma4:26b", "qwen2.5:7b" }, "mistral-huge:99b", LocalModelChoice { "qwen2.5:7b", true }, "qwen2.5:7b", "qwen2.5:7b" },
        { { "gemma4:26b", "qwen2.5:7b" }, "qwen2.5:7b", LocalModelChoice { "qwen2.5:7b", false }, "qwen2.5:7b", "gemma4:26b" },
        { { "gemma4:26b", "qwen2.5:7b" }, "mistral-huge:99b", LocalModelChoice { "gemma4:26b", true }, "qwen2.5:7b", "llama3.2:3b" },
        { { "gemma4:26b", "all-minilm:latest" }, "mistral-huge:99b", LocalModelChoice { "gemma4:26b", true }, "gemma4:26b", "all-minilm:latest" },
    };
    // The voice model depends on the installed list alone. Neither the wanted nor the active model
    // is passed to it, so it can differ from the chat choice: "llama3.2:3b" against
    // "gemma4:latest" in one case.
    for (const auto& c : cases) {
        EXPECT_EQ(kiv::brain::resolveLocalModel(c.wanted, c.installed, c.active), c.local) << c.wanted << " with " << c.active;
        EXPECT_EQ(kiv::brain::fastIOSVoiceModel(c.installed), c.fastVoice) << c.wanted;
    }
}

TEST(PersonaModelChoiceTest, ResolveFallsBackAndFillsTheUserName)
{
    kiv::brain::test::AgentsFolder agents;
    agents.write("helper.json", foregroundAgentFile("helper", "qwen2.5:7b"));
    auto registry = agents.registry();
    ASSERT_TRUE(registry->loadAll().has_value());
    // The user name comes from a function passed in, which keeps the expected prompt the same on
    // each machine. The persona's prompt has a place for it, filled in as "You help jdoe."
    auto name = [] { return std::string("jdoe"); };

    EXPECT_EQ(chat::resolve("helper", registry.get(), agents.log.log(), name),
        (chat::Resolved { "helper", "qwen2.5:7b", "You help jdoe." }));
    // Only the empty id counts as missing; blanks are looked up and miss.
    // This folder holds no lead persona, so both land on the placeholder.
    // The resolution's lines go to the log it was given.
    EXPECT_TRUE(agents.log.contains("[ChatStreamRoute.resolve] resolved persona id=helper model=qwen2.5:7b"));
    // What a turn falls back to when no persona is found: a fixed id, a cloud model and no prompt
    // of its own.
    const chat::Resolved placeholder { "unknown", "claude-sonnet-4-6", std::nullopt };
    EXPECT_EQ(chat::resolve(" ", registry.get(), agents.log.log(), name), placeholder);
    EXPECT_EQ(chat::resolve(std::string(), registry.get(), agents.log.log(), name), placeholder);
    // Without a registry nothing can be looked up, but an id that was asked for is kept. Only the
    // model and the prompt fall back. With no id either, the id is the placeholder's too.
    EXPECT_EQ(chat::resolve("helper", nullptr, agents.log.log(), name), (chat::Resolved { "helper", "claude-sonnet-4-6", std::nullopt }));
    EXPECT_EQ(chat::resolve(std::nullopt, nullptr, agents.log.log(), name), placeholder);
}

TEST(PersonaModelChoiceTest, InstalledModelCacheKeepsLastListWhenFetchFails)
{
    int calls = 0;
    std::optional<std::vector<std::string>> answer = std::vector<std::string> { "a" };
    InstalledModelCache cache([&]() -> std::expected<std::vector<std::string>, ModelListMiss> {
        ++calls;
        return *answer;
    });
    // The first call fetches; the second is served from the cache, so the count stays at 1.
    EXPECT_EQ(cache.names(), std::vector<std::string> { "a" });
    EXPECT_EQ(cache.names(), std::vector<std::string> { "a" });
    EXPECT_EQ(calls, 1);

    // Shares the counter with the cache above. Both of its calls go through to the fetch, which
    // takes the count from 1 to 3.
    InstalledModelCache failing([&]() -> std::expected<std::vector<std::string>, ModelListMiss> {
        ++calls;
        return std::unexpected(ModelListMiss {});
    });
    EXPECT_TRUE(failing.names().empty());
    EXPECT_TRUE(failing.names().empty());
    EXPECT_EQ(calls, 3); // an empty list is never served from the cache
}

// A desktop turn asking for a medium goes to the model while an engine of
// this machine can make it; else it is told what to set up, and no model
// (nor any app offer) is involved.
TEST(ChatTurnDriverTest, ADesktopCreativeRequestReachesTheModelWhileAnEngineCanMakeItElseSaysWhatToSetUp)
{
    const std::string prompt = "make me a new song about rain";
    // Makes sure of the premise: if the classifier no longer saw a music request in this text, the
    // checks below would fail for an unrelated reason.
    ASSERT_EQ(CreativeIntentClassifier::capability(prompt), CreativeCapability::musicGeneration);
    // Read by the gateway while it serves a turn and switched by the test in between, so that one
    // gateway shows both answers.
    std::atomic<bool> engineUp { false };
    ChatGateway gateway({ "gemma4:26b" }, {}, {}, false, [&engineUp](ChatTurnServices& chat) {
        chat.creativeEngines = { .canMake = [&engineUp](CreativeCapability capability) {
                                    return engineUp && capability == CreativeCapability::musicGeneration;
                                },
            .setupHint = [](CreativeCapability) { return std::string("Start ComfyUI at http://127.0.0.1:8188 and ask again.\n"); } };
    });
    auto events = dataEvents(gateway.send(turnBody(std::nullopt, std::nullopt, prompt)));
    // The hint arrives as an ordinary token and not as an error, and the done after it names no
    // assistant message. The model is installed, so it was passed over on purpose.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], chatstreamevent::token("Start ComfyUI at http://127.0.0.1:8188 and ask again.\n"));
    EXPECT_EQ(events[1], chatstreamevent::done());
    EXPECT_EQ(gateway.localCalls + gateway.cloudCalls, 0);

    // The phone is never intercepted: its turn goes on to a model.
    auto phone = nlohmann::json::parse(turnBody(std::nullopt, std::nullopt, prompt));
    phone["client"] = "ios";
    gateway.send(phone.dump());
    EXPECT_EQ(gateway.localCalls, 1);

    engineUp = true;
    gateway.send(turnBody(std::nullopt, std::nullopt, prompt));
    // The count moves from 1 to 2: with the engine up, the desktop turn goes to the model like the
    // phone's did before.
    EXPECT_EQ(gateway.localCalls, 2);
}

TEST(ChatTurnDriverTest, BuildRequestWithoutCoderGetsTheBuildNotice)
{
    ChatGateway gateway({ "gemma4:26b" }, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } });
    // This gateway is set up without a coder model, so a text that asks for a build has nobody to
    // do it. The turn still goes to the local road, with a notice added to its prompt.
    gateway.send(turnBody("loc", std::nullopt, "build me a dashboard for my plants"));
    ASSERT_EQ(gateway.localCalls, 1);
    // The road wrote the prompt from the gateway's side, so it is read under the same lock.
    std::lock_guard lock(gateway.roadMutex);
    ASSERT_TRUE(gateway.lastSystemPrompt);
    // The agent's own prompt comes first and the notice is appended after a separator; it does not
    // replace the prompt.
    EXPECT_THAT(*gateway.lastSystemPrompt, testing::StartsWith("You help "));
    EXPECT_THAT(*gateway.lastSystemPrompt, HasSubstr("\n\n---\nCRITICAL — BUILD MODE UNAVAILABLE THIS TURN:\n"));
    // No image was sent, so the notices about vision must stay out.
    EXPECT_THAT(*gateway.lastSystemPrompt, Not(HasSubstr("VISION")));
}

TEST(ChatTurnDriverTest, BuildRequestWithALoadedCoderModelGetsNoBuildNotice)
{
    ChatGateway gateway({ "gemma4:26b" }, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } }, false,
        [](ChatTurnServices& chat) { chat.coderModel = [] { return std::optional<std::string>("qwen2.5-coder:32b"); }; });
    gateway.send(turnBody("loc", std::nullopt, "build me a dashboard for my plants"));
    ASSERT_EQ(gateway.localCalls, 1);
    std::lock_guard lock(gateway.roadMutex);
    ASSERT_TRUE(gateway.lastSystemPrompt);
    EXPECT_THAT(*gateway.lastSystemPrompt, Not(HasSubstr("BUILD MODE UNAVAILABLE")));
}

TEST(TurnRulesTest, BuildIntent)
{
    // Puts 160 characters in front of the request, so that it begins too late in the text to be
    // noticed. Only the opening of a message is searched, which keeps a long pasted text from
    // counting as a build request.
    const std::string late = std::string(160, 'x') + " build a module";
    // A making verb alone is not enough: "make the reply shorter" is plain editing, while a
    // dashboard or a widget is a thing to build. Addressing "vello" first turns that same sentence
    // into a request. The verb may sit inside a longer word, as in "remake".
    const std::vector<std::pair<std::string, bool>> cases {
        { "Make me a dashboard", true },
        { "make the reply shorter", false },
        { "vello make the reply shorter", true },
        { "please remake the widget", true },
        { late, false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat::detectsBuildIntent(text), expected) << text;
}

TEST(TurnRulesTest, WordsModulesAndAppRequests)
{
    // Runs of blanks, tabs and line breaks count as one gap, and the ends give no empty words.
    EXPECT_EQ(chat::words("  a\t\tb\nc  "), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_TRUE(chat::isAppOrModuleRequest("open the App please"));
    // "app" must stand as a word of its own; the start of "apply" does not count. Case is ignored,
    // as the line above shows.
    EXPECT_FALSE(chat::isAppOrModuleRequest("apply this"));
    // A module name of two letters is not matched even where it stands as a word, since such short
    // names would turn up by chance.
    EXPECT_FALSE(chat::mentionsInstalledModule({ "ab" }, "play ab now"));
    EXPECT_TRUE(chat::mentionsInstalledModule({ "Piano" }, "play the piano now"));
}

TEST(TurnRulesTest, RecentImageLooksAtTheLastFourUserMessages)
{
    // Builds a chat of alternating user and assistant messages with one image, attached to the
    // user message at the given index. The assistant messages lie between, to show that they are
    // not counted.
    auto messages = [](std::size_t imageUserIndex, std::size_t users) {
        std::vector<ChatStreamRequestBody::Message> list;
        for (std::size_t i = 0; i < users; ++i) {
            ChatStreamRequestBody::Message user { .role = "user", .content = { std::string("u") } };
            if (i == imageUserIndex)
                user.attachments = std::vector<ChatStreamRequestBody::Attachment> { { .filename = "a.png", .kind = "image" } };
            list.push_back(user);
            list.push_back({ .role = "assistant", .content = { std::string("a") } });
        }
        return list;
    };
    // With five user messages, indexes 0 to 4, the last four are 1 to 4. An image at 1 is just
    // inside and one at 0 just outside.
    EXPECT_TRUE(chat::recentImage(messages(1, 5))); // four user messages back
    EXPECT_FALSE(chat::recentImage(messages(0, 5))); // five back
}

TEST(TurnRulesTest, NoticesAppendInOrderAndSkipAnAbsentPrompt)
{
    // Notices only extend a prompt. Without one they are dropped, even with all three flags set,
    // and no prompt is made up to carry them.
    EXPECT_EQ(chat::appendTurnNotices(std::nullopt, { true, true, true }), std::nullopt);
    auto prompt = chat::appendTurnNotices("P", { true, true, true }).value();
    auto build = prompt.find("BUILD MODE UNAVAILABLE");
    auto vision = prompt.find("VISION UNAVAILABLE");
    auto continuity = prompt.find("VISION CONTINUITY");
    // Separator and heading follow the prompt directly. The order build, vision, continuity is
    // fixed and does not depend on the text.
    EXPECT_TRUE(prompt.starts_with("P\n\n---\nCRITICAL"));
    EXPECT_LT(build, vision);
    EXPECT_LT(vision, continuity);
    // With no flag set the prompt comes back unchanged, with no separator at its end.
    EXPECT_EQ(chat::appendTurnNotices("P", {}), "P");
}

TEST(ChatTurnDriverTest, SetupModelAndScribeModeAnswerWithoutAModel)
{
    ChatGateway gateway({ "gemma4:26b" }, "sk-test-key", { { "cloudy", foregroundAgentFile("cloudy", "claude-sonnet-4-6") } });
    // The responder captures asked and reply by reference and is called while a turn is served.
    // Each send returns after its turn has been answered, so the test can read and change both
    // between turns.
    std::vector<std::pair<std::string, std::optional<std::string>>> asked;
    std::optional<std::string> reply = "Hi from the bundled brain.";
    gateway.desktop.updateSlots([&](DesktopModeSlots& slots) {
        slots.setupBrainResponder = [&](const std::string& prompt, std::optional<std::string> system) {
            asked.emplace_back(prompt, std::move(system));
            return reply;
        };
    });
    // Naming the setup model as the current local model is what brings the responder in. The
    // request may name another model, as the next one does with "gemma4:26b", which is even
    // installed.
    gateway.desktop.setCurrentLocalModelMirror("kiv:setup-brain");

    // A message of an attachment alone has no text: the setup model is greeted instead.
    auto empty = nlohmann::json::parse(turnBody(std::nullopt, "gemma4:26b", ""));
    empty["messages"][0]["attachments"] = nlohmann::json::array(
        { { { "filename", "photo.png" }, { "kind", "image" }, { "mimeType", "image/png" }, { "dataBase64", "iVBORw0KGgo=" } } });
    auto events = dataEvents(gateway.send(empty.dump()));
    ASSERT_EQ(events.size(), 4u);
    // The routing event names the setup model and the local tier, although the local road is never
    // called for it.
    EXPECT_EQ(events[0], chatstreamevent::routing("local", "kiv:setup-brain", "bundled SetupBrain (Gemma 3n E2B)"));
    EXPECT_EQ(events[1], chatstreamevent::warmup("kiv:setup-brain"));
    EXPECT_EQ(events[2], chatstreamevent::token("Hi from the bundled brain."));
    EXPECT_EQ(events[3]["type"], "done");
    EXPECT_TRUE(events[3].contains("assistant_id"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "Hello.");
    // Without a lead persona in the folder the turn speaks as the placeholder.
    EXPECT_EQ(asked[0].second, chat::smallModelPersonaPrompt("unknown"));

    // A silent responder is an error, still closed by done.
    reply = "";
    events = dataEvents(gateway.send(turnBody(std::nullopt, "gemma4:26b")));
    // An empty reply changes the third event and nothing else: routing and warmup are already out
    // when the responder turns out to have said nothing.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], chatstreamevent::error("The bundled brain didn't respond. Try again in a moment."));

    // A cloud pick is not taken over by the setup model.
    gateway.send(turnBody("cloudy"));
    // Still the two calls from before: the agent's cloud model goes to the cloud road even while
    // the setup model is the current local one.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(gateway.cloudCalls, 1);

    gateway.desktop.updateSlots([](DesktopModeSlots& slots) {
        // The interceptor reports the message as handled and gives no text to show. The setup
        // model is still active here, so the single done below also proves that the interceptor is
        // asked before it.
        slots.transcriptionInterceptor = [](const std::string&, DesktopModeSlots::TurnSender) { return DesktopModeSlots::InterceptResult { true, std::nullopt }; };
    });
    EXPECT_EQ(dataEvents(gateway.send(turnBody())), std::vector<nlohmann::json> { chatstreamevent::done() });
    EXPECT_EQ(gateway.localCalls, 0);
}

// The system prompts the agents speak from, and the contracts a coding
// agent is handed with a module's turn, tell the model of this program as
// it runs here, in no other platform's words.
TEST(ChatTurnDriverTest, TheAgentsSystemPromptsSpeakNoOtherPlatformsWords)
{
    // With an empty word list the comparisons below would find nothing and pass without having
    // checked a thing.
    ASSERT_FALSE(kiv::test::linuxWords().empty());
    // The first of each pair is a label for the failure message. "unknown" stands for the ids
    // without a prompt of their own, the same id that a turn without a persona ends up with. A new
    // prompt has to be added here to be covered.
    const std::vector<std::pair<std::string, std::string>> prompts { { "the lead agent", std::string(builtinagents::leadPrompt) },
        { "the triage agent", std::string(builtinagents::triagePrompt) }, { "every agent's binding", std::string(kivconstitution::agentBindingPrepend) },
        { "vello", chat::smallModelPersonaPrompt("vello") },
        { "drevn", chat::smallModelPersonaPrompt("drevn") }, { "kolgar", chat::smallModelPersonaPrompt("kolgar") },
        { "any other agent", chat::smallModelPersonaPrompt("unknown") }, { "Drevn's triage", kiv::immune::Drevn::systemPrompt() },
        { "the module operate contract", std::string(chat::moduleOperateContract()) },
        { "the module build contract", std::string(chat::moduleBuildContract()) } };
    for (const auto& [agent, prompt] : prompts)
        EXPECT_EQ(kiv::test::foreignWordIn(prompt, kiv::test::linuxWords()), std::nullopt) << agent << ": " << prompt;
}

TEST(ChatTurnDriverTest, LocalTurnStreamsThroughTheLocalRoad)
{
    ChatGateway gateway({ "gemma4:26b" }, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } }, true);
    auto frame = [](std::string text, bool done) {
        // One frame per line, as the local server streams them: the newline ends the frame and
        // done marks the last one.
        return nlohmann::json { { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done }, { "eval_count", 3 } }.dump() + "\n";
    };
    // Each frame goes out as a chunk of its own, so the road receives the text in parts. The
    // closing frame has no text and must add none to the answer.
    gateway.ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } }, {}, { { {}, frame("Hel", false) }, { {}, frame("lo!", false) }, { {}, frame("", true) } } });

    auto events = dataEvents(gateway.send(turnBody("loc")));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front()["type"], "routing");
    EXPECT_EQ(events.front()["tier"], "local");
    std::string text;
    // Joins the tokens instead of comparing the event list, because the road may put events of
    // other types between them.
    for (const auto& event : events) {
        if (event["type"] == "token")
            text += event["text"].get<std::string>();
    }
    EXPECT_EQ(text, "Hello!");
    const auto& done = events.back();
    ASSERT_EQ(done["type"], "done");
    auto id = done.value("assistant_id", "");
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens. The next check adds
    // that its letters are capitals.
    EXPECT_EQ(id.size(), 36u);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    EXPECT_EQ(id, [&] { std::string upper = id; for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); return upper; }());
}

TEST(ChatTurnDriverTest, BodyArrivingInPiecesIsReadWholeBeforeTheTurn)
{
    ChatGateway gateway({ "gemma4:26b" }, {}, { { "loc", foregroundAgentFile("loc", "gemma4:26b") } });
    const std::string body = turnBody("loc");
    const std::string request = chatRequest(body);
    // Counted from the end, so the cut falls inside the body: the first piece holds the complete
    // head and about half of the body. A gateway that started the turn after its first read would
    // try to decode JSON that breaks off.
    const auto split = request.size() - body.size() / 2;
    GatewayTestClient client(gateway.port);
    client.send(std::string_view(request).substr(0, split));
    // The pause gives the gateway time to read the first piece alone. Without it both could arrive
    // in a single read and the test would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.send(std::string_view(request).substr(split));
    auto events = dataEvents(client.readAll());
    // One call to the road, made with a body that decoded: the turn was neither refused on the
    // first half nor started twice.
    EXPECT_EQ(gateway.localCalls, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "done");
}
