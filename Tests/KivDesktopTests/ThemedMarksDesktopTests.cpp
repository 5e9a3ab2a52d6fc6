// The marks the views draw in the theme's accent, and the quiet labels they
// draw in its secondary ink, read from the X screen's pixels in every theme:
// the Chats sheet's pin and selected-chat mark in Edit mode, the
// walkie-talkie's Send icon once text is typed, the bar's model name and
// every app icon of the dock; then every text and mark of every app the dock
// opens and of World's mesh panel, and the bar's own controls.
// Clicks and keys go through the X server, as a person's do.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainEnvironment.h"
#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chats/ChatHistoryAppViewModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieWindow.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTheme/Theme.h"
#include "KivTheme/ThemeMode.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kMarksModel = "llama3.2:3b";
constexpr std::string_view kMarksReply = "Happy to help with that.";
// What a mark (an icon, a check) and a label must read at on the screen.
constexpr double kMarkReads = 3.0;
constexpr double kLabelReads = 4.5;

class ThemedMarksDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = *program.app;
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kMarksModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json line = { { "model", kMarksModel }, { "message", { { "role", "assistant" }, { "content", kMarksReply } } }, { "done", true } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kMarksModel));
    }

    DesktopState& state() { return *qobject_cast<DesktopState*>(program.mainWindow()->property("desktop").value<QObject*>()); }

    Uuid chat(const char* sentence)
    {
        auto chat = program.app->windows().chatSession();
        chat->clearChat();
        chat->send(QString::fromUtf8(sentence), QString());
        EXPECT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kMarksReply; }))
            << chat->errorMessage().value_or("");
        return chat->conversationId();
    }

    // The shown item `name` below `at`, whatever other view of it the window holds.
    static QQuickItem* shownItem(QQuickItem* at, const QString& name)
    {
        if (!at || !at->isVisible())
            return nullptr;
        if (at->objectName() == name)
            return at;
        for (auto* child : at->childItems())
            if (auto* found = shownItem(child, name))
                return found;
        return nullptr;
    }

    // The window holds the X keyboard, as it does once a person has clicked it.
    static void holdXKeyboard(QQuickWindow* window)
    {
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowraise", std::to_string(window->winId()), "windowfocus", "--sync", std::to_string(window->winId()) }));
        ASSERT_TRUE(waitFor([window] { return window->isActive(); }));
    }

    // A right click of the X pointer on `target`, then a click on the entry
    // `label` of the menu it opens.
    void menuOnX(QQuickItem* target, const QString& label)
    {
        auto* window = program.mainWindow();
        ASSERT_TRUE(waitUntilPlaced(window, target));
        const auto at = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" }));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] { return (entry = shownMenuEntry(window, label)) != nullptr && entry->height() > 0; })) << label.toStdString();
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, entry));
    }

    ShellProgram program;
};

