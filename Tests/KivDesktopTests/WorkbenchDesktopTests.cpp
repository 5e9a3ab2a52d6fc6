// The workbench in the running desktop: the panel docked under the main
// window, a message sent through the shell's handler streaming into the
// drawer, the handle's drag, a drop on the drawer, the remembered height
// after a relaunch, and the panel kept above the main window on X.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivProcess/ChildProcess.h"
#include "KivTheme/Theme.h"
#include "KivWorkbench/WorkbenchPanelController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <xcb/xcb.h>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kSentence = "Hello, how are you today?";

class WorkbenchDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        launchPastTheBootGuard();
    }
    // As the shell's own tests start it: past the app host's boot guard
    // first, whose hold runs on the program's clock.
    static void launchPastTheBootGuard()
    {
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(s_program->passSplash());
        ASSERT_TRUE(waitFor([] { return panel() && panel()->isVisible(); }));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* panel() { return s_program->app->workbench().panelWindow(); }
    static workbench::WorkbenchPanelController& controller() { return *s_program->app->workbench().panelController(); }
    static DesktopState& state()
    {
        return *qobject_cast<DesktopState*>(s_program->mainWindow()->property("desktop").value<QObject*>());
    }
    static QQuickItem* panelItem(const QString& name) { return findItem(panel(), name); }
    static bool isDockedUnder(const QQuickWindow& main, const QQuickWindow& panel)
    {
        return panel.y() + panel.height() == main.y() + main.height() - 12 && panel.x() == main.x() + (main.width() - panel.width()) / 2;
    }
    // The main window with the panel drawn over it where it stands.
    static QImage desktopPicture()
    {
        auto* main = program().mainWindow();
        QImage picture = main->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.drawImage(panel()->position() - main->position(), panel()->grabWindow());
        return picture;
    }

    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(WorkbenchDesktopTest, ThePanelDocksUnderTheMainWindowFollowsItAndLeavesItTheFocus)
{
    auto* main = program().mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(panel()->transientParent(), main);
    EXPECT_TRUE(panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(waitFor([&] { return isDockedUnder(*main, *panel()); }));
    // The screen's top keeps 180 points free above the docked panel's bottom
    // edge; below that the window's own height minus 159 caps the drawer.
    auto capFor = [&] { return std::max(std::min(main->height() - 159.0, main->y() + main->height() - 12.0 - 180), 100.0); };
    EXPECT_EQ(controller().maxDrawerHeight(), capFor());

    main->setPosition(main->position() + QPoint(40, 30));
    ASSERT_TRUE(waitFor([&] { return isDockedUnder(*main, *panel()); }));
    EXPECT_TRUE(controller().isDocked());
    EXPECT_EQ(controller().maxDrawerHeight(), capFor());
    EXPECT_NE(QGuiApplication::focusWindow(), panel());
    // The window is only where the strip is, so the rest of the main window
    // below it stays visible and clickable.
    const auto shown = panel()->mask().boundingRect();
    EXPECT_GT(shown.height(), 0);
    EXPECT_LT(shown.height(), 200);
    // With a compositor the strip's shadow below it is drawn too; without
    // one (the test's display) the window ends at the strip's surface.
    const int shadow = panel()->property("composited").toBool() ? 8 : 0;
    EXPECT_EQ(shown.bottom(), panel()->height() - 10 + shadow - 1);

    // The hide button clears the flag and the shell takes the panel away.
    QTest::mouseClick(panel(), Qt::LeftButton, {}, panelItem("kiv.workbench.hide")->mapToScene({ 8, 8 }).toPoint());
    EXPECT_FALSE(state().isWorkbenchVisible());
    EXPECT_FALSE(panel()->isVisible());
    state().setWorkbenchVisible(true);
    ASSERT_TRUE(waitFor([&] { return panel()->isVisible() && isDockedUnder(*main, *panel()); }));
}

// The workbench hidden by its "×" has a way back on the screen: its tooltip
// names the shortcut, and the wordmark's menu's Show Kiv and New Chat, each
// clicked with the X pointer, bring it back.
TEST_F(WorkbenchDesktopTest, AHiddenWorkbenchComesBackFromTheWordmarksShowKivAndNewChat)
{
    auto* main = program().mainWindow();
    auto* hide = panelItem("kiv.workbench.hide");
    ASSERT_NE(hide, nullptr);
    EXPECT_TRUE(hide->property("help").toString().contains("Ctrl+Shift+T")) << hide->property("help").toString().toStdString();
    for (const auto* entry : { "Show Kiv", "New Chat" }) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(waitFor([&] { return panel()->isVisible() && isDockedUnder(*main, *panel()); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), panelItem("kiv.workbench.hide")));
        ASSERT_TRUE(waitFor([&] { return !panel()->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(main, program().item("kiv.titlebar.wordmark")));
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(waitFor([&] { return (shown = shownMenuEntry(main, entry)) != nullptr && shown->height() > 0; }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(main, shown));
        EXPECT_TRUE(waitFor([&] { return state().isWorkbenchVisible() && panel()->isVisible(); })) << "the workbench stays hidden";
    }
}

TEST_F(WorkbenchDesktopTest, ASendOpensTheDrawerAndTheReplyStreamsIntoABubbleThenTheHandleResizesIt)
{
    auto& app = *program().app;
    auto gate = std::make_shared<kiv::test::ChunkGate>();
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    // The model's warm-up gets its answer at once; the user's turn streams
    // its first words, then waits for the test.
    program().ollama.handle("POST", "/api/chat", [gate](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        if (request.body.find(kSentence) == std::string::npos)
            return { 200, { { "Content-Type", "application/json" } }, ollamaChatLine("Ready.", true).dump() };
        return { .status = 200,
            .headers = { { "Content-Type", "application/x-ndjson" } },
            .chunks = { { .bytes = ollamaChatLine("Hello", false).dump() + "\n" },
                { .bytes = ollamaChatLine(" back.", true).dump() + "\n", .gate = gate } } };
    });
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    auto session = app.windows().chatSession();
    state().setDrawerHeight(0);
    state().setLastOpenHeight(0);

    app.windows().sendPath()->handleSend(std::string(kSentence), {});
    EXPECT_EQ(state().drawerHeight(), 280);
    ASSERT_TRUE(waitFor([&] { return !session->messages().empty() && session->messages().back().content == "Hello"; }));
    const auto replyID = QString::fromStdString(session->messages().back().id.text());
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(waitFor([&] {
        bubble = panelItem("bubble_" + replyID);
        return bubble && findItem(bubble, "messageText")->property("plainText").toString() == "Hello";
    }));
    EXPECT_TRUE(waitFor([&] { return findItem(bubble, "streamingLabel")->isVisible(); }));
    gate->open();
    ASSERT_TRUE(waitFor([&] { return findItem(bubble, "messageText")->property("plainText").toString() == "Hello back."; }));
    ASSERT_TRUE(waitFor([&] { return !findItem(bubble, "streamingLabel")->isVisible(); }));
    auto* row = panelItem("kiv.workbench.transcriptRow");
    ASSERT_TRUE(waitFor([&] { return row->height() == 280; }));

    // Up 60 points by the bar cluster's handle: 340, remembered and stored.
    auto* handle = panelItem("kiv.workbench.standardHandle");
    const QPoint start = handle->mapToScene({ handle->width() / 2, handle->height() / 2 }).toPoint();
    QTest::mousePress(panel(), Qt::LeftButton, {}, start);
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(panel(), start - QPoint(0, 10 * step));
    QTest::mouseRelease(panel(), Qt::LeftButton, {}, start - QPoint(0, 60));
    EXPECT_EQ(state().drawerHeight(), 340);
    EXPECT_EQ(state().lastOpenHeight(), 340);
    EXPECT_EQ(app.core().settings.doubleForKey(DesktopState::kDrawerHeightKey), 340);
    ASSERT_TRUE(waitFor([&] { return row->height() == 340; }));

    QDir().mkpath("screenshots");
    const std::vector<std::pair<theme::ThemeMode, const char*>> modes { { theme::ThemeMode::white, "white" },
        { theme::ThemeMode::glass, "glass" }, { theme::ThemeMode::black, "black" }, { theme::ThemeMode::jetBlack, "jet" } };
    auto& theme = app.shell().parts().theme;
    for (const auto& [mode, name] : modes) {
        theme.setThemeMode(mode);
        QTest::qWait(50);
        EXPECT_TRUE(panel()->grabWindow().save(QString("screenshots/workbench-drawer-%1.png").arg(name)));
        EXPECT_TRUE(desktopPicture().save(QString("screenshots/workbench-desktop-%1.png").arg(name)));
    }
    theme.setThemeMode(theme::ThemeMode::black);
}

TEST_F(WorkbenchDesktopTest, AFileHoveringOverTheOpenDrawerShowsDropToSendAndItsDropIsSent)
{
    auto& app = *program().app;
    auto session = app.windows().chatSession();
    if (state().drawerHeight() <= 0)
        state().setDrawerHeight(280);
    auto* row = panelItem("kiv.workbench.transcriptRow");
    ASSERT_TRUE(waitFor([&] { return row->height() == state().drawerHeight(); }));
    const auto file = program().home.path() + "/notes.txt";
    ASSERT_TRUE(base::writeFileAtomically(file, "Remember the milk."));
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(QString::fromStdString(file)) });
    const QPointF inside = row->mapToScene({ row->width() / 2, row->height() / 2 });

    QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(panelItem("kiv.workbench.dropBadge")->isVisible());
    EXPECT_FALSE(panelItem("kiv.workbench.drawerClose")->isVisible());

    const auto before = session->messages().size();
    QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &drop);
    EXPECT_FALSE(panelItem("kiv.workbench.dropBadge")->isVisible());
    EXPECT_TRUE(panelItem("kiv.workbench.drawerClose")->isVisible());
    ASSERT_TRUE(waitFor([&] { return session->messages().size() > before; }));
    const auto& sent = session->messages()[before];
    ASSERT_TRUE(sent.attachments.has_value());
    ASSERT_EQ(sent.attachments->size(), 1u);
    EXPECT_EQ(sent.attachments->front().filename, "notes.txt");
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
}

// Without a window manager the grip moves the window itself; released far
// away it floats, brought back near its spot it docks again.
TEST_F(WorkbenchDesktopTest, TheGripDragsThePanelAwayAndItSnapsBackNearItsDockedSpot)
{
    auto* main = program().mainWindow();
    ASSERT_TRUE(waitFor([&] { return isDockedUnder(*main, *panel()); }));
    const QPoint home = panel()->position();
    auto* grip = panelItem("kiv.workbench.leadingGrip");
    const QPointF local = grip->mapToScene({ grip->width() / 2, grip->height() / 2 });
    const QPointF global = panel()->mapToGlobal(local);
    auto drag = [&](QEvent::Type type, QPointF to, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, local, to, Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(panel(), &event);
    };
    auto dragBy = [&](QPoint delta) {
        drag(QEvent::MouseButtonPress, global, Qt::LeftButton);
        drag(QEvent::MouseMove, global + delta / 2, Qt::LeftButton);
        drag(QEvent::MouseMove, global + delta, Qt::LeftButton);
        drag(QEvent::MouseButtonRelease, global + delta, Qt::NoButton);
    };

    dragBy({ 200, -150 });
    EXPECT_EQ(panel()->position(), home + QPoint(200, -150));
    // The window system's report of the move undocks the panel.
    ASSERT_TRUE(waitFor([&] { return !controller().isDocked(); }));
    program().clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(controller().lastFloatingOrigin());
    EXPECT_EQ(controller().lastFloatingOrigin()->toPoint(), home + QPoint(200, -150));
    main->setPosition(main->position() + QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return main->position() == QPoint(5, 5) + QPoint(40, 30); }));
    EXPECT_EQ(panel()->position(), home + QPoint(200, -150)) << "a floating panel stays where it was left";

    dragBy({ -190, 140 });
    ASSERT_TRUE(waitFor([&] { return panel()->position() == home + QPoint(10, -10); }));
    ASSERT_TRUE(waitFor([&] {
        program().clock.advance(std::chrono::milliseconds(20));
        return controller().isDocked() && isDockedUnder(*main, *panel());
    }));
}

