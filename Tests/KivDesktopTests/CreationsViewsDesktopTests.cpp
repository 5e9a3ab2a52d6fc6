// The Creations views in the running desktop under Xvfb: the gallery's grid
// and list as the Creations app, its tile menu regenerating a picture, its
// toolbar, preview card and slideshow, search, sync and model import, a
// particle piece's live page kept off the gateway, and the creations
// drawer over the canvas putting a picture and a song on it.

#include "DesktopTestSupport.h"
#include "GoldenPicture.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Creations/CreationsViewState.h"
#include "KivDesktop/Creations/GalleryModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivImageGen/CreationsList.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDesktop/Hosts/CreationsSyncEngine.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/FakeSunoService.h"
#include "KivTestSupport/TestPictures.h"
#include "KivTheme/Theme.h"

#include <QClipboard>
#include <QCursor>
#include <QFont>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// The desktop with a stand-in ComfyUI, two pictures the assistant made and a song.
struct CreationsViews {
    kiv::test::FakeComfyUI comfy;
    ShellProgram program { [this](DesktopOptions& options) { options.comfyUIBaseURL = comfy.baseUrl(); } };
    std::string fox;
    std::string owl;

    // The checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. A step that fails is recorded and the later steps still run.
    CreationsViews()
    {
        comfy.setPicture(kiv::test::testPNG(96, 64));
        EXPECT_TRUE(program.passSplash());
        EXPECT_TRUE(waitFor([&] { return program.app->brainHost().isRunning() && list().library() != nullptr; }));
        // The uuid ties a picture to its items: the gallery names its tile
        // "kiv.creations.tile.img:" plus the uuid, the drawer "kiv.drawer.tile." plus the uuid. An
        // answer without one throws on the conversion to a string.
        fox = call("generate_image", { { "prompt", "a red fox in the snow" } })["uuid"];
        owl = call("generate_image", { { "prompt", "an owl at dusk" } })["uuid"];
        // A finished picture brings the canvas forward; that is over before a view opens.
        EXPECT_TRUE(waitFor([&] {
            // The clock moves on by a whole hold at each poll, not once before the wait, so a hold
            // that begins while the wait is running also runs out.
            program.clock.advance(DesktopAppHost::kBootGuardHold);
            return canvas().title.get() == "an owl at dusk" && parts().appHost.activeAppID() == "ai.qavo.apps.canvas";
        }));
        auto song = program.home.path() + "/night-drive.mp3";
        EXPECT_TRUE(base::writeFileAtomically(song, kiv::test::FakeSunoService::sampleMP3()));
        // Registered last, so the song is the newest of the three creations and heads the gallery.
        // It goes into the list but not into the image library, which is why the gallery has three
        // tiles and counts two images. The file has to exist, since a click in the drawer puts the
        // song on the canvas as a data URL.
        list().registerItem({ .id = "song-1", .title = "Night drive", .filePath = song, .backend = "Suno", .createdAt = std::chrono::system_clock::now(),
            .mediaType = "audio/mpeg", .prompt = "a synthwave night drive", .durationSeconds = 59.6 });
    }

    nlohmann::json call(const std::string& name, const nlohmann::json& args)
    {
        auto& tools = program.app->brainHost().brain()->hostedServices().toolHost->currentDispatcher();
        // Runs the tool in this process through the brain's own dispatcher. Parsing with
        // exceptions off turns malformed text into a discarded value, which the next line reports
        // as a test failure.
        auto parsed = nlohmann::json::parse(tools.dispatch(name, args).text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded());
        return parsed;
    }

    imagegen::CreationsList& list() { return program.app->creations().list(); }
    canvas::CanvasStore& canvas() { return *program.app->core().canvasStore; }
    ShellParts parts() { return program.app->shell().parts(); }

    // Opens an app by a click on its tile in the dock.
    QQuickItem* open(const char* title, const char* viewName)
    {
        QQuickItem* tile = nullptr;
        EXPECT_TRUE(waitFor([&] { return (tile = dockTile(program.item("kiv.shell.dock"), QString::fromLatin1(title))) != nullptr; }));
        click(tile);
        // A view can be visible before it has been laid out; waiting for a width above zero keeps
        // callers from measuring or clicking an item without a size.
        QQuickItem* view = nullptr;
        EXPECT_TRUE(waitFor([&] { return (view = program.item(viewName)) != nullptr && view->isVisible() && view->width() > 0; }));
        return view;
    }

    // Searches the visual tree depth first and returns the title label itself, not the tile around
    // it; a click on the label lands within the tile. Being static, it also serves tests that run
    // a ShellProgram without the creations made here.
    static QQuickItem* dockTile(QQuickItem* root, const QString& title)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == "tileTitle" && root->property("text").toString() == title && root->isVisible())
            return root;
        for (auto* child : root->childItems())
            if (auto* found = dockTile(child, title))
                return found;
        return nullptr;
    }

    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) { clickWhenPlaced(program.mainWindow(), item, button); }

    // Saves the window in the white and the jet-black mode under screenshots/, then sets the mode
    // to black, so a test goes on in black whatever the mode was before.
    void shoot(const QString& name)
    {
        QDir().mkpath("screenshots");
        for (auto mode : { "white", "jetBlack" }) {
            parts().theme.setModeName(QString::fromLatin1(mode));
            QTest::qWait(0);
            program.mainWindow()->requestUpdate();
            EXPECT_TRUE(program.mainWindow()->grabWindow().save(QStringLiteral("screenshots/creations-%1-%2.png").arg(name, QLatin1String(mode))));
        }
        parts().theme.setModeName(QStringLiteral("black"));
    }
};

