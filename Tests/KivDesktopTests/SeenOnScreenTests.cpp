// What a person sees in the running desktop's window under Xvfb: every
// symbol the program names drawn from the installed icon font, every dock
// tile reachable inside a 1100 × 720 window, help texts drawn over
// everything, sheets that hide what lies behind them, and the app
// switcher's highlighted tile readable in every theme.

#include "AgentsDesktopFixture.h"
#include "DesktopTestSupport.h"

#include "KivAgents/AgentConfig.h"
#include "KivAgents/AgentToolBundles.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivAppKit/DevUnlock.h"
#include "KivDesktop/Chrome/TitleBarAccessory.h"
#include "KivDesktop/Shell/AppSwitcherController.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDidOdura/Drafts/ModuleDraft.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/XPCProxyApp.h"
#include "KivImmune/Drevn.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/LayoutKit.h"
#include "KivTheme/OrbThumbnailCache.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningDesktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// ---- symbols ----------------------------------------------------------------

std::string text(std::string_view view) { return std::string(view); }

// The names the program's own tables hand to the symbol views.
std::set<std::string> tableSymbolNames()
{
    // A set, so an icon shared by several table entries is checked and reported once.
    std::set<std::string> names;
    for (const auto& entry : builtinAppTable())
        names.insert(entry.icon);
    names.insert(kModAdminIcon);
    for (auto category : agents::allCapabilityCategories())
        names.insert(text(agents::icon(category)));
    names.insert(text(immune::Drevn::avatarSymbol));
    names.insert(text(didodura::ModuleDraft::kDefaultIcon));
    names.insert(text(didodura::ModuleDraftStore::kCanvasIcon));
    names.insert(text(didodura::XPCProxyApp::kDefaultIcon));
    return names;
}

