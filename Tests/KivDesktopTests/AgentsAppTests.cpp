// The Agents app in the running desktop: its control surface reached through
// the brain's app-control tools, on temporary folders and a hand-driven
// clock.

#include "AgentsDesktopFixture.h"

#include "KivAgents/AgentConfig.h"
#include "KivAgents/AgentStore.h"
#include "KivAgents/AgentsAppControl.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivBrain/BrainConfig.h"
#include "KivDesktop/Agents/AgentsAppViewModel.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "RunningDesktop.h"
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

// Drives one running desktop with its brain and checks the agent list, its edits and its deletes
// from two sides. The first fixture goes in through the app-control tools and the live window, the
// derived one builds its own models over the same gateway, and both compare the result with what
// the brain itself reports. The desktop is built once per suite, so the tests of a suite share its
// settings, log, selection and clock. Timed behaviour runs on the hand-driven clock, so a test has
// to advance it before a delay can end. Agents made along the way are deleted again to leave the
// brain's list as it was found.
class AgentsAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<AgentsDesktop>();
        // A startup error ends this wait too, so a brain that cannot start does not use up the
        // whole time limit here.
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning() || s_desktop->app->brainHost().startupError(); }));
        // The tools address the app by this id, so no test may begin before its control is
        // registered.
        ASSERT_TRUE(waitFor([] { return s_desktop->app->core().controls.get("kiv.agents") != nullptr; }));
    }
    // The derived fixture inherits this pair and the same static pointer, so its suite starts from
    // a new desktop after this one is gone.
    static void TearDownTestSuite() { s_desktop.reset(); }
    static AgentsDesktop& desktop() { return *s_desktop; }

    static inline std::unique_ptr<AgentsDesktop> s_desktop;
};

TEST_F(AgentsAppTest, TheAssistantReadsAnEmptyListUntilARefreshThenTheBrainsAgents)
{
    auto& registry = desktop().app->core().controls;
    EXPECT_EQ(std::count_if(registry.list().begin(), registry.list().end(), [](const auto& entry) { return entry.appId == "kiv.agents"; }), 1);
    // Reading the state does not load the list: the brain already has agents, yet the count stays
    // 0 until a refresh is asked for.
    EXPECT_EQ(desktop().stateOf("app_get", { { "app_id", "kiv.agents" } }), (nlohmann::json { { "active_agent", "" }, { "count", 0 }, { "agents", nlohmann::json::array() } }));

    auto refreshed = nlohmann::json::parse(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "refresh" } }), nullptr, false);
    EXPECT_EQ(refreshed.value("state", nlohmann::json()).value("count", -1), 0) << "the answer is the state before the reload";
    auto brainIDs = desktop().brainAgentIDs();
    ASSERT_FALSE(brainIDs.empty());
    // The reload finishes after the tool has answered, so the test polls the control until the
    // count leaves 0 and only then reads the state again.
    ASSERT_TRUE(waitFor([] { return desktop().app->agents().control().getState()->at("count") != appcontrol::KivAppValue(0); }));
    auto state = desktop().stateOf("app_get", { { "app_id", "kiv.agents" } });
    EXPECT_EQ(state["count"], brainIDs.size());
    std::vector<std::string> listed;
    for (const auto& agent : state["agents"]) {
        // An entry exposes two fields and no more, so a setting added to the agent's configuration
        // by accident would show up here.
        EXPECT_EQ(agent.size(), 2u) << agent.dump();
        listed.push_back(agent.value("id", ""));
    }
    // Both lists are sorted because the check is about which agents are present, not their order.
    std::sort(listed.begin(), listed.end());
    std::sort(brainIDs.begin(), brainIDs.end());
    EXPECT_EQ(listed, brainIDs);
}

