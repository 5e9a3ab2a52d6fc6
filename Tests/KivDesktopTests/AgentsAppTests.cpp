// The Agents app in the running desktop: its control surface reached through
// the brain's app-control tools, on temporary folders and a hand-driven
// clock.

#include "DesktopTestSupport.h"

#include "KivAgents/AgentConfig.h"
#include "KivAgents/AgentStore.h"
#include "KivAgents/AgentsAppControl.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivDesktop/ServiceHosts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivBrain/BrainConfig.h"
#include "KivDesktop/AgentsAppViewModel.h"
#include "KivDesktop/DesktopShellModel.h"
#include "KivDesktop/KivDesktopApp.h"
#include "KivTheme/Theme.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using nlohmann::json;

constexpr std::string_view kToken = "agents-app-token";

class AgentsDesktop {
public:
    AgentsDesktop()
        : token("KIV_GATEWAY_TOKEN", std::string(kToken))
    {
        application();
        DesktopOptions options;
        options.port = freePort();
        options.dataDirectory = home.path() + "/data";
        options.settingsDirectory = home.path() + "/config";
        options.homeDirectory = home.path();
        options.traceFile = home.path() + "/state/kiv-debug.log";
        options.scheduler = &clock;
        brain::ModelEndpoints endpoints;
        endpoints.ollamaBaseURL = ollama.baseUrl();
        options.modelEndpoints = endpoints;
        app = std::make_unique<KivDesktopApp>(std::move(options));
        app->launch();
    }

    std::string url(std::string_view path) const { return localURL(app->brainHost().port(), path); }

    // Starts an app-control tool call through the brain's tool endpoint.
    std::future<http::HttpResult<http::HttpResponse>> startTool(const std::string& name, const json& arguments) const
    {
        json call = { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/call" }, { "params", { { "name", name }, { "arguments", arguments } } } };
        http::HttpRequest request { .method = "POST", .url = url("/v1/mcp/kiv-forge"), .body = call.dump() };
        request.headers.add("Authorization", "Bearer " + brain::BrainConfig::runtimeMCPToken());
        request.headers.add("Content-Type", "application/json");
        http::RequestOptions options;
        options.absoluteTimeout = std::chrono::seconds(30);
        return std::async(std::launch::async, [request, options] { return http::HttpClient().send(request, options); });
    }

    static std::string textOf(std::future<http::HttpResult<http::HttpResponse>>& answer)
    {
        waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        auto response = answer.get();
        if (!response)
            return response.error().message;
        auto body = json::parse(response->body, nullptr, false);
        auto text = body.is_object() ? body["result"]["content"][0]["text"] : json();
        return text.is_string() ? text.get<std::string>() : response->body;
    }

    std::string tool(const std::string& name, const json& arguments) const
    {
        auto answer = startTool(name, arguments);
        return textOf(answer);
    }

    // The state part of an app_get or app_set answer.
    json stateOf(const std::string& name, const json& arguments) const
    {
        auto parsed = json::parse(tool(name, arguments), nullptr, false);
        return parsed.is_object() ? parsed.value("state", json()) : json();
    }

    std::vector<std::string> brainAgentIDs() const
    {
        http::HttpRequest request { .url = url("/v1/agents") };
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(request);
        std::vector<std::string> ids;
        if (!answer)
            return ids;
        auto parsed = json::parse(answer->body, nullptr, false);
        const auto& list = parsed.is_object() && parsed.contains("agents") ? parsed["agents"] : parsed;
        if (list.is_array())
            for (const auto& agent : list)
                ids.push_back(agent.value("id", ""));
        return ids;
    }

    kiv::test::TempDir home;
    kiv::test::ScopedEnv token;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::unique_ptr<KivDesktopApp> app;
};

class AgentsAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<AgentsDesktop>();
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning() || s_desktop->app->brainHost().startupError(); }));
        ASSERT_TRUE(waitFor([] { return s_desktop->app->controlRegistry().get("kiv.agents") != nullptr; }));
    }
    static void TearDownTestSuite() { s_desktop.reset(); }
    static AgentsDesktop& desktop() { return *s_desktop; }

    static inline std::unique_ptr<AgentsDesktop> s_desktop;
};