// The string literals a QML expression gives a symbol view: the value of
// `symbol:` and `icon:`, of `name:` inside a SymbolIcon, the argument of
// `symbolGlyph(...)`, and every dotted lower-case literal (a symbol's
// shape) that is not an object or app name.
std::set<std::string> qmlSymbolNames(const QString& source)
{
    // Captures what stands between two double quotes on one line, stepping over backslash escapes.
    // The raw strings use the delimiter `re` because some patterns contain a quote followed by a
    // bracket, which would end a plain raw string.
    static const QRegularExpression literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    // The value ends at the first semicolon, line break or closing brace. An expression continued
    // on the next line is cut there, and its dotted names are left to the last pass over the whole
    // source.
    static const QRegularExpression property(R"re(\b(symbol|icon)\s*:\s*([^;\n}]*))re");
    static const QRegularExpression symbolIcon(R"re(SymbolIcon\s*\{)re");
    static const QRegularExpression name(R"re(\bname\s*:\s*([^;\n}]*))re");
    static const QRegularExpression glyphCall(R"re(symbolGlyph\(\s*"([^"]+)"\s*\))re");
    static const QRegularExpression symbolShape(R"re(^[a-z][a-z0-9]*(\.[a-z0-9]+)+$)re");
    static const QRegularExpression notSymbol(R"re(^(kiv|canvas|ai|dock|app)\.)re");
    std::set<std::string> names;
    // A literal a symbol is compared with is no symbol: `name === "modules" ? ...`.
    static const QRegularExpression compared(R"re((===|!==|==|!=)\s*"[^"]*"|"[^"]*"\s*(===|!==|==|!=))re");
    auto literalsOf = [&](QString expression) {
        // For example, `name === "modules" ? "hammer.fill" : "trash"` loses `=== "modules"` and
        // yields the other two literals. The expression is a copy, so the source the later passes
        // read keeps its text.
        expression.remove(compared);
        for (auto match = literal.globalMatch(expression); match.hasNext();) {
            auto value = match.next().captured(1);
            if (!value.isEmpty() && !value.contains(' ') && !value.contains(':') && value != "transparent")
                names.insert(value.toStdString());
        }
    };
    for (auto match = property.globalMatch(source); match.hasNext();)
        literalsOf(match.next().captured(2));
    for (auto match = symbolIcon.globalMatch(source); match.hasNext();) {
        // Braces nest inside an item, so its end is found by counting. The walk starts just after
        // the opening brace at depth 1 and stops one past the brace that brings the depth to 0, or
        // at the end of the source if none does.
        auto start = match.next().capturedEnd();
        int depth = 1;
        auto end = start;
        while (end < source.size() && depth > 0) {
            depth += source[end] == '{' ? 1 : source[end] == '}' ? -1 : 0;
            ++end;
        }
        // Searched inside the icon's braces alone, since `name` is too common a property elsewhere
        // in QML to be taken for a symbol.
        for (auto inner = name.globalMatch(source.mid(start, end - start)); inner.hasNext();)
            literalsOf(inner.next().captured(1));
    }
    for (auto match = glyphCall.globalMatch(source); match.hasNext();)
        names.insert(match.next().captured(1).toStdString());
    // Picks up dotted names that stand outside the forms above, such as those in lists or returned
    // by functions. A name without a dot, like "trash", does not have the shape and must come from
    // one of the earlier passes.
    for (auto match = literal.globalMatch(source); match.hasNext();) {
        auto value = match.next().captured(1);
        if (symbolShape.match(value).hasMatch() && !notSymbol.match(value).hasMatch())
            names.insert(value.toStdString());
    }
    return names;
}

std::set<std::string> productQmlSymbolNames()
{
    std::set<std::string> names;
    // Reads the views from the source tree at run time, below the root compiled in as a macro. A
    // file that cannot be opened adds nothing, and a missing folder gives no files, which is why
    // the test also asks for some names it knows to be there.
    for (const auto* folder : { "Sources", "Pkg" }) {
        QDirIterator files(QStringLiteral(KIV_SOURCE_ROOT "/") + folder, { "*.qml" }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                names.merge(qmlSymbolNames(QString::fromUtf8(file.readAll())));
        }
    }
    return names;
}

// The names among `names` that draw nothing: no entry in the symbol table,
// or an entry whose code point the installed icon font has no glyph for.
std::vector<std::string> namesWithoutGlyph(const std::set<std::string>& names, const QRawFont& font)
{
    std::vector<std::string> missing;
    for (const auto& name : names) {
        // Converted to code points because a glyph outside the basic plane takes two UTF-16 units
        // but is one entry here. The size check comes first: an empty string, for a name without a
        // table entry, must not reach front().
        auto glyph = QString::fromStdString(theme::symbolGlyph(name)).toUcs4();
        if (glyph.size() != 1 || !font.supportsCharacter(glyph.front()))
            missing.push_back(name);
    }
    return missing;
}

// A raw font stands for one physical font, so its answer about a character is not softened by Qt's
// habit of borrowing missing glyphs from other families.
QRawFont installedIconFont()
{
    QFont font(QString::fromLatin1(theme::kSymbolFontFamily));
    font.setPixelSize(24);
    return QRawFont::fromFont(font);
}

TEST(SymbolGlyphTest, EveryNameTheDesktopGivesASymbolViewHasAGlyphOfTheInstalledIconFont)
{
    // Qt's font classes need the application object, so this comes before the first font.
    application();
    QFont font(QString::fromLatin1(theme::kSymbolFontFamily));
    // Asking for a family that is not installed gives no error: Qt picks another font. QFontInfo
    // names the family really chosen, so the glyph checks below cannot run against a substitute.
    ASSERT_EQ(QFontInfo(font).family().toStdString(), theme::kSymbolFontFamily) << "the icon font is not installed";
    auto iconFont = installedIconFont();
    ASSERT_TRUE(iconFont.isValid());

    auto fromTables = tableSymbolNames();
    auto fromViews = productQmlSymbolNames();
    // The walk finds the names of the app tables, the dock's tile menu, the
    // title bar, the Logs window, the agents' cards and the canvas.
    for (const auto* expected : { "books.vertical.fill", "gearshape.2", "person.crop.rectangle.stack.fill" })
        EXPECT_TRUE(fromTables.contains(expected)) << expected;
    for (const auto* expected : { "paperplane", "ladybug.fill", "hammer.fill", "chevron.left", "magnifyingglass", "trash",
             "lock.shield", "square.and.arrow.up", "circle.dotted" })
        EXPECT_TRUE(fromViews.contains(expected)) << expected;

    auto all = fromTables;
    all.merge(fromViews);
    // Compared with an empty list rather than by count, so a failure prints the names that draw
    // nothing.
    EXPECT_EQ(namesWithoutGlyph(all, iconFont), std::vector<std::string> {});
}

TEST(SymbolGlyphTest, ANameWithoutAGlyphIsReported)
{
    application();
    auto iconFont = installedIconFont();
    // Proves that the check above can fail: of three names, the made-up one alone is returned.
    EXPECT_EQ(namesWithoutGlyph({ "gearshape", "no.such.symbol", "shippingbox" }, iconFont), std::vector<std::string> { "no.such.symbol" });
    // A literal a view gives its symbol is found wherever the view puts it.
    auto names = qmlSymbolNames(R"(SymbolIcon { id: a; name: on ? "made.up" : "xmark"; size: 3 }
        Item { property string symbol: "other.one"; objectName: "kiv.not.a.symbol" })");
    // Both branches of the conditional are taken, and so is the value of the declared property.
    // The object name has a symbol's dotted shape but is dropped for its `kiv.` prefix.
    EXPECT_EQ(names, (std::set<std::string> { "made.up", "xmark", "other.one" }));
    EXPECT_EQ(namesWithoutGlyph(names, iconFont), (std::vector<std::string> { "made.up", "other.one" }));
}

// ---- the running desktop ----------------------------------------------------

QRectF sceneRect(QQuickItem* item)
{
    // Goes through the scales and offsets of the item's parents, so rectangles of items from
    // different branches can be compared. The result is in the window's logical pixels, not in the
    // device pixels of a grabbed image.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QPointF centreOf(QQuickItem* item)
{
    return sceneRect(item).center();
}

// Every visible item named `name` under `root`.
void visibleItems(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& found)
{
    // Ends the descent at a hidden item, since its children are not drawn either. A null root is
    // accepted and adds nothing.
    if (!root || !root->isVisible())
        return;
    if (root->objectName() == name)
        found.push_back(root);
    for (auto* child : root->childItems())
        visibleItems(child, name, found);
}

// Returns the first match in the order of the item tree, which need not be the one drawn on top,
// or null when nothing visible has the name. The window itself must not be null.
QQuickItem* visibleItem(QQuickWindow* window, const QString& name)
{
    std::vector<QQuickItem*> found;
    visibleItems(window->contentItem(), name, found);
    return found.empty() ? nullptr : found.front();
}

// The largest difference among red, green and blue, with alpha left out. (26, 26, 26) and (30, 26,
// 20) are 6 apart, so a tolerance holds for the three channels separately.
int channelDistance(QColor a, QColor b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
}

// `top` drawn over `bottom`.
QColor over(QColor top, QColor bottom)
{
    // Blends by the top colour's alpha and takes the bottom as opaque, whatever alpha it carries.
    // White at alpha 0.25 over black gives 0.25 in each channel, which is #404040.
    auto a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

// Writes below the working directory. The result of saving is not looked at, so a picture that
// cannot be written does not fail a test.
void saveShot(QQuickWindow* window, const QString& name)
{
    QDir().mkpath("screenshots");
    window->grabWindow().save("screenshots/" + name + ".png");
}

// The desktop program in developer mode, so the dock holds its longest
// list of apps, in its 1100 × 720 main window.
class SeenDesktop {
public:
    SeenDesktop()
    {
        // Both the marker file and the stored flag have to exist before the launch, so that the
        // program starts in developer mode. The settings path must agree with the one
        // desktopOptions() builds from the same root.
        application();
        std::ofstream(home.path() + "/" + appkit::DevUnlock::kFilename) << "unlocked\n";
        defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv.json");
        (void)settings.setBool(appkit::DevUnlock::kDevModeKey, true);
        // The fields left out keep their defaults: the marker is looked for under this root, and
        // the onboarding is stored as done so that it does not cover the shell. The program gets
        // the manual clock, so what it schedules there waits for advance().
        app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock }));
    }

    // Searches again at each call instead of keeping a pointer, which would dangle if the window
    // were replaced. Null while no visible main window exists.
    QQuickWindow* window() const
    {
        for (auto* shown : QGuiApplication::topLevelWindows())
            if (shown->objectName() == "kiv.main" && shown->isVisible())
                return qobject_cast<QQuickWindow*>(shown);
        return nullptr;
    }

    QQuickItem* item(const char* name) const { return findItem(window(), name); }

    // The launch splash, timed by the test's clock, hands over to the shell.
    bool splashHandsOver()
    {
        // Moves the clock by 100 ms per look, so a 2-second timer would take 20 looks. The null
        // check comes before the splash question because the shell model may not be there yet.
        return waitFor([this] {
            clock.advance(std::chrono::milliseconds(100));
            return app->windows().shellModel() && !app->windows().shellModel()->showHeroSplash();
        });
    }

    // Members are destroyed from the last to the first, so the program goes before the clock, the
    // model server and the folder it uses. Keep `app` at the end.
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::unique_ptr<KivDesktopApp> app;
};