// The Agents app's own requests carry the desktop's in-app token, whatever
// KIV_GATEWAY_TOKEN holds (this desktop sets one): they write debug lines
// (this run is verbose), never an outsider's info line.
TEST_F(AgentsAppTest, TheAgentsAppsOwnRequestsWriteNoRequestLine)
{
    // Counts captured lines of one level, for example those holding "[Brain.DEBUG] [Gateway] GET
    // /v1/agents from". Request lines are flushed first so that the count includes what the
    // gateway has already written.
    auto linesOf = [](std::string_view level) {
        desktop().flushRequestLines();
        const auto wanted = QString::fromStdString("[Brain." + std::string(level) + "] [Gateway] GET /v1/agents from");
        const auto& entries = desktop().app->chrome().logCapture().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(wanted); });
    };
    // The log is shared with the whole desktop run, so the test compares against counts taken now
    // instead of expecting absolute numbers.
    const auto infoBefore = linesOf("INFO");
    const auto debugBefore = linesOf("DEBUG");
    (void)desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "refresh" } });
    // The debug line has to be seen first. Without that proof that the request was logged, an
    // unchanged info count could just mean that nothing had arrived yet.
    EXPECT_TRUE(waitFor([&] { return linesOf("DEBUG") > debugBefore; })) << "the app's reload reached the gateway";
    EXPECT_EQ(linesOf("INFO"), infoBefore);
}

TEST_F(AgentsAppTest, WrongNamesAndKindsFailAndStoreNothing)
{
    auto& settings = desktop().app->core().settings;
    const nlohmann::json agents = { { "app_id", "kiv.agents" } };
    // Action names are case-sensitive: "refresh" works in the tests above, "Refresh" is unknown.
    EXPECT_EQ(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "Refresh" } }),
        "app_invoke failed for 'kiv.agents' action 'Refresh': Unknown action 'Refresh'.");

    // A number where a string belongs is refused, and the answer names both the field and the
    // expected kind, so the assistant can correct its call.
    auto mismatch = desktop().tool("app_set", { { "app_id", "kiv.agents" }, { "patch", { { "active_agent", 5 } } } });
    EXPECT_NE(mismatch.find("active_agent"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find("string"), std::string::npos) << mismatch;
    // The key must be absent, not merely empty. This holds as long as no earlier test on the
    // shared desktop has stored an active agent.
    EXPECT_FALSE(settings.stringForKey(agents::AgentsAppControl::kActiveAgentKey));

    // The first round leaves the id out, the second gives it as a number; both must be answered
    // with the argument's name and its kind.
    for (const auto& args : { nlohmann::json::object(), nlohmann::json { { "id", 7 } } }) {
        auto answer = desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", args } });
        EXPECT_NE(answer.find("'id'"), std::string::npos) << answer;
        EXPECT_NE(answer.find("string"), std::string::npos) << answer;
    }

    auto patched = desktop().stateOf("app_set", { { "app_id", "kiv.agents" }, { "patch", { { "active_agent", "" } } } });
    EXPECT_EQ(patched["active_agent"], "");
    // An empty string is a valid value and is stored as such, unlike the refused patch above,
    // which left the key unset.
    EXPECT_EQ(settings.stringForKey(agents::AgentsAppControl::kActiveAgentKey), "");
}

TEST_F(AgentsAppTest, ADeleteTheUserLeavesUnansweredForAMinuteFailsAndKeepsTheAgent)
{
    auto ids = desktop().brainAgentIDs();
    ASSERT_FALSE(ids.empty());
    auto target = ids.front();
    // The call is started without waiting for its answer, because it stays open until the
    // confirmation is settled and this thread still has to move the clock.
    auto answer = desktop().startTool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", target } } } });
    // The clock moves a minute at a time until the waiting call gives up.
    waitFor([&] {
        desktop().clock.advance(agents::AgentsAppControl::kConfirmationLimit);
        // The short real-time pause gives the waiting call a chance to finish between two clock
        // steps.
        return answer.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    });
    // Running out of time reads the same as a refusal, so a caller cannot tell the two apart by
    // the text.
    EXPECT_EQ(AgentsDesktop::textOf(answer), "app_invoke failed for 'kiv.agents' action 'delete_agent': Action 'delete_agent' failed: declined by the user");
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), target));
    EXPECT_EQ(desktop().app->shell().parts().appHost.activeAppID(), "kiv.agents") << "the request opens the app whose alert asks";
}

