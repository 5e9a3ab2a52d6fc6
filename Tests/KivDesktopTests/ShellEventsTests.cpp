// The shell's event hub: its texts, the launch splash's timing, and every
// reaction in the running desktop: installs, the drawer, resumed
// conversations, canvas writes, module builds, the panels' buttons, arrival
// banners, the full-screen canvas and the splash view.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAppKit/KivApp.h"
#include "KivAppKitQt/ChatCostObserver.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivUsage/UsageStore.h"
#include "KivBase/Files.h"
#include "KivBrain/BrainConfig.h"
#include "KivCanvas/CanvasStore.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Canvas/CanvasChromeBarModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/LaunchSplash.h"
#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"
#include "KivDesktop/Chat/ModelSwitchPrompts.h"
#include "KivDesktop/Shell/ShellController.h"
#include "KivDesktop/Shell/ShellServices.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTheme/Theme.h"

#include <fmt/format.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQmlComponent>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

TEST(ShellTextsTest, InstallEntriesAndTheRepairPromptFollowTheirRules)
{
    // The target's key is accepted in two spellings, targetAppID and targetAppId. A missing name
    // becomes "module" and a missing target becomes "?".
    EXPECT_EQ(installCompletedMessage({ { "draftName", "d" }, { "targetAppID", "t" } }), "module installed: d (t)");
    EXPECT_EQ(installCompletedMessage({ { "draftName", "d" }, { "targetAppId", "t" } }), "module installed: d (t)");
    EXPECT_EQ(installCompletedMessage(nlohmann::json::object()), "module installed: module (?)");
    EXPECT_EQ(installCompletedMessage({ { "draftName", 3 } }), "module installed: module (?)") << "a wrong type counts as missing";

    // Only the first 200 of the 500 characters may appear, which keeps a long build log out of the
    // one-line entry.
    const std::string summary(500, 's');
    EXPECT_EQ(installFailedMessage({ { "draftName", "d" }, { "errorTitle", "T" }, { "errorSummary", summary } }),
        "module install failed: d \u2014 T: " + std::string(200, 's'));
    // Without a summary the colon goes too; without a title the text falls back to "install
    // failed".
    EXPECT_EQ(installFailedMessage({ { "draftName", "d" }, { "errorTitle", "T" } }), "module install failed: d \u2014 T");
    EXPECT_EQ(installFailedMessage(nlohmann::json::object()), "module install failed: module \u2014 install failed");

    // Exactly 3000 characters still pass whole, so the limit is inclusive. The missing title turns
    // into "Install failed".
    auto whole = repairPrompt({ { "draftName", "Orb" }, { "errorFullText", std::string(3000, 'x') } });
    EXPECT_NE(whole.find("```\n" + std::string(3000, 'x') + "\n```"), std::string::npos);
    EXPECT_EQ(whole.find("truncated"), std::string::npos);
    EXPECT_TRUE(whole.starts_with("Vaz Evuvi failed to install \"Orb\" \u2014 the active Vaz Evuvi draft.\n\nInstall failed\n\nBuild output:"))
        << whole;

    // The text is 1 + 2999 + 1 = 3001 characters, one over the limit. The distinct first letter
    // shows which end is cut: "h" goes and the last 3000 characters stay, where a build log tends
    // to show its error.
    KIV_GCC_STRING_CONCAT_BEGIN
    auto tail = "h" + std::string(2999, 'y') + "z";
    KIV_GCC_STRING_CONCAT_END
    auto cut = repairPrompt({ { "draftId", "D1" }, { "errorTitle", "T" }, { "errorSummary", "S" }, { "errorFullText", tail } });
    EXPECT_NE(cut.find("```\n\u2026(truncated; head omitted)\u2026\n" + tail.substr(1) + "\n```"), std::string::npos) << cut;
    // Without a name the prompt says "the module", gives the draft id, and leaves the brackets for
    // the app id empty.
    EXPECT_NE(cut.find("\"the module\" \u2014 draft id `D1` ().\n\nT \u2014 S\n\n"), std::string::npos) << cut;
    EXPECT_TRUE(cut.ends_with("and report the result."));

    // The title is trimmed before it is judged, so a padded "Untitled" counts as untitled, and a
    // title of nothing but white space gets the same default.
    EXPECT_EQ(canvasModuleName(" Untitled "), "Canvas Module");
    EXPECT_EQ(canvasModuleName(" \n"), "Canvas Module");
    EXPECT_EQ(canvasModuleName("  Orbit\n"), "Orbit");
}

// The phases last 200 ms, 1000 ms and 300 ms, so an untouched splash ends 1500 ms after its image
// settles.
TEST(LaunchSplashTest, TheSequenceDismissesOnceAfterItsPhasesAndATapCutsItShort)
{
    ManualScheduler clock;
    int dismissals = 0;
    {
        LaunchSplash splash(clock, [&dismissals] { ++dismissals; });
        clock.advance(10s);
        EXPECT_EQ(dismissals, 0) << "nothing runs before the image settles";
        splash.imageSettled();
        EXPECT_EQ(splash.phase(), "entering");
        clock.advance(200ms);
        EXPECT_EQ(splash.phase(), "held");
        clock.advance(1000ms);
        EXPECT_EQ(splash.phase(), "dissolving");
        // A tap while the splash already dissolves must neither shorten nor restart that phase:
        // the full 300 ms still pass, as 299 + 1.
        splash.tap();
        clock.advance(299ms);
        EXPECT_EQ(dismissals, 0);
        clock.advance(1ms);
        EXPECT_EQ(dismissals, 1);
        // A second settled notice after the end must not start the sequence again.
        splash.imageSettled();
        clock.advance(10s);
        EXPECT_EQ(dismissals, 1);
    }
    {
        LaunchSplash splash(clock, [&dismissals] { ++dismissals; });
        splash.imageSettled();
        clock.advance(500ms);
        // Tapped 500 ms in, while held, the splash dissolves at once and faster, in 180 ms. The
        // second tap, 100 ms later, does not restart it, so 100 + 80 reaches the end. The counter
        // runs on from the first splash, hence 2.
        splash.tap();
        EXPECT_EQ(splash.phase(), "dissolving");
        EXPECT_TRUE(splash.tapped());
        clock.advance(100ms);
        splash.tap();
        clock.advance(80ms);
        EXPECT_EQ(dismissals, 2);
        // The tapped sequence never ends a second time.
        clock.advance(10s);
        EXPECT_EQ(dismissals, 2);
    }
}