QString shownName(theme::ThemeMode mode)
{
    const auto name = theme::displayName(mode);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

TEST_F(ThemedMarksDesktopTest, TheAccentsMarksAndTheBarsModelNameReadOnTheXScreenInEveryTheme)
{
    const auto trip = chat("Plan the alpine trip for the team.");
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(trip.text());
    auto* window = program.mainWindow();
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard(window));
    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = shownItem(window->contentItem(), "kiv.chatHistory.view")) && findItem(view, rowName); }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);

    // Pinned through its menu, then chosen in Edit mode.
    ASSERT_NO_FATAL_FAILURE(menuOnX(findItem(view, rowName), "Pin"));
    QQuickItem* pin = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pin = shownItem(view, "kiv.chatHistory.row.pin")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, "kiv.chatHistory.edit")));
    ASSERT_TRUE(waitFor([&] { return model->isEditing(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, rowName)));
    QQuickItem* mark = nullptr;
    ASSERT_TRUE(waitFor([&] {
        pin = shownItem(view, "kiv.chatHistory.row.pin");
        mark = shownItem(view, "kiv.chatHistory.row.mark");
        return model->selectedCount() == 1 && pin && mark;
    })) << model->selectedCount() << " selected";

    auto& theme = program.app->shell().parts().theme;
    for (auto mode : theme::kAllThemeModes) {
        const auto name = shownName(mode);
        SCOPED_TRACE(name.toStdString());
        theme.setThemeMode(mode);
        EXPECT_GE(settledLabelContrastOnX(window, mark, "marks-chats-selected-" + name), kMarkReads);
        EXPECT_GE(settledLabelContrastOnX(window, pin, "marks-chats-pin-" + name), kMarkReads);
    }
    state().setShowChatHistorySheet(false);
    ASSERT_TRUE(waitFor([&] { return !shownItem(window->contentItem(), "kiv.chatHistory.view"); }));

    // The bar's model name, on the White theme's strip.
    theme.setThemeMode(theme::ThemeMode::white);
    QQuickItem* modelName = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* panel = program.app->workbench().panelWindow();
        modelName = panel ? findItem(panel, "kiv.bar.modelPicker.label") : nullptr;
        return modelName && modelName->isVisible() && !modelName->property("text").toString().isEmpty();
    })) << (modelName ? modelName->property("text").toString().toStdString() : "no model name on the bar");
    EXPECT_GE(settledLabelContrastOnX(modelName->window(), modelName, "marks-bar-model-White"), kLabelReads);

    // The walkie-talkie's Send icon, once a line is typed into its field.
    auto& walkie = program.app->walkieTalkie().controller();
    walkie.show();
    auto* walkieWindow = &walkie.window()->window();
    ASSERT_TRUE(waitFor([&] { return walkieWindow->isVisible() && walkieWindow->opacity() == 1; }));
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard(walkieWindow));
    auto* field = findItem(walkieWindow, "kiv.walkieTalkie.field");
    ASSERT_NO_FATAL_FAILURE(clickOnX(walkieWindow, field));
    ASSERT_EQ(typeIntoOnX(field, "hello there"), "");
    auto* send = findItem(walkieWindow, "kiv.walkieTalkie.send");
    ASSERT_TRUE(waitFor([&] { return walkie.input().text() == "hello there" && send->isEnabled() && send->opacity() == 1; }))
        << walkie.input().text().toStdString();
    for (auto mode : theme::kAllThemeModes) {
        const auto name = shownName(mode);
        SCOPED_TRACE(name.toStdString());
        theme.setThemeMode(mode);
        EXPECT_GE(settledLabelContrastOnX(walkieWindow, send, "marks-walkie-send-" + name), kMarkReads);
    }
}

// Every tile of the dock, the active app's included, as the dock shows them
// from the program's list of docked apps: each glyph reads on the strip.
TEST_F(ThemedMarksDesktopTest, EveryDockIconReadsOnTheXScreenInEveryTheme)
{
    auto* window = program.mainWindow();
    auto* dock = findItem(window->contentItem(), "kiv.shell.dock");
    ASSERT_NE(dock, nullptr);
    const int docked = dock->property("appCount").toInt();
    ASSERT_GT(docked, 1);
    std::vector<QQuickItem*> tiles;
    ASSERT_TRUE(waitFor([&] {
        tiles.clear();
        if (auto* stack = findItem(dock, "dockStack"); stack && !stack->childItems().isEmpty())
            for (auto* child : stack->childItems().front()->childItems())
                if (child->objectName().startsWith("dockTile_"))
                    tiles.push_back(child);
        return static_cast<int>(tiles.size()) == docked;
    })) << tiles.size() << " tiles of " << docked;
    ASSERT_TRUE(std::ranges::any_of(tiles, [](QQuickItem* tile) { return tile->property("isActive").toBool(); }));

    auto* scroller = findItem(dock, "dockScroller");
    ASSERT_NE(scroller, nullptr);
    auto wholeInView = [&](QQuickItem* tile) {
        const auto at = tile->mapRectToItem(scroller, QRectF(0, 0, tile->width(), tile->height()));
        return at.top() >= 0 && at.bottom() <= scroller->height();
    };
    auto& theme = program.app->shell().parts().theme;
    for (auto mode : theme::kAllThemeModes) {
        const auto name = shownName(mode);
        SCOPED_TRACE(name.toStdString());
        theme.setThemeMode(mode);
        // Each stretch of the strip the wheel brings into view is read from
        // one grab, once two grabs in a row read alike.
        std::map<QQuickItem*, double> read;
        for (auto* tile : tiles) {
            if (read.contains(tile))
                continue;
            ASSERT_TRUE(wheelIntoViewOnX(window, scroller, tile)) << tile->property("appID").toString().toStdString();
            // The pointer leaves the strip, whose tiles grow under it.
            const auto away = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 3));
            ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(away.x()), std::to_string(away.y()) }));
            QImage shot;
            std::map<QQuickItem*, double> shown;
            waitFor([&] {
                const auto last = shown;
                if (!waitForFrame(window))
                    return false;
                shot = grabXScreen();
                shown.clear();
                for (auto* each : tiles)
                    if (wholeInView(each))
                        shown[each] = labelContrastIn(shot, onXScreen(*window, *findItem(each, "tileIcon")));
                return shown == last;
            });
            keepXScreen(shot, "x-screen-marks-dock-" + name + "-" + tile->property("appID").toString());
            read.merge(shown);
        }
        for (auto* tile : tiles)
            EXPECT_GE(read[tile], kMarkReads) << tile->property("appID").toString().toStdString();
    }
}

