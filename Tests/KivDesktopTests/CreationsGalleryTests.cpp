// The Creations gallery's data over a real image library and the creations
// list: merging and filtering, paging, favourites and deletes, the shared
// view state in a settings file, the list's model, and the app's surface
// for the assistant.

#include "DesktopTestSupport.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDesktop/Creations/CreationMedia.h"
#include "KivDesktop/Creations/CreationThumbnailProvider.h"
#include "KivDesktop/Creations/CreationsAppControl.h"
#include "KivDesktop/Creations/CreationsModel.h"
#include "KivDesktop/Creations/CreationsViewState.h"
#include "KivDesktop/Creations/GalleryModel.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <QAbstractItemModelTester>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kiv::desktop::test {
namespace {

using Clock = std::chrono::system_clock;

// A gallery on a main queue and a clock the test drives, over a library
// whose records carry the times the test gives them.
struct GalleryBench {
    // Declared first so that it is destroyed last: the library keeps its files in it, and the
    // gallery, declared at the end, goes before the list, clock and queue it was given.
    kiv::test::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue { std::make_shared<ManualMainQueue>() };
    ManualScheduler clock;
    std::shared_ptr<imagelibrary::ImageLibrary> library { std::make_shared<imagelibrary::ImageLibrary>(folder.file("ImageLibrary")) };
    std::shared_ptr<imagegen::CreationsList> list { imagegen::CreationsList::create({ .mainQueue = queue }) };
    std::unique_ptr<GalleryModel> gallery;

    // The list is seeded before the gallery is made, so the gallery starts with a list whose
    // library is already in place.
    GalleryBench()
    {
        library->initialize();
        bool seeded = false;
        list->seedIfNeeded(library, [&] { seeded = true; });
        // Nobody but the test runs this queue, so it has to be turned by hand until the callback
        // has been called. The other loops around `runOne` in this file do the same.
        while (!seeded)
            queue->runOne();
        gallery = std::make_unique<GalleryModel>(GalleryModel::Parts { .list = list, .mainQueue = *queue, .scheduler = clock });
    }

    // A kept picture made at `second` past 2026-01-01T00:00:00Z.
    std::string keep(int second, std::string prompt = "a fox")
    {
        // The creation time is written as text from the chosen second, so the order in the gallery
        // follows from the test's numbers and not from how fast it runs.
        imagelibrary::ImageRecord record { .uuid = Uuid::random().text(), .prompt = std::move(prompt), .backend = "flux", .width = 8, .height = 8,
            .createdAt = time::iso8601(at(second)) };
        // Goes straight into the library, past the list and the gallery, so the tests reload or
        // refresh before they expect to see it.
        EXPECT_TRUE(library->upsert(record, kiv::test::testPNG(8, 8), std::nullopt));
        return record.uuid;
    }

    static Clock::time_point at(int second) { return *time::parseIso8601("2026-01-01T00:00:00Z") + std::chrono::seconds(second); }

    // Takes any gallery step that reports its end through a callback, such as `reload` or
    // `loadMore`, and returns once that callback has run.
    void await(void (GalleryModel::*step)(std::function<void()>))
    {
        bool done = false;
        (gallery.get()->*step)([&] { done = true; });
        while (!done)
            queue->runOne();
    }

    // Entry ids carry their source: "img:" in front of a library record's uuid and "bnr:" in front
    // of a list item's id.
    std::vector<std::string> ids() const
    {
        std::vector<std::string> shown;
        for (const auto& entry : gallery->entries())
            shown.push_back(entry.id());
        return shown;
    }
};

imagegen::CreationItem creation(std::string id, std::string mediaType, Clock::time_point created)
{
    return { .id = std::move(id), .title = id, .filePath = "/x", .createdAt = created, .mediaType = std::move(mediaType) };
}

} // namespace

