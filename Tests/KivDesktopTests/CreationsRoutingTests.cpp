// Where an opened creation goes, carried out against a real canvas store,
// notification centre and a stand-in xdg-open on PATH; what the tiles, rows
// and the drawer's grip, caption and tag dialog make of the creations.

#include "DesktopTestSupport.h"

#include "KivAppControl/AppHooks.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivDesktop/Creations/CreationRouteRunner.h"
#include "KivDesktop/Creations/CreationRouter.h"
#include "KivDesktop/Creations/CreationsDrawerState.h"
#include "KivDesktop/Creations/CreationsModel.h"
#include "KivDesktop/Creations/GalleryGrid.h"
#include "KivDesktop/Creations/GalleryModel.h"
#include "KivDesktop/Creations/GalleryTileFacts.h"
#include "KivDesktop/Creations/Interactive3DPage.h"
#include "KivDesktop/Creations/ModelImport.h"
#include "KivImageGen/CreationsList.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/FakeSunoService.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv::desktop::test {
namespace {

using imagegen::CreationItem;

// Builds a creation from what routing and tiles look at. Each one gets the id "c-1" and the title
// "Lantern", which later expectations spell out, so a test needing two creations at once must
// change an id. A missing thumbnail and an empty thumbnail path are kept apart, because some
// routes answer them differently.
CreationItem made(std::string mediaType, std::string filePath, std::optional<std::string> thumbnail = std::nullopt)
{
    return { .id = "c-1", .title = "Lantern", .filePath = std::move(filePath), .thumbnailPath = std::move(thumbnail), .width = 8, .height = 8,
        .mediaType = std::move(mediaType) };
}

// The runner over a real canvas and centre, recording what reaches them.
struct RouteBench {
    // Members are built in this order and destroyed in reverse. The runner is wired to the queue,
    // centre, canvas, dock, renderers, opener and list, so all of them must stay declared above
    // it.
    kiv::test::TempDir folder;
    ManualMainQueue queue;
    notify::NotificationCenter center;
    std::shared_ptr<canvas::CanvasStore> canvas { std::make_shared<canvas::CanvasStore>() };
    appcontrol::DockNavigationBridge dock;
    appcontrol::Creations3DRendererRegistry renderers;
    canvas::views::XdgDesktopOpener opener;
    // The inner shared_ptr is empty and only lends its lack of ownership: the result points at the
    // queue member but never deletes it. The queue therefore has to outlive the list, which its
    // earlier declaration ensures.
    std::shared_ptr<imagegen::CreationsList> list { imagegen::CreationsList::create({ .mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &queue) }) };
    CreationRouteRunner runner { { .mainQueue = queue, .center = center, .canvas = canvas, .dock = dock, .renderers = renderers, .opener = opener, .list = list } };
    // One shared log for canvas posts, open requests and, where a test adds them, dock calls, so
    // that the order between different receivers can be compared. The matching notifications are
    // copied to posted.
    std::vector<std::string> events;
    std::vector<notify::Notification> posted;
    // The callback captures this, so a bench must stay at the address where it was built and
    // cannot be copied or moved with its observers in place.
    notify::ObserverToken writes = center.addObserver(std::string(canvas::CanvasStore::writeContentNotification), [this](const notify::Notification& n) {
        events.push_back("canvas");
        posted.push_back(n);
    });
    notify::ObserverToken opens = center.addObserver(appcontrol::kivCreationsRequestOpenByID, [this](const notify::Notification& n) {
        events.push_back("requestOpen");
        posted.push_back(n);
    });

    // Returns the full path inside the temporary folder, ready to be used as a creation's file. A
    // failed write is reported but does not stop the test, so later expectations may fail as a
    // consequence.
    std::string write(const std::string& name, std::string_view bytes)
    {
        EXPECT_TRUE(base::writeFileAtomically(folder.file(name), bytes));
        return folder.file(name);
    }

    // Gives the runner a route to compute, then runs main-queue work on the calling thread until
    // the completion has set done. The completion refers to a local variable, so this must not
    // return before it has run; the loop ends on nothing else.
    void performInBackground(std::function<CreationRoute()> compute)
    {
        bool done = false;
        runner.performInBackground(std::move(compute), [&] { done = true; });
        while (!done)
            queue.runOne();
    }
};

} // namespace

