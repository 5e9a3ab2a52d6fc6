// The floating panels, the overlay panel and the system sheets in the running
// desktop: moved, resized and closed by hand, and the launchpad, modules and
// quick-notes controls driven by the assistant's app tools over the forge's
// MCP route, with the running brain's tool host.

#include "ShellProgram.h"
#include "XScreen.h"
#include "KivBase/Files.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Workbench/SystemSheetsAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDock/DockGeometry.h"
#include "KivTheme/Theme.h"
#include "KivWorkbench/FloatingPanelState.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace kiv::desktop::test {
namespace {

using workbench::FloatingPanelState;

// The expected sizes all fit one rule: the container's side less 64 caps the stored size, and the
// minimum size wins over that cap. The stored size itself is never cut to the container, so a card
// squeezed by a small window gets its full size back in a larger one.
TEST(FloatingPanelStateTest, TheDrawnCardStaysInsideItsContainerWhileTheStoredSizeMayGrow)
{
    FloatingPanelState layout;
    layout.setDefaultSize({ 880, 640 });
    layout.setMinSize({ 480, 360 });
    layout.reset();
    struct Case {
        QSizeF container;
        QSizeF drawn;
    };
    // In 1100x700 the bound is 1036x636, so only the height 640 is cut, to 636. In 500x300 the
    // bound 436x236 falls below the minimum, so the card is drawn at 480x360 although the
    // container is smaller. In 2000x2000 nothing binds and the stored 880x640 is drawn.
    for (const auto& c : { Case { { 1100, 700 }, { 880, 636 } }, Case { { 500, 300 }, { 480, 360 } }, Case { { 2000, 2000 }, { 880, 640 } } })
        EXPECT_EQ(layout.drawnSize(c.container), c.drawn) << c.container.width() << "x" << c.container.height();

    // Past the container's bound the card is drawn at the bound; a larger
    // container then shows the stored size.
    layout.resize(FloatingPanelState::Corner::trailing, { 200, 0 });
    // The card grows on both sides of its centre, so a drag of 200 on one grip adds 400: 880
    // becomes 1280.
    layout.endResize();
    EXPECT_EQ(layout.size().width(), 1280);
    // 1100 less 64 gives 1036, below the stored 1280, so the bound is drawn. At 1600 the bound is
    // 1536 and the stored width fits.
    EXPECT_EQ(layout.drawnSize({ 1100, 700 }).width(), 1036);
    EXPECT_EQ(layout.drawnSize({ 1600, 700 }).width(), 1280);

    // The leading grip dragged right stops at the minimum width.
    layout.resize(FloatingPanelState::Corner::leading, { 600, 0 });
    // Dragging the leading grip 600 to the right would take 1200 off, leaving 80, so the minimum
    // of 480 holds. The width is read before endResize, which shows that the limit applies during
    // the drag and not just at its end.
    EXPECT_EQ(layout.size().width(), 480);
    layout.endResize();

    // A release exactly at the centre starts no spring.
    layout.drag({ 0, 0 });
    // The offset is already zero, so there is nothing to animate. The return value of endDrag and
    // isSnapping must agree on that, or a caller would wait for a spring that has no distance to
    // run.
    EXPECT_FALSE(layout.endDrag());
    EXPECT_FALSE(layout.isSnapping());
}

// One desktop program serves the whole suite, since starting it means waiting for the brain, the
// splash and the boot guard. What a test installs, registers or switches therefore carries over to
// the next one unless the test itself or TearDown puts it back.
class SystemSheetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        auto& host = s_program->app->shell().parts().appHost;
        // The brain host must be running before a test calls a tool, because toolText sends its
        // request to that host's port.
        ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value() && s_program->app->brainHost().isRunning(); }));
        ASSERT_TRUE(s_program->passSplash());
        // The guard is timed by the program's own clock, which the tests advance by hand. One
        // second past the hold puts the time clearly beyond the limit; the wait after it lets the
        // program act on the new time.
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
        // The launchpad's control has to be registered before the assistant's app tools can
        // address it, so the suite starts no test until the lookup finds it.
        ASSERT_TRUE(waitFor([] { return s_program->app->core().controls.get("kiv.system.launchpad") != nullptr; }));
    }
    // Ends the program here, at a known point, instead of leaving it to the destruction of static
    // objects at process exit.
    static void TearDownTestSuite() { s_program.reset(); }

    // Closes the sheets and the overlay through their flags and returns to the black theme, which
    // the screenshots named "black" count on. The expanded bar and the drawer height are not among
    // the things put back, so a test that depends on them sets them itself.
    void TearDown() override
    {
        state().setShowLaunchpad(false);
        state().setShowModules(false);
        state().setShowChatHistorySheet(false);
        state().setActivePanel({});
        app().shell().parts().theme.setModeName("black");
    }

    ShellProgram& program() { return *s_program; }
    KivDesktopApp& app() { return *s_program->app; }
    appkit::KivAppRegistry& registry() { return app().shell().parts().registry; }
    QQuickWindow* window() { return program().mainWindow(); }
    // The window's "desktop" property must hold a DesktopState: the cast gives null for any other
    // object, and the result is dereferenced at once.
    DesktopState& state() { return *qobject_cast<DesktopState*>(window()->property("desktop").value<QObject*>()); }
    // Null stands for an item that is not there at the moment. The tests rely on this to wait for
    // rows to appear and to disappear.
    QQuickItem* item(const std::string& name) { return program().item(name.c_str()); }

    // Makes the whole trip an assistant's call makes, over HTTP to the running host, and returns
    // the answer as text. Refusals are read through this method, since they need not be JSON.
    std::string toolText(const std::string& name, const nlohmann::json& arguments)
    {
        return forgeToolText(fetch(forgeToolRequest(app().brainHost().port(), name, arguments)));
    }
    nlohmann::json tool(const std::string& name, const nlohmann::json& arguments)
    {
        // With exceptions switched off, text that is not JSON gives a discarded value, and
        // anything but an object comes back as null. Indexing a null value by key yields null
        // again, so a poll such as tool(...)["state"]["visible"] == true is simply false on a
        // refusal and tries again.
        auto parsed = nlohmann::json::parse(toolText(name, arguments), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json();
    }

    // The floating panel of a place, once its card has faded in.
    QQuickItem* shownPanel(const std::string& place)
    {
        // The panel and its card are looked up once, before the wait, so they must already exist
        // when the flag has been set. Null means that one was missing or that the card did not
        // become fully opaque in time. Callers use this before they measure, drag or take a
        // picture, so that they work on a card that has finished fading in.
        auto* panel = item("kiv.shell.floating." + place + ".panel");
        auto* card = item("kiv.shell.floating." + place + ".panel.card");
        if (!panel || !card || !waitFor([card] { return card->isVisible() && card->opacity() == 1; }))
            return nullptr;
        return panel;
    }
    static FloatingPanelState* layoutOf(QQuickItem* panel) { return panel->property("layout").value<FloatingPanelState*>(); }
    // Scene coordinates are what the QTest mouse calls expect, as they take positions relative to
    // the window.
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

    void dragBy(QPoint from, QPoint by)
    {
        // The pointer passes a halfway point first, so the item sees a movement in progress and
        // not one jump. The last move and the release share the same position, which makes the
        // total travel exactly the given distance.
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window(), from + by / 2);
        QTest::mouseMove(window(), from + by);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, from + by);
    }
    void pressEscape()
    {
        // Qt matches shortcuts against the active window, so activation is requested before the
        // key is sent.
        window()->requestActivate();
        QTest::keyClick(window(), Qt::Key_Escape);
    }
    void saveShot(const QString& name)
    {
        // The path is relative to the working directory. The picture is compared with nothing;
        // only a failed save counts against the test, and it does not stop it.
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save("screenshots/" + name + ".png"));
    }

    static std::unique_ptr<ShellProgram> s_program;
};