TEST_F(AgentsAppTest, AConfirmedDeleteRemovesAUserMadeAgentWhichHasNoDefaultsToResetTo)
{
    net::FetchSession session;
    // The agent is made through a separate store straight at the gateway, so the app's own model
    // has no part in its creation.
    agents::AgentStore store("127.0.0.1", desktop().app->brainHost().port(), desktop().app->core().mainQueue, session);
    // Two layers: an empty optional means no answer yet, and the Expected inside holds either the
    // new id or an error. That is why the id is read with two dereferences below.
    std::optional<Expected<std::string>> created;
    store.createAgent(agents::newAgent("scout", "Scout", "AI assistant"), [&](Expected<std::string> id) { created = std::move(id); });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(*created) << created->error().message;
    auto id = **created;

    std::vector<agents::AgentActionConfirmation> asked;
    bool confirm = false;
    // Replaces the alert with an answer the test controls and records what was asked. The handler
    // captures locals by reference, so it must be removed before this test returns.
    desktop().app->agents().control().setConfirmationAsker([&](const agents::AgentActionConfirmation& request, agents::AgentsAppControl::Answer answer) {
        asked.push_back(request);
        answer(confirm);
    });
    // The built-in check comes before the question: a user-made agent has no defaults, so the
    // reset fails and the asker is never called.
    EXPECT_EQ(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "reset_agent" }, { "args", { { "id", id } } } }),
        "app_invoke failed for 'kiv.agents' action 'reset_agent': Action 'reset_agent' failed: not a built-in agent");
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), id));

    // With confirm still false this delete is asked about and declined, and the agent has to
    // survive it.
    EXPECT_NE(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", id } } } }).find("declined by the user"),
        std::string::npos);
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), id));

    confirm = true;
    // The same call again, now confirmed. The agent must be gone from the brain by the time the
    // tool has answered, so no wait is needed before the next check.
    auto deleted = nlohmann::json::parse(desktop().tool("app_invoke", { { "app_id", "kiv.agents" }, { "action", "delete_agent" }, { "args", { { "id", id } } } }), nullptr, false);
    EXPECT_EQ(deleted.value("action", ""), "delete_agent") << deleted.dump();
    EXPECT_FALSE(holds(desktop().brainAgentIDs(), id));
    // The checks since the asker was set are all EXPECTs, which do not leave the function, so this
    // line is reached even when one fails. An ASSERT placed above it could leave the shared
    // desktop with a handler pointing at dead locals.
    desktop().app->agents().control().setConfirmationAsker({});

    // Two questions: the declined delete and the confirmed one. The refused reset added none.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Delete Agent?");
    EXPECT_EQ(asked[1].message, "This will permanently delete \"Scout\" and all its settings.");
    // The reset wording is checked on the function that builds it, since the reset above stopped
    // before any question was asked.
    EXPECT_EQ(agents::AgentsAppControl::resetConfirmation("vello", "Vello").message, "This will reset all customization for \"Vello\" to defaults.");
}


