// The workbench bar in the running desktop: the default slots, their
// tooltips and menus, a key combination captured and then pressed on the
// X server, the logs panel, the canvas button, a snapshot that rides with
// the next message, new chat, and a reordered bar after a relaunch.

#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Chrome/StdStreamLogCapture.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

// Drives one running desktop through its workbench bar and checks the effect in window items, app
// state, files on disk, captured logs and requests to a scripted model server. The fixture starts
// the program once for the suite and its static helpers look up windows, slots and menus through
// that shared instance, so they also serve after a relaunch. State carries over from test to test:
// shortcuts, slot contents, the active app and the chat stay as the previous test left them. Tests
// address slots by index, which is why the one that swaps slots has to run last.
constexpr std::string_view kSnapshotModel = "llama3.2:3b";

// Builds one object of the streamed chat reply. The caller adds the newline that ends it, and a
// single object with done set to true is a complete answer.
nlohmann::json snapshotReplyLine(const std::string& text, bool done)
{
    return { { "model", kSnapshotModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
}

// One program serves the suite, so a test that changes shared state either puts it back or leaves
// it for the tests after it to cope with.
class WorkbenchBarDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        launch();
    }
    // Brings the program to the point where the bar can be clicked. It runs at suite start and
    // again after the relaunch, and reads s_program->app afresh, so the new instance must already
    // be in place.
    static void launch()
    {
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        // The test owns this clock, so the guard's hold passes at once instead of in real time;
        // the extra second puts the time clearly beyond the limit.
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(s_program->passSplash());
        // Slot 9 is the last of the ten, so the wait covers a bar that is visible and filled to
        // its end.
        ASSERT_TRUE(waitFor([] { return panel() && panel()->isVisible() && slotItem(9); }));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* panel() { return s_program->app->workbench().panelWindow(); }
    static WorkbenchBar& bar() { return *s_program->app->workbench().bar(); }
    static DesktopAppHost& appHost() { return s_program->app->shell().parts().appHost; }
    // The desktop state is reached through the main window's "desktop" property, so the main
    // window must exist before this is called.
    static DesktopState& state()
    {
        return *qobject_cast<DesktopState*>(s_program->mainWindow()->property("desktop").value<QObject*>());
    }
    // Gives null when the slot isn't there. Most callers use the result directly, relying on the
    // wait in launch() for the slots to exist.
    static QQuickItem* slotItem(int index) { return findItem(panel(), QString("kiv.bar.slot.%1").arg(index)); }
    static QString help(int index) { return slotItem(index)->property("help").toString(); }
    static void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) { clickWhenPlaced(panel(), item, button); }
    static void clickSlot(int index, Qt::MouseButton button = Qt::LeftButton) { click(slotItem(index), button); }
    // A slot's menus are its own children.
    static QObject* popup(const QString& name)
    {
        // Menu names end in their slot's number, so the first match is the right one. Null means
        // that no slot holds a menu of that name.
        for (int i = 0; i < 10; ++i)
            if (auto* found = slotItem(i)->findChild<QObject*>(name))
                return found;
        return nullptr;
    }
    // Opens a slot's menu with a right click and picks its row.
    static void chooseFromMenu(const QString& menuName, int row)
    {
        // Nothing here clicks the slot: the caller has already done so, or the row picked just
        // before has opened this menu as a submenu. The helper therefore also works on a menu that
        // is already open.
        auto* menu = popup(menuName);
        ASSERT_NE(menu, nullptr) << menuName.toStdString();
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); })) << menuName.toStdString();
        // Its rows are laid out at the next frame after it opens.
        auto rowAt = [menu](int at) {
            // Starts as null so that a call that fails, or an index without an item, reads as "no
            // row yet".
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, at));
            return item;
        };
        auto sceneY = [](QQuickItem* item) { return item->mapToScene({ 0, 0 }).y(); };
        // Until layout has run, rows can lie on top of each other and a click would hit the wrong
        // one. Each row must start at or below the foot of the one before: with rows 30 high, tops
        // at 0, 30, 60 pass, while 0, 0, 0 fail at the second row because 0 < 0 + 30.
        auto laidOut = [&] {
            const int count = menu->property("count").toInt();
            for (int at = 1; at < count; ++at)
                if (!rowAt(at) || sceneY(rowAt(at)) < sceneY(rowAt(at - 1)) + rowAt(at - 1)->height())
                    return false;
            // The wanted row must exist too: row 2 needs a count of at least 3.
            return count > row;
        };
        ASSERT_TRUE(waitFor(laidOut));
        click(rowAt(row));
    }
    static QObject& capture() { return *bar().property("capture").value<QObject*>(); }
    // Hands the key straight to the main window without passing through the X server, so its
    // effect can be checked on the next line without a wait or keyboard focus.
    static void pressOnMain(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(program().mainWindow(), key, modifiers); }
    static bool logged(const QString& text)
    {
        const auto& entries = s_program->app->chrome().logCapture().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(text); });
    }

    // Released in TearDownTestSuite, so the program ends with the suite and not during static
    // destruction.
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(WorkbenchBarDesktopTest, TheBarShowsTheDefaultSlotsWithTheirTooltipsInWhiteAndBlack)
{
    // The position in this list is the slot number: seven slots hold an item and 7 to 9 are empty.
    // Later tests build on this, such as logs going into slot 7 and new chat being dragged to slot
    // 9.
    const std::vector<QString> faces { "kiv.bar.item.newChat", "kiv.bar.item.chatHistory", "kiv.bar.item.notes", "kiv.bar.item.canvas",
        "kiv.bar.item.memory", "kiv.bar.item.snapshot", "kiv.bar.item.record", "kiv.bar.empty.7", "kiv.bar.empty.8", "kiv.bar.empty.9" };
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(findItem(slotItem(i), faces[static_cast<std::size_t>(i)]), nullptr) << i;
    EXPECT_EQ(help(1), "Chats · Right-click to set shortcut");
    EXPECT_EQ(help(4), "ZuZ");
    EXPECT_EQ(help(5), "Send screenshot to active agent · Right-click to set shortcut");
    EXPECT_EQ(help(8), "Empty shortcut — drop an icon here");
    EXPECT_EQ(findItem(slotItem(6), "kiv.bar.item.record")->property("shownHelp").toString(), "Record window · Right-click to set shortcut");

    auto* launchpad = findItem(panel(), "kiv.bar.launchpad");
    EXPECT_EQ(launchpad->property("help").toString(), "Modules");
    click(launchpad);
    EXPECT_TRUE(state().showLaunchpad());
    EXPECT_EQ(launchpad->property("help").toString(), "Close Modules");
    // The second click closes the launchpad again, so the screenshots and the following tests find
    // it shut.
    click(launchpad);
    EXPECT_FALSE(state().showLaunchpad());

    QDir().mkpath("screenshots");
    auto& theme = program().app->shell().parts().theme;
    for (auto [mode, name] : { std::pair { theme::ThemeMode::white, "white" }, std::pair { theme::ThemeMode::black, "black" } }) {
        theme.setThemeMode(mode);
        auto* cluster = findItem(panel(), "kiv.workbench.cluster");
        // The cluster's rectangle in scene coordinates, rounded outward to whole pixels, with a
        // margin of 8 on each side: 600 by 60 at (100, 700) becomes 616 by 76 at (92, 692).
        const auto area = cluster->mapRectToScene(QRectF(0, 0, cluster->width(), cluster->height())).toAlignedRect().adjusted(-8, -8, 8, 8);
        // Checks that a picture could be written, not what it shows; the colours are left to the
        // eye.
        EXPECT_TRUE(panel()->grabWindow().copy(area).save(QString("screenshots/workbench-bar-%1.png").arg(name)));
    }
    theme.setThemeMode(theme::ThemeMode::black);
}