bool holds(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST_F(AgentsAppTest, TheAssistantReadsAnEmptyListUntilARefreshThenTheBrainsAgents)
{
    auto& registry = desktop().app->controlRegistry();
    EXPECT_EQ(std::count_if(registry.list().begin(), registry.list().end(), [](const auto& entry) { return entry.appId == "kiv.agents"; }), 1);
    EXPECT_EQ(desktop().stateOf("app_get", { { "app_id", "kiv.agents" } }), (json { { "active_agent", "" }, { "count", 0 }, { "agents", json::array() } }));

    auto refreshed = json::parse(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "refresh" } }), nullptr, false);
    EXPECT_EQ(refreshed.value("state", json()).value("count", -1), 0) << "the answer is the state before the reload";
    auto brainIDs = desktop().brainAgentIDs();
    ASSERT_FALSE(brainIDs.empty());
    ASSERT_TRUE(waitFor([] { return desktop().app->agentsControl().getState()->at("count") != appcontrol::KivAppValue(0); }));
    auto state = desktop().stateOf("app_get", { { "app_id", "kiv.agents" } });
    EXPECT_EQ(state["count"], brainIDs.size());
    std::vector<std::string> listed;
    for (const auto& agent : state["agents"]) {
        EXPECT_EQ(agent.size(), 2u) << agent.dump();
        listed.push_back(agent.value("id", ""));
    }
    std::sort(listed.begin(), listed.end());
    std::sort(brainIDs.begin(), brainIDs.end());
    EXPECT_EQ(listed, brainIDs);
}

TEST_F(AgentsAppTest, WrongNamesAndKindsFailAndStoreNothing)
{
    auto& settings = desktop().app->settings();
    const json agents = { { "app_id", "kiv.agents" } };
    EXPECT_EQ(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "Refresh" } }),
        "app_invoke failed for 'kiv.agents' action 'Refresh': Unknown action 'Refresh'.");

    auto mismatch = desktop().tool("app_set", { { "app_id", "kiv.agents" }, { "patch", { { "active_agent", 5 } } } });
    EXPECT_NE(mismatch.find("active_agent"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find("string"), std::string::npos) << mismatch;
    EXPECT_FALSE(settings.stringForKey(agents::AgentsAppControl::kActiveAgentKey));

    for (const auto& args : { json::object(), json { { "id", 7 } } }) {
        auto answer = desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", args } });
        EXPECT_NE(answer.find("'id'"), std::string::npos) << answer;
        EXPECT_NE(answer.find("string"), std::string::npos) << answer;
    }

    auto patched = desktop().stateOf("app_set", { { "app_id", "kiv.agents" }, { "patch", { { "active_agent", "" } } } });
    EXPECT_EQ(patched["active_agent"], "");
    EXPECT_EQ(settings.stringForKey(agents::AgentsAppControl::kActiveAgentKey), "");
}

TEST_F(AgentsAppTest, ADeleteTheUserLeavesUnansweredForAMinuteFailsAndKeepsTheAgent)
{
    auto ids = desktop().brainAgentIDs();
    ASSERT_FALSE(ids.empty());
    auto target = ids.front();
    auto answer = desktop().startTool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", target } } } });
    // The clock moves a minute at a time until the waiting call gives up.
    waitFor([&] {
        desktop().clock.advance(agents::AgentsAppControl::kConfirmationLimit);
        return answer.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    });
    EXPECT_EQ(AgentsDesktop::textOf(answer), "app_invoke failed for 'kiv.agents' action 'delete_agent': Action 'delete_agent' failed: declined by the user");
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), target));
    EXPECT_EQ(desktop().app->appHost().activeAppID(), "kiv.agents") << "the request opens the app whose alert asks";
}