TEST_F(AgentsAppTest, TheAgentsAppShowsTheListAndItsAlertsInTheRunningDesktop)
{
    auto* window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([] { return desktop().app->shell().parts().appHost.activeAppID().has_value(); }));
    // The test clock stands still by itself, so the hold after boot has to be stepped over before
    // the app is switched.
    desktop().clock.advance(DesktopAppHost::kBootGuardHold);
    // The launch splash, timed by the same clock, hands over to the shell.
    ASSERT_TRUE(waitFor([] {
        desktop().clock.advance(std::chrono::milliseconds(100));
        return desktop().app->windows().shellModel() && !desktop().app->windows().shellModel()->showHeroSplash();
    }));
    desktop().app->shell().parts().appHost.activate("kiv.agents");
    QQuickItem* row = nullptr;
    // The row appears once the agents have loaded and the view has drawn them; the assignment
    // inside the condition keeps the item that was found.
    ASSERT_TRUE(waitFor([&] { return (row = findItem(window->contentItem(), "kiv.agents.row.vello")) != nullptr; }))
        << desktop().app->shell().parts().appHost.activeAppID().value_or("none") << " card " << (findItem(window->contentItem(), "kiv.agents.listCard") != nullptr);
    auto* listCard = findItem(window->contentItem(), "kiv.agents.listCard");
    // The card does not hold the model itself, so the search climbs from parent to parent until an
    // item has a "model" property that is an object. The alerts, menus and sheet are then looked
    // up from that item.
    QQuickItem* view = listCard;
    while (view && !view->property("model").value<QObject*>())
        view = view->parentItem();
    ASSERT_TRUE(view);
    auto* model = qobject_cast<AgentsAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(model);
    // Editing is possible only after the load, so the comparison with the selected agent has to
    // wait for it.
    ASSERT_TRUE(waitFor([&] { return model->canEdit(); }));
    EXPECT_EQ(model->editID(), QString::fromStdString(desktop().app->hosts().parts().services.activeAgent().selectedAgentID()));

    auto* deleteAlert = view->findChild<QObject*>("kiv.agents.deleteAlert");
    auto* resetAlert = view->findChild<QObject*>("kiv.agents.resetAlert");
    ASSERT_TRUE(deleteAlert && resetAlert);
    EXPECT_EQ(deleteAlert->property("title").toString(), "Delete Agent?");
    EXPECT_EQ(resetAlert->property("title").toString(), "Reset to Defaults?");
    // The message follows the profile under edit: with "Vello" selected it reads: This will reset
    // all customization for "Vello" to defaults.
    EXPECT_EQ(model->resetMessage(), QString("This will reset all customization for \"%1\" to defaults.").arg(model->editName()));

    // Reads a menu's entries in order through its itemAt call. An entry without a text property is
    // reported as "divider", and a menu that is not found gives an empty list, which fails the
    // comparison.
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
    // The two menus differ in what can be undone: a built-in agent can be reset but not deleted, a
    // user-made one can be deleted but has no defaults to go back to.
    EXPECT_EQ(menuTexts("kiv.agents.builtInMenu"), (QStringList { "Duplicate", "Reset to Default", "divider" }));
    EXPECT_EQ(menuTexts("kiv.agents.userMenu"), (QStringList { "Duplicate", "divider", "Delete" }));

    // A row without an orb colour draws the default one.
    for (const auto& agent : model->agentRows()->rows()) {
        const auto& stored = *std::find_if(model->model().agents().begin(), model->model().agents().end(),
            [&](const auto& config) { return config.id == agent["id"].toString().toStdString(); });
        // The three parts fall back separately: an agent with a stored hue of 0.2 and nothing else
        // is drawn with 0.2, 0.7 and 0.9.
        EXPECT_EQ(agent["hue"].toDouble(), stored.orbColorHue.value_or(0.55));
        EXPECT_EQ(agent["saturation"].toDouble(), stored.orbColorSaturation.value_or(0.7));
        EXPECT_EQ(agent["brightness"].toDouble(), stored.orbColorBrightness.value_or(0.9));
    }

    // The create sheet's "Create" with a blank name says the name is missing
    // and creates nothing.
    auto* sheet = view->findChild<QObject*>("kiv.agents.createSheet");
    ASSERT_TRUE(sheet);
    QMetaObject::invokeMethod(sheet, "open");
    QQuickItem* nameField = nullptr;
    QQuickItem* create = nullptr;
    // The field and the button are looked up after the sheet opens and may take a moment to
    // appear, so both are polled together.
    ASSERT_TRUE(waitFor([&] {
        nameField = findItem(window->contentItem(), "kiv.agents.nameField");
        create = findItem(window->contentItem(), "kiv.agents.createConfirm");
        return nameField && create;
    }));
    const auto agentsBefore = model->model().agents().size();
    // A space, a tab and a space: not empty as text, but blank once trimmed.
    nameField->setProperty("text", " \t ");
    // The button stays enabled for a blank name, because pressing it is what brings up the
    // explanation.
    ASSERT_TRUE(create->isEnabled());
    // Emits the button's signal directly, so the check does not depend on where the button lies in
    // the window.
    QMetaObject::invokeMethod(create, "clicked");
    auto* missing = findItem(window->contentItem(), "kiv.agents.createMissing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->property("text").toString(), "Type a name for the agent: it needs one to be created.");
    EXPECT_EQ(model->model().agents().size(), agentsBefore);
    QMetaObject::invokeMethod(sheet, "close");
    QMetaObject::invokeMethod(sheet, "reset");

    desktop().app->shell().parts().appHost.activate("kiv.agents");
    ASSERT_TRUE(waitFor([] { return desktop().app->agents().control().getState().has_value(); }));
    auto& registry = desktop().app->core().controls;
    // Activating the app again must not register its control a second time.
    EXPECT_EQ(std::count_if(registry.list().begin(), registry.list().end(), [](const auto& entry) { return entry.appId == "kiv.agents"; }), 1);

    // The folder is relative to the working directory and has to exist first, as saving an image
    // does not create it.
    QDir().mkpath("screenshots");
    for (const auto* mode : { "black", "glass" }) {
        desktop().app->shell().parts().theme.setModeName(mode);
        // Real time, not the test clock: the event loop needs to run for the new theme to be drawn
        // before the window is grabbed.
        QTest::qWait(100);
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/agents-app-%1.png").arg(mode)));
    }
    // The desktop outlives this test, so the last mode tried must not carry over to the next one.
    desktop().app->shell().parts().theme.setModeName("black");
}