// The gallery shows two sources as one, newest first. The times 30, 20, 10 and 10 are chosen so
// that both sources mix and one pair is tied.
TEST(CreationsGallery, MergesTheLibraryWithTheListsOtherCreationsAndFilters)
{
    GalleryBench bench;
    auto older = bench.keep(10, "an older fox");
    auto newer = bench.keep(30, "a newer fox");
    bench.list->registerItem(creation("song", "audio/mpeg", GalleryBench::at(10)));
    bench.list->registerItem(creation("trace", "model/kiv-trace", GalleryBench::at(20)));
    // Registers the same uuid that the library already holds, which would show twice if the two
    // sources were simply joined.
    bench.list->registerItem(creation(newer, "image/png", GalleryBench::at(30)));
    bench.await(&GalleryModel::reload);
    // Equal times keep the record first; a listed picture shows as its record only.
    EXPECT_EQ(bench.ids(), (std::vector<std::string> { "img:" + newer, "bnr:trace", "img:" + older, "bnr:song" }));

    // The names here are the filter's own and not whole media types. A name it does not know hides
    // nothing.
    const std::pair<std::string, std::vector<std::string>> filters[] = {
        { "trace", { "bnr:trace" } },
        { "audio", { "bnr:song" } },
        { "image", { "img:" + newer, "img:" + older } },
        { "unknown", { "img:" + newer, "bnr:trace", "img:" + older, "bnr:song" } },
    };
    for (const auto& [filter, expected] : filters) {
        bench.gallery->filterMediaType = QString::fromStdString(filter);
        // Setting the field changes nothing by itself; this call applies it to what is already
        // loaded, without going back to the library.
        bench.gallery->recomputeEntries();
        EXPECT_EQ(bench.ids(), expected) << filter;
    }

    // A search shows library records only, in the library's order, even with "all".
    bench.gallery->filterMediaType = "all";
    // Unlike the filter, the query and the sort order are for the library to apply, so they need a
    // full reload.
    bench.gallery->query = "fox";
    bench.gallery->sortBy = "oldest";
    bench.await(&GalleryModel::reload);
    EXPECT_EQ(bench.ids(), (std::vector<std::string> { "img:" + older, "img:" + newer }));
    bench.gallery->filterMediaType = "audio";
    bench.gallery->recomputeEntries();
    // The song is still in the list, but while a search is on the list's creations are left out,
    // and no record is audio.
    EXPECT_TRUE(bench.ids().empty());
}

// Each request puts the reload off again, so many changes in a row cost one trip to the library.
TEST(CreationsGallery, ABurstOfReloadRequestsReloadsOnceAQuarterSecondAfterTheLast)
{
    GalleryBench bench;
    bench.keep(1);
    for (int call = 0; call < 5; ++call) {
        bench.gallery->scheduleReload();
        bench.clock.advance(std::chrono::milliseconds(20));
    }
    // The last request was made 20 ms before the loop ended. With these 229 ms it is 249 ms old,
    // one short of the delay.
    bench.clock.advance(std::chrono::milliseconds(229));
    EXPECT_FALSE(bench.gallery->loading());
    // The reload, and the slideshow's next tick.
    EXPECT_EQ(bench.clock.pending(), 2u);
    bench.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(bench.gallery->loading());
    // The reload's timer has fired and just one of the two is left, so the earlier four requests
    // left no timers behind.
    EXPECT_EQ(bench.clock.pending(), 1u);
    // The timer only starts the reload. Its result comes in through the main queue, which is what
    // ends the loading state.
    while (bench.gallery->loading())
        bench.queue->runOne();
    EXPECT_EQ(bench.gallery->recordCount(), 1);
}

