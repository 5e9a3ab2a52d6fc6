// A main window's shell state, the window registry and the dock icon picture.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Shell/WindowRegistry.h"
#include "KivTestSupport/TempDir.h"
#include "KivUsage/UsageStore.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

namespace kiv::desktop::test {
namespace {

// The expected column carries the rules. A missing, zero, negative or non-numeric stored value
// starts the drawer at 280. A usable one is cut to fit the screen: 500 becomes 400 on a screen of
// 600 and 100 on one of 250. A small value is not raised, so a stored 60 stays 60.
TEST(DrawerHeightTest, TheStoredHeightIsCappedByTheScreen)
{
    struct Case {
        std::optional<nlohmann::json> stored;
        // Empty means no screen height is known. A cap still applies then: the last case cuts 700
        // to 640.
        std::optional<double> screen;
        double start;
    };
    const std::vector<Case> cases {
        { std::nullopt, 900, 280 },
        { 500, 600, 400 },
        { 500, 250, 100 },
        { 60, 900, 60 },
        { 0, 900, 280 },
        { -5, 900, 280 },
        { "tall", 900, 280 },
        { 700, std::nullopt, 640 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialDrawerHeight(c.stored, c.screen), c.start) << (c.stored ? c.stored->dump() : "none") << " on " << c.screen.value_or(-1);
}

// Members are built from top to bottom and destroyed in reverse, and several take earlier ones by
// constructor argument, so the declaration order below has to stay.
class ShellStateTest : public ::testing::Test {
protected:
    std::shared_ptr<chat::ChatViewModel> session()
    {
        // Each call makes a separate view model over the fixture's services. The registry test
        // needs that, because it tells sessions apart by pointer.
        return std::make_shared<chat::ChatViewModel>(chat::ChatViewModel::Dependencies {
            .costObserver = costObserver,
            .client = std::make_shared<chat::ChatStreamClient>(localURL(freePort(), ""), http),
            .persistence = nullptr,
            .mainQueue = mainQueue,
            .clock = clock,
            .services = {},
            .notifications = notifications });
    }

    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    kiv::test::TempDir folder;
    defaults::UserDefaults settings { folder.file("settings.json") };
    usage::UsageStore ledger { folder.file("usage.db") };
    // The lambda runs the ledger's initialisation while members are still being built, so it is
    // done before costObserver, declared next, receives the ledger. The flag itself holds no
    // result.
    bool ledgerReady { [this] {
        (void)ledger.initialize();
        return true;
    }() };
    appkit::ChatCostObserver costObserver { ledger, settings, mainQueue };
    http::HttpClient http;
    notify::NotificationCenter notifications;
    SteadyClock clock;
};

TEST_F(ShellStateTest, StartValuesComeFromTheSettingsAndTwoOfThemAreSavedOnEveryAssignment)
{
    (void)settings.setString("kiv.workbench.chromeExpanded", "yes");
    // The text "yes" has to read as true here, while the heights have no stored value and show
    // their defaults.
    DesktopState defaults(session(), settings);
    EXPECT_EQ(defaults.inputHeight(), 66);
    EXPECT_TRUE(defaults.chromeExpanded());
    EXPECT_EQ(defaults.drawerHeight(), 0);
    EXPECT_TRUE(defaults.isWorkbenchVisible());

    (void)settings.setBool("kiv.workbench.chromeExpanded", false);
    (void)settings.setDouble("kiv.workbench.inputHeight", 90);
    // A second state is built over the changed settings, since this part checks what a new window
    // starts with.
    DesktopState state(session(), settings);
    EXPECT_FALSE(state.chromeExpanded());
    EXPECT_EQ(state.inputHeight(), 90);

    (void)settings.removeObject("kiv.workbench.drawerHeight");
    // The key was removed just before, so only a write made by this setter can bring it back, even
    // though the value assigned is the current one.
    state.setLastOpenHeight(state.lastOpenHeight());
    EXPECT_EQ(settings.doubleForKey("kiv.workbench.drawerHeight"), state.lastOpenHeight()) << "written also when unchanged";
    state.setChromeExpanded(true);
    EXPECT_TRUE(settings.boolForKey("kiv.workbench.chromeExpanded"));
}

TEST_F(ShellStateTest, RaisingASheetLowersTheOthersInTheFixedOrder)
{
    DesktopState state(session(), settings);
    state.setShowNotesSheet(true);
    state.setShowModules(true);
    EXPECT_FALSE(state.showNotesSheet());
    state.setShowNotesSheet(true);
    EXPECT_FALSE(state.showModules());

    // Connected after the first raises, so the list records signals from here on.
    std::vector<std::string> lowered;
    QObject::connect(&state, &DesktopState::showNotesSheetChanged, [&] { lowered.push_back("notes"); });
    QObject::connect(&state, &DesktopState::showModulesChanged, [&] { lowered.push_back("modules"); });
    QObject::connect(&state, &DesktopState::showChatHistorySheetChanged, [&] { lowered.push_back("history"); });
    // Notes and modules up together cannot happen through the setters; the
    // order shows with notes up and the launchpad raised.
    state.setShowLaunchpad(true);
    EXPECT_EQ(lowered, std::vector<std::string> { "notes" });
    EXPECT_TRUE(state.showLaunchpad());
    lowered.clear();
    // The launchpad is already up and modules are already down. The two calls still give one
    // modules signal, so a signal does not prove that the value changed.
    state.setShowLaunchpad(true);
    state.setShowModules(false);
    EXPECT_EQ(lowered, std::vector<std::string> { "modules" }) << "lowering one changes nothing else";
    EXPECT_TRUE(state.showLaunchpad());
}

TEST_F(ShellStateTest, TheRegistryFollowsWindowsAndTheWorkbenchCommandFallsBackToTheNewest)
{
    WindowRegistry registry;
    std::vector<chat::ChatViewModel*> handed;
    registry.keyChangeHandler = [&](const std::shared_ptr<chat::ChatViewModel>& vm) { handed.push_back(vm.get()); };
    QWindow first;
    QWindow second;
    auto firstSession = session();
    auto secondSession = session();
    DesktopState firstState(firstSession, settings);
    // Held by pointer so that it can be destroyed below while its registry entry remains.
    auto secondState = std::make_unique<DesktopState>(secondSession, settings);

    registry.registerWindow(&first, firstSession, &firstState);
    registry.registerWindow(&second, secondSession, secondState.get());
    EXPECT_EQ(handed, std::vector<chat::ChatViewModel*> { firstSession.get() }) << "the first always, a window without focus not";

    // Neither window was ever shown, so none has focus and the command goes to the entry
    // registered last, the second.
    registry.toggleActiveWorkbench();
    EXPECT_FALSE(secondState->isWorkbenchVisible());
    EXPECT_TRUE(firstState.isWorkbenchVisible());

    // Registering the first again moves it to the end with its new session.
    auto replacement = session();
    // The same window replaces its entry instead of adding one: the order goes from first, second
    // to second, first, and the count stays 2.
    registry.registerWindow(&first, replacement, &firstState);
    ASSERT_EQ(registry.entries().size(), 2u);
    EXPECT_EQ(registry.entries().back().chatVM, replacement);

    registry.removeWindow(&first);
    secondState.reset();
    // The one entry left is the second window's, whose state no longer exists. The call must
    // neither use that state nor turn to firstState, whose window was removed.
    registry.setActiveWorkbenchVisible(false);
    EXPECT_TRUE(firstState.isWorkbenchVisible()) << "the newest entry's state is gone: nothing happens";
}

TEST(DockIconTest, ThePictureSitsInsideAHundredPointMargin)
{
    application();
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::red);
    auto icon = macIconWithMargin(source);
    // A margin of 100 on both sides leaves 1024 - 200 = 824 pixels, columns 100 to 923. The checks
    // take the pixels on either side of both edges, and exact red at 100 and 923 means the
    // enlarged picture does not fade out at its border.
    EXPECT_EQ(icon.size(), QSize(1024, 1024));
    EXPECT_EQ(icon.pixelColor(99, 512).alpha(), 0);
    EXPECT_EQ(icon.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(icon.pixelColor(923, 923), QColor(Qt::red));
    EXPECT_EQ(icon.pixelColor(924, 512).alpha(), 0);
}

TEST(DockIconTest, TheWindowIconComesAtTheSidesWindowSystemsShowWithTheSameMargin)
{
    // QPixmap, used below, needs a running QGuiApplication.
    application();
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::red);
    const auto icon = windowIconWithMargin(source);
    const QList<QSize> expected { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 }, { 256, 256 } };
    ASSERT_EQ(icon.availableSizes(), expected);
    for (const auto& size : expected) {
        const auto picture = icon.pixmap(size).toImage();
        const int side = size.width();
        ASSERT_EQ(picture.size(), size);
        // With 100 of 1024 as margin, side 16 has about 1.6 clear pixels, so column 0 is
        // transparent even at the smallest size.
        EXPECT_EQ(picture.pixelColor(0, side / 2).alpha(), 0) << side;
        EXPECT_EQ(picture.pixelColor(side / 2, side / 2), QColor(Qt::red)) << side;
    }
}

} // namespace
} // namespace kiv::desktop::test
