// Ctrl+N in the running desktop under Xvfb, with World's globe on screen:
// a note while the notes panel is open, whose keys never reach the mesh
// switch behind it; a new canvas while Canvas is in front; another main
// window otherwise, which then shows the globe too, and whose closing leaves
// the first window's globe drawn on the X screen.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivQuickNotes/QuickNotesSheetModel.h"

#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr int kTabLimit = 200;

std::vector<QQuickWindow*> shownMainWindows()
{
    std::vector<QQuickWindow*> windows;
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == "kiv.main" && window->isVisible())
            windows.push_back(qobject_cast<QQuickWindow*>(window));
    return windows;
}

bool holds(QQuickItem* outer, QQuickItem* inner)
{
    for (auto* at = inner; at; at = at->parentItem())
        if (at == outer)
            return true;
    return false;
}

class NewShortcutDesktop {
public:
    NewShortcutDesktop()
        : program([](DesktopOptions& options) { (void)base::writeFileAtomically(*options.homeDirectory + "/.kiv-dev-unlock", ""); })
    {
    }

    QQuickWindow* window() const { return program.mainWindow(); }
    void click(QQuickWindow* on, QQuickItem* item) const
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0; }));
        ASSERT_TRUE(waitForFrame(on));
        QTest::mouseClick(on, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Developer mode by the title bar's switch, then World from the dock,
    // until its globe holds its markers.
    QQuickItem* openWorld()
    {
        if (!program.passSplash() || !waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }))
            return nullptr;
        program.clock.advance(DesktopAppHost::kBootGuardHold);
        click(window(), program.item("kiv.titlebar.devMode"));
        if (!waitFor([&] { return program.item("dockTile_kiv.world") != nullptr; }) || !program.scrollDockTo(program.item("dockTile_kiv.world")))
            return nullptr;
        click(window(), program.item("dockTile_kiv.world"));
        for (auto step : { 1000ms, 50ms, 250ms })
            program.clock.advance(step);
        QQuickItem* globe = nullptr;
        waitFor([&] { return (globe = program.item("kiv.world.globe")) != nullptr && globe->property("markerCount").toInt() > 0; });
        return globe;
    }
    // Keys go to the window that has the focus, as they do for a person.
    static bool focus(QQuickWindow* window)
    {
        window->requestActivate();
        return waitFor([window] { return QGuiApplication::focusWindow() == window; });
    }
    void shoot(QQuickWindow* of, const char* name) const
    {
        ASSERT_TRUE(waitForFrame(of));
        QDir().mkpath(QStringLiteral("screenshots"));
        EXPECT_TRUE(of->grabWindow().save(QStringLiteral("screenshots/%1.png").arg(QLatin1String(name))));
    }

    ShellProgram program;
};