// One desktop serves the whole suite, because a launch is slow. Its tests therefore undo what
// would disturb the next one: they return to the glass theme, scroll the dock back, close sheets
// and move the pointer away.
class SeenDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<SeenDesktop>();
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning(); }));
        ASSERT_TRUE(waitFor([] { return s_desktop->item("kiv.shell.dock") != nullptr; }));
        ASSERT_TRUE(waitFor([] { return s_desktop->app->shell().parts().appHost.activeAppID().has_value(); }));
        // The hold is advanced on the manual clock once an app is active, so the app switches the
        // tests make come after it. The splash is then run out, or it would cover the shell.
        s_desktop->clock.advance(DesktopAppHost::kBootGuardHold);
        ASSERT_TRUE(s_desktop->splashHandsOver());
    }
    // Ends the desktop with the suite; a static member would otherwise keep it until the process
    // exits, past the objects of Qt it relies on.
    static void TearDownTestSuite() { s_desktop.reset(); }

    static SeenDesktop& desktop() { return *s_desktop; }
    static QQuickWindow* window() { return desktop().window(); }

    // Goes through the title bar's own choice and waits until the setting is stored. The frame may
    // still show the old colours then, so callers poll for pixels. A failed assertion in here
    // returns from this helper, not from the test that called it.
    void chooseTheme(const char* mode)
    {
        desktop().app->chrome().titleBarAccessory().chooseTheme(mode);
        ASSERT_TRUE(waitFor([mode] { return desktop().app->core().settings.stringForKey("kiv.theme.mode") == mode; }));
    }

    static inline std::unique_ptr<SeenDesktop> s_desktop;
};