// Two numbers are kept apart: the records loaded so far, and the total the library reports for the
// current query.
TEST(CreationsGallery, PagingFavouritesAndDeletesKeepTheCountsTrue)
{
    GalleryBench bench;
    for (int second = 0; second < 61; ++second)
        bench.keep(second);
    // Sixty-one records are one more than a page holds, so the first load stops at 60 while the
    // total already says 61.
    bench.await(&GalleryModel::reload);
    EXPECT_EQ(bench.gallery->recordCount(), 60);
    EXPECT_EQ(bench.gallery->totalCount(), 61);
    // A picture made meanwhile shifts the pages: the repeated record is skipped.
    bench.keep(100);
    // The new picture is the newest and pushes the others down by one. The second page therefore
    // brings the records of seconds 1 and 0, and the first of these is already loaded. One is
    // added, giving 61 of 62, and the new picture itself stays unseen until a reload.
    bench.await(&GalleryModel::loadMore);
    EXPECT_EQ(bench.gallery->recordCount(), 61);
    EXPECT_EQ(bench.gallery->totalCount(), 62);
    std::set<std::string> unique;
    for (const auto& record : bench.gallery->records())
        unique.insert(record.uuid);
    EXPECT_EQ(unique.size(), 61u);

    // Un-favouriting under favourites-only takes the record off at once.
    auto liked = bench.gallery->records().front().uuid;
    // Set in the library directly, so the gallery learns of it only through the reload under
    // favourites-only.
    ASSERT_TRUE(bench.library->setFavorite(liked, true));
    bench.gallery->favoritesOnly = true;
    bench.await(&GalleryModel::reload);
    ASSERT_EQ(bench.gallery->totalCount(), 1);
    bool done = false;
    bench.gallery->toggleFavorite(QString::fromStdString(liked), [&] { done = true; });
    while (!done)
        bench.queue->runOne();
    EXPECT_EQ(bench.gallery->recordCount(), 0);
    EXPECT_EQ(bench.gallery->totalCount(), 0);
    // The change has to reach the library too, not just the shown list.
    EXPECT_FALSE(bench.library->get(liked)->favorite);
    // An unknown uuid must not lower the total, which is 0 here and would otherwise become -1.
    bench.gallery->deleteRecord("no-such-uuid");
    EXPECT_EQ(bench.gallery->totalCount(), 0);

    // A library that does not keep the change leaves the shown record as it was.
    bench.gallery->favoritesOnly = false;
    bench.await(&GalleryModel::reload);
    auto shown = bench.gallery->records().front();
    kiv::test::TempDir elsewhere;
    // Unlike the bench's library, this one is never initialised. Handing it to the list leaves the
    // gallery with its loaded records but no place to keep a change to them.
    auto closed = std::make_shared<imagelibrary::ImageLibrary>(elsewhere.file("never-opened"));
    bench.list->seedIfNeeded(closed);
    done = false;
    bench.gallery->toggleFavorite(QString::fromStdString(shown.uuid), [&] { done = true; });
    while (!done)
        bench.queue->runOne();
    // Compares the whole record, so neither the favourite nor any other field may differ after the
    // failed change.
    EXPECT_EQ(bench.gallery->records().front(), shown);
}

// Covers an empty gallery first, where there is no label and no entry to act on.
TEST(CreationsGallery, ThePositionLabelAndTheSelection)
{
    GalleryBench bench;
    EXPECT_EQ(bench.gallery->positionLabel(), "");
    EXPECT_FALSE(bench.gallery->activeEntry());
    for (int second = 0; second < 5; ++second)
        bench.keep(second);
    bench.await(&GalleryModel::reload);
    // The index is past the five entries, and both the label and the active entry then treat it as
    // the first.
    bench.gallery->setCurrentIndex(7);
    EXPECT_EQ(bench.gallery->positionLabel(), "1 of 5");
    EXPECT_EQ(bench.gallery->activeEntry(), bench.gallery->entries().front());
    // Selecting goes by entry id, not by position, and also pauses the slideshow so that the
    // choice stays in view.
    bench.gallery->selectEntry(QString::fromStdString(bench.gallery->entries()[3].id()));
    EXPECT_EQ(bench.gallery->currentIndex(), 3);
    EXPECT_FALSE(bench.gallery->slideshowPlaying());
    EXPECT_EQ(bench.gallery->positionLabel(), "4 of 5");
    // A time that can't be read becomes the earliest one there is, so such an entry ranks as the
    // oldest and the sort still works.
    EXPECT_EQ(GalleryEntry::parseISO("yesterday"), Clock::time_point::min());
}

