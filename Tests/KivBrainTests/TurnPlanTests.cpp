/*
 * Checks how a chat request becomes a plan: intercepted by one of the desktop's modes, refused
 * with a reason, or routed to a local or cloud model. PlanFixture writes agent files, serves a
 * list of installed models from a local HTTP server and builds a new TurnPlanner for each call.
 * Tests change the fixture's services or desktop slots between calls, and the next plan sees the
 * change. The result is a variant, so each test first checks which kind it got and then reads the
 * fields, which show how far the planner came before it stopped.
 */
#include "KivBrain/Chat/Turn/TurnPlan.h"

#include "AgentTestSupport.h"
#include "CapturedBrainLog.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Chat/Roads/CloudRoad.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

using namespace kiv::brain;
using namespace kiv::brain::chat;
using kiv::test::ScopedEnv;
using kiv::test::TestHttpServer;

namespace {

// The id is also the display name and part of the persona, so a prompt containing "You are loc."
// proves whose persona was used. An access level of 0 makes the agent disabled; the default of 5
// leaves it usable.
std::string selfNamedAgentFile(const std::string& id, const std::string& model, int accessLevel = 5)
{
    return nlohmann::json { { "id", id }, { "displayName", id }, { "description", "" }, { "voice", "v" }, { "preferredModel", model },
        { "personaPrompt", "You are " + id + "." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" },
        { "accessLevel", accessLevel } }
        .dump();
}

// One user message is enough for a plan. Tests set the client or the requested model on the result
// when they need them.
ChatStreamRequestBody turn(std::optional<std::string> agentId, std::string text = "hello there")
{
    ChatStreamRequestBody request;
    request.agentId = std::move(agentId);
    request.messages.push_back({ .role = "user", .content = { text } });
    return request;
}

// A turn's services over a local model server that lists `installed`, with
// roads that are never taken: planning writes nothing and calls no road.
struct PlanFixture {
    // The order of these members matters: capabilities uses the log and the temporary folder, and
    // services holds pointers to capabilities, the log and the desktop. Being last, services is
    // destroyed first, while the things it points to still exist.
    kiv::brain::test::AgentsFolder agents;
    // Verbose: the planner's traces are debug lines.
    kiv::brain::test::CapturedBrainLog log { Verbosity::verbose };
    kiv::test::TempDir temp;
    OllamaCapability capabilities { kiv::defaults::UserDefaults(temp.file("capabilities.json")), log.log() };
    TestHttpServer ollama;
    DesktopModeBridge desktop;
    ChatTurnServices services;

    // `installed` is what the model server will list, and may be empty to stand for a machine
    // without local models. The key is what the program has stored for the cloud.
    explicit PlanFixture(const std::vector<std::string>& installed, std::string storedKey = {})
    {
        // Two agents prefer a local model, one of them disabled, and two prefer a cloud model, of
        // which only the Claude one can be answered here.
        agents.write("loc.json", selfNamedAgentFile("loc", "gemma4:26b"));
        agents.write("cloudy.json", selfNamedAgentFile("cloudy", "claude-sonnet-4-6"));
        agents.write("off.json", selfNamedAgentFile("off", "gemma4:26b", 0));
        agents.write("gpt.json", selfNamedAgentFile("gpt", "gpt-4o"));
        nlohmann::json models = nlohmann::json::array();
        for (const auto& name : installed)
            models.push_back({ { "name", name } });
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() });
        services.registry = agents.registry();
        // The files above must be written before this, because the agents are read from the folder
        // here.
        EXPECT_TRUE(services.registry->loadAll().has_value());
        OllamaManagerOptions ollamaOptions;
        // Settings go to a file in the temporary folder, so a test neither reads nor changes those
        // of the person running it.
        ollamaOptions.settings = kiv::defaults::UserDefaults(temp.file("settings.json"));
        ollamaOptions.log = &log.log();
        ollamaOptions.capabilities = &capabilities;
        services.ollamaManager = std::make_shared<OllamaManager>(ollama.baseUrl(), std::move(ollamaOptions));
        services.installedModels = std::make_shared<InstalledModelCache>(InstalledModelCache::tagsFetch(ollama.baseUrl()));
        // The key is given as a function, which lets a test replace it between two plans.
        services.storedAPIKey = [storedKey] { return storedKey; };
        services.desktopMode = &desktop;
        // Both roads have to be set although neither may run, because a turn whose road is missing
        // is refused.
        services.localRoad = [](const ChatRoadTurn&) { ADD_FAILURE() << "planning took the local road"; };
        services.cloudRoad = [](const ChatRoadTurn&) { ADD_FAILURE() << "planning took the cloud road"; };
    }