// The texts of a menu's shown items, "—" for a separator.
std::vector<std::string> menuTexts(QObject* menu)
{
    std::vector<std::string> texts;
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
        // isVisible on a QQuickItem takes its parents into account, so the entries of a closed
        // menu are left out: the menu has to be open before its texts are read.
        if (!entry || !entry->isVisible())
            continue;
        auto text = entry->property("text").toString().toStdString();
        texts.push_back(entry->inherits("QQuickMenuSeparator") ? "—" : text);
    }
    return texts;
}

// Gives the first entry with exactly this text, or null. Unlike menuTexts it does not ask whether
// the entry is shown, so it can find one in a menu that is still opening.
QQuickItem* menuEntry(QObject* menu, std::string_view text)
{
    const int count = menu->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
        if (entry && entry->property("text").toString().toStdString() == text)
            return entry;
    }
    return nullptr;
}

// Cutting off the search at a hidden item loses nothing, because a child of a hidden item is
// itself not visible. Null therefore means either absent or hidden, which lets tests use the
// result as a check for both.
QQuickItem* visibleItem(QQuickItem* root, const QString& name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (auto* child : root->childItems())
        if (auto* found = visibleItem(child, name))
            return found;
    return nullptr;
}

bool pictureShown(QQuickItem* tile)
{
    // A tile that the view has not created yet counts as not shown, so this can be polled while
    // the gallery fills.
    auto* picture = tile ? findItem(tile, QStringLiteral("kiv.creations.picture")) : nullptr;
    return picture && picture->property("status").toInt() == 1;
}

} // namespace

TEST(CreationsViewsDesktop, TheGalleryShowsGridAndListAndRegeneratesFromATileMenu)
{
    CreationsViews desktop;
    auto* view = desktop.open("Creations", "kiv.creations.view");
    ASSERT_TRUE(view);
    auto* grid = desktop.program.item("kiv.creations.grid");
    ASSERT_TRUE(grid);
    // Tile names carry the kind of source before the id: "img:" for a library picture, "bnr:" for
    // the registered song.
    const std::string foxTile = "kiv.creations.tile.img:" + desktop.fox;
    ASSERT_TRUE(waitFor([&] { return pictureShown(desktop.program.item(foxTile.c_str())); }));
    ASSERT_TRUE(desktop.program.item("kiv.creations.tile.bnr:song-1"));
    EXPECT_EQ(grid->property("count").toInt(), 3);
    EXPECT_EQ(desktop.program.item("kiv.creations.count")->property("text").toString(), "2 images") << "the song is no library picture";
    EXPECT_FALSE(desktop.program.item("kiv.creations.empty")->isVisible());
    desktop.shoot("grid");

    // The named object stands around the tile; its item property holds the tile that takes the
    // click and has the menu.
    auto* tile = desktop.program.item(foxTile.c_str())->property("item").value<QQuickItem*>();
    ASSERT_TRUE(tile);
    desktop.click(tile, Qt::RightButton);
    auto* menu = tile->property("menu").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(menuTexts(menu), (std::vector<std::string> { "Open in Canvas", "Edit", "—", "Favorite", "Regenerate with…", "Add Tags…", "—", "Delete" }));
    desktop.click(menuEntry(menu, "Regenerate with…"));
    QObject* backends = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* entry = menuEntry(menu, "Regenerate with…");
        backends = entry ? entry->property("subMenu").value<QObject*>() : nullptr;
        return backends && backends->property("opened").toBool();
    }));
    EXPECT_EQ(menuTexts(backends), (std::vector<std::string> { "FLUX.1 Schnell (local)", "FLUX.1 Kontext (use as reference)", "Pollinations (cloud, free)" }));
    // Taken before the click, so the wait below sees the list grow by one, here from three to
    // four.
    const auto listed = desktop.list().items().size();
    desktop.click(menuEntry(backends, "FLUX.1 Schnell (local)"));
    // The new picture is shown on the canvas, and heads the gallery when it is opened again.
    ASSERT_TRUE(waitFor([&] { return desktop.list().items().size() == listed + 1; }));
    const auto head = desktop.list().items().front();
    EXPECT_EQ(head.mediaType, "image/png");
    EXPECT_EQ(head.backend, "flux");
    // The finished picture switches the desktop to the canvas. A gallery opened before that switch
    // would be covered again by it.
    ASSERT_TRUE(waitFor([&] { return desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }));
    ASSERT_TRUE(desktop.open("Creations", "kiv.creations.view"));
    // Looked up again, as the earlier pointer belongs to the view from before the switch.
    grid = desktop.program.item("kiv.creations.grid");
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* first = nullptr;
        // itemAtIndex gives null for a place that has no item created at the moment, hence the
        // test of first before its name is read.
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        return grid->property("count").toInt() == 4 && first && first->objectName().toStdString() == "kiv.creations.tile.img:" + head.id;
    }));

    desktop.click(desktop.program.item("kiv.creations.mode.list"));
    auto* rows = desktop.program.item("kiv.creations.list");
    ASSERT_TRUE(waitFor([&] { return rows->isVisible() && desktop.program.item("kiv.creations.row.bnr:song-1") != nullptr; }));
    EXPECT_FALSE(grid->isVisible());
    auto* owlRow = desktop.program.item(("kiv.creations.row.img:" + desktop.owl).c_str());
    ASSERT_TRUE(owlRow);
    EXPECT_EQ(findItem(owlRow, QStringLiteral("kiv.creations.rowTitle"))->property("text").toString(), "an owl at dusk");
    desktop.shoot("list");
}