// The brain stops while the window runs on, then starts again.
TEST_F(WorkbenchDesktopTest, ASendWhileTheBrainIsStoppedIsKeptAndRefusedAndTheNextBrainStoresTurnsAgain)
{
    auto& app = *program().app;
    auto& host = app.brainHost();
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } }, ollamaChatLine("Noted.", true).dump() + "\n" });
    auto session = app.windows().chatSession();
    auto& sendPath = *app.windows().sendPath();
    auto sendAndWait = [&](const std::string& sentence) {
        ASSERT_TRUE(waitFor([&] { return host.brain() != nullptr; }));
        host.brain()->setActiveLocalModel(std::string(kTestChatModel));
        sendPath.handleSend(sentence, {});
        ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
        ASSERT_EQ(session->messages().back().content, "Noted.");
    };
    // The session's store is open on the first brain's file before it stops.
    sendAndWait("What is on my calendar tomorrow?");

    host.shutdown();
    ASSERT_TRUE(host.waitUntilIdle(std::chrono::seconds(30)));
    const std::string whileStopped = "Remind me to call the plumber at noon.";
    sendPath.handleSend(whileStopped, {});
    EXPECT_EQ(session->errorMessage(), std::string(chat::ChatViewModel::kBrainStoppedNotice));
    EXPECT_FALSE(session->isStreaming());
    const auto& shown = session->messages();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2].content, whileStopped);
    EXPECT_EQ(shown.back().status, chat::ChatMessage::Status::error);

    host.launch();
    const std::string afterRestart = "Thanks, and book a table for two at eight.";
    sendAndWait(afterRestart);
    EXPECT_FALSE(session->errorMessage());
    // The kept message goes to the model with the next turn.
    auto requests = program().ollama.requests();
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const kiv::test::ReceivedRequest& request) {
        return request.body.find(afterRestart) != std::string::npos && request.body.find(whileStopped) != std::string::npos;
    }));
    // Turns the store could not take while the brain was away are written in
    // order at its next retry on the program's clock, and the new one after them.
    std::vector<std::string> stored;
    EXPECT_TRUE(waitFor([&] {
        program().clock.advance(chat::ChatViewModel::kUnsavedRetryDelay);
        auto turns = host.brain()->conversationStore()->turns(session->conversationId());
        stored.clear();
        for (const auto& turn : turns.value_or(decltype(turns)::value_type {}))
            stored.push_back(turn.content);
        return std::ranges::find(stored, afterRestart) != stored.end();
    })) << nlohmann::json(stored).dump();
    EXPECT_TRUE(std::ranges::find(stored, "What is on my calendar tomorrow?") != stored.end());
}