std::unique_ptr<ShellProgram> SystemSheetsTest::s_program;

// The layout object is fetched once and used across closing and reopening. The last checks
// therefore show that the same object has been reset, not that a new one was made with default
// values.
TEST_F(SystemSheetsTest, TheFloatingPanelMovesSnapsBackResizesAndClosesOnEscapeToReopenCentred)
{
    state().setShowLaunchpad(true);
    auto* panel = shownPanel("modules");
    ASSERT_NE(panel, nullptr);
    auto* layout = layoutOf(panel);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->size(), QSizeF(880, 640));
    auto* titleBar = item("kiv.shell.floating.modules.panel.titleBar");
    ASSERT_NE(titleBar, nullptr);
    auto grab = titleBar->mapToScene(QPointF(200, titleBar->height() / 2)).toPoint();

    // The straight-line distance is about 79.6, just under the 80 at which the next drag stays.
    // The offset reads zero at once while isSnapping is still true: it holds where the card will
    // rest, not where the animation has got to.
    dragBy(grab, { 79, 10 });
    EXPECT_EQ(layout->offset(), QPointF(0, 0)) << "a release within the snap distance springs back";
    EXPECT_TRUE(layout->isSnapping());
    dragBy(grab, { 80, 0 });
    EXPECT_EQ(layout->offset(), QPointF(80, 0)) << "at the snap distance the card stays";
    EXPECT_FALSE(layout->isSnapping());

    auto* grip = item("kiv.shell.floating.modules.panel.grip.leading");
    ASSERT_NE(grip, nullptr);
    // Moving the leading grip 50 to the left widens the card by 100, from 880 to 980. The height
    // stays, as the drag has no vertical part, and so does the offset, because the growth is even
    // around the card's centre.
    dragBy(centreOf(grip), { -50, 0 });
    EXPECT_EQ(layout->size(), QSizeF(980, 640)) << "both sides move out by the drag";
    EXPECT_EQ(layout->offset(), QPointF(80, 0));

    pressEscape();
    EXPECT_FALSE(panel->property("appeared").toBool());
    // Closing takes 160 ms on the program's clock. At 159 ms the pending events are processed, so
    // that a flag cleared too early would show here; the last millisecond then lets it clear.
    program().clock.advance(std::chrono::milliseconds(159));
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().showLaunchpad()) << "the flag waits for the closing animation";
    program().clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([this] { return !state().showLaunchpad(); }));

    state().setShowLaunchpad(true);
    ASSERT_NE(shownPanel("modules"), nullptr);
    EXPECT_EQ(layout->offset(), QPointF(0, 0));
    EXPECT_EQ(layout->size(), QSizeF(880, 640));
}

