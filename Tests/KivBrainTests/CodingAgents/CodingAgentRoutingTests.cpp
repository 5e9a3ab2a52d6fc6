#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include "../CapturedBrainLog.h"
#include "../ChatRoadTestSupport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivTestSupport/TempDir.h"

#include "KivBrain/Tools/MCPForgeEndpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

using namespace chat;
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr std::string_view installedClaude = "/opt/coding-agent/bin/claude";

struct Settings {
    bool bolt { false };
    bool routeEveryTurn { false };
    bool killSwitch { false };
    std::string activeApp {};
    std::optional<std::string> workDir {};
};

struct Agent {
    std::string claudePath { installedClaude };
    int instances { 1 };
    bool ready { false };
    std::string result { "Done." };
    std::vector<std::string> installedModules {};
    // The tools the agent's config lists; unset, every tool the module contracts name, as with the window.
    std::optional<std::vector<std::string>> offeredTools {};
};

// Every module-maker tool the reasons' contracts name.
std::vector<std::string> moduleMakerTools()
{
    std::vector<std::string> tools;
    for (const auto& reason : { chat::reasonCreationIntent, chat::reasonModifyMod, chat::reasonModOperate })
        for (auto& tool : chat::moduleMakerToolsMissing(chat::reasonContract(reason, "kiv.draft.piano", "/srv"), {}))
            tools.push_back(std::move(tool));
    return tools;
}

// The coding agent as test lambdas, settings in a file of their own, and the
// turn's log and desktop echo kept for reading back.
struct CodingAgentHarness {
    kiv::test::TempDir folder;
    kiv::brain::test::CapturedBrainLog log { Verbosity::verbose };
    DesktopModeBridge desktop;
    std::mutex mutex;
    std::vector<CodingTaskRequest> tasks;
    std::vector<MirroredExchange> echoes;
    std::atomic<int> balancerCalls { 0 };
    static constexpr std::string_view publishedModules = "/srv/kiv/published-modules";

    CodingAgentServices services(const Settings& settings, const Agent& agent)
    {
        defaults::UserDefaults stored(folder.file("settings.json"));
        EXPECT_TRUE(stored.setBool(chat::boltSettingKey, settings.bolt).has_value());
        EXPECT_TRUE(stored.setBool(chat::iosRouteEveryTurnSettingKey, settings.routeEveryTurn).has_value());
        EXPECT_TRUE(stored.setBool(iosKillSwitchSettingKey, settings.killSwitch).has_value());
        EXPECT_TRUE(stored.setString(chat::activeAppSettingKey, settings.activeApp).has_value());
        if (settings.workDir) {
            EXPECT_TRUE(stored.setString(codingAgentWorkDirSettingKey, *settings.workDir).has_value());
        }
        desktop.updateSlots([this](DesktopModeSlots& slots) {
            slots.echoWalkieTalkieExchange = [this](const MirroredExchange& exchange) {
                std::lock_guard lock(mutex);
                echoes.push_back(exchange);
            };
        });

        CodingAgentServices services;
        services.claudePath = [path = agent.claudePath] { return path; };
        services.healthyInstanceCount = [this, count = agent.instances] {
            ++balancerCalls;
            return count;
        };
        services.zuraziruReady = [ready = agent.ready] { return ready; };
        services.enqueueAndWait = [this, result = agent.result](const CodingTaskRequest& task) {
            std::lock_guard lock(mutex);
            tasks.push_back(task);
            return HarnessOutcome::answered(result, "T-1");
        };
        services.installedModuleNames = [names = agent.installedModules] { return names; };
        // As the endpoint offers the catalogue to a task of each origin.
        services.offeredTools = [tools = agent.offeredTools.value_or(moduleMakerTools())](TaskOrigin origin) {
            auto offered = tools;
            std::erase_if(offered, [&](const std::string& name) { return !MCPForgeEndpoint::offeredToTask(origin, name); });
            return offered;
        };
        services.settings = stored;
        services.publishedModulesDirectory = publishedModules;
        services.sideEffects.log = &log.log();
        services.sideEffects.desktopMode = &desktop;
        return services;
    }

    // The reason the turn was routed with; empty when it was not routed.
    std::string reason()
    {
        constexpr std::string_view prefix = "INFO [ChatStream] Routing to CC: reason=";
        for (const auto& line : log.lines()) {
            if (line.starts_with(prefix))
                return line.substr(prefix.size());
        }
        return {};
    }
};