// Last: it relaunches the program on the same folders.
TEST_F(WorkbenchDesktopTest, ARelaunchReopensTheDrawerAtTheStoredHeight)
{
    state().setLastOpenHeight(330);
    auto options = desktopOptions({ .root = program().home.path(), .modelServer = program().ollama.baseUrl(), .clock = &program().clock });
    program().app.reset();
    program().app = launchDesktop(std::move(options));
    launchPastTheBootGuard();
    EXPECT_EQ(state().drawerHeight(), 0);
    EXPECT_EQ(state().lastOpenHeight(), 330);
    auto* handle = panelItem("kiv.workbench.standardHandle");
    QTest::mouseClick(panel(), Qt::LeftButton, {}, handle->mapToScene({ handle->width() / 2, handle->height() / 2 }).toPoint());
    EXPECT_EQ(state().drawerHeight(), 330);
    ASSERT_TRUE(waitFor([] { return isDockedUnder(*program().mainWindow(), *panel()); }));
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

using XConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

XConnection connectToX() { return XConnection(xcb_connect(nullptr, nullptr), xcb_disconnect); }

// The window's parent and, for the root, its children bottom to top, as the
// X server itself has them.
struct XTree {
    xcb_window_t parent { XCB_NONE };
    std::vector<xcb_window_t> children;
};

XTree treeOf(xcb_connection_t* x, xcb_window_t window)
{
    std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr), std::free);
    if (!tree)
        return {};
    auto* children = xcb_query_tree_children(tree.get());
    return { tree->parent, { children, children + xcb_query_tree_children_length(tree.get()) } };
}