TEST_F(AgentsAppTest, AConfirmedDeleteRemovesAUserMadeAgentWhichHasNoDefaultsToResetTo)
{
    net::FetchSession session;
    agents::AgentStore store("127.0.0.1", desktop().app->brainHost().port(), desktop().app->mainQueue(), session);
    std::optional<Expected<std::string>> created;
    store.createAgent(agents::newAgent("scout", "Scout", "AI assistant"), [&](Expected<std::string> id) { created = std::move(id); });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(*created) << created->error().message;
    auto id = **created;

    std::vector<agents::AgentActionConfirmation> asked;
    bool confirm = false;
    desktop().app->agentsControl().setConfirmationAsker([&](const agents::AgentActionConfirmation& request, agents::AgentsAppControl::Answer answer) {
        asked.push_back(request);
        answer(confirm);
    });
    EXPECT_EQ(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "reset_agent" }, { "args", { { "id", id } } } }),
        "app_invoke failed for 'kiv.agents' action 'reset_agent': Action 'reset_agent' failed: not a built-in agent");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), id));

    EXPECT_NE(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", id } } } }).find("declined by the user"),
        std::string::npos);
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), id));

    confirm = true;
    auto deleted = json::parse(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", id } } } }), nullptr, false);
    EXPECT_EQ(deleted.value("action", ""), "delete_agent") << deleted.dump();
    EXPECT_FALSE(holds(desktop().brainAgentIDs(), id));
    desktop().app->agentsControl().setConfirmationAsker({});

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Delete Agent?");
    EXPECT_EQ(asked[1].message, "This will permanently delete \"Scout\" and all its settings.");
    EXPECT_EQ(agents::AgentsAppControl::resetConfirmation("vello", "Vello").message, "This will reset all customization for \"Vello\" to defaults.");
}


// Looks through the visual tree, where a repeater's rows live.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, name))
            return found;
    return nullptr;
}

QQuickWindow* mainWindow()
{
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == "kiv.main" && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

TEST_F(AgentsAppTest, TheAgentsAppShowsTheListAndItsAlertsInTheRunningDesktop)
{
    auto* window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([] { return desktop().app->appHost().activeAppID().has_value(); }));
    desktop().clock.advance(DesktopAppHost::kBootGuardHold);
    // The launch splash, timed by the same clock, hands over to the shell.
    ASSERT_TRUE(waitFor([] {
        desktop().clock.advance(std::chrono::milliseconds(100));
        return desktop().app->shellModel() && !desktop().app->shellModel()->showHeroSplash();
    }));
    desktop().app->appHost().activate("kiv.agents");
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = findItem(window->contentItem(), "kiv.agents.row.vello")) != nullptr; }, std::chrono::seconds(10)))
        << desktop().app->appHost().activeAppID().value_or("none") << " card " << (findItem(window->contentItem(), "kiv.agents.listCard") != nullptr);
    auto* listCard = findItem(window->contentItem(), "kiv.agents.listCard");
    QQuickItem* view = listCard;
    while (view && !view->property("model").value<QObject*>())
        view = view->parentItem();
    ASSERT_TRUE(view);
    auto* model = qobject_cast<AgentsAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return model->canEdit(); }));
    EXPECT_EQ(model->editID(), QString::fromStdString(desktop().app->serviceHosts().activeAgent().selectedAgentID()));

    auto* deleteAlert = view->findChild<QObject*>("kiv.agents.deleteAlert");
    auto* resetAlert = view->findChild<QObject*>("kiv.agents.resetAlert");
    ASSERT_TRUE(deleteAlert && resetAlert);
    EXPECT_EQ(deleteAlert->property("title").toString(), "Delete Agent?");
    EXPECT_EQ(resetAlert->property("title").toString(), "Reset to Defaults?");
    EXPECT_EQ(model->resetMessage(), QString("This will reset all customization for \"%1\" to defaults.").arg(model->editName()));

    auto menuTexts = [&](const char* name) {
        QStringList texts;
        auto* menu = view->findChild<QObject*>(name);
        if (!menu)
            return texts;
        for (int index = 0; index < menu->property("count").toInt(); ++index) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
            texts << (item && item->property("text").isValid() ? item->property("text").toString() : QString("divider"));
        }
        return texts;
    };
    EXPECT_EQ(menuTexts("kiv.agents.builtInMenu"), (QStringList { "Duplicate", "Reset to Default", "divider" }));
    EXPECT_EQ(menuTexts("kiv.agents.userMenu"), (QStringList { "Duplicate", "divider", "Delete" }));

    QDir().mkpath("screenshots");
    for (const auto* mode : { "black", "glass" }) {
        desktop().app->theme().setModeName(mode);
        QTest::qWait(100);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/agents-app-%1.png").arg(mode)));
    }
    desktop().app->theme().setModeName("black");
}