    // The planner is made anew for each call from the services as they are now, so nothing it
    // holds carries over from one plan to the next.
    TurnPlan plan(const ChatStreamRequestBody& request, CallerToken token = CallerToken::none)
    {
        return TurnPlanner(services, log.log()).plan(request, token);
    }
};

} // namespace

TEST(TurnPlanTest, InterceptsAnswerBeforeAnyPersona)
{
    PlanFixture fixture({ "gemma4:26b" });
    fixture.desktop.updateSlots([](DesktopModeSlots& slots) {
        slots.transcriptionInterceptor = [](const std::string& text, DesktopModeSlots::TurnSender) {
            // The first value says whether the mode takes the turn, so only the exact text "stop
            // scribe" does. For other texts the closing line is ignored and planning goes on to
            // the setup model.
            return DesktopModeSlots::InterceptResult { text == "stop scribe", std::string("Saved.") };
        };
        slots.setupBrainResponder = [](const std::string&, std::optional<std::string>) { return std::optional<std::string>("hi"); };
    });

    auto scribe = fixture.plan(turn("loc", "stop scribe"));
    // The pointer leads into the variant, so the plan has to stay in a named variable for as long
    // as the pointer is used.
    auto* intercepted = std::get_if<InterceptedTurn>(&scribe);
    ASSERT_NE(intercepted, nullptr);
    auto* answer = std::get_if<ScribeAnswer>(&intercepted->intercept);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->closingLine, "Saved.");
    // Scribe mode answers before the registry is even looked at.
    EXPECT_FALSE(fixture.log.contains("registry present"));

    // With the setup model as the current local one, a turn for a local agent goes to the setup
    // responder. The text is now "hello there", which the scribe interceptor lets pass.
    fixture.desktop.setCurrentLocalModelMirror(std::string(setupModelID));
    auto setup = fixture.plan(turn("loc"));
    intercepted = std::get_if<InterceptedTurn>(&setup);
    ASSERT_NE(intercepted, nullptr);
    auto* setupAnswer = std::get_if<SetupModelAnswer>(&intercepted->intercept);
    ASSERT_NE(setupAnswer, nullptr);
    EXPECT_EQ(setupAnswer->agentId, "loc");

    // A cloud pick is not taken over by the setup model.
    fixture.services.storedAPIKey = [] { return std::string("sk-test-key"); };
    // The setup model is still the current one here. The key is needed because a cloud turn
    // without one would be refused, which would hide what is being checked.
    EXPECT_TRUE(std::holds_alternative<RoutedTurn>(fixture.plan(turn("cloudy"))));
}