xcb_window_t rootOf(xcb_connection_t* x) { return xcb_setup_roots_iterator(xcb_get_setup(x)).data->root; }

// The child of the root that holds the window: the window itself, or the
// frame a window manager put it in.
xcb_window_t topLevelOf(xcb_connection_t* x, xcb_window_t window)
{
    const auto root = rootOf(x);
    for (int depth = 0; depth < 8; ++depth) {
        const auto parent = treeOf(x, window).parent;
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
    return window;
}

// Whether the X server shows the panel above the main window.
bool panelIsAboveOnX(const QWindow& main, const QWindow& panel)
{
    auto x = connectToX();
    const auto order = treeOf(x.get(), rootOf(x.get())).children;
    const auto at = [&](const QWindow& window) { return std::ranges::find(order, topLevelOf(x.get(), xcb_window_t(window.winId()))) - order.begin(); };
    return at(panel) > at(main);
}

bool isFramed(const QWindow& window)
{
    auto x = connectToX();
    return treeOf(x.get(), xcb_window_t(window.winId())).parent != rootOf(x.get());
}

constexpr std::string_view kWebDesigner = "ai.qavo.apps.webdesigner";
constexpr std::string_view kStackingReply = "Noted, on the web designer.";

class WorkbenchStackingDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        program.ollama.reply("POST", "/api/chat",
            { 200, { { "Content-Type", "application/x-ndjson" } }, ollamaChatLine(std::string(kStackingReply), true).dump() + "\n" });
        auto& host = program.app->shell().parts().appHost;
        ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
        program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
        ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible() && findItem(panel(), "messageField"); }));
    }

    QQuickWindow* panel() { return program.app->workbench().panelWindow(); }
    DesktopState& state() { return *qobject_cast<DesktopState*>(program.mainWindow()->property("desktop").value<QObject*>()); }

    // The Modules panel's row of the Web Designer clicked as a person does,
    // after its "Add" when it is not installed yet.
    void openWebDesignerFromTheModulesPanel()
    {
        auto& host = program.app->shell().parts().appHost;
        host.activate("ai.qavo.apps.canvas");
        state().setShowModules(true);
        const auto id = std::string(kWebDesigner);
        const auto actionName = "kiv.modules.action." + id;
        ASSERT_TRUE(waitFor([&] { return program.item("kiv.modules.search") != nullptr; }));
        // Narrowed to its row, so the row is in view; the rows are made anew
        // as the list changes, so each is looked up when it is used.
        program.item("kiv.modules.search")->setProperty("text", QStringLiteral("Web Designer"));
        ASSERT_TRUE(waitFor([&] { return program.item(actionName.c_str()) != nullptr; }));
        if (program.item(actionName.c_str())->property("label").toString() == "Add") {
            clickOnX(program.mainWindow(), program.item(actionName.c_str()));
            ASSERT_TRUE(waitFor([&] {
                auto* action = program.item(actionName.c_str());
                return action && action->property("label").toString() == "Remove";
            }));
        }
        clickOnX(program.mainWindow(), program.item(("kiv.modules.open." + id).c_str()));
        ASSERT_TRUE(waitFor([&] { return host.activeAppID() == id; }));
    }

    // Typed with the X server's keyboard into the field under its pointer.
    void sayOnX(const std::string& sentence)
    {
        auto* field = findItem(panel(), "messageField");
        clickOnX(panel(), field);
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the workbench's field did not take the click";
        runXdotool({ "type", "--delay", "20", sentence });
        ASSERT_TRUE(waitFor([&] { return field->property("text").toString().toStdString() == sentence; }))
            << field->property("text").toString().toStdString();
        runXdotool({ "key", "Return" });
        auto session = program.app->windows().chatSession();
        ASSERT_TRUE(waitFor([&] {
            const auto& shown = session->messages();
            return !session->isStreaming() && shown.size() >= 2 && shown[shown.size() - 2].content == sentence && shown.back().content == kStackingReply;
        })) << session->errorMessage().value_or("");
    }

    void saveScreen(const QString& name)
    {
        QDir().mkpath("screenshots");
        EXPECT_TRUE(program.mainWindow()->screen()->grabWindow(0).save("screenshots/" + name + ".png"));
    }

    ShellProgram program;
};