TEST(ModelSwitchWithoutAgentTest, AcceptingShowsTheNoticeAndChangesNoAgent)
{
    QObject context;
    appkit::QtMainQueue queue(context);
    // The folder is declared before the settings and the ledger that keep their files in it, so it
    // is removed only after both have closed.
    kiv::test::TempDir folder;
    defaults::UserDefaults settings(folder.file("settings.json"));
    usage::UsageStore ledger(folder.file("usage.db"));
    (void)ledger.initialize();
    appkit::ChatCostObserver cost(ledger, settings, queue);
    http::HttpClient http;
    notify::NotificationCenter notifications;
    ManualScheduler clock;
    // Has no replies set up; it serves to record whether anything was sent at all.
    kiv::test::TestHttpServer gateway;
    chat::ChatViewModel session({ .costObserver = cost,
        .client = std::make_shared<chat::ChatStreamClient>(gateway.baseUrl(), http),
        .persistence = nullptr,
        .mainQueue = queue,
        .clock = clock,
        .services = {},
        .notifications = notifications });
    agents::ActiveAgentState active(settings);
    // Never refreshed: no agent is selected.
    AgentRegistryClient agents(gateway.baseUrl(), queue, active);
    ModelSwitchCoordinator coordinator;
    ModelSwitchPrompts prompts({ .coordinator = coordinator, .agents = agents, .chatVM = session, .scheduler = clock });

    prompts.routeModelSuggestion({ .decision = chat::ModelSuggestion::Decision::downgrade, .currentModelID = "a", .suggestedModelID = "gpt-4o-mini",
        .suggestedTier = "small", .reason = "cheaper", .costRatio = std::nullopt });
    EXPECT_TRUE(prompts.alertShown()) << "without an agent every suggestion asks";
    prompts.acceptModelSwitch();
    EXPECT_FALSE(prompts.alertShown());
    // The notice shortens the model's name to what follows its last dash: "gpt-4o-mini" becomes
    // "mini".
    EXPECT_EQ(prompts.noticeText(), QStringLiteral("Switched to mini \u2014 cheaper"));
    // Gives queued work a chance to run first; otherwise a request still waiting in the queue
    // would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(gateway.requests().empty());
}

// An app that counts its activations and deactivations.
class CountingApp : public appkit::KivApp {
public:
    CountingApp(std::string id, std::string name)
        : m_id(std::move(id))
        , m_name(std::move(name))
    {
    }
    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_name; }
    std::string icon() const override { return "hammer"; }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }

    // Public so that a case can read them; the launch case uses the second to show that reordering
    // the dock leaves the app in front alone.
    int activations { 0 };
    int deactivations { 0 };

private:
    std::string m_id;
    std::string m_name;
};

// The store's arrivals as the test lets modules arrive.
class ArrivedModules : public SubscribedModules {
public:
    std::vector<std::string> arrivedIDs() const override { return m_ids; }
    // Removes every entry with that id and then notifies. The call is recorded even for an id that
    // never arrived, so `dismissed` shows what the shell asked for, in order.
    void dismissArrival(const std::string& id) override
    {
        std::erase(m_ids, id);
        dismissed.push_back(id);
        if (m_changed)
            m_changed();
    }
    // Holds one observer: a second call replaces the first. The returned subscription clears the
    // callback through `this`, so this object must outlive it.
    Subscription observeArrivals(std::function<void()> changed) override
    {
        m_changed = std::move(changed);
        return Subscription([this] { m_changed = nullptr; });
    }
    // Appends without looking for duplicates; the order of arrival is kept, and the banners case
    // relies on it.
    void arrive(std::string id)
    {
        m_ids.push_back(std::move(id));
        if (m_changed)
            m_changed();
    }
    std::vector<std::string> dismissed;

private:
    std::vector<std::string> m_ids;
    std::function<void()> m_changed;
};

// Kept apart from the program so that the arrivals can be built before it and destroyed after it.
struct ShellEventsServices {
    ArrivedModules arrivals;
};

class ShellEventsTest : public ::testing::Test {
protected:
    // GoogleTest calls this once for each fixture class that has tests. ShellLaunchGraceTest
    // inherits it and so gets a program of its own, with a clock nobody has moved; the statics can
    // be shared because one suite is torn down before the next begins.
    static void SetUpTestSuite()
    {
        // The services come first, since the program's options keep a pointer to the arrivals.
        s_services = std::make_unique<ShellEventsServices>();
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            options.services.subscriptions = &s_services->arrivals;
        });
        // The cases rely on all three: an app in front, the splash gone and the main window's
        // controller present. Without the controller, controller() would dereference null.
        ASSERT_TRUE(waitFor([] { return s_program->app->shell().parts().appHost.activeAppID().has_value(); }));
        ASSERT_TRUE(s_program->passSplash());
        ASSERT_NE(s_program->app->windows().shellController(), nullptr);
    }
    // The program goes first, because its subscription to the arrivals still points into the
    // services.
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_services.reset();
    }

    // Tests share one running shell, and a shard may run any of them first:
    // each starts with the boot guard and the install grace behind it.
    void SetUp() override
    {
        // Only ever moves forward. A case that runs after another finds the clock past 15 s
        // already and leaves it alone.
        if (program().clock.now() < controller().appLaunchedAt() + kPastLaunch)
            advanceTo(kPastLaunch);
    }
    // Lies beyond the 10 s install grace that the trace mentions, with room to spare.
    static constexpr std::chrono::seconds kPastLaunch { 15 };

    ShellProgram& program() { return *s_program; }
    KivDesktopApp& app() { return *s_program->app; }
    ShellController& controller() { return *s_program->app->windows().shellController(); }
    // The window hands out its state as a plain QObject. The cast result is dereferenced
    // unchecked, so the main window must exist when this is called.
    DesktopState& state() { return *qobject_cast<DesktopState*>(program().mainWindow()->property("desktop").value<QObject*>()); }
    // Returns the whole log, or an empty string when it cannot be read. The log grows across the
    // cases of a suite, so a match should be on text that only the case at hand produces.
    std::string trace() const { return base::readFile(s_program->home.path() + "/state/kiv-debug.log").value_or(""); }
    void post(const std::string& name, nlohmann::json userInfo = nlohmann::json::object())
    {
        notify::NotificationCenter::defaultCenter().post(name, std::move(userInfo));
        // Observers hear it on the main queue.
        QCoreApplication::processEvents();
        // The second round runs what the observers themselves queued during the first.
        QCoreApplication::processEvents();
    }
    // Moves the hand-driven clock to `offset` after the shell appeared.
    void advanceTo(std::chrono::milliseconds offset)
    {
        // The offset counts from the shell's appearance, not from the present. After advanceTo(8s)
        // and a further second, advanceTo(12s) moves 3 s. The clock cannot go back, so a target in
        // the past fails the test.
        auto target = controller().appLaunchedAt() + offset;
        ASSERT_LE(program().clock.now(), target);
        program().clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(target - program().clock.now()));
    }
    // Activation may take effect later, so the change is awaited; false means it did not happen in
    // time.
    bool activateAndWait(const std::string& id)
    {
        app().shell().parts().appHost.activate(id);
        return waitFor([this, &id] { return app().shell().parts().appHost.activeAppID() == id; });
    }

    static std::unique_ptr<ShellEventsServices> s_services;
    static std::unique_ptr<ShellProgram> s_program;
};