// Two things listen for Escape here, and one press must reach just one of them. The test checks
// both after the first press, so a key handled twice would be seen.
TEST_F(SystemSheetsTest, OverTheFullScreenCanvasEscapeClosesThePanelFirstAndThenLeavesFullScreen)
{
    auto& host = app().shell().parts().appHost;
    host.activate("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "ai.qavo.apps.canvas"; }));
    auto& canvas = *app().core().canvasStore;
    canvas.isFullScreen.set(true);
    state().setShowLaunchpad(true);
    auto* panel = shownPanel("modules");
    ASSERT_NE(panel, nullptr);

    pressEscape();
    EXPECT_FALSE(panel->property("appeared").toBool()) << "the panel takes Escape";
    EXPECT_TRUE(canvas.isFullScreen.get());
    // The second Escape is sent only after the launchpad's flag has cleared. While the panel is
    // still closing, the press would not test the canvas on its own.
    program().clock.advance(std::chrono::milliseconds(160));
    ASSERT_TRUE(waitFor([this] { return !state().showLaunchpad(); }));

    pressEscape();
    EXPECT_FALSE(canvas.isFullScreen.get()) << "with the panel gone, Escape leaves full screen";
}

TEST_F(SystemSheetsTest, TheAssistantOpensTheLaunchpadReadsItsCountsAndCannotRemoveACoreApp)
{
    std::vector<std::string> posted;
    auto center = &notify::NotificationCenter::defaultCenter();
    // Declared after the vector that the callbacks write to, so the tokens are destroyed before
    // it.
    std::vector<notify::ObserverToken> watches;
    for (const auto* name : { "kiv.system.launchpad.open", "kiv.system.launchpad.close", "kiv.system.modules.open" })
        watches.push_back(center->addObserver(name, [&posted](const notify::Notification& n) { posted.push_back(n.name); }));

    auto opened = tool("app_invoke", { { "app_id", "kiv.system.launchpad" }, { "action", "open" } });
    EXPECT_EQ(opened["appId"], "kiv.system.launchpad");
    // Checked without waiting: the notification must have been posted, exactly once, by the time
    // the tool answers. The sheet's flag is allowed to follow later.
    EXPECT_EQ(posted, std::vector<std::string> { "kiv.system.launchpad.open" });
    ASSERT_TRUE(waitFor([this] { return state().showLaunchpad(); }));
    ASSERT_NE(shownPanel("modules"), nullptr);

    // The grid shows the registry's installed apps in its order, names stacked.
    auto installed = registry().all();
    // With no installed apps the loop below would pass without checking anything.
    ASSERT_FALSE(installed.empty());
    auto* sheet = item("kiv.launchpad");
    ASSERT_NE(sheet, nullptr);
    auto apps = sheet->property("apps").toList();
    ASSERT_EQ(apps.size(), static_cast<qsizetype>(installed.size()));
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const auto& id = installed[i]->id();
        EXPECT_EQ(apps[static_cast<qsizetype>(i)].toMap().value("id").toString().toStdString(), id);
        auto* name = item("kiv.launchpad.name." + id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(name->property("text").toString().toStdString(), dock::stackedTitle(installed[i]->displayName()));
    }
    // Only the first space becomes a line break, so a name of three words still takes two lines.
    EXPECT_EQ(dock::stackedTitle("Magic Canvas"), "Magic\nCanvas");
    EXPECT_EQ(dock::stackedTitle("Legacy Capsule Two"), "Legacy\nCapsule Two");
    // The control's answer is polled, because it may report the sheet as visible a little later
    // than the desktop's flag changes.
    ASSERT_TRUE(waitFor([this] {
        return tool("app_get", { { "app_id", "kiv.system.launchpad" } })["state"]["visible"] == true;
    }));
    auto got = tool("app_get", { { "app_id", "kiv.system.launchpad" } });
    EXPECT_EQ(got["state"]["installedCount"], installed.size());
    EXPECT_EQ(got["state"]["catalogCount"], registry().catalogCount());
    saveShot("launchpad-black");
    app().shell().parts().theme.setModeName("white");
    saveShot("launchpad-white");

    // Refusals post nothing and name the cause.
    posted.clear();
    struct Refusal {
        const char* tool;
        nlohmann::json arguments;
        const char* text;
    };
    // Action names are matched with their case, the number 1 does not pass for a bool, and true
    // does not pass for a string. A missing id and an id of the wrong type get the same answer.
    // The last row is a well-formed request for a known module, refused because of what that
    // module is.
    const Refusal refusals[] = {
        { "app_invoke", { { "app_id", "kiv.system.launchpad" }, { "action", "OPEN" } }, "Unknown action 'OPEN'." },
        { "app_set", { { "app_id", "kiv.system.launchpad" }, { "patch", { { "visible", 1 } } } }, "Param 'visible' expected bool." },
        { "app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "install" } }, "Param 'id' expected string." },
        { "app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "install" }, { "args", { { "id", 5 } } } },
            "Param 'id' expected string." },
        { "app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "install" }, { "args", { { "id", "kiv.nothing" } } } },
            "Action 'install' failed: no registered module has the id 'kiv.nothing'" },
        { "app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" }, { "args", { { "text", true } } } },
            "Param 'text' expected string." },
        { "app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "uninstall" }, { "args", { { "id", "kiv.settings" } } } },
            "Action 'uninstall' failed: not removable" },
    };
    // The wanted text is searched for inside the answer, so wording around it may change without
    // failing the test.
    for (const auto& refusal : refusals)
        EXPECT_NE(toolText(refusal.tool, refusal.arguments).find(refusal.text), std::string::npos) << refusal.arguments.dump();
    EXPECT_TRUE(posted.empty());
    // The refused uninstall must leave both places alone: the registry's installed set and the
    // dock's own list.
    EXPECT_TRUE(registry().isInstalled("kiv.settings"));
    auto dock = program().shell().dockAppIDs();
    EXPECT_NE(std::find(dock.begin(), dock.end(), "kiv.settings"), dock.end());

    // A quick note keeps exactly the assistant's text, and is on disk by
    // the time the action answers.
    auto added = tool("app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" }, { "args", { { "text", "  Buy rye flour\n" } } } });
    // A missing file is read as the text "null", which parses to a value that is not an object.
    // The assertion after it then fails with the tool's answer printed, and no exception ends the
    // test.
    auto saved = nlohmann::json::parse(base::readFile(program().home.path() + "/data/quick-notes.json").value_or("null"), nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved["notes"].is_array()) << added << saved;
    // The text splits at its line break: the part before it is the title, with its two leading
    // spaces kept, and nothing is left for the body. The fallback "?" makes a note without a body
    // key fail, where an empty fallback would let it pass. A count of one also rules out a note
    // saved twice.
    const auto kept = std::ranges::count_if(saved["notes"], [](const nlohmann::json& note) {
        return note.value("title", "") == "  Buy rye flour" && note.value("body", "?").empty();
    });
    EXPECT_EQ(kept, 1) << saved;

    // The modules control always answers its four keys.
    auto modules = tool("app_get", { { "app_id", "kiv.system.modules" } })["state"];
    // Comparing whole sets catches an extra key as well as a missing one. The modules sheet has
    // not been opened in this test, so the keys must be there without it.
    std::set<std::string> keys;
    for (const auto& [key, value] : modules.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string> { "apps", "catalogCount", "installedCount", "visible" }));
    EXPECT_TRUE(modules["apps"].is_array());

    pressEscape();
    program().clock.advance(std::chrono::milliseconds(160));
    ASSERT_TRUE(waitFor([this] { return !state().showLaunchpad(); }));
    ASSERT_TRUE(waitFor([this] {
        return tool("app_get", { { "app_id", "kiv.system.launchpad" } })["state"]["visible"] == false;
    }));
}