// Without a window manager the program alone keeps the workbench above the
// main window; under one (openbox, a small stacking manager) the manager
// does, the panel being the main window's transient.
TEST_F(WorkbenchStackingDesktopTest, AfterTheWebDesignerOpensFromTheModulesPanelTheWorkbenchStaysAboveAndTakesTheMessage)
{
    auto* main = program.mainWindow();
    ASSERT_FALSE(isFramed(*main)) << "the suite expects to start with no window manager";
    openWebDesignerFromTheModulesPanel();
    EXPECT_TRUE(waitFor([&] { return panelIsAboveOnX(*main, *panel()); })) << "the workbench is behind the main window";
    // Raised again, as a second launch brings the window forward.
    main->raise();
    EXPECT_TRUE(waitFor([&] { return panelIsAboveOnX(*main, *panel()); })) << "the workbench is behind the raised main window";
    sayOnX("Make the header blue");
    saveScreen("workbench-over-web-designer-no-wm");

    auto wm = process::ChildProcess::spawn({ .program = "openbox", .arguments = { "--sm-disable" }, .pathSearch = process::PathSearch::Yes });
    ASSERT_TRUE(wm.has_value()) << "openbox, the window manager this case runs under, is missing (./kiv.sh test installs it): " << wm.error().message;
    ASSERT_TRUE(waitFor([&] { return isFramed(*main) && isFramed(*panel()); })) << "openbox did not take the windows";
    openWebDesignerFromTheModulesPanel();
    EXPECT_TRUE(waitFor([&] { return panelIsAboveOnX(*main, *panel()); })) << "under openbox the workbench is behind the main window";
    sayOnX("And the footer green");
    saveScreen("workbench-over-web-designer-openbox");
    wm->terminate();
    EXPECT_TRUE(waitFor([&] { return !isFramed(*main); })) << "openbox left the main window framed";
}