// The slideshow runs on the scheduler, so the manual clock can place a tick to the millisecond.
TEST(CreationsGallery, TheSlideshowStepsWrapsPausesAndTicksEveryNineSeconds)
{
    GalleryBench bench;
    for (int second = 0; second < 5; ++second)
        bench.list->registerItem(creation("song-" + std::to_string(second), "audio/mpeg", GalleryBench::at(second)));
    // The gallery follows the list through the main queue and fills without a reload being asked
    // for.
    while (bench.gallery->entries().size() < 5)
        bench.queue->runOne();
    auto& gallery = *bench.gallery;
    ASSERT_TRUE(gallery.slideshowPlaying());

    // Stepping by hand from the first entry goes round to the last, and pauses the show as well.
    gallery.stepSlideshow(-1);
    EXPECT_EQ(gallery.currentIndex(), 4);
    EXPECT_FALSE(gallery.slideshowPlaying());
    EXPECT_EQ(gallery.preview()["entryId"], "bnr:song-0") << "the oldest is last";
    gallery.stepSlideshow(1);
    EXPECT_EQ(gallery.currentIndex(), 0);
    // Paused, the ticks keep coming and change nothing.
    bench.clock.advance(GalleryModel::kSlideshowInterval);
    EXPECT_EQ(gallery.currentIndex(), 0);

    gallery.setSlideshowPlaying(true);
    // One millisecond short of the interval nothing moves; the next millisecond brings the tick.
    bench.clock.advance(GalleryModel::kSlideshowInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(gallery.currentIndex(), 0);
    bench.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(gallery.currentIndex(), 1);
    gallery.setCurrentIndex(4);
    bench.clock.advance(GalleryModel::kSlideshowInterval);
    EXPECT_EQ(gallery.currentIndex(), 0) << "the last wraps to the first";

    // An index out of range counts as the first.
    for (auto [delta, expected] : { std::pair { 0, 1 }, { 1, 1 }, { -1, 4 } }) {
        // Index 7 is treated as 0 before the move, so a tick or a step forward gives 1 and a step
        // back gives 4. A delta of 0 stands for the tick.
        gallery.setCurrentIndex(7);
        // Set again in each round, because a step by hand pauses the show and a paused tick would
        // change nothing.
        gallery.setSlideshowPlaying(true);
        if (delta == 0)
            gallery.tickSlideshow();
        else
            gallery.stepSlideshow(delta);
        EXPECT_EQ(gallery.currentIndex(), expected) << delta;
    }

    // The filter moves the preview to the first entry without asking the library.
    gallery.setCurrentIndex(3);
    // All five entries are audio, so the filter hides none of them. The index goes back to 0
    // because the filter was applied, not because the list got shorter.
    gallery.applyFilterMediaType("audio");
    EXPECT_EQ(gallery.currentIndex(), 0);
    EXPECT_FALSE(gallery.loading());
}

// The dialog needs some text to name the picture, so an empty prompt gives way to the uuid.
TEST(CreationsGallery, TheTagDialogSaysThePromptOrTheUUIDAndAddsTheTagsItReads)
{
    GalleryBench bench;
    auto fox = bench.keep(1, "a fox");
    auto bare = bench.keep(2, "");
    bench.await(&GalleryModel::reload);
    EXPECT_EQ(bench.gallery->taggingMessage(QString::fromStdString(fox)), "a fox");
    EXPECT_EQ(bench.gallery->taggingMessage(QString::fromStdString(bare)).toStdString(), bare);

    // The text is split at commas, each piece is trimmed and blank ones are dropped, which leaves
    // just "a" and "b".
    bench.gallery->commitTags(QString::fromStdString(fox), " a, ,b  ,,");
    // No callback is passed here, so the test polls the library until the tags are there.
    ASSERT_TRUE(waitFor([&] {
        auto record = bench.library->get(fox);
        return record && record->tags == std::vector<std::string> { "a", "b" };
    }));
}

// Each new `CreationsViewState` over the same settings stands for a new launch and sees nothing
// but what was stored.
TEST(CreationsViewState, KeepsTheViewModeTileSizeAndNotesAcrossLaunches)
{
    kiv::test::TempDir folder;
    defaults::UserDefaults settings(folder.file("settings.json"));
    {
        CreationsViewState first(settings);
        EXPECT_EQ(first.viewMode(), "thumbs");
        EXPECT_EQ(first.thumbSize(), 140);
        EXPECT_TRUE(first.notes().empty());
        first.setNote("img:ABC", "the fox for the poster");
        // A note is cut to 10,000 characters when it is set, so 2,000 of these are dropped.
        first.setNote("bnr:song", std::string(12'000, 'n').c_str());
        // An empty note is not stored at all, which is why two notes are counted below and not
        // three.
        first.setNote("bnr:none", "");
        // The search text belongs to the running program only; the next state starts without it.
        first.setQuery("fox");
    }
    CreationsViewState relaunched(settings);
    EXPECT_EQ(relaunched.note("img:ABC"), "the fox for the poster");
    EXPECT_EQ(relaunched.note("bnr:song").size(), 10'000);
    EXPECT_EQ(relaunched.notes().size(), 2u);
    EXPECT_EQ(relaunched.query(), "");
    // Setting an empty text removes the note. The count is read by a fresh state, so the removal
    // was already stored.
    relaunched.setNote("img:ABC", "");
    EXPECT_EQ(CreationsViewState(settings).notes().size(), 1u);

    // A size of 0 or below falls back to the default of 140, while a positive one is kept with its
    // fraction.
    const std::pair<nlohmann::json, double> sizes[] = { { -20, 140 }, { 96.5, 96.5 }, { 0, 140 } };
    for (const auto& [stored, shown] : sizes) {
        ASSERT_TRUE(settings.setObject(CreationsViewState::kThumbSizeKey, stored));
        EXPECT_EQ(CreationsViewState(settings).thumbSize(), shown) << stored;
    }
    // Modes are compared exactly, so "List" is unknown and gives the default.
    ASSERT_TRUE(settings.setString(CreationsViewState::kViewModeKey, "List"));
    EXPECT_EQ(CreationsViewState(settings).viewMode(), "thumbs");
    ASSERT_TRUE(settings.setString(CreationsViewState::kViewModeKey, "list"));
    EXPECT_EQ(CreationsViewState(settings).viewMode(), "list");

    // Notes that do not decode read as none and stay stored until the next write.
    ASSERT_TRUE(settings.setString(CreationsViewState::kNotesKey, "{\"img:A\": 4"));
    // Reading must not write: the broken text would otherwise be replaced just by opening the
    // gallery, and the notes in it lost.
    EXPECT_TRUE(CreationsViewState(settings).notes().empty());
    EXPECT_EQ(settings.stringForKey(CreationsViewState::kNotesKey), "{\"img:A\": 4");
}

// The model mirrors the list for a view, so each change has to be announced as the matching row
// operation.
TEST(CreationsModel, FollowsRegistersMergesAndDeletes)
{
    GalleryBench bench;
    CreationsModel model(bench.list);
    // Checks the model's signals and indexes on every change made below and ends the run at the
    // first broken rule.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int index = 0; index < 3; ++index)
        bench.list->registerItem(creation("c" + std::to_string(index), "audio/mpeg", GalleryBench::at(index)));
    // Registering an id again replaces the entry, so the count stays 3. Its new time of 50 makes
    // it the newest and moves it to row 0.
    bench.list->registerItem(creation("c0", "audio/mpeg", GalleryBench::at(50)));
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.data(model.index(0), CreationsModel::IdRole), "c0");
    auto uuid = bench.keep(40);
    bool merged = false;
    bench.list->refresh([&] { merged = true; });
    while (!merged)
        bench.queue->runOne();
    EXPECT_EQ(model.count(), 4);
    // The picture's time of 40 lies between the 50 of c0 and the 2 of c2, so the merge puts it in
    // row 1 and not at an end.
    EXPECT_EQ(model.data(model.index(1), CreationsModel::IdRole), QString::fromStdString(uuid));
    model.remove("c1");
    EXPECT_EQ(model.count(), 3);
    // Giving the drawer a height opens it, and that height is kept as the last open one.
    model.setDrawerHeight(200);
    EXPECT_TRUE(model.isDrawerOpen());
    EXPECT_EQ(model.lastOpenHeight(), 200);
}

// What the assistant gets is a summary with a limit on its items, and it learns of changes through
// the registry.
TEST(CreationsAppControl, SummarisesTheListAndDeletesByID)
{
    GalleryBench bench;
    appcontrol::KivControlRegistry registry;
    auto control = std::make_shared<CreationsAppControl>(registry, bench.list);
    std::vector<appcontrol::KivAppStateChange> published;
    // Collects what is published, so the test can tell calls that announce a change from calls
    // that do not.
    auto subscription = registry.observeStateChanges([&](const appcontrol::KivAppStateChange& change) { published.push_back(change); });
    // Forty registered and forty merged from the library: eighty listed.
    for (int index = 0; index < 40; ++index)
        bench.list->registerItem(creation("c" + std::to_string(index), "audio/mpeg", GalleryBench::at(index)));
    std::string newest;
    for (int index = 0; index < 40; ++index)
        newest = bench.keep(100 + index);
    bool merged = false;
    bench.list->refresh([&] { merged = true; });
    while (!merged)
        bench.queue->runOne();

    auto state = *control->getState();
    // The count covers the whole list although the items stop at 50. The forty pictures are newer
    // and come first, then c39 down to c30, which is item 49.
    EXPECT_EQ(*state["count"].asInt(), 80);
    EXPECT_EQ(*state["drawerOpen"].asBool(), false);
    const auto& items = *state["items"].asArray();
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(*items[0].asObject()->at("id").asString(), newest);
    EXPECT_EQ(*items[0].asObject()->at("mediaType").asString(), "image/png");
    EXPECT_EQ(*items[49].asObject()->at("id").asString(), "c30");
    EXPECT_EQ(items[0].asObject()->size(), 4u);
    // The patch tries to overwrite the count. It is answered with the unchanged state and not with
    // an error.
    EXPECT_EQ(*control->applyPatch({ { "count", 3 } }), state);

    // A number in place of the id and a missing id give the same message.
    EXPECT_EQ(control->invoke("delete", { { "id", 7 } }).error().message, "Param 'id' expected string.");
    EXPECT_EQ(control->invoke("delete", {}).error().message, "Param 'id' expected string.");
    EXPECT_EQ(control->invoke("rename", {}).error().message, "Unknown action 'rename'.");
    // None of the refused calls may announce a change.
    EXPECT_TRUE(published.empty());
    // Deleting an unknown id is no error: it answers with the state, still at 80, and is published
    // like any other delete.
    auto after = control->invoke("delete", { { "id", "nothing-by-this-id" } });
    ASSERT_TRUE(after);
    EXPECT_EQ(*(*after)["count"].asInt(), 80);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].appId, "ai.qavo.apps.creations");
    ASSERT_TRUE(control->invoke("delete", { { "id", newest } }));
    EXPECT_EQ(*(*control->getState())["count"].asInt(), 79);
    EXPECT_EQ(control->schema().actions.at(0).name, "delete");
}

// Colour and label come from the same media type but not together: audio and video have labels of
// their own and the common colour.
TEST(CreationMedia, KindsHaveTheirColoursAndLabelsAndPicturesDecodeSmall)
{
    // Matching is case-sensitive, so "Model/kiv-trace" gets neither the colour nor the label of a
    // trace.
    const std::tuple<std::string_view, std::string_view, std::string_view> kinds[] = {
        { "image/png", "#cdd6e4", "Creation" },
        { "model/kiv-vovuvirodi", "#cdd6e4", "Creation" },
        { "model/kiv-halftone", "#ff8c52", "3D Divezode" },
        { "model/kiv-trace", "#5ad6e0", "3D Trace" },
        { "Model/kiv-trace", "#cdd6e4", "Creation" },
        { "audio/mpeg", "#cdd6e4", "Audio" },
        { "video/mp4", "#cdd6e4", "Video" },
        { "", "#cdd6e4", "Creation" },
    };
    for (const auto& [mediaType, accent, label] : kinds) {
        EXPECT_EQ(kivAccent(mediaType), accent) << mediaType;
        EXPECT_EQ(mediaTypeShortLabel(mediaType), label) << mediaType;
    }

    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("wide.png"), kiv::test::testPNG(300, 150)));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("notes.png"), "not a picture"));
    const auto path = QString::fromStdString(folder.file("wide.png"));
    // A request below 64 is raised to 64, which gives 64 by 32 for this 2:1 picture. One above the
    // picture's own width gives the picture as it is, never enlarged.
    EXPECT_EQ(kivDownsampledImage(path, 20).size(), QSize(64, 32));
    EXPECT_EQ(kivDownsampledImage(path, 280).size(), QSize(280, 140));
    EXPECT_EQ(kivDownsampledImage(path, 1000).size(), QSize(300, 150));
    // The name says PNG but the content is text, and the result is a null image.
    EXPECT_TRUE(kivDownsampledImage(QString::fromStdString(folder.file("notes.png")), 200).isNull());
}