TEST(NewShortcutDesktopTest, CtrlNMakesANoteOverTheNotesPanelACanvasOverCanvasAndAWindowElsewhere)
{
    NewShortcutDesktop desktop;
    ASSERT_TRUE(desktop.openWorld());
    auto* first = desktop.window();
    auto* meshSwitch = desktop.program.item("kiv.world.meshSwitch");
    ASSERT_TRUE(meshSwitch);
    // The person tabs to the mesh switch.
    ASSERT_TRUE(NewShortcutDesktop::focus(first));
    for (int tab = 0; tab < kTabLimit && !meshSwitch->hasActiveFocus(); ++tab)
        QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(meshSwitch->hasActiveFocus());
    const bool meshEnabled = meshSwitch->property("enabledSetting").toBool();

    // The notes panel over it takes every key typed while it shows.
    auto* bar = desktop.program.app->workbench().panelWindow();
    desktop.click(bar, findItem(bar, "kiv.bar.item.notes"));
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = desktop.program.item("kiv.quicknotes.sheet")) != nullptr && sheet->isVisible(); }));
    auto* notes = qobject_cast<quicknotes::QuickNotesSheetModel*>(sheet->property("model").value<QObject*>());
    ASSERT_TRUE(notes);
    auto* card = desktop.program.item("kiv.shell.floating.notes.panel.card");
    ASSERT_TRUE(card);
    ASSERT_TRUE(NewShortcutDesktop::focus(first));
    for (auto key : { Qt::Key_Tab, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backtab, Qt::Key_Space }) {
        QTest::keyClick(first, key);
        EXPECT_TRUE(holds(card, first->activeFocusItem())) << "the keyboard left the panel for "
                                                           << (first->activeFocusItem() ? first->activeFocusItem()->objectName().toStdString() : "nothing");
    }
    ASSERT_TRUE(waitForFrame(first));
    EXPECT_EQ(meshSwitch->property("enabledSetting").toBool(), meshEnabled) << "a key under the panel flipped the mesh switch";
    const int before = notes->notes()->count();
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return notes->notes()->count() == before + 1; }));
    EXPECT_EQ(shownMainWindows().size(), 1u);
    desktop.shoot(first, "ctrl-n-note");

    // Without the panel, over World, another main window.
    QTest::keyClick(first, Qt::Key_Escape);
    auto* state = qobject_cast<DesktopState*>(first->property("desktop").value<QObject*>());
    ASSERT_TRUE(state);
    ASSERT_TRUE(waitFor([&] { return !state->showNotesSheet(); }));
    EXPECT_EQ(meshSwitch->property("enabledSetting").toBool(), meshEnabled);
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return shownMainWindows().size() == 2u; }));
    QPointer<QQuickWindow> second;
    for (auto* window : shownMainWindows())
        if (window != first)
            second = window;
    ASSERT_TRUE(second);
    // It opens beside the first, not exactly over it, on the screen (the X
    // server's place of each, with or without a window manager).
    ASSERT_TRUE(waitFor([&] { return second->isExposed() && waitForFrame(second); }));
    EXPECT_NE(second->position(), first->position()) << "the new window hides the first";
    EXPECT_TRUE(second->screen()->availableGeometry().contains(QRect(second->position(), QSize(1, 1))));
    desktop.shoot(second, "ctrl-n-window");
    second->close();
    ASSERT_TRUE(waitFor([] { return shownMainWindows().size() == 1u; }));

    // Over Canvas, a new canvas in the same window.
    ASSERT_TRUE(NewShortcutDesktop::focus(first));
    auto& store = *desktop.program.app->core().canvasStore;
    store.write("Poem", "Roses are red.");
    auto& host = desktop.program.app->shell().parts().appHost;
    host.activate("ai.qavo.apps.canvas");
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "ai.qavo.apps.canvas" && desktop.program.item("kiv.shell.chromeBar") != nullptr; }));
    ASSERT_TRUE(waitForFrame(first));
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return store.content.get().empty(); }));
    EXPECT_EQ(store.title.get(), "Untitled");
    EXPECT_EQ(shownMainWindows().size(), 1u);
    desktop.shoot(first, "ctrl-n-canvas");
}

// The colours the globe's area shows on the X screen: a drawn Earth holds
// hundreds, a blank black or grey field a handful.
std::size_t coloursOnX(QQuickWindow* window, QQuickItem* item)
{
    const auto shot = grabXScreen();
    const auto area = onXScreen(*window, *item).intersected(shot.rect());
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(shot.pixel(x, y) & 0xffffff);
    return colours.size();
}

constexpr std::size_t kDrawnGlobeColours = 200;

TEST(NewShortcutDesktopTest, ASecondWindowClosedByItsTitleBarLeavesTheFirstWindowsGlobeDrawn)
{
    NewShortcutDesktop desktop;
    QPointer<QQuickItem> globe = desktop.openWorld();
    ASSERT_TRUE(globe);
    auto* first = desktop.window();
    ASSERT_TRUE(waitFor([&] { return coloursOnX(first, globe) > kDrawnGlobeColours; })) << "the globe never showed";

    ASSERT_TRUE(NewShortcutDesktop::focus(first));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+n" }));
    ASSERT_TRUE(waitFor([] { return shownMainWindows().size() == 2u; }));
    QPointer<QQuickWindow> second;
    for (auto* window : shownMainWindows())
        if (window != first)
            second = window;
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitFor([&] { return second->isExposed() && waitForFrame(second); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(second, findItem(second, "kiv.titlebar.close")));
    ASSERT_TRUE(waitFor([] { return shownMainWindows().size() == 1u; }));

    // Whatever the first window draws next, its globe is on it (the view
    // may have made it anew meanwhile).
    std::size_t colours = 0;
    for (int frame = 0; frame < 6; ++frame) {
        first->update();
        ASSERT_TRUE(waitForFrame(first));
    }
    EXPECT_TRUE(waitFor([&] {
        globe = desktop.program.item("kiv.world.globe");
        return globe && (colours = coloursOnX(first, globe)) > kDrawnGlobeColours;
    })) << "the globe's area shows " << colours << " colours";
    keepXScreen(grabXScreen(), "world-globe-after-second-window-closed");
}

} // namespace
} // namespace kiv::desktop::test
