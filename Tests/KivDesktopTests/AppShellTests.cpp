// The desktop program as it starts, on temporary folders and a hand-driven
// clock: the built-in apps its first launch registers, developer mode's
// World, and the keyboard app switcher driven by keys sent to the main
// window.

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

enum class DevMode {
    off,
    on,
};

// One desktop program in this process with the real app switcher; its
// timers run on `clock`.
class ShellDesktop {
public:
    explicit ShellDesktop(DevMode devMode)
    {
        application();
        if (devMode == DevMode::on) {
            (void)base::writeFileAtomically(home.file(".kiv-dev-unlock"), "");
            (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true);
        }
        launch();
    }

    void launch() { app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock })); }

    // Ctrl+Q and a new start on the same profile.
    void relaunch()
    {
        app.reset();
        launch();
    }

    // The built-in apps are in and the preferred app is in front.
    bool waitForApps()
    {
        return waitFor([this] { return app->shell().parts().appHost.activeAppID().has_value(); });
    }

    QQuickWindow* mainWindow() const
    {
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && window->isVisible())
                return qobject_cast<QQuickWindow*>(window);
        return nullptr;
    }

    std::vector<std::string> fileIDs(const std::string& name) const
    {
        auto parsed = nlohmann::json::parse(base::readFile(home.path() + "/data/kiv/" + name).value_or("null"), nullptr, false);
        return parsed.is_array() ? parsed.get<std::vector<std::string>>() : std::vector<std::string> {};
    }

    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::unique_ptr<KivDesktopApp> app;
};

TEST(BuiltinAppsTest, AFirstLaunchRegistersTheSixteenAppsInTableOrderAndWorldIsPublicUntilAdded)
{
    ShellDesktop desktop(DevMode::off);
    ASSERT_TRUE(desktop.waitForApps());
    auto& registry = desktop.app->shell().parts().registry;
    const std::vector<std::pair<std::string, bool>> expected {
        { "kiv.settings", false },
        { "kiv.memory", false },
        { "ai.qavo.apps.knowledge-wiki", false },
        { "kiv.virurodo", false },
        { "kiv.agents", false },
        { "kiv.chats", true },
        { "ai.qavo.apps.canvas", true },
        { "ai.qavo.apps.creations", true },
        { "kiv.world", false },
        { "kiv.activity", true },
        { "kiv.exercise", true },
        { "kiv.legacy-capsule", false },
        { "kiv.music-studio", true },
        { "ai.qavo.apps.vovuvirodi", true },
        { "ai.qavo.apps.webdesigner", true },
        { "kiv.models", true },
        // The module maker joins after the table: it has no dock entry.
        { "kiv.didodura", false },
    };
    std::vector<std::pair<std::string, bool>> registered;
    for (const auto& app : registry.catalog())
        registered.emplace_back(app->id(), app->isRemovable());
    EXPECT_EQ(registered, expected);

    EXPECT_EQ(registry.visibility("kiv.world"), appkit::AppVisibility::isPublic);
    EXPECT_EQ(registry.visibility("ai.qavo.apps.vovuvirodi"), appkit::AppVisibility::isPublic);
    auto installed = desktop.fileIDs("installed_apps.json");
    EXPECT_FALSE(holds(installed, "kiv.world"));
    EXPECT_TRUE(holds(installed, "ai.qavo.apps.knowledge-wiki"));
    EXPECT_EQ(desktop.fileIDs("dock_order.json"), appkit::KivAppRegistry::defaultDockOrderIDs());
    EXPECT_EQ(desktop.app->shell().parts().appHost.activeAppID(), "ai.qavo.apps.canvas");
    EXPECT_EQ(desktop.app->shell().parts().appHost.activeAppDisplayName(), std::optional<std::string>("Canvas"));
}