// A text or a mark a person reads, where it shows whole on the X screen.
struct ShownInk {
    QQuickItem* item;
    std::string what;
    bool mark;
};

// How far the item and everything around it fade what it draws.
qreal shownOpacity(const QQuickItem* item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Every shown text (a Text, a TextEdit, a field's text) and mark (a symbol's
// glyph) under `root` that lies whole on the screen: what the person reads,
// faded ones too, since the grab reads them as they show. A disabled item
// (a control that takes no input now) is left out.
std::vector<ShownInk> shownInks(const QQuickWindow& window, QQuickItem* root)
{
    std::vector<ShownInk> inks;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (!at->isVisible() || at->opacity() == 0)
            return;
        const bool mark = QString::fromLatin1(at->metaObject()->className()).startsWith("SymbolIcon");
        const bool text = at->inherits("QQuickText") || at->inherits("QQuickTextEdit") || at->inherits("QQuickTextInput");
        const auto words = at->property("text").toString().trimmed();
        if ((mark || text) && !words.isEmpty() && at->isEnabled() && shownOpacity(at) > 0 && at->width() >= 4 && at->height() >= 4
            && hiddenPartOf(window, *at).empty()) {
            auto named = at;
            while (named && named->objectName().isEmpty())
                named = named->parentItem();
            const auto name = named ? " (" + named->objectName().toStdString() + ")" : std::string();
            const auto what = mark ? "the mark " + at->property("name").toString().toStdString() : "\"" + words.left(40).toStdString() + "\"";
            inks.push_back({ at, what + name, mark });
        }
        for (auto* child : at->childItems())
            walk(child);
    };
    walk(root);
    return inks;
}

// Every text and mark of the views of the window's work area and bar, once two
// grabs of the X screen in a row read alike: those that read below 4.5:1 (a
// text) or 3:1 (a mark), each with what it reads at. The last grab is kept as
// screenshots/x-screen-views-<name>.png.
std::vector<std::string> fadedInksOnX(QQuickWindow* window, const std::vector<QQuickItem*>& roots, const QString& name)
{
    QImage shot;
    std::map<QQuickItem*, double> read;
    std::vector<ShownInk> inks;
    waitFor([&] {
        const auto last = read;
        if (!waitForFrame(window))
            return false;
        shot = grabXScreen();
        read.clear();
        inks.clear();
        for (auto* root : roots)
            for (auto& ink : shownInks(*root->window(), root)) {
                // The text's own box, whole: labelContrastIn reads a control's
                // inside, a few pixels in from its rounded edge.
                read[ink.item] = labelContrastIn(shot, onXScreen(*root->window(), *ink.item).adjusted(-3, -3, 3, 3));
                inks.push_back(ink);
            }
        return !read.empty() && read == last;
    });
    keepXScreen(shot, "x-screen-views-" + name);
    std::vector<std::string> faded;
    for (const auto& ink : inks)
        if (read[ink.item] < (ink.mark ? kMarkReads : kLabelReads))
            faded.push_back(name.toStdString() + ": " + ink.what + " reads " + std::to_string(read[ink.item]) + ":1");
    return faded;
}

// The desktop with developer mode unlocked and the mesh running, so World
// is docked and shows its mesh panel.
class EveryViewDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = *program.app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    }

    kiv::test::TempDir discovery;
    ShellProgram program { [this](DesktopOptions& options) {
        // Developer mode unlocked, as its file does on a developer's machine.
        ASSERT_TRUE(base::writeFileAtomically(*options.homeDirectory + "/.kiv-dev-unlock", "").has_value());
        auto environment = brain::BrainEnvironment::read();
        environment.meshDiscoveryDirectory = discovery.path();
        options.brainEnvironment = environment;
        defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
        ASSERT_TRUE(settings.setBool("kiv.mesh.runtimeEnabled", true));
        ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
    } };
};