TEST_F(SystemSheetsTest, TheModulesSheetSearchesAndRemovesAModuleWithItsTools)
{
    // The tool is registered with "kiv.activity" as its last argument, which ties it to that
    // module. Removing the module must later withdraw the tool by this link, as the tool's name
    // does not contain the module's id.
    auto& tools = *app().brainHost().brain()->hostedServices().toolHost;
    tools.registerOpenAIStyle("activity_log", "Logs one activity.", { { "type", "object" }, { "properties", nlohmann::json::object() } },
        [](const brain::ToolArguments&) -> Expected<std::string> { return std::string("logged"); }, std::string("kiv.activity"));
    ASSERT_TRUE(registry().isInstalled("kiv.activity"));

    tool("app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "open" } });
    ASSERT_TRUE(waitFor([this] { return state().showModules(); }));
    ASSERT_NE(shownPanel("moduleList"), nullptr);
    auto* sheet = item("kiv.modules");
    ASSERT_NE(sheet, nullptr);
    // The sheet's entries, the control's answer and the registry's count must agree, so the sheet
    // lists registered modules and not just installed ones.
    auto entries = sheet->property("entries").toList();
    EXPECT_EQ(entries.size(), static_cast<qsizetype>(registry().catalogCount()));
    EXPECT_EQ(tool("app_get", { { "app_id", "kiv.system.modules" } })["state"]["apps"].size(), registry().catalogCount());

    // Reads the filtered list afresh at each call, while entries, taken earlier, stays the full
    // list to compare with.
    auto shownIDs = [sheet] {
        std::vector<std::string> ids;
        for (const auto& entry : sheet->property("shown").toList())
            ids.push_back(entry.toMap().value("id").toString().toStdString());
        return ids;
    };
    // A query of spaces alone counts as no query. The next one shows that the ends are trimmed, a
    // tab included, and that case is ignored.
    sheet->setProperty("query", "   ");
    EXPECT_EQ(shownIDs().size(), static_cast<std::size_t>(entries.size()));
    sheet->setProperty("query", " CANVAS\t");
    EXPECT_EQ(shownIDs(), std::vector<std::string> { "ai.qavo.apps.canvas" });
    sheet->setProperty("query", "");

    // A module registered while the sheet shows joins it, its name cut to 80 characters.
    registry().registerApp(std::make_shared<PlaceholderApp>("kiv.test.longname", "<b>" + std::string(100, 'N'), "shippingbox", true));
    // The test posts the change itself, so the sheet's refresh does not depend on registerApp
    // announcing anything.
    notify::NotificationCenter::defaultCenter().post(appkit::KivAppRegistry::kInstalledAppsDidChange);
    ASSERT_TRUE(waitFor([this] { return item("kiv.modules.row.kiv.test.longname") != nullptr; }));
    auto longName = sheet->property("shown").toList().back().toMap().value("displayName").toString();
    // The name has 103 characters, 3 of markup and 100 letters. Cut to 80 it keeps the markup and
    // 77 letters, so the tag counts as ordinary text and is not stripped.
    EXPECT_EQ(longName, QString::fromStdString("<b>" + std::string(77, 'N')));
    registry().unregister("kiv.test.longname");
    notify::NotificationCenter::defaultCenter().post(appkit::KivAppRegistry::kInstalledAppsDidChange);
    ASSERT_TRUE(waitFor([this] { return item("kiv.modules.row.kiv.test.longname") == nullptr; }));
    saveShot("modules-black");
    app().shell().parts().theme.setModeName("white");
    saveShot("modules-white");

    auto* settings = item("kiv.modules.action.kiv.settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->property("label").toString(), "Remove");
    EXPECT_FALSE(settings->isEnabled()) << "a core app cannot be removed";

    // The built-in apps outside the default installed set wait here, in a
    // fresh profile, to be added.
    for (const auto* id : { "kiv.exercise", "kiv.legacy-capsule" }) {
        auto* add = item(std::string("kiv.modules.action.") + id);
        ASSERT_NE(add, nullptr) << id;
        EXPECT_EQ(add->property("label").toString(), "Add") << id << " is registered, not installed";
        EXPECT_TRUE(add->isEnabled()) << id;
    }

    auto* remove = item("kiv.modules.action.kiv.activity");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->property("label").toString(), "Remove");
    ASSERT_TRUE(remove->isEnabled());
    auto* list = item("kiv.modules.list");
    ASSERT_NE(list, nullptr);
    // Scrolls the list until the button lies 100 below the top of the view, because a click needs
    // it on screen. The position is taken in the content item's coordinates, which do not change
    // with scrolling, and max keeps a button near the top from giving a negative scroll position.
    list->setProperty("contentY", std::max(0.0, remove->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 100));
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(remove));
    // The row is looked up by name inside the wait, and the old remove pointer is not used again,
    // since the row that held it goes away.
    ASSERT_TRUE(waitFor([this] { return !item("kiv.modules.row.kiv.activity"); })) << "the registry forgets a removed app";
    EXPECT_FALSE(registry().isInstalled("kiv.activity"));
    auto names = tools.registeredNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "activity_log"), names.end());

    // "Add" stays disabled until its own change is done, then reads "Remove".
    auto* model = sheet->property("model").value<QObject*>();
    // The call returns while the change is still under way. The button is checked directly
    // afterwards, with no events processed in between, to catch it in its disabled state.
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "toggle", Q_ARG(QString, "kiv.exercise")));
    auto* adding = item("kiv.modules.action.kiv.exercise");
    ASSERT_NE(adding, nullptr);
    EXPECT_FALSE(adding->isEnabled());
    // The button is looked up again on each try, as its row may be rebuilt when the installed set
    // changes.
    ASSERT_TRUE(waitFor([this] {
        auto* button = item("kiv.modules.action.kiv.exercise");
        return button && button->property("label").toString() == "Remove" && button->isEnabled();
    }));
    EXPECT_TRUE(registry().isInstalled("kiv.exercise"));

    // The assistant's uninstall withdraws the module's tools as well.
    tools.registerOpenAIStyle("exercise_log", "Logs one set.", { { "type", "object" }, { "properties", nlohmann::json::object() } },
        [](const brain::ToolArguments&) -> Expected<std::string> { return std::string("logged"); }, std::string("kiv.exercise"));
    auto removed = tool("app_invoke", { { "app_id", "kiv.system.modules" }, { "action", "uninstall" }, { "args", { { "id", "kiv.exercise" } } } });
    EXPECT_EQ(removed["action"], "uninstall");
    EXPECT_FALSE(registry().isInstalled("kiv.exercise"));
    // The names are fetched again, because the earlier list was taken before this tool was
    // registered and could not show whether it was withdrawn.
    names = tools.registeredNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "exercise_log"), names.end());
}