// Leaves Control held down after the backtick is released, as a person does while looking at the
// switcher. Callers finish with releaseControl(); without it the next press would start from a key
// already down.
void pressSwitcherKey(QQuickWindow* window)
{
    QTest::simulateEvent(window, true, Qt::Key_Control, Qt::NoModifier, QString(), false);
    QTest::simulateEvent(window, true, Qt::Key_QuoteLeft, Qt::ControlModifier, QStringLiteral("`"), false);
    QTest::simulateEvent(window, false, Qt::Key_QuoteLeft, Qt::ControlModifier, QStringLiteral("`"), false);
}

void releaseControl(QQuickWindow* window)
{
    QTest::simulateEvent(window, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
}

void wheel(QQuickWindow* window, QPointF at, int steps)
{
    // Qt counts 120 units to a wheel notch, and a negative vertical value scrolls towards the end:
    // 3 steps send -360. The pixel delta stays empty, as with a plain mouse wheel.
    QWheelEvent event(at, window->mapToGlobal(at), {}, { 0, -120 * steps }, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

TEST_F(SeenDesktopTest, EveryDockTileCanBeReachedInsideTheWindowAndTheWheelScrollsTheStrip)
{
    auto* win = window();
    ASSERT_NE(win, nullptr);
    ASSERT_EQ(win->size(), QSize(1100, 720));
    ASSERT_TRUE(desktop().app->shell().parts().devUnlock.isDevModeActive());
    auto* dock = desktop().item("kiv.shell.dock");
    auto* strip = findItem(dock, "dockStrip");
    auto* scroller = findItem(dock, "dockScroller");
    auto* shell = desktop().item("kiv.shell");
    ASSERT_TRUE(strip && scroller && shell);

    // Revealed by the pointer at the window's left edge, as a person does.
    QTest::mouseMove(win, QPoint(2, win->height() / 2));
    auto* state = dock->property("dockState").value<QObject*>();
    ASSERT_TRUE(waitFor([state] { return state->property("isRevealed").toBool(); }));
    QTest::mouseMove(win, QPoint(20, win->height() / 2));
    // The strip slides in after the state already says revealed. Its rectangle is read below, so
    // the slide must have brought its left edge into the window first.
    ASSERT_TRUE(waitFor([strip] { return sceneRect(strip).left() >= 0; }));

    const auto content = sceneRect(shell);
    const auto stripRect = sceneRect(strip);
    EXPECT_GE(stripRect.top(), content.top()) << "the strip stays below the title bar and its buttons";
    EXPECT_LE(stripRect.bottom(), content.bottom());
    const int tiles = dock->property("appCount").toInt();
    // Without more tiles than fit, the last one would be visible from the start and the wheel
    // would prove nothing.
    ASSERT_GT(scroller->property("contentHeight").toDouble(), scroller->height()) << "so many tiles scroll in this window";

    // The tiles in their order down the strip.
    std::vector<QQuickItem*> column;
    // Depends on the dock's item structure: the tiles are children of the first child of
    // `dockStack`. The comparison with `appCount` below fails if that nesting or the name prefix
    // changes.
    for (auto* child : findItem(dock, "dockStack")->childItems().front()->childItems())
        if (child->objectName().startsWith("dockTile_"))
            column.push_back(child);
    // Child order is not bound to follow position, so the tiles are sorted by their height in the
    // strip before the first and last are picked.
    std::sort(column.begin(), column.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    ASSERT_EQ(static_cast<int>(column.size()), tiles);
    auto tile = [&column](int row) { return column[static_cast<std::size_t>(row)]; };
    auto* first = tile(0);
    ASSERT_NE(first, nullptr);
    auto* chip = desktop().item("kiv.shell.appNameChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(sceneRect(chip).intersects(sceneRect(first))) << "the app-name chip draws clear of the first tile";
    saveShot(win, "dock-dev-mode-top");

    // The wheel over the strip brings the last tile fully into the window.
    auto* last = tile(tiles - 1);
    ASSERT_NE(last, nullptr);
    // Asks for the whole tile inside both rectangles: the strip clips what scrolls, and the shell
    // area leaves out the title bar. A tile cut at an edge does not count as reached.
    auto visible = [&](QQuickItem* item) {
        auto rect = sceneRect(item);
        return sceneRect(strip).contains(rect) && content.contains(rect);
    };
    EXPECT_TRUE(visible(first));
    EXPECT_FALSE(visible(last));
    // At most 40 turns of three notches. A turn that neither moves the content nor shows the last
    // tile ends the loop once the wait runs out, and the expectation after it gives the verdict.
    for (int turn = 0; turn < 40 && !visible(last); ++turn) {
        auto before = scroller->property("contentY").toDouble();
        wheel(win, centreOf(strip), 3);
        // Each turn moves the strip until its end.
        if (!waitFor([&] { return scroller->property("contentY").toDouble() > before || visible(last); }))
            break;
    }
    EXPECT_TRUE(visible(last)) << "the wheel scrolls the strip to its end";
    EXPECT_GT(scroller->property("contentY").toDouble(), 0);
    saveShot(win, "dock-dev-mode-scrolled");
    scroller->setProperty("contentY", 0);
}

TEST_F(SeenDesktopTest, EveryTitleBarControlsHelpTextIsDrawnOverTheShell)
{
    auto* win = window();
    ASSERT_NE(win, nullptr);
    auto& accessory = desktop().app->chrome().titleBarAccessory();
    struct Control {
        const char* name;
        QString help;
    };
    // The texts that depend on the program's state are asked from the accessory, so the check
    // follows what it says at that moment. An empty entry, as for the swatch, asks just for some
    // text and not for a certain one.
    const Control controls[] = {
        { "kiv.titlebar.back", "Back (Ctrl+[)" },
        { "kiv.titlebar.forward", "Forward (Ctrl+])" },
        { "kiv.titlebar.cost", accessory.costHelp() },
        { "kiv.titlebar.update", accessory.updateHelp() },
        { "kiv.titlebar.bug", accessory.bugReportHelp() },
        { "kiv.titlebar.devMode", accessory.devModeHelp() },
        { "kiv.titlebar.swatch.glass", QString() },
    };
    for (const auto& control : controls) {
        auto* item = desktop().item(control.name);
        ASSERT_NE(item, nullptr) << control.name;
        // The pointer first goes to a spot off the title bar, so that moving onto the control is a
        // fresh entry that can open its help.
        QTest::mouseMove(win, QPoint(1, 200));
        QTest::mouseMove(win, centreOf(item).toPoint());
        QQuickItem* background = nullptr;
        // The condition also stores the item it finds, so `background` is set for the geometry
        // checks once the wait succeeds.
        ASSERT_TRUE(waitFor([&] { return (background = visibleItem(win, "kiv.toolTip.background")) != nullptr; })) << control.name;
        auto* label = visibleItem(win, "kiv.toolTip.text");
        ASSERT_NE(label, nullptr);
        if (!control.help.isEmpty()) {
            EXPECT_EQ(label->property("text").toString(), control.help) << control.name;
        }
        EXPECT_FALSE(label->property("text").toString().isEmpty()) << control.name;
        auto rect = sceneRect(background);
        // The help must start at or below the control's lower edge, so it does not cover what it
        // explains, and must lie whole inside the window.
        EXPECT_GE(rect.top(), sceneRect(item).bottom()) << control.name;
        EXPECT_TRUE(QRectF(0, 0, win->width(), win->height()).contains(rect)) << control.name;
        // Whatever the shell draws there, the help's own dark ground shows
        // (once the popup's fade-in has run its frames).
        QColor pixel;
        auto ground = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
        // The wait's result is dropped on purpose: the expectation below judges the last pixel and
        // can print its colour. The spot lies 2 pixels inside the left edge, clear of the text.
        // Grabbed images use device pixels, so at a ratio of 2 the point (200, 50) is read at
        // (400, 100).
        waitFor([&] {
            auto shot = win->grabWindow();
            pixel = shot.pixelColor(QPointF(rect.left() + 2, rect.center().y()).toPoint() * shot.devicePixelRatio());
            return channelDistance(pixel, ground) <= 12;
        });
        EXPECT_LE(channelDistance(pixel, ground), 12) << control.name << " drew " << pixel.name().toStdString();
        if (std::string_view(control.name) == "kiv.titlebar.update")
            saveShot(win, "title-bar-help");
    }
    // Takes the pointer off the last control, so its help does not stay open over the shell for
    // the tests that follow.
    QTest::mouseMove(win, QPoint(600, 400));
}

TEST_F(SeenDesktopTest, TheBugReportSheetIsAnOpaqueThemeSurfaceInEveryMode)
{
    auto* win = window();
    ASSERT_NE(win, nullptr);
    for (const auto* mode : { "glass", "white", "black", "jetBlack" }) {
        chooseTheme(mode);
        QTest::mouseClick(win, Qt::LeftButton, {}, centreOf(desktop().item("kiv.titlebar.bug")).toPoint());
        QQuickItem* surface = nullptr;
        ASSERT_TRUE(waitFor([&] { return (surface = visibleItem(win, "kiv.sheetSurface")) != nullptr; })) << mode;
        // The sheet fades in through its parent's opacity. A pixel read before it reaches 1 would
        // still mix in the shell behind.
        ASSERT_TRUE(waitFor([&] { return surface->parentItem() && surface->parentItem()->opacity() == 1; })) << mode;
        auto& theme = desktop().app->shell().parts().theme;
        EXPECT_EQ(surface->property("color").value<QColor>().alpha(), 255) << mode;
        auto rect = sceneRect(surface);
        // A spot of the sheet's own ground, beside its title, once the
        // theme's new colours have reached the frame.
        auto expected = over(theme.cardBackground(), theme.sheetBackground());
        QColor pixel;
        waitFor([&] {
            auto shot = win->grabWindow();
            pixel = shot.pixelColor(QPointF(rect.right() - 60, rect.top() + 12).toPoint() * shot.devicePixelRatio());
            return channelDistance(pixel, expected) <= 3;
        });
        EXPECT_LE(channelDistance(pixel, expected), 3) << mode << " drew " << pixel.name().toStdString() << " for " << expected.name().toStdString();
        if (std::string_view(mode) == "glass")
            saveShot(win, "bug-report-sheet");
        QTest::keyClick(win, Qt::Key_Escape);
        // The old sheet must be gone before the next mode, or the next lookup would find its
        // surface instead of a newly opened one.
        ASSERT_TRUE(waitFor([&] { return visibleItem(win, "kiv.sheetSurface") == nullptr; })) << mode;
    }
    chooseTheme("glass");
}

TEST_F(SeenDesktopTest, TheSwitchersHighlightedTileIsReadableInEveryMode)
{
    auto* win = window();
    ASSERT_NE(win, nullptr);
    auto& appHost = desktop().app->shell().parts().appHost;
    // Activates two apps in turn, so that the switcher has a current and a previous one to offer.
    appHost.activate("kiv.settings");
    appHost.activate("kiv.agents");
    for (const auto* mode : { "white", "glass", "black", "jetBlack" }) {
        chooseTheme(mode);
        pressSwitcherKey(win);
        // The panel's delay runs on the manual clock, so it has to be advanced for the panel to
        // appear while Control is held.
        desktop().clock.advance(AppSwitcherController::kHUDRevealDelay);
        QQuickItem* panel = nullptr;
        ASSERT_TRUE(waitFor([&] { return (panel = visibleItem(win, "appSwitcherPanel")) != nullptr && panel->opacity() == 1; })) << mode;
        auto* hud = panel->parentItem();
        auto highlighted = hud->property("controller").value<QObject*>()->property("highlightIndex").toInt();
        auto* tileItem = findItem(hud, QString("appSwitcherTile%1").arg(highlighted));
        ASSERT_NE(tileItem, nullptr);
        auto title = findItem(tileItem, "appSwitcherTitle")->property("color").value<QColor>();
        // The panel may let the window through, so the title is measured against the blend of
        // both. Lightness runs from 0 to 1: white on #404040 differs by about 0.75 and passes,
        // while #808080 on #606060 differs by about 0.12 and fails.
        auto ground = over(panel->property("color").value<QColor>(), win->color());
        EXPECT_GE(std::abs(title.lightnessF() - ground.lightnessF()), 0.3) << mode << ": " << title.name().toStdString() << " on "
                                                                           << ground.name().toStdString();
        if (std::string_view(mode) == "black")
            saveShot(win, "switcher-black");
        // Escape is sent while Control is still down, to end the session before the release, which
        // would otherwise be the key that settles a switch.
        QTest::simulateEvent(win, true, Qt::Key_Escape, Qt::ControlModifier, QString(), false);
        releaseControl(win);
        ASSERT_TRUE(waitFor([&] { return visibleItem(win, "appSwitcherPanel") == nullptr; })) << mode;
    }
    chooseTheme("glass");
}

// Right after launch the splash covers the shell and the switcher's HUD with
// it: the first Ctrl+` then starts no session that would switch apps unseen.
TEST(SwitcherUnderTheSplashTest, NoSessionStartsWhileTheSplashCoversTheHUDAndOneStartsOnceItHasGone)
{
    // Makes a desktop of its own, since the suite's shared one is already past its splash. The
    // clock stands still until the test moves it, which holds the splash in place.
    SeenDesktop desktop;
    ASSERT_TRUE(waitFor([&] { return desktop.window() != nullptr && desktop.app->windows().shellModel() != nullptr; }));
    ASSERT_TRUE(desktop.app->windows().shellModel()->showHeroSplash());
    auto* win = desktop.window();
    auto& switcher = *desktop.app->shell().switcherController();
    ASSERT_TRUE(waitFor([&] { return switcher.covered(); }));
    ASSERT_TRUE(waitFor([&] { return desktop.app->shell().parts().appHost.activeAppID().has_value(); }));
    // Asked again after the waits: had the splash ended meanwhile, the checks below would pass or
    // fail for another reason.
    ASSERT_TRUE(desktop.app->windows().shellModel()->showHeroSplash());
    auto before = desktop.app->shell().parts().appHost.activeAppID();
    pressSwitcherKey(win);
    // The delay is run out here too, so that a session begun in error would also have time to show
    // its panel.
    desktop.clock.advance(AppSwitcherController::kHUDRevealDelay);
    EXPECT_FALSE(switcher.sessionActive());
    EXPECT_FALSE(switcher.isVisible());
    releaseControl(win);
    // Lets queued work run before the active app is compared, so a switch that was merely posted
    // would be noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.app->shell().parts().appHost.activeAppID(), before) << "nothing switched behind the splash";

    ASSERT_TRUE(desktop.splashHandsOver());
    // The onboarding that follows the splash on a first launch covers it too.
    ASSERT_TRUE(waitFor([&] { return !switcher.covered(); }));
    // The second half needs something to switch between, and the list of apps may fill after the
    // splash has gone.
    ASSERT_TRUE(waitFor([&] { return switcher.apps().size() >= 2; }));
    pressSwitcherKey(win);
    EXPECT_TRUE(switcher.sessionActive());
    desktop.clock.advance(AppSwitcherController::kHUDRevealDelay);
    EXPECT_TRUE(switcher.isVisible());
    ASSERT_TRUE(waitFor([&] { return visibleItem(win, "appSwitcherPanel") != nullptr; }));
    QTest::simulateEvent(win, true, Qt::Key_Escape, Qt::ControlModifier, QString(), false);
    releaseControl(win);
}

// ---- the Agents app ---------------------------------------------------------

// The smallest rectangle holding every pixel of `image` that is not clear.
QRect opaqueBounds(const QImage& image)
{
    // Alpha up to 8 of 255 counts as clear, so a faint outer haze does not widen the box. The
    // rectangle starts out null and uniting it with a pixel gives that pixel; an image without a
    // visible pixel returns it still null.
    constexpr int kClear = 8;
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > kClear)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Shares one desktop and one opened Agents app among its tests, so an agent created or a section
// expanded in one is still there for the next. The failure count reads the log kept since that
// desktop started, not since the current test.
class SeenAgentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_desktop = std::make_unique<AgentsDesktop>();
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning(); }));
        s_app = openAgentsApp(*s_desktop);
    }
    static void TearDownTestSuite()
    {
        // Cleared before the desktop because it holds pointers to the window, view and model that
        // the desktop owns.
        s_app = {};
        s_desktop.reset();
    }
    // Stops a test before it follows the model pointer, with a message that says what went wrong
    // when the suite was set up.
    void SetUp() override { ASSERT_TRUE(s_app.model) << "the Agents app did not open with a profile under edit"; }

    static AgentsAppViewModel& vm() { return *s_app.model; }
    static QQuickItem* item(const QString& name) { return s_app.item(name); }

    // The still an orb shows once its picture has loaded, else nothing.
    static QQuickItem* loadedStill(QQuickItem* orb)
    {
        // Walks from the orb to its drawing and on to the image, giving null as soon as a link is
        // absent, so it can be polled while the orb is still loading. The status compared is Qt
        // Quick's Image.Ready, whose value is 1.
        auto* drawing = orb ? orb->property("drawing").value<QQuickItem*>() : nullptr;
        auto* image = drawing ? drawing->property("image").value<QQuickItem*>() : nullptr;
        constexpr int kReady = 1;
        return image && image->property("status").toInt() == kReady ? image : nullptr;
    }

    static int providerFailures()
    {
        const auto& entries = s_desktop->app->chrome().logCapture().entries();
        return static_cast<int>(std::count_if(entries.begin(), entries.end(),
            [](const auto& entry) { return entry.text.contains("Failed to get image from provider"); }));
    }

    static inline std::unique_ptr<AgentsDesktop> s_desktop;
    static inline OpenedAgentsApp s_app;
};