TEST(CreationRouting, TheDrawerLeavesShowroomKindsOffAndShowsVideosSongsAndPictures)
{
    RouteBench bench;
    auto picture = bench.write("lantern.png", kiv::test::testPNG(8, 8));
    // The picture exists and is a valid PNG, so Nothing here is decided by the media type and not
    // by a file that could not be read.
    for (auto kind : { "model/kiv-sculpture", "model/kiv-avatar", "model/kiv-halftone", "model/kiv-trace", "model/kiv-spawner", "model/kiv-intersector" })
        EXPECT_EQ(CreationRouter::openInCanvas(made(kind, picture)), CreationRoute(route::Nothing {})) << kind;

    auto video = made("video/mp4", "/tmp/clips/x.mp4");
    ASSERT_EQ(CreationRouter::openInCanvas(video), CreationRoute(route::CanvasWrite { "Lantern", "file:///tmp/clips/x.mp4", "/tmp/clips/x.mp4", "video/mp4" }));
    bench.runner.perform(CreationRouter::openInCanvas(video));
    EXPECT_EQ(bench.canvas->content.get(), "file:///tmp/clips/x.mp4");
    EXPECT_EQ(bench.canvas->attachmentPath.get(), "/tmp/clips/x.mp4");
    EXPECT_EQ(bench.canvas->mediaType.get(), "video/mp4");

    auto song = made("audio/mpeg", bench.write("song.mp3", kiv::test::FakeSunoService::sampleMP3()));
    bench.performInBackground([song] { return CreationRouter::openInCanvas(song); });
    // Two routes have been performed by now but only one notification is recorded: the video was
    // written straight to the store, while the song was posted through the centre.
    ASSERT_EQ(bench.posted.size(), 1u);
    const auto& object = bench.posted[0].object;
    EXPECT_NE(object["content"].get<std::string>().find("♪ Audio"), std::string::npos) << "an empty backend reads Audio";
    EXPECT_EQ(object["attachmentPath"], song.filePath);
    EXPECT_EQ(object["mediaType"], "audio/mpeg");

    // The drawer's route does not treat vovuvirodi apart: its file is a picture page.
    auto particle = made("model/kiv-vovuvirodi", picture);
    // std::get throws if the route holds another alternative, so this line also checks that the
    // result is a CanvasPost.
    auto routed = std::get<route::CanvasPost>(CreationRouter::openInCanvas(particle));
    EXPECT_NE(routed.content.find("data:image/png;base64,"), std::string::npos);

    EXPECT_EQ(CreationRouter::openInCanvas(made("image/png", bench.folder.file("gone.png"))), CreationRoute(route::Nothing {}));
    // Growing an empty file gives it the wanted length without building that many bytes in memory.
    // One byte over kMaxPictureBytes is the smallest size that must be turned away.
    std::filesystem::resize_file(bench.write("huge.png", ""), CreationRouter::kMaxPictureBytes + 1);
    EXPECT_EQ(CreationRouter::openInCanvas(made("image/png", bench.folder.file("huge.png"))), CreationRoute(route::Nothing {}));
}

TEST(CreationRouting, ALibraryPictureGoesToTheCanvasWithItsOneLineTitleAndNothingElse)
{
    RouteBench bench;
    // The record has no prompt, which is why the title expected below is empty and not the uuid
    // that a gallery row falls back to.
    imagelibrary::ImageRecord record { .uuid = "u-1", .backend = "flux", .width = 8, .height = 8, .filePath = bench.write("p.png", kiv::test::testPNG(8, 8)) };
    bench.performInBackground([record] { return CreationRouter::display(record); });
    ASSERT_EQ(bench.posted.size(), 1u);
    const auto& object = bench.posted[0].object;
    EXPECT_EQ(object["title"], "");
    // The whole key list is compared, so an attachmentPath or mediaType, as a song's post carries,
    // would fail here. A JSON object walks its keys in sorted order, hence "content" before
    // "title".
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "content", "title" }));

    // A run of line breaks becomes one space: the two newlines after "fox" do not leave a double
    // gap.
    record.prompt = "a fox\n\nin the snow";
    EXPECT_EQ(std::get<route::CanvasPost>(CreationRouter::display(record)).title, "a fox in the snow");
    // 61 letters are too long for a title: 57 are kept and the ellipsis is added. As the ellipsis
    // takes three bytes in UTF-8, the result is 60 bytes long.
    record.prompt = std::string(61, 'a');
    EXPECT_EQ(std::get<route::CanvasPost>(CreationRouter::display(record)).title, std::string(57, 'a') + "…");
    // Opening a picture "natively" still puts it on the canvas.
    EXPECT_TRUE(std::holds_alternative<route::CanvasPost>(CreationRouter::openEntryInNativeApp({ record })));
}