// The Agents app's model over the running desktop's gateway, selection and
// clock, with the voice-saved posts it makes.
class AgentsModelTest : public AgentsAppTest {
protected:
    // The observer is added anew for each test, and googletest builds a new fixture object each
    // time, so the saved list starts empty.
    void SetUp() override
    {
        m_saved = notify::NotificationCenter::defaultCenter().addObserver(std::string(agents::AgentsAppModel::kVoiceConfigSaved),
            [this](const notify::Notification& posted) { saved.push_back(posted.userInfo); });
    }

    // The port is a parameter so that a test can aim a model at a gateway that does not answer.
    // The selection, settings and clock are the desktop's own, so a switch made in one model is
    // what the next one starts from.
    std::unique_ptr<agents::AgentsAppModel> makeModel(std::uint16_t port)
    {
        auto& app = *desktop().app;
        return std::make_unique<agents::AgentsAppModel>(agents::AgentsAppModel::Dependencies {
            "127.0.0.1", port, app.core().mainQueue, session, app.hosts().parts().services.activeAgent(), desktop().clock, notify::NotificationCenter::defaultCenter(),
            app.core().settings, app.core().layout.data + "/voices" });
    }

    // The model once it has loaded, or null. The flags the callbacks set
    // are shared with them: an answer that comes after a failed wait finds
    // its flag still there.
    std::unique_ptr<agents::AgentsAppModel> startedModel()
    {
        auto model = makeModel(desktop().app->brainHost().port());
        auto loaded = std::make_shared<bool>(false);
        model->start([loaded] { *loaded = true; });
        if (!waitFor([&] { return *loaded; })) {
            // An ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded here and the caller stops on the null pointer.
            ADD_FAILURE() << "the Agents model did not load the agents";
            return nullptr;
        }
        return model;
    }