// The engine goes before a decode ends only through close(): it waits for
// the decode under way, so the response's finished() reaches the engine's
// pixmap reader while there still is one, and answers later requests at once.
TEST(CreationThumbnails, CloseWaitsForTheDecodeUnderWayAndAnswersLaterRequestsWithNoPicture)
{
    kiv::test::TempDir folder;
    // Large enough that the decode should still be running when the signal is connected and
    // `close` is called.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("large.png"), kiv::test::testPNG(4000, 3000)));
    // The image id is the whole file path, percent-encoded so that its slashes do not read as
    // parts of the provider's URL.
    const auto id = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(folder.file("large.png"))));
    CreationThumbnailProvider provider;
    // There is no engine here to take over the response, so the test owns it.
    std::unique_ptr<QQuickImageResponse> underWay(provider.requestImageResponse(id, QSize(96, 72)));
    // Atomic because the signal may come from the decoding thread. The connection has no receiver
    // object, so the lambda runs in the thread that emits, and no event loop is needed to deliver
    // it.
    std::atomic<bool> decoded = false;
    QObject::connect(underWay.get(), &QQuickImageResponse::finished, [&decoded] { decoded = true; });
    provider.close();
    EXPECT_TRUE(decoded) << "close returned before the decode under way ended";
    std::unique_ptr<QQuickTextureFactory> picture(underWay->textureFactory());
    ASSERT_TRUE(picture);
    // The size asked for has the picture's own 4:3 shape, so it is met exactly.
    EXPECT_EQ(picture->textureSize(), QSize(96, 72));

    // The caller still gets a response object after `close`, as an engine would need one, but it
    // holds no texture.
    std::unique_ptr<QQuickImageResponse> late(provider.requestImageResponse(id, QSize(96, 72)));
    std::unique_ptr<QQuickTextureFactory> none(late->textureFactory());
    EXPECT_FALSE(none) << "a request after close decodes nothing";
}

} // namespace kiv::desktop::test