TEST(CreationRouting, EditBringsTheProducerAppForwardThenAsksItToOpenTheCreation)
{
    RouteBench bench;
    // Logs into the same list as the notification observers, which lets the test see that the app
    // comes to the front before the request is sent. In the other order the request could reach an
    // app that is not yet in front.
    bench.dock.setActiveAppID = [&](const std::string& appID) { bench.events.push_back("front " + appID); };
    // The path leads to no file made here. The route to a producer is formed from the media type
    // and the id alone.
    auto trace = made("model/kiv-trace", "/x");
    auto route = CreationRouter::openEntryInNativeApp({ trace });
    ASSERT_EQ(route, CreationRoute(route::OpenInProducer { "ai.qavo.apps.zevud3e", "model/kiv-trace", "c-1" }));
    bench.runner.perform(route);
    EXPECT_EQ(bench.events, (std::vector<std::string> { "front ai.qavo.apps.zevud3e", "requestOpen" }));
    // Comparing the whole object means the request carries these two keys and no others, neither
    // path nor title.
    EXPECT_EQ(bench.posted.at(0).userInfo, (nlohmann::json { { "mediaType", "model/kiv-trace" }, { "id", "c-1" } }));

    // Clears the callback, so the runner must check for one before calling it; calling an empty
    // std::function would throw.
    bench.dock.setActiveAppID = nullptr;
    bench.runner.perform(CreationRouter::openEntryInNativeApp({ made("model/kiv-vovuvirodi", "/x") }));
    EXPECT_EQ(bench.posted.back().userInfo["id"], "c-1") << "without a dock the request still goes out";
    EXPECT_EQ(CreationRouter::producerAppID("model/kiv-vovuvirodi"), "kiv.draft.particle_stage");
}