    // Starts an operation that reports through a callback and waits for that callback. True means
    // it has finished, not that it succeeded: the failed create further down returns true as well.
    template <typename Operation>
    [[nodiscard]] static bool run(Operation operation)
    {
        auto done = std::make_shared<bool>(false);
        operation([done] { *done = true; });
        return waitFor([&] { return *done; });
    }

    void advance(std::chrono::milliseconds step) { desktop().clock.advance(step); }

    net::FetchSession session;
    std::vector<nlohmann::json> saved;
    // Declared last and so destroyed first, while the list its handler appends to still exists.
    notify::ObserverToken m_saved;
};

TEST_F(AgentsModelTest, AnUnknownActiveAgentSelectsTheFirstProfileAndThreeEditsSaveOnceAfterTheLast)
{
    auto& active = desktop().app->hosts().parts().services.activeAgent();
    // A selection that matches no agent must be replaced on load, and the replacement is written
    // back to the shared selection, not just kept in the model.
    active.setSelectedAgentID("nobody-has-this-id");
    auto model = startedModel();
    ASSERT_TRUE(model);
    ASSERT_FALSE(model->agents().empty());
    EXPECT_EQ(active.selectedAgentID(), model->agents().front().id);
    EXPECT_EQ(model->editConfig().id, model->agents().front().id);
    EXPECT_TRUE(model->canEdit());
    EXPECT_FALSE(model->hasPendingSave()) << "the initial selection is not an edit";

    // The edits fall at 0, 200 and 400 ms, and the clock stands at 600 after the loop. The next
    // step brings it to 999, still pending, and one more to 1000, exactly 600 ms after the last
    // edit. A delay counted from the first edit would have ended at 600.
    for (const auto* text : { "one", "two", "three" }) {
        model->edit([&](agents::AgentConfig& config) { config.customInstructions = text; });
        advance(std::chrono::milliseconds(200));
    }
    advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(model->hasPendingSave());
    advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model->hasPendingSave());
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    // Leaves ample time for a second save, so the count of one shows that the three edits were
    // merged.
    advance(std::chrono::seconds(5));
    ASSERT_EQ(saved.size(), 1u);
    const auto& edited = model->editConfig();
    // The post carries the agent's id and its voice fields only; the instructions that were edited
    // are not part of it.
    EXPECT_EQ(saved[0], (nlohmann::json { { "agentID", edited.id }, { "voiceEngine", edited.voiceEngine }, { "piperVoiceID", edited.piperVoiceID },
                            { "elevenLabsVoiceID", edited.elevenLabsVoiceID }, { "systemVoiceIdentifier", edited.systemVoiceIdentifier } }));
    // A second model loads from the brain, so this shows the text was stored there and not just
    // held in the first model.
    auto reloaded = startedModel();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->editConfig().customInstructions, "three");

    // Creating an agent selects it, so the current profile is copied first to have something to
    // switch back to.
    auto first = model->editConfig();
    ASSERT_TRUE(run([&](auto done) { model->createAgent("Bea", "AI assistant", done); }));
    model->switchToAgent(first);
    EXPECT_EQ(active.selectedAgentID(), first.id);
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(model->hasPendingSave());
    EXPECT_EQ(saved.size(), 1u) << "a switch is not an edit";
    // Deleting works on the selected profile, so Bea has to be selected again before she can be
    // removed.
    model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "bea"; }));
    ASSERT_TRUE(run([&](auto done) { model->deleteSelectedAgent(done); }));
}