TEST(CreationsViewsDesktop, TheDrawerOverTheCanvasShowsAPictureAndASong)
{
    CreationsViews desktop;
    // Making the pictures brought the canvas forward, with the drawer under its bar.
    ASSERT_TRUE(waitFor([&] { return desktop.program.item("kiv.drawer.grip") != nullptr; }));
    auto* body = desktop.program.item("kiv.drawer.body");
    ASSERT_TRUE(body);
    EXPECT_FALSE(desktop.list().isDrawerOpen());
    desktop.click(desktop.program.item("kiv.drawer.gripArea"));
    // The open drawer is 110 high and the closed one 0, so the height tells when either movement
    // has ended.
    ASSERT_TRUE(waitFor([&] { return body->height() == 110; }));
    const std::string foxTile = "kiv.drawer.tile." + desktop.fox;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = desktop.program.item(foxTile.c_str());
        auto* picture = tile ? findItem(tile, QStringLiteral("kiv.drawer.picture")) : nullptr;
        return picture && picture->property("status").toInt() == 1;
    }));
    auto* song = desktop.program.item("kiv.drawer.tile.song-1");
    ASSERT_TRUE(song);
    // 59.6 seconds is shown rounded; cut off, it would read 59s.
    EXPECT_EQ(findItem(song, QStringLiteral("kiv.drawer.duration"))->property("text").toString(), "60s");
    desktop.shoot("drawer");

    // Making the owl left its page on the canvas; the fox's click replaces it.
    const auto foxFile = desktop.list().library()->get(desktop.fox)->filePath;
    // A precondition: if the fox were on the canvas already, the wait after the click would
    // succeed without the click having done anything.
    ASSERT_NE(desktop.canvas().attachmentPath.get(), foxFile);
    desktop.click(desktop.program.item(foxTile.c_str()));
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().attachmentPath.get() == foxFile; }));
    EXPECT_NE(desktop.canvas().content.get().find("data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(desktop.canvas().title.get(), "a red fox in the snow");
    desktop.click(song);
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().content.get().find("data:audio/mpeg;base64,") != std::string::npos; }));
    EXPECT_EQ(desktop.canvas().title.get(), "Night drive");
    EXPECT_EQ(desktop.canvas().mediaType.get(), "audio/mpeg");

    desktop.click(desktop.program.item("kiv.drawer.gripArea"));
    ASSERT_TRUE(waitFor([&] { return body->height() == 0; }));
    // Closing keeps the height the drawer had while open, apart from its present height of 0.
    EXPECT_EQ(desktop.list().lastOpenHeight(), 110);
}

TEST(CreationsViewsDesktop, TheRecentCreationsPopoverListsEveryCreationAndOpensOneOnTheCanvas)
{
    CreationsViews desktop;
    ASSERT_TRUE(waitFor([&] { return desktop.program.item("kiv.chromeBar.menuButton") != nullptr; }));
    // A failed ASSERT in here leaves this lambda alone and the test goes on, so the wait after
    // each call has to notice that the popover is missing. The menu is found through the QObject
    // children of the button's parent, as a menu is not an item in the visual tree.
    auto openPopover = [&] {
        auto* button = desktop.program.item("kiv.chromeBar.menuButton");
        desktop.click(button);
        auto* actions = button->parentItem()->findChild<QObject*>("kiv.chromeBar.menu");
        ASSERT_TRUE(actions);
        ASSERT_TRUE(waitFor([&] { return actions->property("opened").toBool(); }));
        desktop.click(menuEntry(actions, "Recent creations"));
    };
    openPopover();
    const std::string foxTile = "kiv.recent.tile." + desktop.fox;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = desktop.program.item(foxTile.c_str());
        return tile && tile->isVisible() && tile->property("pictureShown").toBool();
    }));
    // This count takes in the song, unlike the gallery's "2 images".
    EXPECT_EQ(desktop.program.item("kiv.recent.count")->property("text").toString(), "3");
    auto* song = desktop.program.item("kiv.recent.tile.song-1");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->property("glyph").toString(), "waveform");
    EXPECT_TRUE(findItem(song, QStringLiteral("kiv.recent.glyph"))->isVisible());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(desktop.program.mainWindow()->grabWindow().save("screenshots/creations-recent-black.png"));

    // Delete asks nothing: the tile goes and the count follows.
    desktop.click(song, Qt::RightButton);
    auto* menu = song->property("menu").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    desktop.click(menuEntry(menu, "Delete"));
    ASSERT_TRUE(waitFor([&] { return desktop.program.item("kiv.recent.count")->property("text").toString() == "2"; }));
    EXPECT_EQ(desktop.list().items().size(), 2u);

    const auto foxFile = desktop.list().library()->get(desktop.fox)->filePath;
    desktop.click(desktop.program.item(foxTile.c_str()));
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().attachmentPath.get() == foxFile; }));
    auto& bar = *desktop.program.app->core().canvasStore;
    EXPECT_FALSE(bar.showHistoryPopover.get()) << "a click closes the popover";

    // The song went with the menu above, so removing the two pictures leaves nothing to list.
    for (auto id : { desktop.fox, desktop.owl })
        desktop.list().remove(id);
    openPopover();
    QQuickItem* empty = nullptr;
    ASSERT_TRUE(waitFor([&] { return (empty = desktop.program.item("kiv.recent.empty")) && empty->isVisible(); }));
    EXPECT_EQ(empty->size(), QSizeF(320, 160));
    EXPECT_EQ(desktop.program.item("kiv.recent.count")->property("text").toString(), "0");
}

namespace {

// The Creations app open on the running desktop, with its gallery's state at hand.
struct GalleryWindow {
    // Members are initialised in this order, and each needs the one before: the view is opened
    // from the desktop, the gallery object is read from the view. A view that did not open leaves
    // gallery null, so a test asserts both before using the methods below.
    CreationsViews& desktop;
    QQuickItem* view { desktop.open("Creations", "kiv.creations.view") };
    QObject* gallery { view ? view->property("gallery").value<QObject*>() : nullptr };