std::unique_ptr<ShellEventsServices> ShellEventsTest::s_services;
std::unique_ptr<ShellProgram> ShellEventsTest::s_program;

// Runs on a shell of its own: it needs the clock still at launch.
class ShellLaunchGraceTest : public ShellEventsTest {
protected:
    // Skips the base class's jump to 15 s, which would leave no grace period to test.
    void SetUp() override { }
};

TEST_F(ShellLaunchGraceTest, AnInstallOpensItselfOnlyAfterTheGraceAndItsPulseFollowsTheLatest)
{
    auto& registry = app().shell().parts().registry;
    auto early = std::make_shared<CountingApp>("kiv.draft.early", "Early");
    auto late = std::make_shared<CountingApp>("kiv.draft.late", "Late");
    registry.registerApp(early);
    registry.registerApp(late);
    std::vector<nlohmann::json> surfaced;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(forgenotices::kSurfaced,
        [&surfaced](const notify::Notification& n) { surfaced.push_back(n.userInfo); });

    // Two seconds short of the grace: the install is marked as recent, but the app must not come
    // forward.
    advanceTo(8s);
    ASSERT_TRUE(registry.install(early->id()));
    ASSERT_TRUE(waitFor([this] { return program().shell().recentlyInstalledID() == "kiv.draft.early"; }));
    EXPECT_NE(trace().find("installedAppsDidChange skipped (elapsed=8.00s < 10s grace)"), std::string::npos) << trace();
    // Well past the 400 ms after which a late install opens itself, so an early launch that was
    // only delayed would show up here.
    program().clock.advance(1s);
    EXPECT_NE(app().shell().parts().appHost.activeAppID(), early->id());
    EXPECT_TRUE(surfaced.empty());

    // The clock stands at 9 s, so this moves it 3 s and past the grace.
    advanceTo(12s);
    ASSERT_TRUE(registry.install(late->id()));
    ASSERT_TRUE(waitFor([this] { return program().shell().recentlyInstalledID() == "kiv.draft.late"; }));
    EXPECT_NE(trace().find("installedAppsDidChange auto-launch id=kiv.draft.late elapsed=12.00s"), std::string::npos);
    // 399 + 1 pins the delay between the install and the launch to exactly 400 ms.
    program().clock.advance(399ms);
    EXPECT_NE(app().shell().parts().appHost.activeAppID(), late->id());
    program().clock.advance(1ms);
    EXPECT_EQ(app().shell().parts().appHost.activeAppID(), late->id());
    // One entry proves both halves: the late app was announced, and the early one never was.
    ASSERT_EQ(surfaced.size(), 1u);
    EXPECT_EQ(surfaced.front(), (nlohmann::json { { "appId", "kiv.draft.late" } }));
    EXPECT_NE(trace().find("installedAppsDidChange dispatching setActiveApp id=kiv.draft.late"), std::string::npos);

    // The early pulse was cancelled by the late one, which ends 1.7 s after it.
    program().clock.advance(1299ms);
    // By now 399 + 1 + 1299 = 1699 ms have passed since the late install, so the pulse is still
    // on; one more millisecond ends it.
    EXPECT_EQ(program().shell().recentlyInstalledID(), "kiv.draft.late");
    program().clock.advance(1ms);
    EXPECT_EQ(program().shell().recentlyInstalledID(), "");

    // A new dock order is an installed-apps notice too: the app in front
    // stays, and is not deactivated.
    auto order = registry.dockOrder();
    std::reverse(order.begin(), order.end());
    registry.setDockOrder(order);
    // A dock with a single app reads the same reversed, so no change can be awaited there; the
    // size check keeps the wait from timing out.
    ASSERT_TRUE(waitFor([&] { return program().shell().dockAppIDs().front() == order.front() || program().shell().dockAppIDs().size() < 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app().shell().parts().appHost.activeAppID(), late->id());
    EXPECT_EQ(late->deactivations, 0);
}

TEST_F(ShellEventsTest, NewChatsSheetsAndTheChatsAppMoveTheDrawer)
{
    auto& desktop = state();
    // The bridge is one object for the whole process, so the flags set by the Chats app must be
    // seen to clear again before the case ends.
    auto& bridge = chat::WorkbenchChatBridge::shared();
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    // With no height remembered either, a new chat has nothing to restore and falls back to 280.
    desktop.setDrawerHeight(0);
    desktop.setLastOpenHeight(0);
    post(ShellController::kNewChat);
    EXPECT_EQ(desktop.drawerHeight(), 280);
    desktop.setDrawerHeight(150);
    post(ShellController::kNewChat);
    EXPECT_EQ(desktop.drawerHeight(), 150) << "an open drawer stays";

    // The launchpad folds the drawer but keeps its 320 as the last open height, and closing the
    // launchpad does not bring the drawer back. The next new chat does, at 320 and not at the
    // default.
    desktop.setDrawerHeight(320);
    post("kiv.system.launchpad.open");
    EXPECT_TRUE(desktop.showLaunchpad());
    EXPECT_EQ(desktop.drawerHeight(), 0);
    EXPECT_EQ(desktop.lastOpenHeight(), 320);
    post("kiv.system.launchpad.close");
    EXPECT_FALSE(desktop.showLaunchpad());
    post(ShellController::kNewChat);
    EXPECT_EQ(desktop.drawerHeight(), 320);

    ASSERT_TRUE(activateAndWait("kiv.chats"));
    EXPECT_TRUE(bridge.suppressDrawerAutoOpen());
    EXPECT_TRUE(bridge.hideHarnessActivityStrip());
    EXPECT_EQ(desktop.drawerHeight(), 0) << "the Chats app folds the drawer away";
    // Gives the session something to lose, so that the empty list below proves the new chat
    // cleared it.
    app().windows().chatSession()->injectUserTurn("earlier", std::nullopt, std::nullopt, "desktop", {});
    post(ShellController::kNewChat);
    EXPECT_TRUE(app().windows().chatSession()->messages().empty());
    // In the Chats app a new chat clears the session but must not raise the drawer.
    EXPECT_EQ(desktop.drawerHeight(), 0);
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    EXPECT_FALSE(bridge.suppressDrawerAutoOpen());
    EXPECT_FALSE(bridge.hideHarnessActivityStrip());
}

TEST_F(ShellEventsTest, AResumedConversationLoadsAndOpensTheDrawerWithinTheWindow)
{
    auto& desktop = state();
    auto session = app().windows().chatSession();
    // Makes the session's present conversation a real one, which the malformed id must leave in
    // place.
    session->injectUserTurn("before", std::nullopt, std::nullopt, "desktop", {});
    const auto before = session->conversationId();
    desktop.setDrawerHeight(0);
    // "abc" does not read as a conversation id, so neither the session nor the drawer may move.
    post(ShellController::kOpenSession, { { "conversationId", "abc" } });
    QCoreApplication::processEvents();
    EXPECT_EQ(session->conversationId(), before);
    EXPECT_EQ(desktop.drawerHeight(), 0);

    // The window height is shared with the other cases, so it is saved here and put back at the
    // end.
    const auto height = program().shell().windowHeight();
    struct Case {
        double window;
        double remembered;
        double expected;
    };
    // The expected heights fit a cap of the window less 100, with a floor of 100. At 800 the
    // remembered 450 fits; at 300 it is cut to 200; at 150 the cap would be 50, so the floor of
    // 100 holds. The first row has nothing remembered and takes the default 280.
    for (const auto& c : { Case { 800, 0, 280 }, Case { 800, 450, 450 }, Case { 300, 450, 200 }, Case { 150, 450, 100 } }) {
        program().shell().setWindowHeight(c.window);
        desktop.setDrawerHeight(0);
        desktop.setLastOpenHeight(c.remembered);
        // A fresh id for each row, so that a conversation left over from the row before cannot
        // satisfy the check.
        auto id = Uuid::random();
        post(ShellController::kOpenSession, { { "conversationId", id.text() } });
        ASSERT_TRUE(waitFor([&] { return desktop.drawerHeight() > 0; })) << c.window;
        EXPECT_EQ(desktop.drawerHeight(), c.expected) << c.window;
        EXPECT_EQ(session->conversationId(), id);
    }
    program().shell().setWindowHeight(height);
    desktop.setDrawerHeight(0);
}

TEST_F(ShellEventsTest, ModuleOpensAndCanvasWritesBringAppsForward)
{
    auto& host = app().shell().parts().appHost;
    ASSERT_TRUE(activateAndWait("kiv.models"));
    // The length of the history shows activations that the active app's id would hide, such as
    // opening the app already in front.
    const auto history = host.navHistory().size();
    // An empty id and a missing id are both ignored: no app opens and no history entry appears.
    post(forgenotices::kModOpen, { { "appId", "" } });
    post(forgenotices::kModOpen);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.activeAppID(), "kiv.models");
    EXPECT_EQ(host.navHistory().size(), history);

    // Posted by hand while another app is in front, so bringing the canvas forward is tested apart
    // from the store's own writing.
    post(std::string(canvas::CanvasStore::didWriteContentNotification));
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "ai.qavo.apps.canvas"; }));
    const auto withCanvas = host.navHistory().size();
    // A real write, while the canvas is in front, brings nothing forward again.
    app().core().canvasStore->write("Poem", "roses");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.navHistory().size(), withCanvas);

    // Opening a module must also take down the forge surface, or it would stay over the app just
    // opened.
    program().shell().setOnForgeSurface(true);
    post(forgenotices::kModOpen, { { "appId", "kiv.models" } });
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.models"; }));
    EXPECT_FALSE(program().shell().onForgeSurface());
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    app().core().canvasStore->content.set("");
}