TEST_F(WorkbenchBarDesktopTest, ACombinationCapturedForChatsIsPressedOnTheXServerAndAConflictReassignsIt)
{
    // Chats: "Set Shortcut…" is the menu's only row while it has none.
    clickSlot(1, Qt::RightButton);
    // Rows count from 0 over the menu's items, and item 2 is the one that starts the capture, here
    // and for notes below.
    chooseFromMenu("kiv.bar.shortcutMenu.1", 2);
    ASSERT_TRUE(waitFor([] { return capture().property("active").toBool(); }));
    auto* field = findItem(panel(), "kiv.bar.capture.field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), "Press a key combination…");
    pressOnMain(Qt::Key_K);
    EXPECT_FALSE(capture().property("hasCaptured").toBool()) << "a key alone is not captured";
    // A reserved combination is refused with a note that names its use, and saving stays off.
    pressOnMain(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(findItem(panel(), "kiv.bar.capture.note")->property("text").toString(), "Reserved by Kiv: Ctrl+Q quits Kiv.");
    EXPECT_FALSE(capture().property("canSave").toBool());
    // Pressed on the X server, the combination that opens Settings reaches
    // the recorder, which refuses it, and Settings stays closed.
    program().mainWindow()->requestActivate();
    // xdotool is given no window, so the key goes to whichever has the focus. Without this wait it
    // could land elsewhere.
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == program().mainWindow(); }));
    // execute() returns a negative value when the tool can't be started, so a missing xdotool
    // fails here and not as a timeout later.
    ASSERT_EQ(QProcess::execute("xdotool", { "key", "ctrl+comma" }), 0);
    // The key comes back through the event loop, hence the wait. The note still holds the Ctrl+Q
    // text until then, so the old text can't satisfy it.
    ASSERT_TRUE(waitFor([] { return findItem(panel(), "kiv.bar.capture.note")->property("text").toString() == "Reserved by Kiv: Ctrl+, opens Settings."; }))
        << findItem(panel(), "kiv.bar.capture.note")->property("text").toString().toStdString();
    EXPECT_FALSE(capture().property("canSave").toBool());
    EXPECT_NE(program().app->shell().parts().appHost.activeAppID(), std::optional<std::string>("kiv.settings"));
    EXPECT_TRUE(panel()->grabWindow().save("screenshots/bar-shortcut-reserved.png"));
    // A refused combination doesn't end the capture: the next one takes its place, and Return
    // saves it.
    pressOnMain(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(field->property("text").toString(), "Ctrl+1");
    pressOnMain(Qt::Key_Return);
    EXPECT_FALSE(capture().property("active").toBool());
    EXPECT_EQ(help(1), "Chats — Ctrl+1");
    // Compares the whole file as text, so key order and spacing count. A file that can't be read
    // becomes an empty string and fails the comparison.
    EXPECT_EQ(base::readFile(program().app->core().layout.data + "/layout/workbench-shortcuts.json").value_or(""),
        R"({"chatHistory":{"key":"1","modifiers":16}})");

    // Pressed for real on the X server while the main window has the keyboard.
    state().setShowChatHistorySheet(false);
    program().mainWindow()->requestActivate();
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == program().mainWindow(); }));
    ASSERT_EQ(QProcess::execute("xdotool", { "key", "ctrl+1" }), 0);
    // The sheet was closed beforehand, so finding it open shows that the shortcut did it.
    ASSERT_TRUE(waitFor([] { return state().showChatHistorySheet(); }));
    EXPECT_TRUE(findItem(program().mainWindow(), "kiv.shell.floating.chats")->isVisible());
    state().setShowChatHistorySheet(false);

    // The same combination for notes names the holder; Escape leaves both.
    clickSlot(2, Qt::RightButton);
    chooseFromMenu("kiv.bar.shortcutMenu.2", 2);
    ASSERT_TRUE(waitFor([] { return capture().property("active").toBool(); }));
    pressOnMain(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(findItem(panel(), "kiv.bar.capture.note")->property("text").toString(), "Already bound to Chat History. Saving will reassign.");
    pressOnMain(Qt::Key_Escape);
    EXPECT_FALSE(capture().property("active").toBool());
    EXPECT_EQ(help(1), "Chats — Ctrl+1");
    EXPECT_EQ(help(2), "Notes · Right-click to set shortcut");

    clickSlot(2, Qt::RightButton);
    chooseFromMenu("kiv.bar.shortcutMenu.2", 2);
    ASSERT_TRUE(waitFor([] { return capture().property("active").toBool(); }));
    pressOnMain(Qt::Key_1, Qt::ControlModifier);
    // Return confirms the reassignment: notes gains Ctrl+1 and chats loses it, so one combination
    // has one holder.
    pressOnMain(Qt::Key_Return);
    EXPECT_EQ(help(2), "Notes — Ctrl+1");
    EXPECT_EQ(help(1), "Chats · Right-click to set shortcut");
    // The menu of a slot with a combination shows it and clears it.
    clickSlot(2, Qt::RightButton);
    auto* menu = popup("kiv.bar.shortcutMenu.2");
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    EXPECT_EQ(first->property("text").toString(), "Shortcut: Ctrl+1");
    // The menu is still open from the check above. Item 3 clears the combination, which leaves
    // none bound for later tests.
    chooseFromMenu("kiv.bar.shortcutMenu.2", 3);
    EXPECT_EQ(help(2), "Notes · Right-click to set shortcut");
}