TEST_F(AgentsModelTest, AnEditPendingForThePreviousProfileIsSavedBeforeASwitch)
{
    auto model = startedModel();
    ASSERT_TRUE(model);
    auto other = model->editConfig();
    ASSERT_TRUE(run([&](auto done) { model->createAgent("Cleo", "AI assistant", done); }));
    // The create has just switched profiles, so the clock is moved past the switch guard before
    // the edit is made.
    advance(std::chrono::milliseconds(kiv::agents::AgentsAppModel::kSwitchGuard));
    model->edit([](agents::AgentConfig& config) { config.customInstructions = "kept"; });
    // The clock has not moved since the edit, so the save delay cannot have run out: the save
    // below can only come from the switch.
    model->switchToAgent(other);
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_EQ(saved[0]["agentID"], "cleo");
    // The selection is shared, so selecting Cleo here makes the model loaded next open her
    // profile.
    model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "cleo"; }));
    auto reloaded = startedModel();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->editConfig().customInstructions, "kept");
    ASSERT_TRUE(run([&](auto done) { model->deleteSelectedAgent(done); }));
}

TEST_F(AgentsModelTest, CreateTrimsTheNameSwitchesWithoutASaveAndDuplicatesTakeFreeIDs)
{
    auto model = startedModel();
    ASSERT_TRUE(model);
    EXPECT_FALSE(agents::AgentsAppModel::canCreate(" \t "));
    EXPECT_TRUE(agents::AgentsAppModel::canCreate("  Ada  "));
    // The name is trimmed but the role is kept as typed, with its leading space, and the id comes
    // from the trimmed name in lower case.
    ASSERT_TRUE(run([&](auto done) { model->createAgent("  Ada  ", " typed role", done); }));
    EXPECT_EQ(model->editConfig().id, "ada");
    EXPECT_EQ(model->editConfig().name, "Ada");
    EXPECT_EQ(model->editConfig().role, " typed role");
    EXPECT_EQ(desktop().app->hosts().parts().services.activeAgent().selectedAgentID(), "ada");
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), "ada"));
    advance(std::chrono::seconds(5));
    // The new profile was selected five seconds ago on the test clock and nothing was posted:
    // filling the editor after a create does not count as an edit.
    EXPECT_TRUE(saved.empty());

    // A local copy with values that differ from a new agent's, so that a field the duplicate
    // forgets to carry over would be noticed.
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
    ASSERT_TRUE(run([&](auto done) { model->duplicateAgent(ada, done); }));
    // The first copy has taken "ada-copy", so the same request now has to move on to "ada-copy-2"
    // instead of overwriting it.
    ASSERT_TRUE(run([&](auto done) { model->duplicateAgent(ada, done); }));
    auto ids = desktop().brainAgentIDs();
    EXPECT_TRUE(holds(ids, "ada-copy"));
    EXPECT_TRUE(holds(ids, "ada-copy-2"));
    EXPECT_EQ(model->editConfig().id, "ada") << "a duplicate leaves the selection";

    ASSERT_TRUE(run([&](auto done) { model->deleteSelectedAgent(done); }));
    EXPECT_FALSE(holds(desktop().brainAgentIDs(), "ada"));
    // With the selected profile gone, the selection falls back to the first in the list.
    EXPECT_EQ(model->editConfig().id, model->agents().front().id);
    for (const auto* id : { "ada-copy", "ada-copy-2" }) {
        model->switchToAgent(*std::find_if(model->agents().begin(), model->agents().end(), [&](const auto& agent) { return agent.id == id; }));
        ASSERT_TRUE(run([&](auto done) { model->deleteSelectedAgent(done); }));
    }
    EXPECT_EQ(agents::AgentsAppModel::roleLine(agents::newAgent("x", "X", "")), "Agent");
}