// World added from the Module Catalog (its Add installs the registered app)
// is kept by the next start, as any module the person added is.
TEST(BuiltinAppsTest, WorldAddedFromTheCatalogueSurvivesANewStart)
{
    ShellDesktop desktop(DevMode::off);
    ASSERT_TRUE(desktop.waitForApps());
    ASSERT_TRUE(desktop.app->shell().parts().registry.install("kiv.world"));
    ASSERT_TRUE(holds(desktop.fileIDs("installed_apps.json"), "kiv.world"));

    desktop.relaunch();
    ASSERT_TRUE(desktop.waitForApps());
    auto& registry = desktop.app->shell().parts().registry;
    EXPECT_TRUE(registry.isInstalled("kiv.world"));
    EXPECT_EQ(registry.visibility("kiv.world"), appkit::AppVisibility::isPublic);
    EXPECT_TRUE(holds(desktop.fileIDs("installed_apps.json"), "kiv.world"));
}

// The module maker added from the Module Catalog is installed without a dock
// entry, since it opens from its own button and every start keeps it out of
// the dock: what the Add gives is what the next start keeps.
TEST(BuiltinAppsTest, TheModuleMakerAddedFromTheCatalogueKeepsOutOfTheDockAcrossANewStart)
{
    ShellDesktop desktop(DevMode::off);
    ASSERT_TRUE(desktop.waitForApps());
    auto& registry = desktop.app->shell().parts().registry;
    (void)registry.forceRemoveInstalledID("kiv.didodura");
    ASSERT_TRUE(registry.install("kiv.didodura"));
    EXPECT_FALSE(holds(registry.dockOrder(), "kiv.didodura"));
    EXPECT_FALSE(holds(desktop.fileIDs("dock_order.json"), "kiv.didodura"));
    auto dockAfterAdd = desktop.fileIDs("dock_order.json");

    desktop.relaunch();
    ASSERT_TRUE(desktop.waitForApps());
    auto& relaunched = desktop.app->shell().parts().registry;
    EXPECT_TRUE(relaunched.isInstalled("kiv.didodura"));
    EXPECT_FALSE(holds(relaunched.dockOrder(), "kiv.didodura"));
    EXPECT_EQ(desktop.fileIDs("dock_order.json"), dockAfterAdd);
}

// The dock's apps are made behind the launch splash, once the window is on
// screen: the first frame never waits for them, and the log says when it came.
TEST(BuiltinAppsTest, TheFirstFrameIsShownAndLoggedBeforeTheAppsAreRegistered)
{
    ShellDesktop desktop(DevMode::off);
    auto* window = desktop.mainWindow();
    ASSERT_NE(window, nullptr);
    // Counted where frames are swapped, on the render thread.
    auto frames = std::make_shared<std::atomic<int>>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
    auto& registry = desktop.app->shell().parts().registry;
    EXPECT_TRUE(registry.catalog().empty()) << "no app is registered before the event loop has shown a frame";

    int framesWhenRegistered = -1;
    ASSERT_TRUE(waitFor([&] {
        if (!registry.catalog().empty() && framesWhenRegistered < 0)
            framesWhenRegistered = frames->load();
        return framesWhenRegistered >= 0;
    }));
    EXPECT_GE(framesWhenRegistered, 1);
    auto& capture = desktop.app->chrome().logCapture();
    EXPECT_TRUE(waitFor([&capture] {
        for (const auto& entry : capture.entries())
            if (entry.text.contains("First frame shown") && entry.text.contains("ms after the process started"))
                return true;
        return false;
    }));
}

// Drawing the project's icon at every side the window systems show costs
// the launch tens of milliseconds, so it is drawn after the first frame,
// and every window has it from then on.
TEST(BuiltinAppsTest, TheWindowIconIsDrawnOnceTheFirstFrameIsUp)
{
    // An earlier desktop in this process gave the application its icon.
    QGuiApplication::setWindowIcon(QIcon());
    ShellDesktop desktop(DevMode::off);
    auto* window = desktop.mainWindow();
    ASSERT_NE(window, nullptr);
    auto frames = std::make_shared<std::atomic<int>>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "the icon is drawn before the event loop has shown a frame";

    int framesWhenDrawn = -1;
    ASSERT_TRUE(waitFor([&] {
        if (!QGuiApplication::windowIcon().isNull() && framesWhenDrawn < 0)
            framesWhenDrawn = frames->load();
        return framesWhenDrawn >= 0;
    }));
    EXPECT_GE(framesWhenDrawn, 1);
    const QList<QSize> sides { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 }, { 256, 256 } };
    EXPECT_EQ(window->icon().availableSizes(), sides);
}