TEST_F(WorkbenchBarDesktopTest, TheLogsSlotAssignedFromTheEmptySlotMenuOpensAndClosesTheLogView)
{
    clickSlot(7, Qt::RightButton);
    // Item 2 of the empty slot's menu leads to the actions menu, whose item 6 is the logs action.
    chooseFromMenu("kiv.bar.emptyMenu.7", 2);
    chooseFromMenu("kiv.bar.actionsMenu.7", 6);
    ASSERT_TRUE(waitFor([] { return findItem(slotItem(7), "kiv.bar.item.logs") != nullptr; }));
    EXPECT_EQ(help(7), "Open Logs · Right-click to set shortcut");

    clickSlot(7);
    EXPECT_EQ(state().activePanel(), "logs");
    // The active panel changes with the click, but the list is looked up with a wait because its
    // items may appear later.
    ASSERT_TRUE(waitFor([] { return findItem(program().mainWindow(), "kiv.logs.list") != nullptr; }));
    EXPECT_TRUE(findItem(program().mainWindow(), "kiv.logs.list")->isVisible());
    EXPECT_EQ(help(7), "Close Logs · Right-click to set shortcut");
    // Full opacity means the overlay has finished appearing; an earlier grab could catch it half
    // transparent.
    ASSERT_TRUE(waitFor([] { return findItem(program().mainWindow(), "kiv.panelOverlay")->opacity() == 1; }));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/workbench-logs-panel.png"));
    clickSlot(7);
    EXPECT_EQ(state().activePanel(), "");
    EXPECT_EQ(help(7), "Open Logs · Right-click to set shortcut");
}

