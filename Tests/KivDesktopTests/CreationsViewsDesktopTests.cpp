// The Creations views in the running desktop under Xvfb: the gallery's grid
// and list as the Creations app, its tile menu regenerating a picture, and
// the creations drawer over the canvas putting a picture and a song on it.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/FakeSunoService.h"
#include "KivTestSupport/TestPictures.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// The desktop with a stand-in ComfyUI, two pictures the assistant made and a song.
struct CreationsViews {
    kiv::test::FakeComfyUI comfy;
    ShellProgram program { [this](DesktopOptions& options) { options.comfyUIBaseURL = comfy.baseUrl(); } };
    std::string fox;
    std::string owl;

    CreationsViews()
    {
        comfy.setPicture(kiv::test::testPNG(96, 64));
        EXPECT_TRUE(program.passSplash());
        EXPECT_TRUE(waitFor([&] { return program.app->brainHost().isRunning() && list().library() != nullptr; }));
        fox = call("generate_image", { { "prompt", "a red fox in the snow" } })["uuid"];
        owl = call("generate_image", { { "prompt", "an owl at dusk" } })["uuid"];
        // A finished picture brings the canvas forward; that is over before a view opens.
        EXPECT_TRUE(waitFor([&] {
            program.clock.advance(DesktopAppHost::kBootGuardHold);
            return canvas().title.get() == "an owl at dusk" && parts().appHost.activeAppID() == "ai.qavo.apps.canvas";
        }));
        auto song = program.home.path() + "/night-drive.mp3";
        EXPECT_TRUE(base::writeFileAtomically(song, kiv::test::FakeSunoService::sampleMP3()));
        list().registerItem({ .id = "song-1", .title = "Night drive", .filePath = song, .backend = "Suno", .createdAt = std::chrono::system_clock::now(),
            .mediaType = "audio/mpeg", .prompt = "a synthwave night drive", .durationSeconds = 59.6 });
    }

    nlohmann::json call(const std::string& name, const nlohmann::json& args)
    {
        auto& tools = program.app->brainHost().brain()->hostedServices().toolHost->currentDispatcher();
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
        QQuickItem* view = nullptr;
        EXPECT_TRUE(waitFor([&] { return (view = program.item(viewName)) != nullptr && view->isVisible() && view->width() > 0; }));
        return view;
    }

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

    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(program.mainWindow(), button, {}, centre);
    }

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
        if (!entry || !entry->isVisible())
            continue;
        auto text = entry->property("text").toString().toStdString();
        texts.push_back(entry->inherits("QQuickMenuSeparator") ? "—" : text);
    }
    return texts;
}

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

bool pictureShown(QQuickItem* tile)
{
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
    const std::string foxTile = "kiv.creations.tile.img:" + desktop.fox;
    ASSERT_TRUE(waitFor([&] { return pictureShown(desktop.program.item(foxTile.c_str())); }));
    ASSERT_TRUE(desktop.program.item("kiv.creations.tile.bnr:song-1"));
    EXPECT_EQ(grid->property("count").toInt(), 3);
    EXPECT_EQ(desktop.program.item("kiv.creations.count")->property("text").toString(), "2 images") << "the song is no library picture";
    EXPECT_FALSE(desktop.program.item("kiv.creations.empty")->isVisible());
    desktop.shoot("grid");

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
    const auto listed = desktop.list().items().size();
    desktop.click(menuEntry(backends, "FLUX.1 Schnell (local)"));
    // The new picture is shown on the canvas, and heads the gallery when it is opened again.
    ASSERT_TRUE(waitFor([&] { return desktop.list().items().size() == listed + 1; }));
    const auto head = desktop.list().items().front();
    EXPECT_EQ(head.mediaType, "image/png");
    EXPECT_EQ(head.backend, "flux");
    ASSERT_TRUE(waitFor([&] { return desktop.parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }));
    ASSERT_TRUE(desktop.open("Creations", "kiv.creations.view"));
    grid = desktop.program.item("kiv.creations.grid");
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* first = nullptr;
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
    ASSERT_TRUE(waitFor([&] { return body->height() == 110; }));
    const std::string foxTile = "kiv.drawer.tile." + desktop.fox;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = desktop.program.item(foxTile.c_str());
        auto* picture = tile ? findItem(tile, QStringLiteral("kiv.drawer.picture")) : nullptr;
        return picture && picture->property("status").toInt() == 1;
    }));
    auto* song = desktop.program.item("kiv.drawer.tile.song-1");
    ASSERT_TRUE(song);
    EXPECT_EQ(findItem(song, QStringLiteral("kiv.drawer.duration"))->property("text").toString(), "60s");
    desktop.shoot("drawer");

    // Making the owl left its page on the canvas; the fox's click replaces it.
    const auto foxFile = desktop.list().library()->get(desktop.fox)->filePath;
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
    EXPECT_EQ(desktop.list().lastOpenHeight(), 110);
}

TEST(CreationsViewsDesktop, TheRecentCreationsPopoverListsEveryCreationAndOpensOneOnTheCanvas)
{
    CreationsViews desktop;
    ASSERT_TRUE(waitFor([&] { return desktop.program.item("kiv.chromeBar.menuButton") != nullptr; }));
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

    for (auto id : { desktop.fox, desktop.owl })
        desktop.list().remove(id);
    openPopover();
    QQuickItem* empty = nullptr;
    ASSERT_TRUE(waitFor([&] { return (empty = desktop.program.item("kiv.recent.empty")) && empty->isVisible(); }));
    EXPECT_EQ(empty->size(), QSizeF(320, 160));
    EXPECT_EQ(desktop.program.item("kiv.recent.count")->property("text").toString(), "0");
}

} // namespace kiv::desktop::test