    // Gives null for a hidden item as well as for an absent one; where a test has to ask a hidden
    // item about its state, it goes through findItem or program.item.
    QQuickItem* item(const char* name) const { return visibleItem(view, QString::fromLatin1(name)); }
    QVariantMap preview() const { return gallery->property("preview").toMap(); }
    int index() const { return gallery->property("currentIndex").toInt(); }
    int gridCount() const { return desktop.program.item("kiv.creations.grid")->property("count").toInt(); }
    // An absent title reads as an empty string, so a wait can poll it while there is no card on
    // show.
    QString previewTitle() const
    {
        auto* title = item("kiv.creations.previewTitle");
        return title ? title->property("text").toString() : QString();
    }
};

} // namespace

TEST(CreationsViewsDesktop, TheGalleryWindowHasItsToolbarPreviewCardAndSlideshow)
{
    CreationsViews desktop;
    GalleryWindow window { desktop };
    ASSERT_TRUE(window.view && window.gallery);
    auto* toolbar = window.item("kiv.creations.toolbar");
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(waitFor([&] { return window.item("kiv.creations.count")->property("text").toString() == "2 images"; }));
    // Newest first: the song, whose card plays nothing until asked.
    ASSERT_TRUE(waitFor([&] { return window.previewTitle() == "Night drive"; }));
    auto* player = window.item("kiv.creations.audioPlayer");
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->property("playing").toBool());
    EXPECT_FALSE(player->property("media").value<QObject*>()) << "no player until play is pressed";
    std::vector<QString> pills;
    // A std::function, because the lambda has to call itself by name. It walks the row in child
    // order, so the pills end up in the order in which they are compared below.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == "kiv.creations.pill" && item->isVisible())
            pills.push_back(item->property("text").toString());
        for (auto* child : item->childItems())
            collect(child);
    };
    collect(window.item("kiv.creations.metaRow"));
    EXPECT_EQ(pills, (std::vector<QString> { "Audio", "Suno", "60s" }));
    ASSERT_TRUE(waitFor([&] { return pictureShown(desktop.program.item(("kiv.creations.tile.img:" + desktop.fox).c_str())); }));
    desktop.shoot("window");

    // The preview keeps its room: the greater of 280 and 55 % of the height.
    auto* band = window.item("kiv.creations.previewBand");
    // At a view height of 600 the share is 330 and wins; at 500 it is 275 and the floor of 280
    // takes over. The two change places near 509.
    EXPECT_DOUBLE_EQ(band->height(), std::max(0.55 * window.view->height(), 280.0));
    for (auto [offered, expected] : { std::pair { 400.0, 280.0 }, { 1000.0, 550.0 } }) {
        QVariant height;
        // Asks the view's own function directly, for heights the window does not have: 0.55 times
        // 400 is 220, so 280 is expected, and 0.55 times 1000 gives 550. Argument and result go as
        // QVariant, the form in which QML functions without type annotations appear to C++.
        QMetaObject::invokeMethod(window.view, "previewBandHeight", Q_RETURN_ARG(QVariant, height), Q_ARG(QVariant, offered));
        EXPECT_DOUBLE_EQ(height.toDouble(), expected) << offered;
    }

    // Narrowing drops the tile size first, then the count; widening brings them back.
    const auto widths = toolbar->property("rowWidths").toList();
    // The widths at which the toolbar's layouts stop fitting, widest first: below the first the
    // tile size goes, below the second the count goes too.
    ASSERT_EQ(widths.size(), 3);
    auto* mainWindow = desktop.program.mainWindow();
    const auto wide = mainWindow->size();
    const auto fullWidth = toolbar->width();
    // The window is resized by the difference between the wanted and the present toolbar width,
    // since the toolbar follows the window. From 900 to a wanted 700.5 the difference is -199.5,
    // floored to -200, which leaves the toolbar at 700. The wait allows one pixel of rounding.
    auto narrowTo = [&](double toolbarWidth) {
        mainWindow->resize(mainWindow->width() + static_cast<int>(std::floor(toolbarWidth - toolbar->width())), wide.height());
        return waitFor([&] { return std::abs(toolbar->width() - std::floor(toolbarWidth)) <= 1; });
    };
    // Each width lies two pixels to one side of a limit, more than the one pixel narrowTo allows,
    // so rounding cannot put it on the wrong side. The last step repeats the first after the
    // narrowest, which shows that the parts come back.
    const std::tuple<double, bool, bool> steps[] = {
        { widths[0].toDouble() + 2, true, true },
        { widths[0].toDouble() - 2, false, true },
        { widths[1].toDouble() - 2, false, false },
        { widths[0].toDouble() + 2, true, true },
    };
    for (auto [width, slider, count] : steps) {
        ASSERT_TRUE(narrowTo(width)) << width;
        // findItem finds hidden items too; window.item would give null for the slider once it is
        // gone.
        EXPECT_EQ(findItem(toolbar, "kiv.creations.tileSize")->isVisible(), slider) << width;
        EXPECT_EQ(findItem(toolbar, "kiv.creations.count")->isVisible(), count) << width;
        EXPECT_TRUE(findItem(toolbar, "kiv.creations.sync")->isVisible()) << width;
    }
    mainWindow->resize(wide);
    ASSERT_TRUE(waitFor([&] { return toolbar->width() == fullWidth; }));

    // The filter menu: "Audio" leaves the song, checked, on the face; an unknown value reads "All apps".
    auto* filter = window.item("kiv.creations.filter");
    desktop.click(filter);
    auto* menu = filter->property("menu").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(menuTexts(menu), (std::vector<std::string> { "All apps", "Images", "3D Divezode", "Sculpture", "Avatar", "Audio", "Video", "3D Trace",
                                   "Spawner", "Intersector" }));
    desktop.click(menuEntry(menu, "Audio"));
    ASSERT_TRUE(waitFor([&] { return filter->property("text").toString() == "Audio" && window.gridCount() == 1; }));
    EXPECT_TRUE(menuEntry(menu, "Audio")->property("checked").toBool());
    EXPECT_EQ(desktop.program.app->creations().viewState().filterMediaType(), "audio");
    // Set on the gallery directly, as no menu entry offers such a value.
    window.gallery->setProperty("filterMediaType", "bogus");
    EXPECT_EQ(filter->property("text").toString(), "All apps");
    window.gallery->setProperty("filterMediaType", "all");
    ASSERT_TRUE(waitFor([&] { return window.gridCount() == 3; }));

    // The slideshow: back from the first wraps to the last and pauses; play resumes, a tick every 9 s.
    ASSERT_EQ(window.index(), 0);
    auto* card = window.item("kiv.creations.previewCard");
    EXPECT_EQ(card->property("playToolTip").toString(), "Pause slideshow");
    desktop.click(window.item("kiv.creations.previous"));
    // With three entries, one step back from 0 leads to 2.
    ASSERT_TRUE(waitFor([&] { return window.index() == 2; }));
    card = window.item("kiv.creations.previewCard");
    EXPECT_FALSE(window.gallery->property("slideshowPlaying").toBool());
    EXPECT_EQ(card->property("playToolTip").toString(), "Resume slideshow");
    desktop.click(window.item("kiv.creations.playPause"));
    ASSERT_TRUE(waitFor([&] { return window.gallery->property("slideshowPlaying").toBool(); }));
    EXPECT_EQ(window.item("kiv.creations.previewCard")->property("playToolTip").toString(), "Pause slideshow");
    // The clock is moved by one interval, for a single tick: from 2 round to 0.
    desktop.program.clock.advance(GalleryModel::kSlideshowInterval);
    ASSERT_TRUE(waitFor([&] { return window.index() == 0; })) << "the last wraps to the first";

    // Ctrl+Return puts the previewed picture's page on the canvas.
    QMetaObject::invokeMethod(window.gallery, "selectEntry", Q_ARG(QString, QString::fromStdString("img:" + desktop.fox)));
    ASSERT_TRUE(waitFor([&] { return window.previewTitle() == "a red fox in the snow"; }));
    ASSERT_TRUE(waitFor([&] { return window.item("kiv.creations.previewPicture") && window.item("kiv.creations.previewPicture")->property("status").toInt() == 1; }));
    // Selecting an entry leaves the canvas as it was, so the change of title after the key press
    // is the shortcut's doing.
    ASSERT_EQ(desktop.canvas().title.get(), "an owl at dusk");
    // Keys go to the window that has the focus, as they do for a person.
    mainWindow->requestActivate();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == mainWindow; }));
    QTest::keyClick(mainWindow, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return desktop.canvas().title.get() == "a red fox in the snow"; }));
    EXPECT_NE(desktop.canvas().content.get().find("data:image/png;base64,"), std::string::npos);
}