TEST_F(WorkbenchBarDesktopTest, TheCanvasButtonBringsTheCanvasForwardOnceAndNothingWhileItIsInFront)
{
    // The canvas may already be in front from earlier. Another app is brought forward first, so
    // that the click has something to change.
    if (appHost().activeAppID() == std::string(WorkbenchBar::kCanvasAppID))
        appHost().activate("kiv.chats");
    ASSERT_TRUE(waitFor([] { return appHost().activeAppID() != std::string(WorkbenchBar::kCanvasAppID); }));
    clickSlot(3);
    ASSERT_TRUE(waitFor([] { return appHost().activeAppID() == std::string(WorkbenchBar::kCanvasAppID); }));
    const auto history = appHost().property("navHistory").toStringList();
    EXPECT_EQ(history.back(), QString::fromLatin1(WorkbenchBar::kCanvasAppID));
    clickSlot(3);
    EXPECT_EQ(appHost().activeAppID(), std::string(WorkbenchBar::kCanvasAppID));
    // Comparing the complete history also catches a second entry for the canvas, which the active
    // app alone wouldn't reveal.
    EXPECT_EQ(appHost().property("navHistory").toStringList(), history);
}

TEST_F(WorkbenchBarDesktopTest, TheSnapshotRidesWithTheNextMessageAndNewChatClearsTheChat)
{
    auto& app = *program().app;
    // Both replies are set before the model is chosen and the message sent: the first lists the
    // model as installed, the second answers the chat.
    program().ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kSnapshotModel } } } } }.dump() });
    program().ollama.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/x-ndjson" } }, snapshotReplyLine("A desktop with a dock.", true).dump() + "\n" });
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    app.brainHost().brain()->setActiveLocalModel(std::string(kSnapshotModel));
    auto session = app.windows().chatSession();

    clickSlot(5);
    const auto names = state().pendingAttachmentNames();
    ASSERT_EQ(names.size(), 1);
    // The digits differ from run to run, so the name is matched by its form, such as
    // snapshot-123.png.
    EXPECT_TRUE(QRegularExpression("^snapshot-\\d+\\.png$").match(names.front()).hasMatch()) << names.front().toStdString();

    // What the input row hands over when the user sends.
    app.windows().sendPath()->handleSend("", state().takePendingAttachments());
    // Two messages are the user's and the assistant's. Checking only for the end of streaming
    // could pass before the reply had begun.
    ASSERT_TRUE(waitFor([&] { return session->messages().size() >= 2 && !session->isStreaming(); }));
    const auto& sent = session->messages().front();
    // The text sent was empty, so the content is the attachment's marker alone.
    EXPECT_EQ(sent.content, "[Attachment: " + names.front().toStdString() + "]");
    ASSERT_TRUE(sent.attachments.has_value());
    EXPECT_EQ(sent.attachments->front().mimeType(), "image/png");
    const auto requests = program().ollama.requests();
    // The server has recorded other requests as well, such as the model list, so it is enough that
    // one body carries images.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.body.find("\"images\"") != std::string::npos; }));
    QQuickItem* bubble = nullptr;
    // The assignment inside the condition is intended: it keeps the item found. The sent message
    // is read here for the last time, before new chat empties the list.
    ASSERT_TRUE(waitFor([&] { return (bubble = findItem(panel(), QString::fromStdString("bubble_" + sent.id.text()))) != nullptr; }));

    clickSlot(0);
    ASSERT_TRUE(waitFor([&] { return session->messages().empty(); }));

    // With no window to draw, only the log line.
    auto* main = program().mainWindow();
    state().setWorkbenchVisible(false);
    main->hide();
    // Called directly, since a hidden bar can't be clicked. Both windows were hidden first so that
    // neither can be drawn.
    bar().snapshot();
    main->show();
    state().setWorkbenchVisible(true);
    EXPECT_TRUE(state().pendingAttachmentNames().isEmpty());
    EXPECT_TRUE(waitFor([] { return logged("[SNAPSHOT] capture failed — no renderable window"); }));
    // The next test sends events to the panel, so it has to be visible again before this one ends.
    ASSERT_TRUE(waitFor([] { return panel()->isVisible(); }));
}