TEST(CreationRouting, TheGallerysCanvasRouteUsesPlayerPagesBuildersAndTheCardPage)
{
    RouteBench bench;
    auto still = bench.write("still.png", kiv::test::testPNG(8, 8));
    auto particle = made("model/kiv-vovuvirodi", bench.folder.file("particle.json"));
    EXPECT_EQ(CreationRouter::openBannerItemInCanvas(particle, bench.renderers), CreationRoute(route::Nothing {})) << "no player page";
    // The page is looked up beside the creation's own file. particle.json itself is never written,
    // and adding player.html to the same folder is enough to turn Nothing into a post with the
    // page's text unchanged.
    bench.write("player.html", "<p>particles</p>");
    EXPECT_EQ(CreationRouter::openBannerItemInCanvas(particle, bench.renderers), CreationRoute(route::CanvasPost { "Lantern", "<p>particles</p>" }));

    // No builder is registered yet, so a trace falls back to the card page made from its picture,
    // with a label and accent colour chosen by kind.
    auto page = std::get<route::CanvasPost>(CreationRouter::openBannerItemInCanvas(made("model/kiv-trace", still), bench.renderers)).content;
    EXPECT_NE(page.find("3D Trace"), std::string::npos);
    EXPECT_NE(page.find("#5ad6e0"), std::string::npos);
    EXPECT_EQ(CreationRouter::openBannerItemInCanvas(made("model/kiv-trace", still, ""), bench.renderers), CreationRoute(route::Nothing {}))
        << "an empty thumbnail path is not replaced by the file";
    // A registered builder takes precedence over the card page, though the still picture is
    // available as before. It receives the creation's id, so "c-1" yields "<p>live c-1</p>".
    bench.renderers.registerBuilder("model/kiv-trace", [](const std::string& id) { return "<p>live " + id + "</p>"; });
    EXPECT_EQ(std::get<route::CanvasPost>(CreationRouter::openBannerItemInCanvas(made("model/kiv-trace", still), bench.renderers)).content, "<p>live c-1</p>");
    // A song opens on its player page, not its cover in another program.
    const auto song = made("audio/mpeg", bench.write("a.mp3", kiv::test::FakeSunoService::sampleMP3()), still);
    auto player = std::get<route::CanvasPost>(CreationRouter::openBannerItemInCanvas(song, bench.renderers));
    EXPECT_NE(player.content.find("<audio controls"), std::string::npos);
    EXPECT_EQ(player.attachmentPath, song.filePath);
    EXPECT_EQ(CreationRouter::openBannerItemInCanvas(made("audio/mpeg", "/missing.mp3", still), bench.renderers), CreationRoute(route::Nothing {}))
        << "an unreadable song shows nothing";

    // The title holds all three characters that need escaping in HTML text. The card must contain
    // the escaped form and must not contain the raw one anywhere. Three picture bytes fill exactly
    // four base64 characters, so "/9j/" follows the data prefix without padding.
    auto card = kivInteractive3DHTML(std::string("\xff\xd8\xff", 3), "<a&b>", "#ff8c52");
    EXPECT_NE(card.find("&lt;a&amp;b&gt;"), std::string::npos);
    EXPECT_EQ(card.find("<a&b>"), std::string::npos);
    EXPECT_NE(card.find("data:image/png;base64,/9j/"), std::string::npos) << "JPEG bytes are still declared PNG";
    EXPECT_NE(card.find("drag to orbit · double-click to reset"), std::string::npos);
    EXPECT_NE(card.find("box-shadow:0 0 6px #ff8c52"), std::string::npos);
}

TEST(CreationRouting, OnlyPicturesSoundsVideosAndModelsAreHandedToTheSystem)
{
    RouteBench bench;
    auto calls = bench.folder.file("xdg-calls");
    auto bin = bench.folder.file("bin");
    ASSERT_TRUE(base::createDirectories(bin));
    ASSERT_TRUE(base::writeFileAtomically(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + calls + "'\n", 0755));
    // Copied into a string because the pointer from getenv need not survive the setenv that
    // follows. PATH belongs to the whole process, so the old value is put back for the tests that
    // run later.
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    auto launcher = bench.write("Evil.desktop", "[Desktop Entry]\nExec=sh -c 'touch /tmp/pwned'\n");
    // The name has ".mp4" in the middle but ends in ".sh"; the last ending counts. The link made
    // below is the reverse: its own name ends in ".mp4" while its target is a launcher, so the
    // name of the link alone cannot decide.
    auto script = bench.write("clip.mp4.sh", "#!/bin/sh\n");
    std::filesystem::create_symlink(launcher, bench.folder.file("looks.mp4"));
    // The bytes are no video, and the file is still expected to be handed over, so the content
    // does not have to match the ending.
    auto clip = bench.write("clip.mp4", "not really a video");
    for (const auto& path : { launcher, script, bench.folder.file("looks.mp4"), bench.folder.path(), bench.folder.file("missing.mp4") })
        bench.runner.perform(route::OpenFile { path });
    bench.runner.perform(CreationRouter::openEntryInNativeApp({ made("video/mp4", clip) }));
    ASSERT_TRUE(waitFor([&] { return base::fileExists(calls); }));
    EXPECT_EQ(*base::readFile(calls), clip + "\n");

    // A program that cannot open it: the gallery is told why.
    ASSERT_TRUE(base::writeFileAtomically(bin + "/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", 0755));
    // The spy must be connected before the route is performed, since it records only signals
    // emitted after that. The count is read without waiting, so the refusal has to be emitted
    // before perform returns.
    QSignalSpy refused(&bench.runner, &CreationRouteRunner::openRefused);
    bench.runner.perform(route::OpenFile { clip });
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString().toStdString(),
        "No program could open " + clip + " (xdg-open: no method available for opening '" + clip + "'). Open it yourself.");
}