// Labels on a fill of their own read on it in every theme, as the X server
// shows them: the preview card's "Open in Canvas" on its blue, and the notes
// sheet's "New Note" on the theme's accent (near white in White, mid grey in
// Glass, near black in Gray and Black).
// With nothing in the gallery there is nothing to preview: the toolbar
// stands at the top of the app's area over the empty state, with no empty
// band above it; the first creation brings the preview back above it.
TEST(CreationsViewsDesktop, WithNothingToPreviewTheToolbarStandsAtTheTopOfTheApp)
{
    // Started without CreationsViews, which would put three creations in the gallery before it was
    // first shown.
    ShellProgram program;
    ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
    // The clock is moved once an app is in front, as the launch holds the first app there; a hold
    // still running could keep the click on the dock from bringing up Creations.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }));
    ASSERT_TRUE(program.passSplash());
    auto* window = program.mainWindow();
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tile = CreationsViews::dockTile(program.item("kiv.shell.dock"), QStringLiteral("Creations"))) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
    // A QPointer turns null if the item is destroyed while the waits below run the event loop,
    // where a plain pointer would dangle.
    QPointer<QQuickItem> view;
    ASSERT_TRUE(waitFor([&] { return (view = program.item("kiv.creations.view")) != nullptr && view->isVisible() && view->width() > 0; }));
    QPointer<QQuickItem> toolbar = visibleItem(view, QStringLiteral("kiv.creations.toolbar"));
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(waitFor([&] { return visibleItem(view, QStringLiteral("kiv.creations.empty")) != nullptr; })) << "the empty gallery says so";
    ASSERT_TRUE(waitUntilPlaced(window, toolbar));
    // Measured afresh at each call, in the view's own coordinates, so the same lambda serves
    // before and after the preview appears.
    auto top = [&] { return toolbar->mapToItem(view, QPointF(0, 0)).y(); };
    EXPECT_LE(top(), 16) << "the toolbar stands " << top() << " below the top of the app's area of " << view->height();
    ASSERT_TRUE(waitForFrame(window));
    keepXScreen(grabXScreen(), "creations-nothing-to-preview");

    auto song = program.home.path() + "/night-drive.mp3";
    ASSERT_TRUE(base::writeFileAtomically(song, kiv::test::FakeSunoService::sampleMP3()));
    program.app->creations().list().registerItem({ .id = "song-1", .title = "Night drive", .filePath = song, .backend = "Suno",
        .createdAt = std::chrono::system_clock::now(), .mediaType = "audio/mpeg", .prompt = "a synthwave night drive", .durationSeconds = 59.6 });
    ASSERT_TRUE(waitFor([&] { return visibleItem(view, QStringLiteral("kiv.creations.previewTitle")) != nullptr; })) << "the song is previewed";
    ASSERT_TRUE(waitUntilPlaced(window, toolbar));
    // 280 is the least height of the preview band, so a toolbar below the band starts at 280 or
    // more from the top.
    EXPECT_GE(top(), 280) << "the preview band stands above the toolbar again";
}