// The desktop's own modes take a turn only from the desktop's own clients:
// they name it and show the program's token. A request that names no
// client counts as the desktop's for its costs, never for this.
TEST(TurnPlanTest, OnlyTheDesktopsNamedClientWithTheProgramsTokenSpeaksForTheDesktop)
{
    using Sender = DesktopModeSlots::TurnSender;
    PlanFixture fixture({ "gemma4:26b" });
    std::vector<Sender> seen;
    fixture.desktop.updateSlots([&seen](DesktopModeSlots& slots) {
        slots.transcriptionInterceptor = [&seen](const std::string&, Sender sender) {
            // The interceptor is asked whoever the sender is; it is told the sender and left to
            // decide.
            seen.push_back(sender);
            return DesktopModeSlots::InterceptResult {};
        };
    });
    struct Case {
        std::optional<std::string> client;
        CallerToken token;
        Sender sender;
    };
    // Both conditions must hold. " Chat-Desktop " passes because spaces and case are ignored and
    // the longer name is accepted too, while the right name without the token, or the token with
    // no name, another name or a blank one, counts as outside.
    const Case cases[] {
        { "desktop", CallerToken::program, Sender::desktop },
        { " Chat-Desktop ", CallerToken::program, Sender::desktop },
        { "desktop", CallerToken::none, Sender::outside },
        { std::nullopt, CallerToken::program, Sender::outside },
        { "", CallerToken::program, Sender::outside },
        { std::nullopt, CallerToken::none, Sender::outside },
        { "ios", CallerToken::program, Sender::outside },
        { "messages", CallerToken::program, Sender::outside },
    };
    for (const auto& each : cases) {
        auto request = turn("loc", "Take a note.");
        request.client = each.client;
        seen.clear();
        (void)fixture.plan(request, each.token);
        // Clearing the list before each plan makes this mean exactly one question per turn.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], each.sender) << each.client.value_or("<none>") << (each.token == CallerToken::program ? " with" : " without") << " the token";
    }
}

TEST(TurnPlanTest, RefusalsSayWhyAndHowFarTheTurnGot)
{
    // Keeps a key set on the machine running the tests from deciding whether the cloud turn is
    // refused.
    ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    PlanFixture fixture({});

    auto disabled = fixture.plan(turn("off"));
    auto* refused = std::get_if<RefusedTurn>(&disabled);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message, chatstreamerrortext::agentDisabled("off"));
    EXPECT_EQ(refused->status, TurnStatus::disabled);
    // The unknown tier and the two absent models show that a disabled agent is refused before any
    // routing.
    EXPECT_EQ(refused->tier, TurnTier::unknown);
    EXPECT_FALSE(refused->routedModel || refused->suggestionModel);

    // Routed to the cloud, then refused for the missing key.
    auto keyless = fixture.plan(turn("cloudy"));
    refused = std::get_if<RefusedTurn>(&keyless);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message, chatstreamerrortext::missingCloudKey);
    // Failed, not disabled: the agent may be used, but this turn cannot be answered. Tier and
    // model are filled in because routing was already done.
    EXPECT_EQ(refused->status, TurnStatus::failed);
    EXPECT_EQ(refused->tier, TurnTier::cloud);
    EXPECT_EQ(refused->routedModel, "claude-sonnet-4-6");
    EXPECT_EQ(refused->suggestionModel, "claude-sonnet-4-6");

    // A model with no client here is refused for that, not for the key.
    auto noClient = fixture.plan(turn("gpt"));
    refused = std::get_if<RefusedTurn>(&noClient);
    ASSERT_NE(refused, nullptr);
    // The key is missing in this turn as well, so the message shows that the check for a client
    // comes first.
    EXPECT_EQ(refused->message, cloudModelWithoutClient("gpt-4o"));
    EXPECT_EQ(refused->tier, TurnTier::cloud);

    // A local pick with no chat model installed is refused before routing.
    auto local = fixture.plan(turn("loc"));
    refused = std::get_if<RefusedTurn>(&local);
    ASSERT_NE(refused, nullptr);
    // Compare the cloud refusals above, which carry a tier. The message is built from the list of
    // installed models, which is empty here.
    EXPECT_EQ(refused->tier, TurnTier::unknown);
    EXPECT_EQ(refused->message, noLocalModelMessage({}));
}