// The strip the docked workbench shows, in screen coordinates.
QRectF stripOnScreen(QQuickWindow& panel)
{
    auto* content = findItem(&panel, "kiv.workbench.content");
    return content->mapRectToScene(content->property("occupiedRect").toRectF()).translated(panel.position());
}

QRectF onScreen(QQuickWindow& window, QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).translated(window.position());
}

// The docked workbench with its chat pane open lies over the bottom of the
// main window; the apps lay out in what it leaves, so none of their
// controls is under it, and the X server gives a click there to the app.
class WorkbenchCoverDesktopTest : public WorkbenchStackingDesktopTest {
protected:
    // Where the app in front lays out.
    QQuickItem* zone() { return program.item("kiv.shell.canvasZone.content"); }

    // The app's area and the strip, side by side, once the layout has settled.
    ::testing::AssertionResult areaClearOfStrip()
    {
        auto* main = program.mainWindow();
        QRectF area;
        QRectF strip;
        const bool clear = waitFor([&] {
            area = onScreen(*main, *zone());
            strip = stripOnScreen(*panel());
            return !area.intersects(strip) && waitForFrame(main);
        });
        if (clear && !onScreen(*main, *zone()).intersects(stripOnScreen(*panel())))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the app's area (" << area.y() << ".." << area.bottom() << ") runs under the workbench strip ("
                                             << strip.y() << ".." << strip.bottom() << ")";
    }