TEST_F(ShellEventsTest, ThePanelsTitleButtonsOpenTheStoreAndStartANote)
{
    auto* storeButton = program().item("kiv.shell.floating.modules.titleButton");
    auto* noteButton = program().item("kiv.shell.floating.notes.titleButton");
    ASSERT_TRUE(storeButton && noteButton);
    EXPECT_EQ(storeButton->property("label").toString(), "Vir Urodo");
    EXPECT_EQ(storeButton->property("help").toString(), "Open Vir Urodo");
    EXPECT_EQ(noteButton->property("label").toString(), "New Note");
    EXPECT_EQ(noteButton->property("help").toString(), "New note (Ctrl+N)");

    // The store's button sits in a panel that shows with the launchpad, so the launchpad has to be
    // open first.
    state().setShowLaunchpad(true);
    ASSERT_TRUE(waitFor([storeButton] { return storeButton->isVisible(); }));
    // Emits the button's signal directly, without a mouse, so the panel's position and animation
    // play no part.
    QMetaObject::invokeMethod(storeButton, "clicked");
    EXPECT_FALSE(state().showLaunchpad());
    ASSERT_TRUE(waitFor([this] { return app().shell().parts().appHost.activeAppID() == "kiv.virurodo"; }));

    int notes = 0;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(ShellController::kNewNote, [&notes](const auto&) { ++notes; });
    QMetaObject::invokeMethod(noteButton, "clicked");
    // Counted with no event processing in between: this observer hears the notice while the signal
    // is being handled.
    EXPECT_EQ(notes, 1);
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
}