TEST(BuiltinAppsTest, InDeveloperModeWorldIsInstalledAndPublicAndTheStoreAdministrationJoins)
{
    ShellDesktop desktop(DevMode::on);
    ASSERT_TRUE(desktop.waitForApps());
    auto& registry = desktop.app->shell().parts().registry;
    EXPECT_EQ(registry.visibility("kiv.world"), appkit::AppVisibility::isPublic);
    auto installed = desktop.fileIDs("installed_apps.json");
    EXPECT_TRUE(holds(installed, "kiv.world"));
    ASSERT_NE(registry.app("kiv.modadmin"), nullptr);
    EXPECT_EQ(registry.app("kiv.modadmin")->displayName(), "Zav Ovudu");
    EXPECT_TRUE(holds(installed, "kiv.modadmin"));
    EXPECT_EQ(registry.catalog().size(), 18u);
}

// Watches which keys other than Ctrl reach the window after the
// application's filters.
class KeyProbe : public QObject {
public:
    std::vector<int> pressed;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_Control)
            pressed.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

class AppSwitcherKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = std::make_unique<ShellDesktop>(DevMode::off); }
    static void TearDownTestSuite() { s_desktop.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(desktop().waitForApps());
        window = desktop().mainWindow();
        ASSERT_NE(window, nullptr);
        window->installEventFilter(&probe);
        // The boot guard lets other apps through five seconds after start.
        desktop().clock.advance(DesktopAppHost::kBootGuardHold);
        ASSERT_FALSE(host().bootGuardActive());
        // The launch splash, timed by the same clock, hands over to the shell.
        ASSERT_TRUE(waitFor([this] {
            desktop().clock.advance(std::chrono::milliseconds(100));
            return desktop().app->windows().shellModel() && !desktop().app->windows().shellModel()->showHeroSplash();
        }));
        // Most recently used first: A, B, C.
        for (const auto* id : { "kiv.chats", "kiv.agents", "kiv.memory" })
            host().activate(id);
        ASSERT_TRUE(waitFor([&] { return switcher().apps().size() >= 3 && switcher().apps()[0]->id() == "kiv.memory"; }));
    }

    void TearDown() override
    {
        if (window)
            window->removeEventFilter(&probe);
    }

    static ShellDesktop& desktop() { return *s_desktop; }
    static DesktopAppHost& host() { return desktop().app->shell().parts().appHost; }
    static AppSwitcherController& switcher() { return *desktop().app->shell().switcherController(); }

    void key(bool press, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::simulateEvent(window, press, code, modifiers, code == Qt::Key_QuoteLeft ? QStringLiteral("`") : QString(), false);
    }
    void tapGrave()
    {
        key(true, Qt::Key_QuoteLeft);
        key(false, Qt::Key_QuoteLeft);
    }
    std::vector<std::string> recentFront(std::size_t count) const
    {
        const auto& order = host().mruOrder();
        return { order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(count, order.size())) };
    }

    static inline std::unique_ptr<ShellDesktop> s_desktop;
    QQuickWindow* window { nullptr };
    KeyProbe probe;
};

TEST_F(AppSwitcherKeysTest, AQuickCtrlGraveBringsThePreviousAppForwardWithoutTheHUD)
{
    QSignalSpy shown(&switcher(), &AppSwitcherController::isVisibleChanged);
    key(true, Qt::Key_Control, Qt::NoModifier);
    tapGrave();
    key(false, Qt::Key_Control);
    ASSERT_TRUE(waitFor([&] { return host().activeAppID() == "kiv.agents"; }));
    EXPECT_EQ(recentFront(3), (std::vector<std::string> { "kiv.agents", "kiv.memory", "kiv.chats" }));
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(switcher().sessionActive());
    // The shortcut never reached the app.
    EXPECT_EQ(std::count(probe.pressed.begin(), probe.pressed.end(), Qt::Key_QuoteLeft), 0);
}