    // The chat pane open over the app, as its handle leaves it.
    void openChatPane()
    {
        if (state().drawerHeight() < 300)
            state().setDrawerHeight(300);
        ASSERT_TRUE(waitFor([&] { return state().workbenchCover() > 300; })) << state().workbenchCover();
    }

    void shoot(const QString& name)
    {
        auto* main = program.mainWindow();
        QImage picture = main->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Only the strip: the rest of the panel's window is see-through.
        const auto strip = stripOnScreen(*panel()).toAlignedRect();
        QPainter painter(&picture);
        painter.drawImage(strip.topLeft() - main->position(), panel()->grabWindow(), strip.translated(-panel()->position()));
        painter.end();
        QDir().mkpath("screenshots");
        EXPECT_TRUE(picture.save("screenshots/" + name + ".png"));
    }
};

// What took the keyboard and the pointer's presses while it listens, for a
// wait that runs out.
class InputTrail final : public QObject {
public:
    explicit InputTrail(QQuickWindow* main)
        : m_main(main)
    {
        m_clock.start();
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { note("focus window " + nameOf(now)); });
        QObject::connect(main, &QQuickWindow::activeFocusItemChanged, this, [this] {
            auto* item = m_main->activeFocusItem();
            note("main window's focus item " + (item ? item->objectName().toStdString() + " (" + item->metaObject()->className() + ")" : std::string("none")));
        });
        qGuiApp->installEventFilter(this);
    }
    ~InputTrail() override { qGuiApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* window = qobject_cast<QWindow*>(watched); window && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
            if (event->type() == QEvent::KeyPress)
                note("key " + static_cast<QKeyEvent*>(event)->text().toStdString() + " to " + nameOf(window));
            else
                note("press at " + std::to_string(static_cast<QMouseEvent*>(event)->position().toPoint().x()) + ","
                    + std::to_string(static_cast<QMouseEvent*>(event)->position().toPoint().y()) + " in " + nameOf(window));
        }
        return false;
    }
    std::string said() const { return m_trail; }

private:
    std::string nameOf(QWindow* window) const
    {
        return window ? (window == m_main ? std::string("main") : window->objectName().toStdString() + "/" + window->title().toStdString() + "/" + window->metaObject()->className()) : std::string("none");
    }
    void note(const std::string& line) { m_trail += std::to_string(m_clock.elapsed()) + " ms: " + line + "\n"; }

    QQuickWindow* m_main;
    QElapsedTimer m_clock;
    std::string m_trail;
};