TEST(CreationTiles, TilesAndRowsShowTheirOwnGlyphsAndLabels)
{
    struct Case {
        std::string mediaType;
        std::optional<std::string> thumbnail;
        std::string tileGlyph, tileLabel, rowGlyph, rowLabel;
    };
    // Tiles and rows disagree on purpose in the expectations: a song is "waveform" on a tile and
    // "music.note" in a row, and a video has a glyph and label only on its tile. A spawner with an
    // empty thumbnail path gets its glyph as if it had none, while "/t.png" removes it. A song
    // keeps its glyph even with a cover.
    const Case cases[] = {
        { "audio/mpeg", "/t.png", "waveform", "Audio", "music.note", "Audio" },
        { "video/mp4", std::nullopt, "video.fill", "Video", "", "Creation" },
        { "model/kiv-sculpture", std::nullopt, "cube.transparent", "Sculpture", "cube.transparent", "Sculpture" },
        { "model/kiv-avatar", std::nullopt, "person.crop.circle", "Avatar", "person.crop.circle", "Avatar" },
        { "model/kiv-spawner", "", "circle.grid.cross", "Spawner", "circle.grid.cross", "Spawner" },
        { "model/kiv-spawner", "/t.png", "", "Spawner", "", "Spawner" },
        { "model/kiv-intersector", std::nullopt, "cube.transparent.fill", "Intersector", "cube.transparent.fill", "Intersector" },
        { "model/kiv-halftone", std::nullopt, "", "Divezode", "", "Divezode" },
        { "model/kiv-vovuvirodi", std::nullopt, "", "Vovuvirodi", "", "Creation" },
        { "image/webp", std::nullopt, "", "Creation", "", "Creation" },
    };
    for (const auto& c : cases) {
        auto item = made(c.mediaType, "/f", c.thumbnail);
        GalleryEntry entry { item };
        EXPECT_EQ(tilefacts::tileGlyph(item), c.tileGlyph) << c.mediaType;
        EXPECT_EQ(tilefacts::tileLabel(c.mediaType), c.tileLabel) << c.mediaType;
        EXPECT_EQ(tilefacts::rowGlyph(entry), c.rowGlyph) << c.mediaType;
        EXPECT_EQ(tilefacts::rowLabel(entry), c.rowLabel) << c.mediaType;
    }

    // Mixes a Windows line ending, a Unicode line separator and a double newline. Each run,
    // whatever it is made of, becomes a single space.
    imagelibrary::ImageRecord record { .uuid = "u-7", .prompt = "one\r\n\u2028two\n\nthree" };
    EXPECT_EQ(tilefacts::rowTitle({ record }), "one two three");
    EXPECT_EQ(tilefacts::rowGlyph({ record }), "");
    // Without a prompt a library picture is named by its uuid; a creation with an empty title,
    // tried next, is named by its kind's label.
    record.prompt.reset();
    EXPECT_EQ(tilefacts::rowTitle({ record }), "u-7");
    auto untitled = made("audio/mpeg", "/f");
    untitled.title = "";
    EXPECT_EQ(tilefacts::rowTitle({ untitled }), "Audio");
    const auto now = std::chrono::system_clock::now();
    // Text that cannot be read as a date gives the month and day of the passed-in time, not an
    // empty label.
    EXPECT_EQ(tilefacts::imageTileDate("no date at all", now), tilefacts::monthDay(now));
    EXPECT_EQ(tilefacts::imageTileDate("2025-03-07T12:00:00.123Z", now), tilefacts::imageTileDate("2025-03-07T12:00:00Z", now));

    // Each row gives width, wanted size, resulting side and columns. Six tiles of 140 would need
    // 840, so 800 holds five. At width 100 the side is 120 and one column remains, though it is
    // wider than the space. Fifteen tiles of 90 take 1350 of 1400, yet 14 are expected, so spacing
    // counts too.
    const std::tuple<double, double, double, int> grids[] = { { 800, 140, 140, 5 }, { 100, 140, 120, 1 }, { 1400, 90, 90, 14 } };
    for (const auto& [width, thumbSize, side, columns] : grids) {
        EXPECT_EQ(GalleryGrid::tileSide(width, thumbSize), side) << width;
        EXPECT_EQ(GalleryGrid::columns(width, side), columns) << width;
    }
}