TEST_F(SeenAgentsTest, EveryStyleOfTheGridShowsItsOwnStillInsideItsTileWithItsWholeName)
{
    // Calls a function written in QML by its name, so its arguments travel as QVariant. The
    // section is opened before the picker's own flag is set, and the wait below covers the layout
    // that follows.
    QMetaObject::invokeMethod(s_app.view, "setSectionExpanded", Q_ARG(QVariant, QStringLiteral("appearance")), Q_ARG(QVariant, true));
    vm().setLayoutFlag("avatarPicker", true);
    // The page scrolled so the grid is in the window, as a person looks at it.
    QQuickItem* picker = nullptr;
    ASSERT_TRUE(waitFor([&] { return (picker = item("kiv.agents.avatarPicker")) != nullptr && picker->isVisible(); }));
    auto* page = picker->parentItem();
    // Climbs to the nearest ancestor with a `contentY`, the view that scrolls the page, without
    // relying on how many items lie between.
    while (page && !page->property("contentY").isValid())
        page = page->parentItem();
    ASSERT_NE(page, nullptr);
    // Places the grid's top 80 pixels below the window's upper edge: with the page at 0 and the
    // grid at 900, `contentY` becomes 820 and the grid is drawn at 80.
    page->setProperty("contentY", page->property("contentY").toDouble() + sceneRect(picker).top() - 80);
    std::set<QByteArray> pictures;
    for (const auto& style : agents::avatarStyles) {
        auto id = QString::fromUtf8(style.id.data(), static_cast<qsizetype>(style.id.size()));
        QQuickItem* tile = nullptr;
        // Laid out across the card once the grid has its width.
        ASSERT_TRUE(waitFor([&] { return (tile = item("kiv.agents.style." + id)) != nullptr && tile->isVisible() && tile->width() > 40; }))
            << style.id;
        QQuickItem* orb = nullptr;
        // The tile's first child is the place for the orb, and the orb is told apart from its
        // siblings by having a `styleID`.
        for (auto* child : tile->childItems().front()->childItems())
            if (child->property("styleID").isValid())
                orb = child;
        ASSERT_NE(orb, nullptr) << style.id;
        QQuickItem* still = nullptr;
        ASSERT_TRUE(waitFor([&] { return (still = loadedStill(orb)) != nullptr; })) << style.id << " shows the plain disc";

        // The still's drawing, at the orb's scale, lies whole inside the
        // tile's place for it, which sits above the name.
        auto colour = orb->property("color").value<QColor>();
        // Asks the cache with the orb's own style, colour and agent, so the picture examined is
        // the one for this orb rather than a default.
        auto picture = theme::OrbThumbnailCache::shared().image(id, { colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() },
            orb->property("agentID").toString());
        ASSERT_TRUE(picture) << style.id;
        // Keeps a copy of the raw pixels. Two styles with the same drawing would collapse into one
        // entry and make the count after the loop too small.
        pictures.insert(QByteArray(reinterpret_cast<const char*>(picture->constBits()), picture->sizeInBytes()));
        // Window units per picture pixel. With an orb 60 wide, an effective scale of 1 and a
        // picture 240 wide it is 0.25, so a drawing that begins at column 20 starts (20 - 120) *
        // 0.25 = 25 units left of the orb's centre.
        auto scale = orb->property("effectiveScale").toDouble() * orb->width() / picture->width();
        auto drawnBox = opaqueBounds(*picture);
        auto centre = centreOf(orb);
        QRectF drawn(centre.x() + (drawnBox.left() - picture->width() / 2.0) * scale, centre.y() + (drawnBox.top() - picture->height() / 2.0) * scale,
            drawnBox.width() * scale, drawnBox.height() * scale);
        auto place = sceneRect(orb->parentItem());
        auto box = sceneRect(tile);
        QQuickItem* label = nullptr;
        for (auto* child : tile->childItems())
            if (child->property("truncated").isValid())
                label = child;
        ASSERT_NE(label, nullptr) << style.id;
        EXPECT_TRUE(place.adjusted(-1, -1, 1, 1).contains(drawn)) << style.id;
        EXPECT_LE(place.bottom(), sceneRect(label).top() + 0.5) << style.id;
        EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(place)) << style.id;
        // Checked in two ways: the text is not cut off, and the width it would like to have also
        // fits the tile.
        EXPECT_FALSE(label->property("truncated").toBool()) << style.id;
        EXPECT_LE(label->property("implicitWidth").toDouble(), box.width()) << style.id;
    }
    EXPECT_EQ(pictures.size(), agents::avatarStyles.size()) << "each style draws a still of its own";
    EXPECT_EQ(providerFailures(), 0);
    saveShot(s_app.window, "agents-style-grid");
    page->setProperty("contentY", 0);
}