TEST(CreationsViewsDesktop, InEveryThemeOpenInCanvasAndNewNoteReadOnTheXScreen)
{
    CreationsViews desktop;
    GalleryWindow window { desktop };
    ASSERT_TRUE(window.view && window.gallery);
    // parts() returns by value, yet this reference outlives the call, because theme is itself a
    // reference in ShellParts; a plain member of a temporary would not bind to auto&.
    auto& theme = desktop.parts().theme;
    // Runs when an ASSERT ends the test early as well, and before the desktop is destroyed, as it
    // is declared after it.
    const auto restore = qScopeGuard([&] { theme.setModeName(QStringLiteral("black")); });
    auto* mainWindow = desktop.program.mainWindow();
    QQuickItem* openInCanvas = nullptr;
    ASSERT_TRUE(waitFor([&] { return (openInCanvas = window.item("kiv.creations.openInCanvas")) != nullptr && openInCanvas->width() > 0; }));
    const char* modes[] = { "white", "glass", "black", "jetBlack" };
    for (const char* mode : modes) {
        theme.setModeName(QString::fromLatin1(mode));
        EXPECT_GE(settledLabelContrastOnX(mainWindow, openInCanvas, "open-in-canvas-" + theme.displayName()), 4.5) << mode;
    }

    auto* panel = desktop.program.app->workbench().panelWindow();
    // The notes item lies in the panel's own window, while the sheet it opens is looked for and
    // measured in the main window.
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, findItem(panel->contentItem(), QStringLiteral("kiv.bar.item.notes"))));
    QQuickItem* newNote = nullptr;
    ASSERT_TRUE(waitFor([&] { return (newNote = desktop.program.item("kiv.quicknotes.newNote")) != nullptr && newNote->isVisible() && newNote->width() > 0; }));
    for (const char* mode : modes) {
        theme.setModeName(QString::fromLatin1(mode));
        EXPECT_GE(settledLabelContrastOnX(mainWindow, newNote, "new-note-" + theme.displayName()), 4.5) << mode;
    }
}

TEST(CreationsViewsDesktop, SearchSyncAndModelImportFromTheToolbar)
{
    CreationsViews desktop;
    GalleryWindow window { desktop };
    ASSERT_TRUE(window.view && window.gallery);
    ASSERT_TRUE(waitFor([&] { return window.gridCount() == 3; }));

    // Searching "fox" leaves the fox picture alone, once the typing has paused.
    auto* search = window.item("kiv.creations.search");
    desktop.program.mainWindow()->requestActivate();
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == desktop.program.mainWindow(); }));
    desktop.click(search);
    for (char letter : std::string_view("fox"))
        QTest::keyClick(desktop.program.mainWindow(), letter);
    // The query follows each key at once; the grid waits for the reload delay, which the next line
    // lets pass.
    EXPECT_EQ(window.gallery->property("query").toString(), "fox");
    desktop.program.clock.advance(GalleryModel::kReloadDelay);
    ASSERT_TRUE(waitFor([&] { return window.gridCount() == 1; }));
    EXPECT_TRUE(desktop.program.item(("kiv.creations.tile.img:" + desktop.fox).c_str()));
    EXPECT_EQ(desktop.program.app->creations().viewState().query(), "fox");
    // A search that finds nothing says so.
    window.gallery->setProperty("query", "zebra");
    desktop.program.clock.advance(GalleryModel::kReloadDelay);
    ASSERT_TRUE(waitFor([&] { return window.gridCount() == 0 && window.item("kiv.creations.empty") != nullptr; }));
    EXPECT_EQ(window.item("kiv.creations.emptyTitle")->property("text").toString(), "No matches");
    EXPECT_EQ(window.item("kiv.creations.emptyLine")->property("text").toString(), "Try clearing the filter or search.");
    desktop.click(window.item("kiv.creations.clearSearch"));
    desktop.program.clock.advance(GalleryModel::kReloadDelay);
    ASSERT_TRUE(waitFor([&] { return window.gridCount() == 3; }));

    // "Sync" asks the sync engine; its answer shows what reached the library meanwhile.
    auto& center = desktop.program.app->core().center;
    int asked = 0;
    auto forceSyncs = center.addObserver(std::string(CreationsSyncEngine::kForceSyncNotification), [&](const notify::Notification&) { ++asked; });
    desktop.click(window.item("kiv.creations.sync"));
    ASSERT_TRUE(waitFor([&] { return asked == 1; }));
    imagelibrary::ImageRecord arrived { .uuid = Uuid::random().text(), .prompt = "a heron from the other Mac", .backend = "flux", .width = 8, .height = 8,
        .createdAt = time::iso8601(std::chrono::system_clock::now()) };
    // Written straight into the library, past the creations list, so nothing tells the gallery and
    // it still shows three tiles.
    ASSERT_TRUE(desktop.list().library()->upsert(arrived, kiv::test::testPNG(8, 8), std::nullopt));
    QTest::qWait(0);
    EXPECT_EQ(window.gridCount(), 3) << "nothing shows before the engine says so";
    center.post(std::string(CreationsSyncEngine::kDidSyncNotification));
    ASSERT_TRUE(waitFor([&] { return desktop.program.item(("kiv.creations.tile.img:" + arrived.uuid).c_str()) != nullptr; }));

    // "Import 3D": the chosen model lands in the models folder, never over another; its path on the clipboard.
    const auto models = desktop.program.app->core().layout.data + "/Creations/models";
    const auto chair = desktop.program.home.path() + "/chair.glb";
    ASSERT_TRUE(base::writeFileAtomically(chair, "glTF-binary"));
    auto* dialog = window.view->findChild<QObject*>("kiv.creations.importDialog");
    ASSERT_TRUE(dialog);
    auto* alert = window.view->findChild<QObject*>("kiv.creations.importAlert");
    ASSERT_TRUE(alert);
    // Imports the file once and returns the alert's text. Its checks are EXPECT, as a fatal ASSERT
    // needs a function returning void.
    auto importChair = [&]() -> QString {
        desktop.click(window.item("kiv.creations.import3D"));
        EXPECT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
        // What the dialog reports once the person picks the file and presses Open.
        const auto chosen = QUrl::fromLocalFile(QString::fromStdString(chair));
        dialog->setProperty("selectedFile", chosen);
        EXPECT_EQ(dialog->property("selectedFile").toUrl(), chosen);
        QMetaObject::invokeMethod(dialog, "close");
        // Invoking a signal by name emits it, so this sends the dialog's accepted to its handlers
        // in place of a press on Open.
        QMetaObject::invokeMethod(dialog, "accepted");
        EXPECT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
        // Read before the alert is closed. The wait that follows makes sure the next import does
        // not find this alert still open and take its text.
        auto text = alert->property("text").toString();
        QMetaObject::invokeMethod(alert, "close");
        EXPECT_TRUE(waitFor([&] { return !alert->property("visible").toBool(); }));
        return text;
    };
    EXPECT_EQ(importChair(), "Imported chair.glb");
    // chair.glb is taken by the first import, so the second becomes chair-2.glb, and the clipboard
    // then holds the later path.
    EXPECT_EQ(importChair(), "Imported chair-2.glb");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), models + "/chair-2.glb");
    EXPECT_EQ(*base::readFile(models + "/chair.glb"), "glTF-binary");
    EXPECT_EQ(window.gridCount(), 4) << "an imported model is no creation";

    // Cancelling shows nothing and changes nothing.
    desktop.click(window.item("kiv.creations.import3D"));
    ASSERT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    QTest::qWait(0);
    EXPECT_FALSE(alert->property("opened").toBool());
    // chair-3.glb is the name a third import would have taken.
    EXPECT_FALSE(base::fileExists(models + "/chair-3.glb"));
}