TEST_F(WorkbenchCoverDesktopTest, TheAppsLayOutAboveTheChatPaneAndClearAllTakesARealClick)
{
    sayOnX("Show me the chat pane");
    InputTrail trail(program.mainWindow());
    auto session = program.app->windows().chatSession();
    auto& host = program.app->shell().parts().appHost;
    host.activate("kiv.settings");
    openChatPane();
    QQuickItem* search = nullptr;
    ASSERT_TRUE(waitFor([&] { return (search = program.item("kiv.settings.search")) && search->isVisible(); }));
    program.mainWindow()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.mainWindow(), kActiveLimitMs));
    search->forceActiveFocus();
    // The field takes the keys once the window system has given the window
    // the focus, which can come after the window reads as active.
    ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); }));
    for (const auto character : QString("intelligence"))
        QTest::keyClick(program.mainWindow(), character.toLatin1());
    QQuickItem* section = nullptr;
    ASSERT_TRUE(waitFor([&] { return (section = program.item("kiv.settings.section.intelligence")) != nullptr; }));
    if (!section->property("expanded").toBool()) {
        auto* header = program.item("kiv.settings.section.intelligence.header");
        ASSERT_NE(header, nullptr);
        // Made by the last key's filter, it is placed at the next frame.
        ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), header));
        clickOnX(program.mainWindow(), header);
    }
    if (!waitFor([&] { return section->property("expanded").toBool() && section->property("settled").toBool(); })) {
        auto* content = program.item("kiv.settings.section.intelligence.content");
        auto* body = content ? content->parentItem() : nullptr;
        auto* frame = body ? body->parentItem() : nullptr;
        saveScreen("workbench-cover-intelligence-unsettled");
        auto* now = program.item("kiv.settings.section.intelligence");
        FAIL() << "the section " << (now == section ? "found" : "shown now") << " is " << (now && now->property("expanded").toBool() ? "open" : "closed")
               << ", its body frame " << (frame ? frame->height() : -1) << " high for a body of " << (body ? body->implicitHeight() : -1)
               << " (kept as screenshots/workbench-cover-intelligence-unsettled.png)\n" << trail.said();
    }
    auto* clearAll = program.item("kiv.settings.intelligence.clearAll");
    ASSERT_NE(clearAll, nullptr);
    // Scrolled until it shows whole in the app's area, as the card settles.
    EXPECT_TRUE(waitFor([&] {
        reveal(clearAll);
        return onScreen(*program.mainWindow(), *zone()).contains(onScreen(*program.mainWindow(), *clearAll)) && waitForFrame(program.mainWindow());
    })) << "Clear All cannot be scrolled into the app's area";
    EXPECT_TRUE(areaClearOfStrip());
    const auto button = onScreen(*program.mainWindow(), *clearAll);
    EXPECT_FALSE(button.intersects(stripOnScreen(*panel()))) << "the workbench lies over Clear All";
    shoot("workbench-beside-settings-clear-all");
    clickOnX(program.mainWindow(), clearAll);
    QQuickItem* cancel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (cancel = program.item("kiv.settings.intelligence.cancel")) && cancel->isVisible(); }))
        << "the click on Clear All did not reach it";
    // While it waits for an answer the workbench stands aside, so nothing of
    // the window lies over the confirmation's buttons.
    ASSERT_TRUE(waitFor([&] { return !panel()->isVisible() && state().workbenchCover() == 0; })) << "the workbench stays over the confirmation";
    ASSERT_TRUE(waitForStill(program.mainWindow(), cancel));
    clickOnX(program.mainWindow(), cancel);
    ASSERT_TRUE(waitFor([&] { return !cancel->isVisible(); }));
    EXPECT_FALSE(session->messages().empty()) << "cancelled, the chat stays";
    EXPECT_TRUE(waitFor([&] { return panel()->isVisible() && state().workbenchCover() > 300; })) << "the workbench does not come back";

    for (const auto& [app, shot] : { std::pair { "kiv.memory", "workbench-beside-mind" }, std::pair { "kiv.agents", "workbench-beside-agents" } }) {
        host.activate(app);
        ASSERT_TRUE(waitFor([&] { return host.activeAppID() == std::optional<std::string>(app); }));
        openChatPane();
        EXPECT_TRUE(areaClearOfStrip()) << app;
        shoot(shot);
    }

    // Hidden, the workbench covers nothing.
    state().setWorkbenchVisible(false);
    ASSERT_TRUE(waitFor([&] { return !panel()->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return state().workbenchCover() == 0; }));
    state().setWorkbenchVisible(true);
}

} // namespace
} // namespace kiv::desktop::test