TEST_F(ShellEventsTest, ModuleBuildsReachTheActivityFeedAndTheChat)
{
    ASSERT_TRUE(waitFor([this] { return app().brainHost().brain() != nullptr; }));
    post(forgenotices::kInstallCompleted, { { "draftName", "d" }, { "targetAppID", "t" } });
    post(forgenotices::kInstallFailed, { { "draftName", "d" }, { "errorTitle", "T" }, { "errorSummary", std::string(300, 'e') } });
    http::HttpRequest get { .url = app().core().baseURL() + "/v1/activity/brain-events" };
    // The header is added only when a token is configured, so the case works with and without one.
    if (auto token = brain::BrainConfig::gatewayToken())
        get.headers.add("Authorization", fmt::format("Bearer {}", *token));
    std::vector<std::pair<std::string, std::string>> shown;
    // The entries reach the feed some time after the notices, so the list is fetched until both
    // show. A failed request only means another try.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        auto answer = fetch(get);
        if (!answer || answer->status != 200)
            return false;
        // Starts over on each poll; otherwise entries from earlier polls would add up and spoil
        // the count of two.
        shown.clear();
        auto listed = nlohmann::json::parse(answer->body);
        for (const auto& event : listed["events"])
            if (event["message"].get<std::string>().starts_with("module install"))
                shown.emplace_back(event["severity"].get<std::string>(), event["message"].get<std::string>());
        // Counting by prefix works because only this case posts install results in this suite;
        // another one that did would have to be told apart.
        return shown.size() == 2;
    }));
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string> { "INFO", "module installed: d (t)" }));
    // The feed uses the same shortened text as the text tests above: 300 characters come in and
    // 200 are shown. The failure is listed second, in the order posted.
    EXPECT_EQ(shown[1], (std::pair<std::string, std::string> { "ERROR", "module install failed: d \u2014 T: " + std::string(200, 'e') }));

    // The repair request enters the chat session as the user's turn.
    auto session = app().windows().chatSession();
    // The session must be idle before its length is taken as the index of the next message.
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    const auto before = session->messages().size();
    // 3001 characters, one over the prompt's limit, so the cut is checked on the way through the
    // chat as well.
    const auto output = "h" + std::string(3000, 'o');
    post(forgenotices::kAskVelloFix, { { "draftName", "Orb" }, { "errorFullText", output } });
    ASSERT_GT(session->messages().size(), before);
    const auto& asked = session->messages()[before].content;
    EXPECT_NE(asked.find("\u2026(truncated; head omitted)\u2026\n" + std::string(3000, 'o') + "\n```"), std::string::npos);
    EXPECT_EQ(asked, repairPrompt({ { "draftName", "Orb" }, { "errorFullText", output } }));
    // Waits for the turn to end too, so that no stream is left running for the next case.
    ASSERT_TRUE(waitFor([&] { return app().shell().parts().appHost.activeAppID() == "kiv.chats" && !session->isStreaming(); }));

    post(forgenotices::kStarted);
    EXPECT_TRUE(program().shell().onForgeSurface());
    EXPECT_NE(trace().find("[STORM-DIAG] forge.started observer fired \u2014 intent=Building\u2026 overlay=false"), std::string::npos);
    EXPECT_NE(trace().find("[STORM-DIAG] onForgeSurface=true, ForgingState.phase=starting"), std::string::npos);
    post(forgenotices::kCompleted, { { "targetAppID", "" } });
    EXPECT_TRUE(program().shell().onForgeSurface()) << "a completion without a target leaves the surface up";
    // Uses the other spelling of the key and an id no app has; naming a target is enough to take
    // the surface down.
    post(forgenotices::kCompleted, { { "targetAppId", "kiv.draft.x" } });
    EXPECT_FALSE(program().shell().onForgeSurface());
}

// The drafts on disk under the program's drafts folder: each folder's
// record, with the entry file the draft builds from.
struct DraftOnDisk {
    std::string folder;
    nlohmann::json record;
    std::string entryFile;
};

// Takes an error code, so a drafts folder that does not exist yet gives an empty list instead of
// an exception. That matters for polling before the first draft.
std::vector<DraftOnDisk> draftsOnDisk(const std::string& root)
{
    std::vector<DraftOnDisk> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (!entry.is_directory())
            continue;
        // An unreadable manifest becomes null and a broken one a discarded value. Neither is an
        // object, so draftNamed() passes over both, which covers a draft caught halfway through
        // being written.
        auto folder = entry.path().string();
        found.push_back({ folder, nlohmann::json::parse(base::readFile(folder + "/manifest.json").value_or("null"), nullptr, false),
            base::readFile(folder + "/Sources/ModuleEntry.cpp").value_or("") });
    }
    return found;
}

// Returns a pointer into the given list, or null. The list must be kept in a variable while the
// pointer is used; a temporary one serves only for a comparison with nullptr.
const DraftOnDisk* draftNamed(const std::vector<DraftOnDisk>& drafts, const std::string& name)
{
    for (const auto& draft : drafts)
        if (draft.record.is_object() && draft.record.value("name", "") == name)
            return &draft;
    return nullptr;
}