// The Agents app's model over the running desktop's gateway, selection and
// clock, with the voice-saved posts it makes.
class AgentsModelTest : public AgentsAppTest {
protected:
    void SetUp() override
    {
        m_saved = notify::NotificationCenter::defaultCenter().addObserver(std::string(agents::AgentsAppModel::kVoiceConfigSaved),
            [this](const notify::Notification& posted) { saved.push_back(posted.userInfo); });
    }

    std::unique_ptr<agents::AgentsAppModel> makeModel(std::uint16_t port)
    {
        auto& app = *desktop().app;
        return std::make_unique<agents::AgentsAppModel>(agents::AgentsAppModel::Dependencies {
            "127.0.0.1", port, app.mainQueue(), session, app.serviceHosts().activeAgent(), desktop().clock, notify::NotificationCenter::defaultCenter() });
    }

    std::unique_ptr<agents::AgentsAppModel> startedModel()
    {
        auto model = makeModel(desktop().app->brainHost().port());
        bool loaded = false;
        model->start([&] { loaded = true; });
        EXPECT_TRUE(waitFor([&] { return loaded; }));
        return model;
    }

    template <typename Operation>
    static void run(Operation operation)
    {
        bool done = false;
        operation([&] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
    }

    void advance(std::chrono::milliseconds step) { desktop().clock.advance(step); }

    net::FetchSession session;
    std::vector<json> saved;
    notify::ObserverToken m_saved;
};

TEST_F(AgentsModelTest, AnUnknownActiveAgentSelectsTheFirstProfileAndThreeEditsSaveOnceAfterTheLast)
{
    auto& active = desktop().app->serviceHosts().activeAgent();
    active.setSelectedAgentID("nobody-has-this-id");
    auto model = startedModel();
    ASSERT_FALSE(model->agents().empty());
    EXPECT_EQ(active.selectedAgentID(), model->agents().front().id);
    EXPECT_EQ(model->editConfig().id, model->agents().front().id);
    EXPECT_TRUE(model->canEdit());
    EXPECT_FALSE(model->hasPendingSave()) << "the initial selection is not an edit";

    for (const auto* text : { "one", "two", "three" }) {
        model->edit([&](agents::AgentConfig& config) { config.customInstructions = text; });
        advance(std::chrono::milliseconds(200));
    }
    advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(model->hasPendingSave());
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->hasPendingSave());
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    advance(std::chrono::seconds(5));
    ASSERT_EQ(saved.size(), 1u);
    const auto& edited = model->editConfig();
    EXPECT_EQ(saved[0], (json { { "agentID", edited.id }, { "voiceEngine", edited.voiceEngine }, { "piperVoiceID", edited.piperVoiceID },
                            { "elevenLabsVoiceID", edited.elevenLabsVoiceID }, { "systemVoiceIdentifier", edited.systemVoiceIdentifier } }));
    auto reloaded = startedModel();
    EXPECT_EQ(reloaded->editConfig().customInstructions, "three");

    auto first = model->editConfig();
    run([&](auto done) { model->createAgent("Bea", "AI assistant", done); });
    model->switchToAgent(first);
    EXPECT_EQ(active.selectedAgentID(), first.id);
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(model->hasPendingSave());
    EXPECT_EQ(saved.size(), 1u) << "a switch is not an edit";
    model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "bea"; }));
    run([&](auto done) { model->deleteSelectedAgent(done); });
}