TEST_F(AgentsModelTest, AFailedCreatePrintsOneLineAndKeepsTheSelection)
{
    // No gateway is expected on this port and the model is never started, so it still shows its
    // placeholder profile and the create has to fail.
    auto model = makeModel(freePort());
    auto before = desktop().app->hosts().parts().services.activeAgent().selectedAgentID();
    std::string printed;
    {
        kiv::test::LoggedLines logged;
        ASSERT_TRUE(run([&](auto done) { model->createAgent("Ada", "AI assistant", done); }));
        // Read inside the block, while the log is still being collected.
        printed = logged.text();
    }
    EXPECT_NE(printed.find("[Brain.ERROR] [Agents] Failed to create agent: "), std::string::npos) << printed;
    EXPECT_FALSE(model->isCreating());
    EXPECT_FALSE(model->canEdit()) << "the placeholder stays read-only";
    EXPECT_EQ(model->editConfig().name, "Vello");
    EXPECT_EQ(model->editConfig().role, "AI assistant");
    // An edit on a read-only profile is dropped whole: neither the name nor a pending save remains
    // from it.
    model->edit([](agents::AgentConfig& config) { config.name = "Changed"; });
    EXPECT_EQ(model->editConfig().name, "Vello");
    EXPECT_FALSE(model->hasPendingSave());
    EXPECT_EQ(desktop().app->hosts().parts().services.activeAgent().selectedAgentID(), before);
}

TEST_F(AgentsModelTest, DuplicatingVelloTwiceTakesFreeIDsAndASaveThatFailsStillTellsTheVoiceEngine)
{
    auto model = startedModel();
    ASSERT_TRUE(model);
    const auto& vello = *std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "vello"; });
    // A copy, not the reference, because duplicating changes the list that the reference points
    // into.
    auto source = vello;
    ASSERT_TRUE(run([&](auto done) { model->duplicateAgent(source, done); }));
    ASSERT_TRUE(run([&](auto done) { model->duplicateAgent(source, done); }));
    auto copy = std::find_if(model->agents().begin(), model->agents().end(), [](const auto& agent) { return agent.id == "vello-copy"; });
    ASSERT_NE(copy, model->agents().end());
    EXPECT_TRUE(holds(desktop().brainAgentIDs(), "vello-copy-2"));
    EXPECT_EQ(copy->name, "Vello Copy");
    EXPECT_EQ(copy->role, source.role);
    EXPECT_EQ(copy->voiceTone, source.voiceTone);
    EXPECT_EQ(copy->personalityPreset, source.personalityPreset);
    EXPECT_EQ(copy->customInstructions, source.customInstructions);
    EXPECT_EQ(copy->accessLevel, source.accessLevel);
    EXPECT_EQ(copy->orbAvatar, source.orbAvatar);
    EXPECT_EQ(copy->orbColorHue, source.orbColorHue);
    EXPECT_FALSE(copy->isBuiltIn);

    // The profile under edit goes away at the brain before its save is sent.
    model->switchToAgent(*copy);
    advance(agents::AgentsAppModel::kSwitchGuard);
    model->edit([](agents::AgentConfig& config) { config.voiceEngine = "system"; });
    // A second store deletes both copies behind the model's back, so the model still holds an edit
    // for an agent the brain no longer has.
    net::FetchSession other;
    agents::AgentStore store("127.0.0.1", desktop().app->brainHost().port(), desktop().app->core().mainQueue, other);
    for (const auto* id : { "vello-copy", "vello-copy-2" }) {
        std::optional<Expected<void>> deleted;
        store.deleteAgent(id, [&](Expected<void> outcome) { deleted = std::move(outcome); });
        ASSERT_TRUE(waitFor([&] { return deleted.has_value(); }));
    }
    ::testing::internal::CaptureStdout();
    // The delay runs out now and the save goes to an agent that is gone.
    advance(agents::AgentsAppModel::kSaveDelay);
    // The post still arrives although the save cannot succeed, so the voice engine hears of the
    // new choice either way.
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    auto printed = ::testing::internal::GetCapturedStdout();
    // Unlike a failed create, which prints an error line, this failure must leave nothing in the
    // output.
    EXPECT_EQ(printed.find("Failed"), std::string::npos) << "a failed save is silent: " << printed;
    EXPECT_EQ(saved[0]["agentID"], "vello-copy");
    EXPECT_EQ(saved[0]["voiceEngine"], "system");
}

} // namespace
} // namespace kiv::desktop::test