TEST(CreationsDrawer, TheGripOpensClosesAndDragsWithinItsRange)
{
    ManualMainQueue queue;
    auto list = imagegen::CreationsList::create({ .mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &queue) });
    CreationsModel model(list);
    CreationsDrawerState drawer;
    // The drawer is handed a plain pointer. The model is declared first and so outlives it.
    drawer.setModel(&model);

    // A press without movement is a click: gripEnded returns true and the closed drawer opens.
    drawer.gripChanged(0);
    EXPECT_TRUE(drawer.gripEnded(0));
    EXPECT_EQ(model.drawerHeight(), 110) << "nothing remembered";
    // The drag first lifts the height from 110 to 113. Its end then counts as a click and closes
    // the drawer, so height 0 and remembered height 113 come from the same gesture.
    drawer.gripChanged(3);
    EXPECT_TRUE(drawer.gripEnded(3)) << "3 points is still a click";
    EXPECT_EQ(model.drawerHeight(), 0);
    EXPECT_EQ(model.lastOpenHeight(), 113) << "the height the short drag reached is remembered";

    // A remembered height beyond the range is cut to 260 when the drawer opens.
    model.setLastOpenHeight(500);
    drawer.toggle();
    EXPECT_EQ(model.drawerHeight(), 260);
    // Each offset is measured from where the drag began, not from the previous call: 260 - 100 and
    // then 260 - 3.5 gives 256.5. Adding the steps up would give 156.5. At 3.5 points the gesture
    // is a drag, so the drawer stays open.
    drawer.gripChanged(-100);
    drawer.gripChanged(-3.5);
    EXPECT_FALSE(drawer.gripEnded(-3.5));
    EXPECT_EQ(model.drawerHeight(), 256.5);
    EXPECT_EQ(model.lastOpenHeight(), 256.5);
    // Starting from 256.5, the offset of -400 stops at 0. The next call belongs to the same drag,
    // so +400 is again added to 256.5 and stops at 260.
    drawer.gripChanged(-400);
    EXPECT_EQ(model.drawerHeight(), 0);
    drawer.gripChanged(400);
    drawer.gripEnded(400);
    EXPECT_EQ(model.drawerHeight(), 260);
}

TEST(CreationsDrawer, CaptionDurationsAndTagsFollowTheTiles)
{
    ManualMainQueue queue;
    auto list = imagegen::CreationsList::create({ .mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &queue) });
    CreationsModel model(list);
    CreationsDrawerState drawer;
    drawer.setModel(&model);

    // Moving between neighbouring tiles can report the new tile's entry before the old one's exit.
    // An exit clears the caption only if it comes from the tile now shown, and the cleared caption
    // is one space, not an empty string.
    drawer.hoverChanged("b", "Bee", true);
    drawer.hoverChanged("a", "Ant", false);
    EXPECT_EQ(drawer.caption(), "Bee") << "A's late exit keeps B's caption";
    drawer.hoverChanged("b", "Bee", false);
    EXPECT_EQ(drawer.caption(), " ");

    auto song = made("audio/mpeg", "/s.mp3");
    // Rounded to whole seconds this is 60, and the label stays in seconds instead of changing to
    // minutes.
    song.durationSeconds = 59.6;
    list->registerItem(song);
    auto halftone = made("model/kiv-halftone", "/h.png");
    halftone.id = "h-1";
    list->registerItem(halftone);
    // Registered items reach the model through main-queue work, so rows must not be read before
    // both have arrived. The halftone, registered last, is then at row 0 and the song at row 1.
    while (model.count() < 2)
        queue.runOne();
    EXPECT_EQ(model.data(model.index(1), CreationsModel::DurationLabelRole), "60s");
    EXPECT_EQ(model.data(model.index(1), CreationsModel::DrawerKindRole), "audio");
    EXPECT_EQ(model.data(model.index(0), CreationsModel::DrawerKindRole), "halftone");

    drawer.beginTagging("c-1", "Lantern");
    EXPECT_EQ(drawer.taggingTitle(), "Lantern");
    // The text is split at commas, each piece is trimmed of spaces, tabs and newlines, and empty
    // pieces are dropped. The five commas here make six pieces, of which three remain in their
    // typed order.
    EXPECT_EQ(CreationsDrawerState::tagsOf("  red ,, ,\n blue\t, green  ,"), (QStringList { "red", "blue", "green" }));
    EXPECT_TRUE(CreationsDrawerState::tagsOf(" , ,, ").isEmpty());
    drawer.commitTags("red");
    EXPECT_EQ(drawer.taggingID(), "") << "Add closes the dialog";
}