TEST_F(SeenAgentsTest, ANewAgentsIdentityCardShowsItsOrb)
{
    bool done = false;
    vm().model().createAgent("Iris", "AI assistant", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Moves the manual clock past the guard that follows a switch of agent, which would not run
    // out by itself.
    s_desktop->clock.advance(agents::AgentsAppModel::kSwitchGuard);
    auto* orb = item("kiv.agents.identity.orb");
    ASSERT_NE(orb, nullptr);
    // The card's orb is live: its style's renderer draws it frame by frame.
    auto drawing = [&] {
        // A renderer item may exist without having drawn, so a frame count above 0 is asked for as
        // proof of a picture.
        auto* renderer = orb->property("rendererItem").value<QQuickItem*>();
        return renderer && renderer->property("frameCount").toInt() > 0;
    };
    ASSERT_TRUE(waitFor(drawing)) << orb->property("styleID").toString().toStdString();
    EXPECT_EQ(providerFailures(), 0);
}

TEST_F(SeenAgentsTest, TheCreateAgentSheetDrawsOnTheThemesOpaqueSurfaceWithItsTextColours)
{
    auto* window = s_app.window;
    auto* create = item("kiv.agents.createButton");
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(create).toPoint());
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return (field = visibleItem(window, "kiv.agents.nameField")) != nullptr; }));
    auto* surface = visibleItem(window, "kiv.sheetSurface");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->property("color").value<QColor>().alpha(), 255);
    // The expected colour is read from the view as it runs, so the check holds in whichever theme
    // is active.
    auto primary = s_app.view->property("primary").value<QColor>();
    EXPECT_EQ(field->property("color").value<QColor>(), primary) << "typed text takes the theme's primary colour";
    saveShot(window, "create-agent-sheet");
    QTest::keyClick(window, Qt::Key_Escape);
}

} // namespace
} // namespace kiv::desktop::test