// Last: it relaunches the program on the same folders.
TEST_F(WorkbenchBarDesktopTest, ASlotDroppedOnAnotherSwapsThemAndARelaunchKeepsTheOrder)
{
    auto* target = slotItem(9);
    QMimeData mime;
    // The dragged slot is named by its index in the text, so this is slot 0, which holds new chat.
    mime.setText("slot:0");
    const QPointF inside = target->mapToScene({ target->width() / 2, target->height() / 2 });
    // The drag events are built by hand and sent to the panel, so no real pointer drag is needed.
    // The point is the middle of slot 9 in scene coordinates.
    QDragEnterEvent enter(inside.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &enter);
    EXPECT_EQ(bar().layout().hoveredIndex(), 9);
    EXPECT_TRUE(findItem(panel(), "kiv.bar.ring.9")->isVisible());
    QDropEvent drop(inside, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(panel(), &drop);
    // -1 means that no slot is hovered; the drop has to clear the mark that the drag set.
    EXPECT_EQ(bar().layout().hoveredIndex(), -1);
    ASSERT_TRUE(waitFor([] { return findItem(slotItem(9), "kiv.bar.item.newChat") != nullptr; }));
    // A copy, because the bar it comes from is destroyed before the comparison.
    const auto arranged = bar().layout().slots();

    // The same root folder is what lets the new instance find the saved order; the model server
    // and clock are carried over too.
    auto options = desktopOptions({ .root = program().home.path(), .modelServer = program().ollama.baseUrl(), .clock = &program().clock });
    // The old program must be gone before the new one starts on the same folders. Pointers taken
    // from it, such as target, are invalid from here on.
    program().app.reset();
    program().app = launchDesktop(std::move(options));
    launch();
    EXPECT_EQ(bar().layout().slots(), arranged);
    EXPECT_NE(findItem(slotItem(9), "kiv.bar.item.newChat"), nullptr);
    // Slot 9 was empty before the drop, so the swap leaves slot 0 empty, and that too must survive
    // the relaunch.
    EXPECT_NE(findItem(slotItem(0), "kiv.bar.empty.0"), nullptr);
}

} // namespace
} // namespace kiv::desktop::test