// A particle piece's own page runs in the card's web view, where it reaches
// its folder but not the gateway on this machine. Web views: its suite runs
// with the web page tests.
TEST(CreationsInlinePageDesktopTest, AParticlePiecesPageRunsInTheCardButCannotReachTheGateway)
{
    CreationsViews desktop;
    const auto folder = desktop.program.home.path() + "/art/piece";
    const auto port = desktop.program.app->brainHost().port();
    ASSERT_TRUE(base::createDirectories(folder));
    // The title is the page's way to report: it starts as "waiting" and becomes "reached" or
    // "refused" when the fetch succeeds or fails. The port is that of the running gateway, so the
    // address is a live one.
    const auto page = "<!DOCTYPE html><html><head><title>waiting</title></head><body><script>"
                      "fetch('http://127.0.0.1:"
        + std::to_string(port)
        + "/v1/health').then(function () { document.title = 'reached'; }, function () { document.title = 'refused'; });"
          "</script></body></html>";
    ASSERT_TRUE(base::writeFileAtomically(folder + "/player.html", page));
    // The summary below is worked out from this text: three library entries give "3 assets", and
    // the timeline gives the 12.5 seconds, one asset key and two camera keys. Color mode 3 is
    // shown as RainbowShift, and the scalar tracks speed and alpha are listed in alphabetical
    // order.
    ASSERT_TRUE(base::writeFileAtomically(folder + "/composition.json", R"({"library":[1,2,3],"timeline":{"duration":12.5,"asset":[{}],)"
                                                                        R"("camera":[{},{}],"scalars":{"speed":[],"alpha":[]}},)"
                                                                        R"("appearance":{"colorMode":3},"audio":{"segments":[{}]}})"));
    ASSERT_TRUE(base::writeFileAtomically(folder + "/piece.json", "{}"));
    // The list is given piece.json alone; the page and the composition lie beside it in the
    // folder. As the newest creation the piece comes up in the preview without a click.
    desktop.list().registerItem({ .id = "aurora-particles", .title = "Aurora", .filePath = folder + "/piece.json", .createdAt = std::chrono::system_clock::now(),
        .mediaType = "model/kiv-vovuvirodi" });

    GalleryWindow window { desktop };
    ASSERT_TRUE(window.view && window.gallery);
    ASSERT_TRUE(waitFor([&] { return window.previewTitle() == "Aurora"; }));
    EXPECT_EQ(window.item("kiv.creations.summary")->property("text").toString().toStdString(),
        "3 assets · 12.5s · 1 asset key · 2 camera keys\nRainbowShift color · Audio: 1 segment · Tracks: alpha, speed");
    QQuickItem* inline_ = nullptr;
    ASSERT_TRUE(waitFor([&] { return (inline_ = window.item("kiv.creations.inlineWeb")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return inline_->property("title").toString() == "refused"; }));
    // A refused fetch alone could also mean that nothing was listening. The list of blocked
    // addresses shows that the web view itself stopped the request.
    const auto blocked = inline_->property("blocked").toStringList();
    EXPECT_TRUE(blocked.contains(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port))) << blocked.join(", ").toStdString();

    // The same text again loads nothing; a new text loads once.
    EXPECT_EQ(inline_->property("loads").toInt(), 1);
    // The count is read straight after the assignment, without a wait, so it has to rise as the
    // text is set and not when the page has finished loading.
    inline_->setProperty("html", QString::fromStdString(page));
    EXPECT_EQ(inline_->property("loads").toInt(), 1);
    inline_->setProperty("html", QStringLiteral("<title>second</title>"));
    EXPECT_EQ(inline_->property("loads").toInt(), 2);
    ASSERT_TRUE(waitFor([&] { return inline_->property("title").toString() == "second"; }));
}