// Every floating sheet the shell places, with the bar shown and folded
// away: its card ends above the workbench strip as the two windows stand on
// the screen. A place the test cannot open fails it.
TEST_F(SystemSheetsTest, EverySheetOfTheShellEndsAboveTheWorkbenchStrip)
{
    // The strip belongs to the workbench's own window, so its position can be compared with a card
    // of the main window only in screen coordinates.
    auto* strip = findItem(app().workbench().panelWindow(), "kiv.workbench.cluster");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(waitFor([&] { return strip->isVisible() && strip->height() > 0; }));
    // The place names and the setters do not line up word for word: "modules" is opened by
    // setShowLaunchpad, and "moduleList" by setShowModules.
    const std::map<std::string, void (DesktopState::*)(bool)> openers { { "chats", &DesktopState::setShowChatHistorySheet },
        { "notes", &DesktopState::setShowNotesSheet }, { "modules", &DesktopState::setShowLaunchpad }, { "moduleList", &DesktopState::setShowModules } };
    const std::string prefix = "kiv.shell.floating.";
    std::vector<std::string> places;
    // Takes just the items whose name has no further dot after the prefix.
    // "kiv.shell.floating.chats" gives the place "chats", while "kiv.shell.floating.chats.panel"
    // is passed over as a part of it.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        const auto name = at->objectName().toStdString();
        if (name.starts_with(prefix) && name.find('.', prefix.size()) == std::string::npos)
            places.push_back(name.substr(prefix.size()));
        for (auto* child : at->childItems())
            walk(child);
    };
    walk(window()->contentItem());
    // Catches a walk that found too few places, which would leave sheets untested. A place missing
    // from the map is caught inside the loop.
    ASSERT_GE(places.size(), openers.size());
    for (const auto& place : places) {
        const auto opener = openers.find(place);
        ASSERT_NE(opener, openers.end()) << "a sheet the test does not know how to open: " << place;
        for (const bool expanded : { false, true }) {
            state().setChromeExpanded(expanded);
            (state().*opener->second)(true);
            ASSERT_NE(shownPanel(place), nullptr) << place;
            auto* card = item(prefix + place + ".panel.card");
            double cardBottom = 0;
            double stripTop = 0;
            // The scale is part of the wait because mapToGlobal includes it: a card still growing
            // would give a bottom edge too high up and pass too soon. Screen y runs downwards, so
            // a smaller value is higher. The two positions live outside the lambda so that a
            // failure prints the last ones measured.
            EXPECT_TRUE(waitFor([&] {
                cardBottom = card->mapToGlobal(QPointF(0, card->height())).y();
                stripTop = strip->mapToGlobal(QPointF(0, 0)).y();
                return card->scale() == 1 && cardBottom <= stripTop;
            })) << place << (expanded ? ", bar shown" : ", bar folded") << ": card bottom " << cardBottom << ", strip top " << stripTop;
            (state().*opener->second)(false);
            // The card must be gone before the next round, or the next sheet would be measured
            // with this one still showing.
            ASSERT_TRUE(waitFor([&] { return !card->isVisible(); })) << place;
        }
    }
}