TEST_F(ShellEventsTest, MakeModuleClickedOnTheCanvasLeavesADraftOnDiskThatTheDockCanRemove)
{
    const auto root = app().core().layout.moduleDraftsDirectory();
    auto& canvas = *app().core().canvasStore;
    auto& registry = app().shell().parts().registry;
    (void)registry.install("kiv.didodura");

    // An untitled, empty canvas: the bar offers nothing, the notice makes a plain draft.
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    // The page is empty and the title counts as untitled, padding included, so the draft must get
    // the default name.
    canvas.content.set("");
    canvas.title.set(" Untitled ");
    app().canvas().chromeBar().makeModule();
    QCoreApplication::processEvents();
    EXPECT_EQ(draftNamed(draftsOnDisk(root), "Canvas Module"), nullptr) << "the bar offers Make Module only with content";
    // The notice does not go through the bar's check for content, so it makes a draft where the
    // button above did nothing.
    post(forgenotices::kMakeModule);
    ASSERT_TRUE(waitFor([&] { return app().shell().parts().appHost.activeAppID() == "kiv.didodura"; }));
    ASSERT_TRUE(waitFor([&] { return draftNamed(draftsOnDisk(root), "Canvas Module") != nullptr; }));
    const auto plainDrafts = draftsOnDisk(root);
    const auto* plain = draftNamed(plainDrafts, "Canvas Module");
    ASSERT_NE(plain, nullptr);
    // The app id comes from the name, in lower case and with the space turned into an underscore:
    // "Canvas Module" gives kiv.draft.canvas_module.
    EXPECT_EQ(plain->record.value("targetAppId", ""), "kiv.draft.canvas_module");
    EXPECT_EQ(plain->entryFile.find("<html>"), std::string::npos);

    // A titled page, and a click on Make Module in the bar's menu.
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    canvas.title.set("Orbit");
    canvas.content.set("<html><body>an orbit of seven moons</body></html>");
    auto* window = program().mainWindow();
    QQuickItem* menuButton = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menuButton = program().item("kiv.chromeBar.menuButton");
        return menuButton && menuButton->isVisible();
    }));
    // A real click at the item's centre, mapped to window coordinates, so the item must be visible
    // and on top to receive it.
    QTest::mouseClick(window, Qt::LeftButton, {}, menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2)).toPoint());
    QQuickItem* makeModule = nullptr;
    // Full opacity means that the menu has finished fading in; a click during the opening could
    // miss the entry.
    ASSERT_TRUE(waitFor([&] {
        makeModule = program().item("kiv.chromeBar.makeModule");
        return makeModule && makeModule->isVisible() && makeModule->isEnabled() && makeModule->opacity() == 1.0;
    }));
    QTest::mouseClick(window, Qt::LeftButton, {}, makeModule->mapToScene(QPointF(makeModule->width() / 2, makeModule->height() / 2)).toPoint());
    auto* menu = window->findChild<QObject*>("kiv.chromeBar.menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitFor([menu] { return !menu->property("visible").toBool(); })) << "the menu closes on the click";
    ASSERT_TRUE(waitFor([&] { return draftNamed(draftsOnDisk(root), "Orbit") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return app().shell().parts().appHost.activeAppID() == "kiv.didodura"; }));
    auto drafts = draftsOnDisk(root);
    const auto* orbit = draftNamed(drafts, "Orbit");
    EXPECT_EQ(orbit->record.value("targetAppId", ""), "kiv.draft.orbit");
    // The page's text must arrive in the source the module is built from, not only in the draft's
    // record.
    EXPECT_NE(orbit->entryFile.find("an orbit of seven moons"), std::string::npos) << orbit->entryFile;
    ASSERT_TRUE(app().forge().services().draftStore().activeDraftId());
    // The folder's name ends in the draft's id, which ties the folder on disk to the draft open in
    // the editor.
    EXPECT_TRUE(orbit->folder.ends_with(app().forge().services().draftStore().activeDraftId()->text())) << "the new draft is the one being edited";

    // The dock's draft removal deletes that draft's folder, and only once.
    auto& dock = app().core().dock;
    // The dock reaches the drafts through a callable that may be unset, and calling it unset would
    // fail, so its presence is asserted first.
    ASSERT_TRUE(dock.deleteDraftByTargetAppID);
    EXPECT_TRUE(dock.deleteDraftByTargetAppID("kiv.draft.orbit"));
    // `drafts` was read before the removal, so the folder's path is still at hand although the
    // folder is gone.
    EXPECT_FALSE(std::filesystem::exists(orbit->folder));
    EXPECT_FALSE(dock.deleteDraftByTargetAppID("kiv.draft.orbit"));
    EXPECT_NE(draftNamed(draftsOnDisk(root), "Canvas Module"), nullptr) << "another app's draft stays";

    // Leaves the canvas empty and in front, as other cases expect to find them.
    canvas.content.set("");
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
}

TEST_F(ShellEventsTest, ScriptsForALiveModuleAreAnsweredWithTheMissingModulesError)
{
    std::vector<nlohmann::json> answers;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(forgenotices::kModEvalResult,
        [&answers](const notify::Notification& n) { answers.push_back(n.userInfo); });
    // No live module is in front, so a proper script gets the missing-module error, and one
    // without `js` is turned down for that instead. Both answers carry the request id, so a caller
    // can match them to its question.
    post(forgenotices::kModEval, { { "js", "1+1" }, { "requestId", "r1" } });
    post(forgenotices::kModEval, { { "requestId", "r2" } });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (nlohmann::json { { "requestId", "r1" }, { "error", "no live canvas mod is the active app" } }));
    EXPECT_EQ(answers[1], (nlohmann::json { { "requestId", "r2" }, { "error", "empty js" } }));
}