TEST_F(AgentsModelTest, AnEditPendingForThePreviousProfileIsSavedBeforeASwitch)
{
    auto model = startedModel();
    auto other = model->editConfig();
    run([&](auto done) { model->createAgent("Cleo", "AI assistant", done); });
    advance(std::chrono::milliseconds(kiv::agents::AgentsAppModel::kSwitchGuard));
    model->edit([](agents::AgentConfig& config) { config.customInstructions = "kept"; });
    model->switchToAgent(other);
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_EQ(saved[0]["agentID"], "cleo");
    model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "cleo"; }));
    auto reloaded = startedModel();
    EXPECT_EQ(reloaded->editConfig().customInstructions, "kept");
    run([&](auto done) { model->deleteSelectedAgent(done); });
}

TEST_F(AgentsModelTest, CreateTrimsTheNameSwitchesWithoutASaveAndDuplicatesTakeFreeIDs)
{
    auto model = startedModel();
    EXPECT_FALSE(agents::AgentsAppModel::canCreate(" \t "));
    EXPECT_TRUE(agents::AgentsAppModel::canCreate("  Ada  "));
    run([&](auto done) { model->createAgent("  Ada  ", " typed role", done); });
    EXPECT_EQ(model->editConfig().id, "ada");
    EXPECT_EQ(model->editConfig().name, "Ada");
    EXPECT_EQ(model->editConfig().role, " typed role");
    EXPECT_EQ(desktop().app->serviceHosts().activeAgent().selectedAgentID(), "ada");
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), "ada"));
    advance(std::chrono::seconds(5));
    EXPECT_TRUE(saved.empty());

    auto ada = model->editConfig();
    ada.orbColorHue = 0.2;
    ada.accessLevel = 4;
    ada.customInstructions = "be brief";
    auto copy = agents::AgentsAppModel::duplicateOf(ada);
    EXPECT_EQ(copy.id, "ada-copy");
    EXPECT_EQ(copy.name, "Ada Copy");
    EXPECT_EQ(copy.role, " typed role");
    EXPECT_EQ(copy.orbColorHue, 0.2);
    EXPECT_EQ(copy.accessLevel, 4);
    EXPECT_EQ(copy.customInstructions, "be brief");
    EXPECT_FALSE(copy.isBuiltIn);
    run([&](auto done) { model->duplicateAgent(ada, done); });
    run([&](auto done) { model->duplicateAgent(ada, done); });
    auto ids = desktop().brainAgentIDs();
    EXPECT_TRUE(holds(ids, "ada-copy"));
    EXPECT_TRUE(holds(ids, "ada-copy-2"));
    EXPECT_EQ(model->editConfig().id, "ada") << "a duplicate leaves the selection";

    run([&](auto done) { model->deleteSelectedAgent(done); });
    EXPECT_FALSE(holds(desktop().brainAgentIDs(), "ada"));
    EXPECT_EQ(model->editConfig().id, model->agents().front().id);
    for (const auto* id : { "ada-copy", "ada-copy-2" }) {
        model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [&](const auto& agent) { return agent.id == id; }));
        run([&](auto done) { model->deleteSelectedAgent(done); });
    }
    EXPECT_EQ(agents::AgentsAppModel::roleLine(agents::newAgent("x", "X", "")), "Agent");
}

TEST_F(AgentsModelTest, AFailedCreatePrintsOneLineAndKeepsTheSelection)
{
    auto model = makeModel(freePort());
    auto before = desktop().app->serviceHosts().activeAgent().selectedAgentID();
    ::testing::internal::CaptureStdout();
    run([&](auto done) { model->createAgent("Ada", "AI assistant", done); });
    auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to create agent: "), std::string::npos) << printed;
    EXPECT_FALSE(model->isCreating());
    EXPECT_FALSE(model->canEdit()) << "the placeholder stays read-only";
    EXPECT_EQ(desktop().app->serviceHosts().activeAgent().selectedAgentID(), before);
}

} // namespace
} // namespace kiv::desktop::test