// The modules sheet opened with its shortcut on the X keyboard and scrolled
// to its end with the X wheel, with the bar shown and folded away: the card
// ends above the workbench strip as the two windows stand on the screen,
// and a click of the X pointer on the last row's Add adds that module.
// The Chats panel's card, like the other sheets, ends above the workbench
// strip with the bar folded or shown, so its last rows are not under it.
TEST_F(SystemSheetsTest, TheChatsPanelsCardEndsAboveTheWorkbenchStrip)
{
    auto* strip = findItem(app().workbench().panelWindow(), "kiv.workbench.cluster");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(waitFor([&] { return strip->isVisible() && strip->height() > 0; }));
    // A drawer height left over from another test would move the card, so it is set to zero first.
    state().setDrawerHeight(0);
    state().setShowChatHistorySheet(true);
    ASSERT_NE(shownPanel("chats"), nullptr);
    auto* card = item("kiv.shell.floating.chats.panel.card");
    ASSERT_NE(card, nullptr);
    // The panel stays open while the bar is switched, so a card already on screen has to move with
    // it. The test above opens each sheet anew for each state of the bar.
    for (const bool expanded : { false, true }) {
        state().setChromeExpanded(expanded);
        double cardBottom = 0;
        double stripTop = 0;
        ASSERT_TRUE(waitFor([&] {
            cardBottom = card->mapToGlobal(QPointF(0, card->height())).y();
            stripTop = strip->mapToGlobal(QPointF(0, 0)).y();
            return card->scale() == 1 && cardBottom <= stripTop;
        })) << (expanded ? "bar shown" : "bar folded") << ": card bottom " << cardBottom << ", strip top " << stripTop;
    }
    // Waits for a frame to be drawn, so that the kept picture shows the last layout that was
    // checked.
    ASSERT_TRUE(waitForFrame(window()));
    keepXScreen(grabXScreen(), "chats-panel-above-the-strip");
    state().setShowChatHistorySheet(false);
    // Either outcome counts as closed: the card item is gone, or it is there and hidden.
    ASSERT_TRUE(waitFor([this] { return !item("kiv.shell.floating.chats.panel.card") || !item("kiv.shell.floating.chats.panel.card")->isVisible(); }));
}