// In each theme, each app of the dock is opened by a click on its tile, and
// every text and mark its view shows reads on the X screen, the bar's with
// them; World's mesh panel is opened by its button and read too.
TEST_F(EveryViewDesktopTest, EveryTextAndMarkOfEveryDockAppWorldsPanelAndTheBarReadsOnTheXScreenInEveryTheme)
{
    auto* window = program.mainWindow();
    auto* dock = findItem(window->contentItem(), "kiv.shell.dock");
    ASSERT_NE(dock, nullptr);
    // Developer mode docks World beside the everyday apps.
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.titlebar.devMode")));
    ASSERT_TRUE(waitFor([&] { return program.item("dockTile_kiv.world") != nullptr; }));
    std::vector<QQuickItem*> tiles;
    ASSERT_TRUE(waitFor([&] {
        tiles.clear();
        if (auto* stack = findItem(dock, "dockStack"); stack && !stack->childItems().isEmpty())
            for (auto* child : stack->childItems().front()->childItems())
                if (child->objectName().startsWith("dockTile_"))
                    tiles.push_back(child);
        return !tiles.empty() && static_cast<int>(tiles.size()) == dock->property("appCount").toInt();
    }));
    auto* scroller = findItem(dock, "dockScroller");
    auto* zone = findItem(window->contentItem(), "kiv.shell.canvasZone");
    ASSERT_TRUE(scroller && zone);
    auto& appHost = program.app->shell().parts().appHost;
    auto& theme = program.app->shell().parts().theme;
    std::vector<std::string> faded;
    for (auto mode : theme::kAllThemeModes) {
        const auto name = shownName(mode);
        theme.setThemeMode(mode);
        auto* panel = program.app->workbench().panelWindow();
        std::vector<QQuickItem*> roots { zone, program.item("kiv.titlebar") };
        if (panel && panel->isVisible())
            roots.push_back(findItem(panel, "kiv.bar"));
        for (auto* tile : tiles) {
            const auto appID = tile->property("appID").toString().toStdString();
            if (appHost.activeAppID() != appID) {
                ASSERT_TRUE(wheelIntoViewOnX(window, scroller, tile)) << appID;
                ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
                ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == appID; })) << appID;
            }
            // The pointer leaves the dock, whose tiles grow under it.
            const auto away = window->mapToGlobal(QPoint(window->width() / 2, 8));
            ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(away.x()), std::to_string(away.y()) }));
            std::ranges::move(fadedInksOnX(window, roots, name + "-" + QString::fromStdString(appID)), std::back_inserter(faded));
            if (appID != "kiv.world")
                continue;
            QQuickItem* button = nullptr;
            ASSERT_TRUE(waitFor([&] { return (button = program.item("kiv.world.panelButton")) && button->isVisible(); }));
            if (!program.item("kiv.world.panel")->isVisible()) {
                ASSERT_NO_FATAL_FAILURE(clickOnX(window, button));
            }
            ASSERT_TRUE(waitFor([&] { return program.item("kiv.world.panel")->isVisible(); }));
            std::ranges::move(fadedInksOnX(window, { program.item("kiv.world.panel") }, name + "-world-panel"), std::back_inserter(faded));
        }
    }
    for (const auto& line : faded)
        ADD_FAILURE() << line;
}