TEST(TurnPlanTest, RoutedTurnsCarryTierModelAndKey)
{
    ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    PlanFixture fixture({ "gemma4:26b" }, "sk-test-key");

    auto local = fixture.plan(turn("loc"));
    auto* routed = std::get_if<RoutedTurn>(&local);
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->tier, RoutingTier::local);
    EXPECT_EQ(routed->model, "gemma4:26b");
    EXPECT_EQ(routed->agentId, "loc");
    // A key is stored, but a local turn does not carry it.
    EXPECT_EQ(routed->apiKey, "");
    ASSERT_TRUE(routed->personaPrompt);
    // Searches for the persona's sentence because the prompt may hold more than the persona.
    EXPECT_NE(routed->personaPrompt->find("You are loc."), std::string::npos);

    auto cloud = fixture.plan(turn("cloudy"));
    routed = std::get_if<RoutedTurn>(&cloud);
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->tier, RoutingTier::cloud);
    EXPECT_EQ(routed->model, "claude-sonnet-4-6");
    EXPECT_EQ(routed->apiKey, "sk-test-key");

    // Without the road it would take, a routed turn is refused after routing.
    fixture.services.cloudRoad = nullptr;
    auto roadless = fixture.plan(turn("cloudy"));
    auto* refused = std::get_if<RefusedTurn>(&roadless);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message, roadUnavailableText);
    EXPECT_EQ(refused->tier, TurnTier::cloud);

    // The planner's lines go to the log it was given.
    EXPECT_TRUE(fixture.log.contains("[ChatStreamRoute] routing decision: tier=local model=gemma4:26b"));
    EXPECT_TRUE(fixture.log.contains("[ChatStreamRoute.resolve] resolved persona id=cloudy"));
}

// A request's own model that does not answer gets a reason saying why and
// what would make it answer.
TEST(TurnPlanTest, ARequestedModelThatDoesNotAnswerIsExplainedInTheReason)
{
    ScopedEnv noKey("ANTHROPIC_API_KEY", "");
    PlanFixture fixture({ "gemma4:26b", "llama3.2:3b" }, "sk-test-key");
    // `answering` is the model that really takes the turn, and `note` is the end of the reason; an
    // empty note means that the reason must not speak of a requested model.
    struct Case {
        std::string agent;
        std::string model;
        std::string answering;
        std::string note;
    };
    // The agent matters as much as the model. "loc" is pinned to its local model, so no request
    // moves it. "cloudy" follows the request when Ollama has the model, as with llama3.2:3b, and
    // otherwise falls back to gemma4:26b, not to its own cloud model.
    const std::vector<Case> cases {
        { "loc", "claude-sonnet-4-6", "gemma4:26b",
            "; requested model claude-sonnet-4-6 not used: agent loc is pinned to its local model gemma4:26b; make claude-sonnet-4-6 its "
            "preferredModel (PUT /v1/agents/loc, or the model menu)" },
        { "cloudy", "qwen3:8b", "gemma4:26b", "; requested model qwen3:8b not used: Ollama does not have it, so gemma4:26b answers; `ollama pull qwen3:8b` would honour it" },
        { "cloudy", "llama3.2:3b", "llama3.2:3b", "" },
        // No advice that would lead to a refusal or to yet another model.
        { "loc", "gpt-4o", "gemma4:26b",
            "; requested model gpt-4o not used: agent loc is pinned to its local model gemma4:26b, and gpt-4o cannot answer here: cloud "
            "chat has a client only for Claude models" },
        { "loc", "llama9:900b", "gemma4:26b",
            "; requested model llama9:900b not used: agent loc is pinned to its local model gemma4:26b, and Ollama does not have "
            "llama9:900b; `ollama pull llama9:900b` first" },
    };
    for (const auto& c : cases) {
        auto request = turn(c.agent);
        request.model = c.model;
        auto plan = fixture.plan(request);
        auto* routed = std::get_if<RoutedTurn>(&plan);
        ASSERT_NE(routed, nullptr) << c.model;
        EXPECT_EQ(routed->model, c.answering) << c.model;
        const bool noted = routed->reason.find("requested model") != std::string::npos;
        // The note has to close the reason. What stands before it is the routing's own
        // explanation, which this test leaves open.
        if (c.note.empty())
            EXPECT_FALSE(noted) << routed->reason;
        else
            EXPECT_TRUE(routed->reason.ends_with(c.note)) << routed->reason;
    }
}