TEST_F(SystemSheetsTest, TheModulesSheetEndsAboveTheWorkbenchStripAndItsLastRowsAddIsClicked)
{
    // Registered but not installed, so its row offers "Add". It is taken out again at the end of
    // the test, because the registry is shared by the suite.
    registry().registerApp(std::make_shared<PlaceholderApp>("kiv.test.last", "Zz Last Module", "shippingbox", true));
    notify::NotificationCenter::defaultCenter().post(appkit::KivAppRegistry::kInstalledAppsDidChange);
    auto* strip = findItem(app().workbench().panelWindow(), "kiv.workbench.cluster");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(waitFor([&] { return strip->isVisible() && strip->height() > 0; }));
    const auto middle = window()->mapToGlobal(QPoint(window()->width() / 2, window()->height() / 3));
    // The keys come from the X server and not from a Qt test event, so the shortcut is tried along
    // the path a real keyboard uses. The position is given in screen coordinates, and --sync waits
    // until the pointer has arrived.
    runXdotool({ "mousemove", "--sync", std::to_string(middle.x()), std::to_string(middle.y()), "key", "--clearmodifiers", "ctrl+shift+a" });
    ASSERT_TRUE(waitFor([this] { return state().showModules(); })) << "Ctrl+Shift+A opens the modules sheet";
    ASSERT_NE(shownPanel("moduleList"), nullptr);
    auto* card = item("kiv.shell.floating.moduleList.panel.card");
    auto* list = item("kiv.modules.list");
    ASSERT_TRUE(card && list);
    ASSERT_TRUE(waitFor([this] { return item("kiv.modules.action.kiv.test.last") != nullptr; }));

    // Bar folded, bar shown, a low chat pane open above the strip (the card
    // ends above it), and a tall one, where this window has no room for the
    // card above the pane: the card keeps its title bar in the window and
    // its bottom above the strip.
    auto* place = item("kiv.shell.floating.moduleList");
    ASSERT_NE(place, nullptr);
    // The drawer value is the height of the chat pane, with 0 for none. The last field says
    // whether the card is also expected to end above that pane, which holds for the height of 100
    // but not for 280.
    struct Case {
        bool expanded;
        double drawer;
        bool abovePane;
    };
    for (const auto& c : { Case { false, 0, false }, Case { true, 0, false }, Case { true, 100, true }, Case { true, 280, false } }) {
        state().setChromeExpanded(c.expanded);
        state().setDrawerHeight(c.drawer);
        double cardTop = 0;
        double cardBottom = 0;
        double stripTop = 0;
        ASSERT_TRUE(waitFor([&] {
            cardTop = card->mapToGlobal(QPointF(0, 0)).y();
            cardBottom = card->mapToGlobal(QPointF(0, card->height())).y();
            stripTop = strip->mapToGlobal(QPointF(0, 0)).y();
            // The top is checked along with the bottom: a card pushed up to clear the strip could
            // otherwise lose its title bar over the upper edge of its place.
            return card->scale() == 1 && cardBottom <= stripTop && cardTop >= place->mapToGlobal(QPointF(0, 0)).y();
        })) << (c.expanded ? "bar shown" : "bar folded") << ", chat pane " << c.drawer << ": card " << cardTop << " to " << cardBottom
            << ", strip top " << stripTop;
        if (c.abovePane) {
            // The cover is measured up from the window's bottom edge. With that edge at 800 on the
            // screen and a cover of 250, for example, the card must end at 550 or higher.
            const double coverTop = window()->mapToGlobal(QPoint(0, window()->height())).y() - state().workbenchCover();
            EXPECT_TRUE(waitFor([&] { return card->mapToGlobal(QPointF(0, card->height())).y() <= coverTop; }))
                << "card bottom " << card->mapToGlobal(QPointF(0, card->height())).y() << ", chat pane top " << coverTop;
        }
        if (c.drawer > 0) {
            ASSERT_TRUE(waitForFrame(window()));
            keepXScreen(grabXScreen(), QString("modules-sheet-with-chat-pane-%1").arg(c.drawer));
        }
    }
    // The pane is closed again, so that the scrolling and the click below run with the card in its
    // normal place.
    state().setDrawerHeight(0);

    // The person scrolls to the end with the wheel over the list.
    const auto overList = window()->mapToGlobal(list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
    // Button 5 is the downward wheel step in X. Forty steps at 20 ms apart take about 0.8 seconds,
    // and atYEnd then tells whether they were enough to reach the end of the list.
    runXdotool({ "mousemove", "--sync", std::to_string(overList.x()), std::to_string(overList.y()), "click", "--repeat", "40", "--delay", "20", "5" });
    ASSERT_TRUE(waitFor([&] { return list->property("atYEnd").toBool(); })) << "contentY " << list->property("contentY").toDouble();
    auto* add = item("kiv.modules.action.kiv.test.last");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("label").toString(), "Add");
    ASSERT_TRUE(waitForFrame(window()));
    const auto addOnScreen = onXScreen(*window(), *add);
    EXPECT_LE(addOnScreen.bottom(), strip->mapToGlobal(QPointF(0, 0)).y()) << "the last Add lies above the strip";
    auto screen = grabXScreen();
    ASSERT_FALSE(screen.isNull());
    keepXScreen(screen, "modules-sheet-above-strip");
    // The name is found by its text, searching down from the module's row, and its area on the
    // screen is needed for the check that follows.
    QQuickItem* name = nullptr;
    std::function<void(QQuickItem*)> findName = [&](QQuickItem* at) {
        for (auto* child : at->childItems()) {
            if (child->property("text").toString() == "Zz Last Module")
                name = child;
            findName(child);
        }
    };
    findName(item("kiv.modules.row.kiv.test.last"));
    ASSERT_NE(name, nullptr);
    // The area is widened by 6 at the sides and 4 above and below, so letters at its edge are not
    // cut off. The check reads the picture of the screen, so a name covered by another window
    // fails although its item exists and is visible to Qt.
    const auto nameArea = onXScreen(*window(), *name).adjusted(-6, -4, 6, 4);
    EXPECT_TRUE(showsText(screen, nameArea, "Last Module")) << readText(screen, nameArea);

    // A click made by X goes to the window that is on top at that point, whereas QTest::mouseClick
    // hands the event straight to the window it is given. Only the former can show that the
    // workbench does not lie over the button.
    clickOnX(window(), add);
    ASSERT_TRUE(waitFor([this] { return registry().isInstalled("kiv.test.last"); })) << "the click reached the sheet, not the workbench";
    (void)registry().uninstall("kiv.test.last");
    // Uninstalled first, then unregistered, then announced, so that the sheet refreshes when the
    // module is already gone and later tests find the registry as it was.
    registry().unregister("kiv.test.last");
    notify::NotificationCenter::defaultCenter().post(appkit::KivAppRegistry::kInstalledAppsDidChange);
}