TEST_F(ShellEventsTest, BannersNameArrivedModulesAndOpenTheStore)
{
    // Watches the model through all later changes and aborts the run if its row signals and
    // contents disagree.
    QAbstractItemModelTester tester(controller().arrivals(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The unknown module arrives first, yet the canvas is listed first below: rows run from the
    // newest to the oldest.
    s_services->arrivals.arrive("com.example.unknown");
    s_services->arrivals.arrive("ai.qavo.apps.canvas");
    auto arrivals = controller().arrivals()->rows();
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_EQ(arrivals[0]["title"].toString(), "Canvas is here");
    EXPECT_EQ(arrivals[0]["icon"].toString(), "paintpalette");
    // No registered app has this id, so the banner shows the id itself with a generic icon, where
    // the canvas gets its own name and icon.
    EXPECT_EQ(arrivals[1]["title"].toString(), "com.example.unknown is here");
    EXPECT_EQ(arrivals[1]["icon"].toString(), "shippingbox");
    auto* banner = program().item("kiv.arrival.com.example.unknown");
    // The banner is created some time after its row, so the lookup is repeated once the wait has
    // seen it.
    ASSERT_TRUE(waitFor([this] { return program().item("kiv.arrival.com.example.unknown") != nullptr; }));
    banner = program().item("kiv.arrival.com.example.unknown");
    EXPECT_EQ(findItem(banner, "kiv.arrival.title")->property("text").toString(), "com.example.unknown is here");
    EXPECT_EQ(findItem(banner, "kiv.arrival.icon")->property("symbol").toString(), "shippingbox");

    // Dismissing removes the row without going anywhere. Opening the other arrival does both: it
    // brings the store forward and takes the banner away.
    controller().dismissArrival("com.example.unknown");
    EXPECT_EQ(controller().arrivals()->count(), 1);
    EXPECT_NE(app().shell().parts().appHost.activeAppID(), "kiv.virurodo");
    controller().openArrival("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([this] { return app().shell().parts().appHost.activeAppID() == "kiv.virurodo"; }));
    EXPECT_EQ(controller().arrivals()->count(), 0);
    // Both ways of leaving a banner must reach the arrivals source, in the order they happened.
    EXPECT_EQ(s_services->arrivals.dismissed, (std::vector<std::string> { "com.example.unknown", "ai.qavo.apps.canvas" }));
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
}

TEST_F(ShellEventsTest, TheFullScreenCanvasCoversTheWindowUntilEscapeOrAnotherApp)
{
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
    auto& canvas = *app().core().canvasStore;
    // The overlay is loaded even while full screen is off, so its parts can be found and checked
    // before it is shown.
    auto* loader = program().item("kiv.shell.fullScreenCanvas");
    ASSERT_NE(loader, nullptr);
    auto* overlay = loader->property("item").value<QQuickItem*>();
    ASSERT_NE(overlay, nullptr);
    auto* background = findItem(overlay, "kiv.fullScreen.background");
    auto* corner = findItem(overlay, "kiv.fullScreen.exitCorner");
    auto* button = findItem(overlay, "kiv.fullScreen.exitButton");
    ASSERT_TRUE(background && corner && button);
    EXPECT_EQ(corner->width(), 120);
    EXPECT_EQ(corner->height(), 80);
    EXPECT_EQ(corner->property("help").toString(), "Exit full screen (Esc)");

    struct Mode {
        const char* name;
        QColor colour;
    };
    // The theme is switched through its property and the colour is read back at once. The
    // tolerance of 0.01 absorbs the rounding of colour channels.
    for (const auto& mode : { Mode { "glass", QColor::fromRgbF(0.14f, 0.14f, 0.14f) }, Mode { "black", QColor::fromRgbF(0.16f, 0.16f, 0.16f) },
             Mode { "jetBlack", Qt::black }, Mode { "white", Qt::white } }) {
        app().shell().parts().theme.setProperty("mode", mode.name);
        auto shown = background->property("color").value<QColor>();
        EXPECT_NEAR(shown.redF(), mode.colour.redF(), 0.01) << mode.name;
        EXPECT_NEAR(shown.blueF(), mode.colour.blueF(), 0.01) << mode.name;
    }
    // The theme belongs to the shared shell, so the mode is set back to one fixed value for later
    // cases.
    app().shell().parts().theme.setProperty("mode", "black");

    // Away from the corner, wherever an earlier case left the pointer, and
    // the button at rest.
    auto* window = program().mainWindow();
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    // Both values at rest show that no fade is still running; without this wait a later check
    // could catch the button halfway.
    ASSERT_TRUE(waitFor([button] { return button->opacity() == 0 && button->scale() == 0.85; }));
    // 30 pixels in from the top and right edges of the 120 by 80 corner, so well inside it.
    auto cornerPoint = corner->mapToScene(QPointF(corner->width() - 30, 30)).toPoint();
    QTest::mouseMove(window, cornerPoint);
    QCoreApplication::processEvents();
    EXPECT_FALSE(corner->property("hovering").toBool()) << "the hidden overlay shows no button or help";
    // The pointer leaves the corner before the overlay shows; otherwise the button would be there
    // from the start and its fade could not be seen.
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    canvas.isFullScreen.set(true);
    ASSERT_TRUE(waitFor([loader] { return loader->isEnabled() && loader->opacity() == 1; }));
    EXPECT_EQ(button->opacity(), 0);
    EXPECT_NEAR(button->scale(), 0.85, 1e-9);
    // Mapped again, since the position on screen could have changed when the overlay was shown.
    cornerPoint = corner->mapToScene(QPointF(corner->width() - 30, 30)).toPoint();
    QTest::mouseMove(window, cornerPoint);
    ASSERT_TRUE(waitFor([button] { return button->opacity() == 1 && button->scale() == 1; })) << "the button fades in near the corner";
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    ASSERT_TRUE(waitFor([button] { return button->opacity() == 0; }));

    auto* escape = overlay->findChild<QObject*>("kiv.fullScreen.escapeShortcut");
    ASSERT_NE(escape, nullptr);
    EXPECT_EQ(escape->property("sequence").toString(), "Esc");
    EXPECT_TRUE(escape->property("enabled").toBool());
    // Fires the shortcut object itself, so the result does not depend on keyboard focus in the
    // test environment.
    QMetaObject::invokeMethod(escape, "activated");
    EXPECT_FALSE(canvas.isFullScreen.get()) << "Escape leaves with the button hidden";

    // Full screen is entered again to test the second way out, which is another app coming to the
    // front.
    canvas.isFullScreen.set(true);
    ASSERT_TRUE(activateAndWait("kiv.models"));
    EXPECT_FALSE(canvas.isFullScreen.get()) << "another app leaves full screen";
    EXPECT_TRUE(app().core().settings.boolForKey(ShellController::kFireworksKey));
    ASSERT_TRUE(activateAndWait("ai.qavo.apps.canvas"));
}

TEST_F(ShellEventsTest, TheSplashViewDismissesOnceItsImageIsReadyOrMissing)
{
    // The view keeps a pointer to the splash, so each splash below is declared before its view and
    // outlives it.
    auto showSplash = [this](const char* source, LaunchSplash& splash) {
        QQmlComponent component(&app().core().engine, QUrl(QStringLiteral("qrc:/Kiv/Desktop/HeroKivSplashView.qml")));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(
            { { QStringLiteral("model"), QVariant::fromValue<QObject*>(&splash) }, { QStringLiteral("imageSource"), QString::fromLatin1(source) } }));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        return view;
    };
    // The second image does not exist. A failed load must start the sequence as well, or the
    // splash would cover the desktop forever.
    for (const auto* source : { "qrc:/Kiv/Desktop/kiv2-splash.png", "qrc:/Kiv/Desktop/no-such-splash.png" }) {
        int dismissals = 0;
        LaunchSplash splash(program().clock, [&dismissals] { ++dismissals; });
        auto view = showSplash(source, splash);
        auto* image = view->findChild<QObject*>("kiv.splash.image");
        ASSERT_NE(image, nullptr);
        // In Qt's image status 1 is ready, 2 is loading and 3 is an error, so this waits until
        // loading has ended either way.
        ASSERT_TRUE(waitFor([image] { return image->property("status").toInt() >= 1 && image->property("status").toInt() != 2; })) << source;
        // 1499 + 1 is the full untapped sequence of 200 + 1000 + 300 ms. It counts from the moment
        // the image settled, which shows that the view passed the signal on.
        program().clock.advance(1499ms);
        EXPECT_EQ(dismissals, 0) << source;
        program().clock.advance(1ms);
        EXPECT_EQ(dismissals, 1) << source;
    }
}

TEST_F(ShellEventsTest, TheFirstMessageSeedIsPostedOnEveryCall)
{
    auto& seeds = program().seedMessages;
    // The list belongs to the shared program and may already hold entries, so only the growth is
    // checked.
    const auto before = seeds.size();
    program().shell().dropFirstVelloMessage();
    program().shell().dropFirstVelloMessage();
    ASSERT_EQ(seeds.size(), before + 2);
    EXPECT_EQ(seeds[before], (nlohmann::json { { "seedMessage", "Ready." } }));
    EXPECT_EQ(seeds[before + 1], seeds[before]);
}

TEST_F(ShellEventsTest, TheModelSwitchAlertAndNoticeShowInTheWindow)
{
    auto* prompts = app().windows().modelSwitchPrompts();
    ASSERT_NE(prompts, nullptr);
    auto& coordinator = app().hosts().parts().services.modelSwitchCoordinator();
    auto* alertHost = program().item("kiv.shell.modelSwitchAlert");
    ASSERT_NE(alertHost, nullptr);
    // The alert sits inside a loaded item, which can appear later than its host.
    ASSERT_TRUE(waitFor([alertHost] { return alertHost->property("item").value<QObject*>() != nullptr; }));
    auto* alert = alertHost->property("item").value<QObject*>()->findChild<QObject*>("kiv.modelSwitch.alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->property("visible").toBool());
    auto upgrade = chat::ModelSuggestion { .decision = chat::ModelSuggestion::Decision::upgrade, .currentModelID = "gemma3:4b",
        .suggestedModelID = "claude-sonnet-4", .suggestedTier = "pro", .reason = "harder question", .costRatio = std::nullopt };

    // Closed any other way than by its buttons, it clears the prompt.
    coordinator.setPendingPrompt(upgrade);
    ASSERT_TRUE(waitFor([alert] { return alert->property("visible").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), "Upgrade to pro?");
    auto* accept = alert->findChild<QObject*>("kiv.modelSwitch.accept");
    auto* keep = alert->findChild<QObject*>("kiv.modelSwitch.keep");
    ASSERT_TRUE(accept && keep);
    // The button names the model by what follows the last dash, so "claude-sonnet-4" becomes "4";
    // the title names the tier instead.
    EXPECT_EQ(accept->property("text").toString(), "Switch to 4");
    EXPECT_EQ(keep->property("text").toString(), "Keep current");
    EXPECT_EQ(alert->findChild<QObject*>("kiv.modelSwitch.message")->property("text").toString(), "harder question");
    // Closing the dialog directly must clear the prompt in the coordinator too; a prompt left
    // pending would keep its state out of step with the hidden alert.
    QMetaObject::invokeMethod(alert, "close");
    ASSERT_TRUE(waitFor([&coordinator] { return !coordinator.hasPendingPrompt(); }));
    ASSERT_TRUE(waitFor([alert] { return !alert->property("visible").toBool(); }));

    // "Keep current" declines; "Switch to …" applies and shows the notice.
    coordinator.setPendingPrompt(upgrade);
    ASSERT_TRUE(waitFor([alert] { return alert->property("visible").toBool(); }));
    QMetaObject::invokeMethod(keep, "clicked");
    ASSERT_TRUE(waitFor([alert] { return !alert->property("visible").toBool(); }));
    EXPECT_FALSE(coordinator.hasPendingPrompt());
    // Declining must leave no record of an applied switch, since such a record belongs to the
    // accepting path.
    EXPECT_FALSE(coordinator.recentApplied());

    coordinator.setPendingPrompt(upgrade);
    ASSERT_TRUE(waitFor([alert] { return alert->property("visible").toBool(); }));
    QMetaObject::invokeMethod(accept, "clicked");
    auto* notice = program().item("kiv.modelSwitch.noticeText");
    ASSERT_NE(notice, nullptr);
    // The notice is shown some time after the click, so its text is awaited before it is compared.
    ASSERT_TRUE(waitFor([notice] { return !notice->property("text").toString().isEmpty(); }));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("Switched to 4 \u2014 harder question"));
    EXPECT_FALSE(coordinator.hasPendingPrompt());
    // Real time, unlike the hand-driven clock: the window needs it to paint before the picture is
    // taken.
    QTest::qWait(250);
    // Relative to the working directory. The folder must exist first, because save() does not
    // create it and would return false.
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/model-switch-notice.png"));
    // The notice's hold runs on the hand-driven clock, so one step clears it and the text can be
    // checked without waiting.
    program().clock.advance(ModelSwitchPrompts::kNoticeHold);
    EXPECT_TRUE(notice->property("text").toString().isEmpty());
}

} // namespace
} // namespace kiv::desktop::test