// In White, every text of the title bar reads at 4.5:1 and every mark at
// 3:1: its words and glyphs as the walk of every view finds them, and the
// marks it draws as shapes, each theme's swatch and the gateway's status dot,
// with the bar's ground around them.
TEST_F(EveryViewDesktopTest, InWhiteEveryTextOfTheTitleBarAndEveryMarkReadsOnTheXScreen)
{
    auto* window = program.mainWindow();
    program.app->shell().parts().theme.setThemeMode(theme::ThemeMode::white);
    QQuickItem* bar = nullptr;
    ASSERT_TRUE(waitFor([&] { return (bar = program.item("kiv.titlebar")) != nullptr && program.item("kiv.titlebar.pillDot") != nullptr; }));
    // The pointer rests away from the bar, whose tooltips would cover it.
    const auto away = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(away.x()), std::to_string(away.y()) }));
    for (const auto& line : fadedInksOnX(window, { bar }, "white-title-bar"))
        ADD_FAILURE() << line;
    std::vector<std::string> shapes { "kiv.titlebar.pillDot" };
    for (auto mode : theme::kAllThemeModes)
        shapes.push_back("kiv.titlebar.swatch." + std::string(theme::rawValue(mode)));
    for (const auto& name : shapes) {
        QPointer<QQuickItem> mark = program.item(name.c_str());
        ASSERT_TRUE(mark) << name;
        const auto read = settledContrastOnX(window, mark, 3);
        keepXScreen(read.shot, QString::fromStdString("x-screen-white-" + name));
        EXPECT_GE(read.contrast, kMarkReads) << name;
    }
}