TEST_F(SystemSheetsTest, TheChatsPanelClosesWhenANewChatStartsAndTheOverlayOnItsScrim)
{
    state().setShowChatHistorySheet(true);
    auto* panel = shownPanel("chats");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("title").toString(), "Chats");
    // This panel has a default size of its own, 80 taller than the 880x640 of the launchpad's.
    EXPECT_EQ(layoutOf(panel)->size(), QSizeF(880, 720));
    ASSERT_NE(item("kiv.chatHistorySheet"), nullptr);
    app().shell().parts().theme.setModeName("glass");
    saveShot("chats-panel-glass");
    notify::NotificationCenter::defaultCenter().post("ai.qavo.workbench.newChat");
    ASSERT_TRUE(waitFor([this] { return !state().showChatHistorySheet(); }));

    state().setActivePanel("canvas");
    auto* overlay = item("kiv.panelOverlay");
    ASSERT_TRUE(waitFor([this] { return item("kiv.panelOverlay.title") != nullptr; }));
    EXPECT_EQ(item("kiv.panelOverlay.title")->property("text").toString(), "Magic Canvas");
    auto* card = item("kiv.panelOverlay.card");
    ASSERT_TRUE(overlay && card);
    EXPECT_EQ(card->size(), QSizeF(720, 560));
    // The overlay is fully opaque before the picture and the clicks, so they do not meet it
    // halfway through its fade.
    ASSERT_TRUE(waitFor([overlay] { return overlay->opacity() == 1; }));
    saveShot("panel-overlay");
    pressEscape();
    // Escape closes the floating panels in the tests above, so this check marks the difference:
    // the overlay stays open, and the flag is read straight after the key.
    EXPECT_EQ(state().activePanel(), "canvas") << "the overlay has no key";
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(card));
    EXPECT_EQ(state().activePanel(), "canvas") << "a click on the card stays there";
    // The point lies 20 to the left of and 20 above the card's top left corner, which puts it on
    // the scrim. The active panel is empty directly after the click, with no closing time to wait
    // for.
    QTest::mouseClick(window(), Qt::LeftButton, {}, card->mapToScene(QPointF(-20, -20)).toPoint());
    EXPECT_EQ(state().activePanel(), "");
}

} // namespace
} // namespace kiv::desktop::test