ChatStreamRequestBody::Message userMessage(std::string text, std::vector<std::string> attachmentKinds = {})
{
    ChatStreamRequestBody::Message message { .role = "user", .content = { std::move(text) } };
    if (!attachmentKinds.empty()) {
        message.attachments.emplace();
        for (auto& kind : attachmentKinds)
            message.attachments->push_back({ .filename = "file", .kind = kind, .mimeType = "application/octet-stream" });
    }
    return message;
}

std::string onlyEvent(const std::vector<nlohmann::json>& events, std::string_view type)
{
    for (const auto& event : events) {
        if (event.at("type") == type)
            return event.dump();
    }
    return {};
}

TEST(CodingAgentRoutingTest, DesktopBoltTurnIsAnsweredByTheAgentOverTheGateway)
{
    CodingAgentHarness harness;
    GatewayServices services;
    services.desktopMode = &harness.desktop;
    services.chat.codingAgent = harness.services({ .bolt = true, .workDir = "/home/me/src" }, { .result = "It is noon." });
    services.chat.sideEffects.log = &harness.log.log();
    GatewayOptions options;
    options.bindHost = "127.0.0.1";
    options.port = 0;
    GatewayServer server(options, std::make_shared<BrainRoutes>(std::move(services)));
    ASSERT_TRUE(server.start().has_value());

    const nlohmann::json body { { "messages",
        nlohmann::json::array({ { { "role", "user" }, { "content", "hi" } }, { { "role", "assistant" }, { "content", "Hello!" } },
            { { "role", "user" }, { "content", "what time is it?" } } }) } };
    const std::string bodyText = body.dump();
    kiv::test::GatewayTestClient client(server.boundPort().value_or(0));
    client.send("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(bodyText.size()) + "\r\n\r\n" + bodyText);
    const std::string stream = kiv::test::decoded(client.readAll());
    ASSERT_THAT(stream, StartsWith("HTTP/1.1 200 OK\r\n"));
    ASSERT_THAT(stream.substr(0, stream.find("\r\n\r\n")), HasSubstr("\r\nContent-Type: text/event-stream"));

    std::vector<nlohmann::json> events;
    for (std::size_t at = stream.find("data: "); at != std::string::npos; at = stream.find("data: ", at + 1))
        events.push_back(nlohmann::json::parse(stream.substr(at + 6, stream.find("\n\n", at) - at - 6)));
    ASSERT_EQ(events.size(), 6u) << stream;
    EXPECT_EQ(events[0], nlohmann::json({ { "type", "warmup" }, { "model", "cc-zuraziru" } }));
    EXPECT_EQ(events[1]["type"], "token");
    EXPECT_THAT((std::vector<std::string> { "On it.", "Working on it.", "Standby — pulling tools in." }),
        testing::Contains(events[1]["text"].get<std::string>()));
    EXPECT_EQ(events[2], nlohmann::json({ { "type", "tool_start" }, { "name", "tools" } }));
    EXPECT_EQ(events[3], nlohmann::json({ { "type", "tool_finish" }, { "name", "tools" }, { "isError", false } }));
    EXPECT_EQ(events[4], nlohmann::json({ { "type", "token" }, { "text", "\n\nIt is noon." } }));
    ASSERT_EQ(events[5]["type"], "done");
    const std::string assistantId = events[5]["assistant_id"].get<std::string>();
    EXPECT_EQ(assistantId.size(), 36u);

    ASSERT_EQ(harness.tasks.size(), 1u);
    const CodingTaskRequest& task = harness.tasks[0];
    EXPECT_EQ(task.prompt, "Earlier in this chat:\nUser: hi\nYou: Hello!\n\n\nUser's current message:\nwhat time is it?");
    EXPECT_EQ(task.callerAgentID, "auto-creation");
    EXPECT_EQ(task.workingDirectory, "/home/me/src");
    EXPECT_EQ(task.priority, 0);
    EXPECT_EQ(task.timeout, std::chrono::seconds(600));
    EXPECT_EQ(task.conversationContext, std::nullopt);
    EXPECT_EQ(task.conversationID.size(), 36u);
    EXPECT_NE(task.conversationID, assistantId);

    // The desktop's own session stores its turn itself.
    EXPECT_TRUE(harness.echoes.empty());
    EXPECT_EQ(harness.reason(), "desktop-bolt");
    EXPECT_TRUE(harness.log.contains("[Distill] Keeping what this exchange says in memory"));
    EXPECT_TRUE(harness.log.contains("from client chat-desktop (a request that names no client counts as the desktop's), answered by cc-zuraziru"));
}

struct DecisionCase {
    std::string name;
    std::optional<std::string> client;
    ChatStreamRequestBody::Message message;
    Settings settings;
    Agent agent;
    std::string expectedReason; // empty: not routed
};

TEST(CodingAgentRoutingTest, DecidesWhichTurnsGoToTheAgent)
{
    const std::vector<DecisionCase> cases {
        { "desktop, bolt off", std::nullopt, userMessage("what time is it?"), {}, {}, "" },
        { "desktop, bolt on", "desktop", userMessage("what time is it?"), { .bolt = true }, {}, "desktop-bolt" },
        { "no healthy instance", std::nullopt, userMessage("what time is it?"), { .bolt = true }, { .instances = 0 }, "" },
        { "tool not installed", std::nullopt, userMessage("what time is it?"), { .bolt = true }, { .claudePath = "" }, "" },
        { "unknown source", "toaster", userMessage("cc, fix the build"), { .bolt = true }, {}, "" },
        { "a text from the Messages bridge", "messages", userMessage("make me a dashboard module", { "document" }), { .bolt = true }, {}, "" },
        { "phone, kill switch, addressed", "iOS", userMessage("cc, fix the build", { "image" }), { .bolt = true, .killSwitch = true }, {},
            "ios-cc-addressed" },
        { "phone, kill switch, not addressed", "ios", userMessage("fix the build"), { .bolt = true, .killSwitch = true }, {}, "" },
        { "phone, ready", "ios", userMessage("hello"), { .routeEveryTurn = true }, { .instances = 0, .ready = true }, "ios-bolt" },
        { "phone, ready but setting off", "ios", userMessage("hello"), {}, { .ready = true }, "" },
        { "phone, bolt", "ios", userMessage("hello"), { .bolt = true }, {}, "ios-bolt" },
        { "image only", std::nullopt, userMessage("", { "image" }), { .bolt = true }, {}, "attachment-vision" },
        { "image only, gate closed", std::nullopt, userMessage("", { "image" }), {}, {}, "" },
        { "nothing at all", std::nullopt, userMessage(""), { .bolt = true }, {}, "" },
        { "a document opens the gate", std::nullopt, userMessage("summarise this", { "image", "document" }), {}, {}, "attachment-vision" },
        { "build a module", std::nullopt, userMessage("make me a dashboard module"), {}, {}, "creation-intent" },
        { "creation without a module", std::nullopt, userMessage("draw me a cat"), {}, {}, "" },
        { "draft iteration", std::nullopt, userMessage("make the keys blue"), { .activeApp = "kiv.draft.piano" }, {}, "modify-mod" },
        { "one word on a draft", std::nullopt, userMessage("blue"), { .activeApp = "kiv.draft.piano" }, {}, "" },
        { "operate a module", std::nullopt, userMessage("open the Piano and play a chord"), {}, { .installedModules = { "Piano" } },
            "mod-operate" },
        { "short module names are not looked for", std::nullopt, userMessage("open ab"), {}, { .installedModules = { "Ab" } }, "" },
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodingAgentHarness harness;
        ChatStreamRequestBody request { .messages = { c.message }, .client = c.client };
        auto connection = std::make_shared<kiv::brain::test::RecordingConnection>();
        CallStats stats;
        const bool routed = chat::routeToCodingAgentIfNeeded(
            connection, request, TaskOrigin::inApp, harness.services(c.settings, c.agent), &harness.desktop, stats);
        EXPECT_EQ(routed, !c.expectedReason.empty());
        EXPECT_EQ(harness.reason(), c.expectedReason);
        if (!routed) {
            EXPECT_TRUE(connection->events().empty());
            EXPECT_TRUE(harness.tasks.empty());
            continue;
        }
        EXPECT_EQ(stats.tier, TurnTier::codingAgent);
        EXPECT_EQ(stats.routedModel, "cc");
        const std::string pill = chat::progressPillName(c.expectedReason);
        EXPECT_EQ(onlyEvent(connection->events(), "tool_start"), chatstreamevent::toolStart(pill).dump());
    }

    // The balancer is not asked when the tool is not installed.
    CodingAgentHarness harness;
    ChatStreamRequestBody request { .messages = { userMessage("hello") } };
    auto connection = std::make_shared<kiv::brain::test::RecordingConnection>();
    CallStats stats;
    EXPECT_FALSE(chat::routeToCodingAgentIfNeeded(connection, request, TaskOrigin::inApp, harness.services({ .bolt = true }, { .claudePath = "" }),
        &harness.desktop, stats));
    EXPECT_EQ(harness.balancerCalls, 0);
    EXPECT_FALSE(chat::routeToCodingAgentIfNeeded(connection, request, TaskOrigin::inApp, CodingAgentServices {}, &harness.desktop, stats))
        << "the services as installed in this build";
}

TEST(CodingAgentRoutingTest, PromptCarriesTheReasonsContract)
{
    struct PromptCase {
        ChatStreamRequestBody::Message message;
        Settings settings;
        Agent agent;
        std::string expectedPrompt;
        std::string expectedCaller;
    };
    const std::vector<PromptCase> cases {
        { userMessage("", { "image" }), { .bolt = true }, {}, std::string(chat::imageOnlyCodingAgentText), "auto-attachment" },
        { userMessage("make me a dashboard module"), {}, {},
            std::string(chat::moduleBuildContract()) + "make me a dashboard module", "auto-creation" },
        { userMessage("make the keys blue"), { .activeApp = "kiv.draft.piano" }, {},
            chat::modulePatchContract("kiv.draft.piano", CodingAgentHarness::publishedModules) + "\n\n---\n\nmake the keys blue", "auto-creation" },
        { userMessage("open piano"), {}, { .installedModules = { "Piano" } }, std::string(chat::moduleOperateContract()) + "open piano",
            "auto-creation" },
    };
    for (const PromptCase& c : cases) {
        CodingAgentHarness harness;
        ChatStreamRequestBody request { .messages = { c.message } };
        CallStats stats;
        ASSERT_TRUE(chat::routeToCodingAgentIfNeeded(std::make_shared<kiv::brain::test::RecordingConnection>(), request, TaskOrigin::inApp,
            harness.services(c.settings, c.agent), &harness.desktop, stats));
        ASSERT_EQ(harness.tasks.size(), 1u);
        EXPECT_EQ(harness.tasks[0].prompt, c.expectedPrompt);
        EXPECT_EQ(harness.tasks[0].callerAgentID, c.expectedCaller);
        EXPECT_EQ(harness.tasks[0].workingDirectory, std::nullopt) << "an absent setting stays absent";
    }

    for (std::string_view contract : { chat::moduleOperateContract(), chat::moduleBuildContract() })
        EXPECT_TRUE(contract.ends_with("\n\n---\n\n")) << contract;
    EXPECT_THAT(std::string(chat::moduleOperateContract()), StartsWith("## MODULE OPERATE CONTRACT — read this before responding\n"));
    EXPECT_THAT(std::string(chat::moduleBuildContract()), StartsWith("## MODULE BUILD CONTRACT — read this before responding\n"));
    EXPECT_THAT(std::string(chat::moduleBuildContract()), HasSubstr("After this block the user's actual request follows. Build.\n"));
    // The entry file it has the agent write is the one a draft holds and the module build compiles.
    EXPECT_THAT(std::string(chat::moduleBuildContract()), HasSubstr("`forge_file_write` of \"Sources/ModuleEntry.cpp\","));
}

TEST(CodingAgentRoutingTest, AModuleContractIsHandedOnlyWhereTheModuleMakersToolsAreOffered)
{
    // Each reason with a contract, its tools not offered (as without the window): told, never queued.
    const std::vector<std::pair<std::string, Settings>> turns {
        { "Build a weather module for me.", {} },
        { "make the keys blue", { .activeApp = "kiv.draft.piano" } },
    };
    for (const auto& [said, settings] : turns) {
        SCOPED_TRACE(said);
        const auto message = userMessage(said);
        CodingAgentHarness harness;
        ChatStreamRequestBody request { .messages = { message } };
        auto connection = std::make_shared<kiv::brain::test::RecordingConnection>();
        CallStats stats;
        EXPECT_TRUE(chat::routeToCodingAgentIfNeeded(connection, request, TaskOrigin::inApp,
            harness.services(settings, { .offeredTools = std::vector<std::string> { "zuz_recall", "forge_install" } }), &harness.desktop, stats));
        EXPECT_TRUE(harness.tasks.empty()) << "handed to an agent whose config lists none of the tools its contract names";
        EXPECT_EQ(stats.status, TurnStatus::failed);
        EXPECT_THAT(onlyEvent(connection->events(), "error"), HasSubstr("needs the Kiv desktop window"));
        EXPECT_THAT(onlyEvent(connection->events(), "error"), HasSubstr("forge_"));
        EXPECT_FALSE(onlyEvent(connection->events(), "error").contains("forge_install,")) << "an offered tool is not named missing";
    }
    // A phone's build, with the window: its task is never offered the
    // install the contract judges it by, so it is told so and never queued.
    // Whose line it is comes from its road: a body naming the window (the
    // walkie-talkie relaying the phone's line) does not make it the window's.
    const std::vector<std::pair<std::optional<std::string>, TaskOrigin>> phoneLines {
        { "ios", TaskOrigin::inApp },
        { "desktop", TaskOrigin::remote },
        { std::nullopt, TaskOrigin::remote },
    };
    for (const auto& [client, road] : phoneLines) {
        SCOPED_TRACE(client.value_or("<no client>"));
        CodingAgentHarness harness;
        ChatStreamRequestBody request { .messages = { userMessage("Build a weather module for me.") }, .client = client };
        auto connection = std::make_shared<kiv::brain::test::RecordingConnection>();
        CallStats stats;
        EXPECT_TRUE(chat::routeToCodingAgentIfNeeded(connection, request, road, harness.services({}, {}), &harness.desktop, stats));
        EXPECT_TRUE(harness.tasks.empty()) << "a phone's build was handed to an agent that cannot install it";
        EXPECT_EQ(stats.status, TurnStatus::failed);
        const auto error = onlyEvent(connection->events(), "error");
        EXPECT_THAT(error, HasSubstr("forge_install")) << error;
        EXPECT_THAT(error, HasSubstr("came over the network")) << error;
        EXPECT_THAT(error, HasSubstr("in the Kiv window on this computer")) << error;
        EXPECT_FALSE(error.contains("forge_draft_create")) << "a tool the phone's task is offered is not named missing: " << error;
    }
    // Every tool a contract names is read off it, so each is asked for.
    EXPECT_THAT(chat::moduleMakerToolsMissing(chat::moduleBuildContract(), {}),
        testing::IsSupersetOf({ "forge_canonical_pattern", "forge_draft_create", "forge_file_write", "forge_publish", "forge_install" }));
    EXPECT_TRUE(chat::moduleMakerToolsMissing(chat::moduleBuildContract(), moduleMakerTools()).empty());
}

TEST(CodingAgentRoutingTest, EmptyResultIsAFailedStepWithoutAnErrorEvent)
{
    CodingAgentHarness harness;
    ChatStreamRequestBody request { .messages = { userMessage("tell me something") }, .client = "ios" };
    auto connection = std::make_shared<kiv::brain::test::RecordingConnection>();
    CallStats stats;
    ASSERT_TRUE(chat::routeToCodingAgentIfNeeded(connection, request, TaskOrigin::inApp, harness.services({ .bolt = true }, { .result = "" }),
        &harness.desktop, stats));
    EXPECT_EQ(connection->types(), (std::vector<std::string> { "warmup", "token", "tool_start", "tool_finish", "done" }));
    EXPECT_EQ(connection->last("tool_finish"), chatstreamevent::toolFinish("tools", true));
    EXPECT_TRUE(connection->last("done").contains("assistant_id"));
    // The phone's question is filed all the same, with no reply under it.
    EXPECT_EQ(harness.echoes, (std::vector<MirroredExchange> { { { std::nullopt, "tell me something" } } }));
    EXPECT_EQ(harness.tasks.at(0).callerAgentID, "ios-zuraziru");
    EXPECT_TRUE(harness.log.contains("[Distill] Not keeping this exchange in memory"));
}

TEST(CodingAgentRoutingTest, ReasonRuleAndCallerLabel)
{
    using Inputs = chat::CodingAgentReasonInputs;
    const std::vector<std::pair<Inputs, std::string>> reasons {
        { { .addressedByName = true, .creationIntent = true, .appOrModuleRequest = true, .clientKey = "ios", .hasAttachments = true },
            "ios-cc-addressed" },
        { { .creationIntent = true, .appOrModuleRequest = true, .moduleIteration = true }, "creation-intent" },
        { { .creationIntent = true, .moduleIteration = true, .operateInstalledModule = true }, "modify-mod" },
        { { .operateInstalledModule = true, .clientKey = "ios" }, "mod-operate" },
        { { .clientKey = "ios", .hasAttachments = true }, "ios-bolt" },
        { { .creationIntent = true, .hasAttachments = true }, "attachment-vision" },
        { { .creationIntent = true }, "creation-intent" },
        { { .appOrModuleRequest = true, .clientKey = "chat-ios" }, "desktop-bolt" },
    };
    for (const auto& [inputs, expected] : reasons)
        EXPECT_EQ(chat::codingAgentReason(inputs), expected);

    EXPECT_EQ(chat::codingAgentCallerID("ios", true), "ios-zuraziru");
    EXPECT_EQ(chat::codingAgentCallerID("", true), "auto-attachment");
    EXPECT_EQ(chat::codingAgentCallerID("desktop", false), "auto-creation");
}

} // namespace
} // namespace kiv::brain