// The marks drawn as shapes, not glyphs: in White, Activity's status dots
// (Zuraziru's and the mesh's IDLE among them); in every theme the bar's
// record ring; and the Appearance swatches, each showing its theme's ground.
TEST_F(EveryViewDesktopTest, ActivitysDotsTheRecordRingReadAndEachThemeSwatchShowsItsTheme)
{
    auto* window = program.mainWindow();
    auto& theme = program.app->shell().parts().theme;
    auto& appHost = program.app->shell().parts().appHost;
    auto* dock = findItem(window->contentItem(), "kiv.shell.dock");
    auto* scroller = findItem(dock, "dockScroller");
    auto open = [&](const std::string& appID) {
        auto* tile = findItem(dock, QString::fromStdString("dockTile_" + appID));
        ASSERT_NE(tile, nullptr) << appID;
        ASSERT_TRUE(wheelIntoViewOnX(window, scroller, tile)) << appID;
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
        ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() == appID; })) << appID;
    };
    // A mark with the ground around it: a few pixels each side, so the ground
    // is the colour most of the area shows. Activity builds its rows anew
    // when a list changes (a service's status, a new event), so the mark is
    // found again by `find` whenever the one in hand was replaced.
    auto markOnX = [&](const std::function<QQuickItem*()>& find, const QString& name) {
        for (int build = 0; build < 10; ++build) {
            QPointer<QQuickItem> mark = find();
            if (!mark) {
                ADD_FAILURE() << name.toStdString() << " is not shown";
                return 0.0;
            }
            auto* shown = mark->window();
            const auto hidden = scrolledIntoViewOnX(shown, mark);
            if (hidden == kItemBuiltAnew)
                continue;
            EXPECT_EQ(hidden, "") << name.toStdString();
            const auto read = settledContrastOnX(shown, mark, 7);
            if (read.gone)
                continue;
            keepXScreen(read.shot, "x-screen-" + name);
            return read.contrast;
        }
        ADD_FAILURE() << name.toStdString() << ": " << kItemBuiltAnew << ", ten times over";
        return 0.0;
    };

    theme.setThemeMode(theme::ThemeMode::white);
    ASSERT_NO_FATAL_FAILURE(open("kiv.activity"));
    auto shownDots = [&] {
        std::vector<QQuickItem*> dots;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            if (at->objectName() == "kiv.activity.service.dot")
                dots.push_back(at);
            for (auto* child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return dots;
    };
    std::size_t dotCount = 0;
    ASSERT_TRUE(waitFor([&] { return (dotCount = shownDots().size()) >= 3; })) << dotCount << " status dots";
    for (std::size_t index = 0; index < dotCount; ++index) {
        QString row;
        const auto contrast = markOnX([&]() -> QQuickItem* {
            const auto dots = shownDots();
            if (index >= dots.size())
                return nullptr;
            auto* shownRow = dots[index]->parentItem()->parentItem();
            row = shownRow->property("title").toString() + " " + shownRow->property("status").toString();
            return dots[index];
        }, "activity-dot-White-" + QString::number(index));
        EXPECT_GE(contrast, kMarkReads) << row.toStdString();
    }

    // The Brain Events feed below: each line and its severity pill, the first
    // four lines, whichever events they show when each is measured.
    auto shownEvents = [&] {
        std::vector<QQuickItem*> events;
        if (auto* feed = program.item("kiv.activity.feedList"))
            for (auto* child : feed->childItems())
                if (child->objectName() == "kiv.activity.event" && child->isVisible())
                    events.push_back(child);
        return events;
    };
    std::size_t eventCount = 0;
    ASSERT_TRUE(waitFor([&] { return (eventCount = shownEvents().size()) >= 2; })) << eventCount << " brain events";
    for (std::size_t index = 0; index < std::min<std::size_t>(eventCount, 4); ++index) {
        bool measured = false;
        for (int build = 0; build < 10 && !measured; ++build) {
            const auto events = shownEvents();
            ASSERT_LT(index, events.size());
            QPointer<QQuickItem> event = events[index];
            const auto children = event->childItems();
            ASSERT_EQ(children.size(), 3);
            const std::array<QPointer<QQuickItem>, 3> texts { children[0], children[1]->childItems().front()->childItems().front(), children[2] };
            const auto severity = event->property("severity").toString().toStdString();
            const auto hidden = scrolledIntoViewOnX(window, texts[2]);
            if (hidden == kItemBuiltAnew)
                continue;
            EXPECT_EQ(hidden, "") << severity;
            ASSERT_TRUE(waitForFrame(window));
            const auto shot = grabXScreen();
            if (!event)
                continue;
            keepXScreen(shot, "x-screen-activity-events-White");
            for (const auto& text : texts)
                EXPECT_GE(labelContrastIn(shot, onXScreen(*window, *text).adjusted(-3, -3, 3, 3)), kLabelReads)
                    << severity << " " << text->property("text").toString().left(40).toStdString();
            measured = true;
        }
        EXPECT_TRUE(measured) << "event line " << index << ": " << kItemBuiltAnew << ", ten times over";
    }

    auto* panel = program.app->workbench().panelWindow();
    ASSERT_TRUE(panel && waitFor([&] { return findItem(panel, "kiv.bar.item.record") != nullptr; }));
    for (auto mode : theme::kAllThemeModes) {
        theme.setThemeMode(mode);
        EXPECT_GE(markOnX([&] { return findItem(panel, "kiv.bar.item.record"); }, "bar-record-" + shownName(mode)), kMarkReads) << shownName(mode).toStdString();
    }

    theme.setThemeMode(theme::ThemeMode::black);
    ASSERT_NO_FATAL_FAILURE(open("kiv.settings"));
    auto luminanceOnX = [&](const char* mode) {
        QQuickItem* swatch = nullptr;
        EXPECT_TRUE(waitFor([&] { return (swatch = program.item((std::string("kiv.settings.appearance.") + mode + ".swatch").c_str())) != nullptr; }));
        if (!swatch)
            return -1.0;
        bringIntoViewOnX(window, swatch);
        EXPECT_TRUE(waitForFrame(window));
        const auto shot = grabXScreen();
        keepXScreen(shot, QStringLiteral("x-screen-settings-swatches"));
        const auto inside = onXScreen(*window, *swatch).adjusted(4, 4, -4, -4);
        return qGray(dominantColourIn(shot, inside)) / 255.0;
    };
    EXPECT_GT(luminanceOnX("white"), 0.8) << "the White swatch is light";
    EXPECT_LT(luminanceOnX("jetBlack"), 0.15) << "the Black swatch is dark";
}

} // namespace
} // namespace kiv::desktop::test