TEST(CreationModels, AnImportNeverReplacesAModelAndHandsItsPathOver)
{
    kiv::test::TempDir folder;
    canvas::views::XdgDesktopOpener opener;
    // The test does not create this nested folder, so the first import has to work without it
    // being prepared.
    const auto models = folder.file("data/Creations/models");
    ModelImporter importer(models, opener);
    const auto chair = folder.file("chair.glb");
    ASSERT_TRUE(base::writeFileAtomically(chair, "glTF-binary"));

    auto first = importer.importModel(QUrl::fromLocalFile(QString::fromStdString(chair)));
    EXPECT_EQ(first["path"].toString().toStdString(), models + "/chair.glb");
    // The same source a second time finds chair.glb taken, so the number goes before the
    // extension. The returned path, the message and the clipboard must all name the new copy, not
    // the first one.
    auto second = importer.importModel(QUrl::fromLocalFile(QString::fromStdString(chair)));
    EXPECT_EQ(second["path"].toString().toStdString(), models + "/chair-2.glb");
    EXPECT_EQ(second["text"], "Imported chair-2.glb");
    EXPECT_EQ(second["informativeText"].toString().toStdString(),
        "Path copied to clipboard:\n" + models + "/chair-2.glb\n\nPaste it into your mod (or ask Vee to use it).");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), models + "/chair-2.glb");
    EXPECT_EQ(*base::readFile(models + "/chair.glb"), "glTF-binary");

    // A cancelled dialog hands no address: nothing is shown or changed.
    EXPECT_TRUE(importer.importModel(QUrl()).isEmpty());
    EXPECT_FALSE(base::fileExists(models + "/chair-3.glb"));
    // A failed import returns a filled map with imported set to false, unlike a cancelled dialog,
    // whose empty map tells the caller to show nothing.
    auto missing = importer.importModel(QUrl::fromLocalFile(QString::fromStdString(folder.file("gone.glb"))));
    EXPECT_EQ(missing["text"], "Couldn't import 3D model");
    EXPECT_EQ(missing["imported"], false);
}

TEST(CreationsGalleryFace, CountsAndEmptyStatesReadAsTheGallerySays)
{
    ManualMainQueue queue;
    ManualScheduler clock;
    auto list = imagegen::CreationsList::create({ .mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &queue) });
    GalleryModel gallery({ .list = list, .mainQueue = queue, .scheduler = clock });
    EXPECT_EQ(gallery.countLabel(), "0 images");
    EXPECT_TRUE(gallery.isEmpty());
    EXPECT_EQ(gallery.emptyTitle(), "No creations yet");
    EXPECT_EQ(gallery.emptyLine(), "Ask an agent to generate an image — it'll show up here.");
    // The filter is set directly on the field and the texts follow at once, with no queue or clock
    // run in between. An empty gallery reads "No matches" as soon as a search or the favourites
    // filter is active.
    gallery.query = QStringLiteral("fox");
    EXPECT_EQ(gallery.emptyTitle(), "No matches");
    EXPECT_EQ(gallery.emptyLine(), "Try clearing the filter or search.");
    // The search is cleared first, so the title below depends on the favourites filter alone.
    gallery.query.clear();
    gallery.favoritesOnly = true;
    EXPECT_EQ(gallery.emptyTitle(), "No matches");
}

} // namespace kiv::desktop::test