namespace {

// Antialiased edges may round one step apart on another machine.
constexpr int kGoldenTolerance = 2;

} // namespace

// The gallery window over two pictures of fixed dates, in the white and the
// jet-black theme, against committed goldens (KIV_UPDATE_CREATIONS_GOLDENS=1
// writes them anew). Its suite runs with the other goldens, fonts pinned.
TEST(CreationsGoldenTest, TheGalleryWindowMatchesItsGoldensInWhiteAndJetBlack)
{
    const auto font = QGuiApplication::font();
    // The font is set before the program exists, so its windows are made with it, and put back
    // after the inner block has destroyed the program.
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    {
        ShellProgram program;
        ASSERT_TRUE(program.passSplash());
        auto& creations = program.app->creations();
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning() && creations.list().library() != nullptr; }));
        for (auto [second, prompt] : { std::pair { 0, "a red fox in the snow" }, { 60, "an owl at dusk" } }) {
            // Written into the library with fixed sizes and dates, rather than generated, so the
            // window looks the same on each run. The dates are 12:00:00 for the fox and 12:01:00
            // for the owl.
            imagelibrary::ImageRecord record { .uuid = Uuid::random().text(), .prompt = prompt, .backend = "flux", .model = "schnell", .width = 96,
                .height = 64, .createdAt = time::iso8601(*time::parseIso8601("2026-03-07T12:00:00Z") + std::chrono::seconds(second)) };
            ASSERT_TRUE(creations.list().library()->upsert(record, kiv::test::testPNG(96, 64), std::nullopt));
        }
        // The launch holds the first app in front for a while; that is over before a click.
        program.clock.advance(DesktopAppHost::kBootGuardHold);
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = CreationsViews::dockTile(program.item("kiv.shell.dock"), QStringLiteral("Creations"))) != nullptr; }));
        QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
        QQuickItem* view = nullptr;
        ASSERT_TRUE(waitFor([&] { return (view = program.item("kiv.creations.view")) && view->isVisible() && view->width() > 0; }));
        // Moves the pointer to the screen's corner, so that no hover effect gets into the picture.
        QCursor::setPos(0, 0);
        // True once the window has come to rest: the preview picture and the grid's thumbnails are
        // loaded, the card has reached full opacity and the grid has its two tiles. A grab before
        // that could differ from the golden by chance.
        auto settled = [&] {
            auto* picture = visibleItem(view, QStringLiteral("kiv.creations.previewPicture"));
            auto* card = visibleItem(view, QStringLiteral("kiv.creations.previewCard"));
            auto* grid = findItem(view, QStringLiteral("kiv.creations.grid"));
            if (!picture || picture->property("status").toInt() != 1 || !card || card->opacity() < 1 || !grid || grid->property("count").toInt() != 2)
                return false;
            for (auto* frame : grid->findChildren<QQuickItem*>(QStringLiteral("kiv.creations.picture")))
                if (frame->property("status").toInt() != 1)
                    return false;
            return true;
        };
        const bool update = qEnvironmentVariableIsSet("KIV_UPDATE_CREATIONS_GOLDENS");
        QDir().mkpath("screenshots");
        for (const auto* mode : { "white", "jetBlack" }) {
            program.app->shell().parts().theme.setModeName(QString::fromLatin1(mode));
            ASSERT_TRUE(waitFor(settled)) << mode;
            const auto path = QStringLiteral(KIV_AGENTS_GOLDEN_DIR "/creations-window-%1.png").arg(QLatin1String(mode));
            // Cuts the view's own area out of the window, so changes in the dock or the bars
            // around it leave the goldens valid.
            const auto area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toRect();
            auto shot = [&] { return program.mainWindow()->grabWindow().copy(area).convertToFormat(QImage::Format_ARGB32); };
            // When updating, the fresh picture is saved first, then read back and compared like
            // any other golden, so the run also checks the file it wrote.
            if (update) {
                ASSERT_TRUE(shot().save(path)) << path.toStdString();
            }
            QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
            // A missing or unreadable golden loads as a null image; stopping here names its path
            // instead of reporting a difference in size.
            ASSERT_FALSE(golden.isNull()) << path.toStdString();
            PictureDifference difference;
            QImage picture;
            // Grabs again until the picture fits, so a last repaint after settling is no failure.
            // The picture and the difference live outside the lambda, which leaves the last
            // attempt for the message and the saved file.
            const bool matches = waitFor([&] {
                picture = shot();
                difference = pictureDifference(picture, golden, kGoldenTolerance);
                return difference.sameSize && difference.pixelsOver == 0;
            });
            EXPECT_TRUE(matches) << mode << " differs from its golden: " << difference.describe();
            // Saved on success as well; a mismatch gets "-differs" in its name.
            picture.save(QStringLiteral("screenshots/creations-golden-%1%2.png").arg(QLatin1String(mode), matches ? "" : "-differs"));
        }
    }
    QGuiApplication::setFont(font);
}

} // namespace kiv::desktop::test