TEST_F(AppSwitcherKeysTest, HoldingCtrlWalksTheAppsWrapsAndShowsTheHUDAfterTheRevealDelay)
{
    QAbstractItemModelTester tester(switcher().appRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto count = static_cast<int>(switcher().apps().size());
    EXPECT_EQ(switcher().appRows()->count(), count) << "one tile row per app";
    key(true, Qt::Key_Control, Qt::NoModifier);
    std::vector<int> highlights;
    for (int press = 0; press < count; ++press) {
        // With Shift as well the key reads as a tilde and still steps.
        if (press == count - 1)
            key(true, Qt::Key_AsciiTilde, Qt::ControlModifier | Qt::ShiftModifier);
        else
            tapGrave();
        highlights.push_back(switcher().highlightIndex());
    }
    std::vector<int> expected;
    for (int index = 1; index < count; ++index)
        expected.push_back(index);
    expected.push_back(0);
    EXPECT_EQ(highlights, expected);

    // Left at 0 goes to the last; right from the last back to 0.
    key(true, Qt::Key_Left);
    EXPECT_EQ(switcher().highlightIndex(), count - 1);
    key(true, Qt::Key_Right);
    EXPECT_EQ(switcher().highlightIndex(), 0);

    EXPECT_FALSE(switcher().isVisible());
    desktop().clock.advance(AppSwitcherController::kHUDRevealDelay - std::chrono::milliseconds(1));
    EXPECT_FALSE(switcher().isVisible());
    desktop().clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(switcher().isVisible());

    // Letters still reach the app in front.
    key(true, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(probe.pressed, std::vector<int> { Qt::Key_A });

    // A change of the recent order during the session leaves the tiles.
    auto tiles = switcher().apps();
    auto rows = switcher().appRows()->rows();
    host().activate("kiv.settings");
    EXPECT_EQ(switcher().apps(), tiles);
    EXPECT_EQ(switcher().appRows()->rows(), rows);

    // Releasing Ctrl at index 0 switches to the first tile.
    QSignalSpy activations(&host(), &DesktopAppHost::activeAppChanged);
    key(false, Qt::Key_Control);
    EXPECT_FALSE(switcher().isVisible());
    ASSERT_TRUE(waitFor([&] { return activations.count() >= 2; }));
    EXPECT_EQ(host().activeAppID(), "kiv.memory");
    EXPECT_EQ(recentFront(2), (std::vector<std::string> { "kiv.memory", "kiv.settings" }));
}

TEST_F(AppSwitcherKeysTest, EscapeEndsTheSessionWithoutSwitchingAndIsKeptFromTheApp)
{
    key(true, Qt::Key_Control, Qt::NoModifier);
    tapGrave();
    desktop().clock.advance(AppSwitcherController::kHUDRevealDelay);
    ASSERT_TRUE(switcher().isVisible());
    key(true, Qt::Key_Escape);
    EXPECT_FALSE(switcher().isVisible());
    EXPECT_FALSE(switcher().sessionActive());
    key(false, Qt::Key_Control);
    QCoreApplication::processEvents();
    EXPECT_EQ(host().activeAppID(), "kiv.memory");
    EXPECT_TRUE(probe.pressed.empty());

    // Outside a session Escape is the app's.
    key(true, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(probe.pressed, std::vector<int> { Qt::Key_Escape });
}

// The brain's start ends while the main thread is busy, and the program
// goes away before its queue runs again: the started brain waiting in the
// queue is stopped while everything it reaches still exists.
TEST(DesktopTeardownTest, ABrainThatFinishesStartingDuringTheQuitIsStoppedCleanly)
{
    auto desktop = std::make_unique<ShellDesktop>(DevMode::off);
    // Waits for the start to end without running the main queue.
    ASSERT_TRUE(desktop->app->brainHost().waitUntilIdle(kWaitLimit));
    EXPECT_FALSE(desktop->app->brainHost().isRunning()) << "the main queue ran meanwhile";
    desktop.reset();
}

} // namespace
} // namespace kiv::desktop::test
