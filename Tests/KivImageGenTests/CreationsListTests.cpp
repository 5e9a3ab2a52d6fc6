// The creations list: its order and cap, the merge of the library and the
// art folders on disk, the drawer's stored height, and regeneration over a
// real library and a stand-in ComfyUI server.

#include "KivImageGen/CreationsList.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivImageGen/PollinationsBackend.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::imagegen::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

Clock::time_point at(double unixSeconds)
{
    return time::fromUnixSeconds(unixSeconds, "unixSeconds").value();
}

// Makes an item that neither the library nor the art folders know, so a test can choose its id and
// date freely.
CreationItem song(std::string id, Clock::time_point created)
{
    return { .id = std::move(id), .title = "a song", .filePath = "/music/x.mp3", .backend = "Suno", .createdAt = created, .mediaType = "audio/mpeg" };
}

std::vector<std::string> idsOf(const std::vector<CreationItem>& items)
{
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// ASSERT_TRUE in a helper leaves only the helper. The calling test is marked as failed but runs
// on.
void write(const std::string& path, std::string_view contents)
{
    ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
    ASSERT_TRUE(base::writeFileAtomically(path, contents));
}

// The file system keeps times on its own clock, hence the conversion from system time.
void setModified(const std::string& path, Clock::time_point moment)
{
    fs::last_write_time(path, std::chrono::file_clock::from_sys(moment));
}

// A list on a main queue the test drains, over a real library and a
// support folder of its own.
struct ListBench {
    // Members are destroyed in reverse order, so the list goes first, while the library, the queue
    // and this folder still exist. Keep the list last: its end waits for background work that uses
    // the library.
    kiv::test::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue { std::make_shared<ManualMainQueue>() };
    std::shared_ptr<imagelibrary::ImageLibrary> library { std::make_shared<imagelibrary::ImageLibrary>(folder.file("ImageLibrary")) };
    Clock::time_point now { at(1'800'000'000) };
    std::shared_ptr<CreationsList> list;

    ListBench()
    {
        library->initialize();
        // The clock is read through this bench, so a test can change now later, and the list must
        // not outlive the bench or be used from a copy of it.
        list = CreationsList::create({ .mainQueue = queue,
            .settings = defaults::UserDefaults(folder.file("settings.json")),
            .artRoot = folder.file("Kiv"),
            .now = [this] { return now; } });
    }

    // The stored picture is 8 by 8 whatever width and height say, so the size in the record is the
    // one passed in, not the one of the pixels.
    imagelibrary::ImageRecord save(std::string prompt, std::int64_t width = 64, std::int64_t height = 48, std::string backend = "flux")
    {
        auto saved = library->save({ .imageData = kiv::test::testPNG(8, 8), .prompt = std::move(prompt), .backend = std::move(backend),
            .model = "flux1-schnell", .width = width, .height = height });
        EXPECT_TRUE(saved);
        // Falls back to an empty record, so a failed save is reported by the check above and does
        // not end in reading a missing value.
        return saved.value_or(imagelibrary::ImageRecord {});
    }

    // Runs one merge to its end.
    void merge(void (CreationsList::*how)(std::function<void()>) = &CreationsList::refresh)
    {
        // The merge finishes through the main queue, which nobody but the test drains. The loop
        // therefore runs its tasks on this thread until the callback has set done.
        bool done = false;
        (list.get()->*how)([&] { done = true; });
        while (!done)
            queue->runOne();
    }

    // Hands the list its library and drains the queue until the first merge is over. Until this
    // has run, regenerate, remove and addTags on a library picture have no effect.
    void seed()
    {
        bool done = false;
        list->seedIfNeeded(library, [&] { done = true; });
        while (!done)
            queue->runOne();
    }

    // Paths are relative to the same Kiv folder that was given to the list as artRoot.
    std::string art(const std::string& path) const { return folder.file("Kiv/" + path); }
};

} // namespace

TEST(CreationsList, RegisteringPutsTheNewestFirstAndKeepsForty)
{
    ListBench bench;
    int heard = 0;
    // Adds one for each change of the items and zero for any other kind of change.
    auto subscription = bench.list->observe([&](CreationsList::Change change) { heard += change == CreationsList::Change::items; });
    for (int i = 0; i < 40; ++i)
        bench.list->registerItem(song("s" + std::to_string(i), at(1'600'000'000 + i)));
    EXPECT_EQ(bench.list->items().front().id, "s39");

    // An id already listed is replaced and moved to the front, even with a date far older than the
    // rest. The count stays at 40, and s0 is still the last item.
    auto moved = song("s5", at(1'000));
    moved.title = "renamed";
    bench.list->registerItem(moved);
    EXPECT_EQ(bench.list->items().size(), 40u);
    EXPECT_EQ(bench.list->items().front(), moved);

    // The 41st drops the last, whatever its date.
    bench.list->registerItem(song("s40", at(1)));
    EXPECT_EQ(bench.list->items().size(), 40u);
    EXPECT_EQ(bench.list->items().front().id, "s40");
    // Registering s40 pushed out s0, which leaves s1 at the end. s40 itself stands first although
    // its date is the oldest, because registering goes by arrival and not by date.
    EXPECT_EQ(bench.list->items().back().id, "s1");
    // 40 first registrations, the renamed s5 and s40 make 42 changes.
    EXPECT_EQ(heard, 42);
}

TEST(CreationsList, AMergeAddsTheLibrarysNewestAndTheArtPiecesSortedAndUncapped)
{
    ListBench bench;
    for (int i = 0; i < 39; ++i)
        bench.list->registerItem(song("s" + std::to_string(i), at(1'600'000'000 + i)));
    // Two with equal times keep their order.
    bench.list->registerItem(song("twin-a", at(1'500'000'000)));
    // This is the 41st registration, so s0 drops out. The list now holds twin-b, twin-a and s38
    // down to s1, which is 40 items.
    bench.list->registerItem(song("twin-b", at(1'500'000'000)));
    std::vector<std::string> library;
    // One picture more than the merge takes, so the oldest of the 41 must stay out.
    for (int i = 0; i < 41; ++i)
        library.push_back(bench.save("picture " + std::to_string(i)).uuid);
    for (auto name : { "halftone_creations/h1/meta.json", "zevud3e_creations/t1/meta.json" }) {
        write(bench.art(name), "{}");
        // Done after the write, because creating meta.json inside the directory changes the
        // directory's own modification time.
        setModified(base::parentDirectory(bench.art(name)), at(1'400'000'000));
    }
    // The number counts seconds from the start of 2001, not from 1970, as the date check further
    // down shows. That makes this piece the oldest of all.
    write(bench.art("avatars/a1.json"), R"({"createdAt": 0})");

    bench.seed();
    // 40 items already listed, 40 of the library's 41 pictures and 3 art pieces make 83. The cap
    // of forty does not apply to a merge.
    ASSERT_EQ(bench.list->items().size(), 83u);
    EXPECT_TRUE(std::ranges::is_sorted(bench.list->items(), std::greater {}, &CreationItem::createdAt));
    auto ids = idsOf(bench.list->items());
    auto newest = bench.library->search({ .limit = 40 }).records;
    // The library's pictures were saved during this test, so they are newer than the songs and
    // fill the first places in the order the search gives.
    for (std::size_t i = 0; i < newest.size(); ++i)
        EXPECT_EQ(ids[i], newest[i].uuid);
    // twin-b was registered last and so stood before twin-a. A sort that is not stable could swap
    // the two, since their times are equal.
    auto twinB = std::ranges::find(ids, "twin-b");
    EXPECT_EQ(*(twinB + 1), "twin-a");
    EXPECT_EQ(ids.back(), "a1");
    EXPECT_EQ(bench.list->items().back().createdAt, *time::parseIso8601("2001-01-01T00:00:00Z"));

    // A merge never lists an id twice; the next register cuts to forty.
    bench.merge();
    EXPECT_EQ(bench.list->items().size(), 83u);
    bench.list->registerItem(song("fresh", at(1)));
    EXPECT_EQ(bench.list->items().size(), 40u);
}

// One scan over folders that each show a different rule. In halftone_creations, zevud3e_creations
// and spawner_creations a piece is a directory and its id is the directory's name. In sculptures
// and avatars a piece is a single JSON file and its id is the file name without the extension.
TEST(CreationsList, ReadsTheArtFoldersPieceByPiece)
{
    ListBench bench;
    const auto picked = bench.art("halftone_creations/sources");
    write(picked + "/source_b.png", "b");
    // The upper case letters check that neither the source_ prefix nor the png extension depends
    // on case. This file wins over source_b.png and source_c.jpg.
    write(picked + "/Source_A.PNG", "a");
    write(picked + "/source_c.jpg", "c");
    // A width of 0 counts as missing, so previewWidth gives 512. The height of 800 is usable, so
    // previewHeight is ignored.
    write(picked + "/meta.json", R"({"title": "Dots", "width": 0, "previewWidth": 512, "height": 800, "previewHeight": 9})");
    // This directory holds both candidates for the picture and both for the title: preview.png
    // goes before a source picture, and document.json before meta.json.
    write(bench.art("halftone_creations/previewed/preview.png"), "p");
    write(bench.art("halftone_creations/previewed/source_a.png"), "a");
    write(bench.art("halftone_creations/previewed/document.json"), R"({"title": "From the document"})");
    write(bench.art("halftone_creations/previewed/meta.json"), R"({"title": "From the meta"})");
    // A meta.json that does not parse still leaves a piece. It has an empty title, no prompt and
    // no thumbnail, and the JSON file itself stands in as its file.
    write(bench.art("zevud3e_creations/meta-only/meta.json"), "not json");
    ASSERT_TRUE(base::createDirectories(bench.art("spawner_creations/empty")));
    // A plain file beside the piece directories is not a piece and must not be counted.
    write(bench.art("spawner_creations/a-file.json"), "{}");
    write(bench.art("sculptures/Figure.JSON"), R"({"title": "Bust"})");
    write(bench.art("sculptures/notes.txt"), "");
    write(bench.art("sculptures/.hidden.json"), "{}");
    // The text around the title adds 13 bytes, so the file is just over the limit. Its JSON is
    // valid, which leaves the size as the only reason for the missing title.
    write(bench.art("avatars/huge.json"), R"({"title": ")" + std::string(CreationsList::kLargestPieceFile, 'x') + R"("})");

    std::map<std::string, CreationItem> items;
    for (auto& item : CreationsList::scanArtFolders(bench.folder.file("Kiv"), bench.now))
        items.emplace(item.id, item);
    // The six are sources, previewed, meta-only, empty, Figure and huge. The loose spawner file,
    // notes.txt and the hidden file are skipped.
    EXPECT_EQ(items.size(), 6u);

    const auto& sources = items.at("sources");
    EXPECT_EQ(sources.filePath, picked + "/Source_A.PNG");
    EXPECT_EQ(sources.thumbnailPath, sources.filePath);
    EXPECT_EQ(sources.width, 512);
    EXPECT_EQ(sources.height, 800);
    EXPECT_EQ(sources.title, "Dots");
    EXPECT_EQ(sources.prompt, "Dots");
    EXPECT_EQ(sources.mediaType, "model/kiv-halftone");

    const auto& previewed = items.at("previewed");
    EXPECT_EQ(previewed.filePath, bench.art("halftone_creations/previewed/preview.png"));
    EXPECT_EQ(previewed.title, "From the document");

    const auto& metaOnly = items.at("meta-only");
    EXPECT_EQ(metaOnly.filePath, bench.art("zevud3e_creations/meta-only/meta.json"));
    EXPECT_FALSE(metaOnly.thumbnailPath);
    EXPECT_EQ(metaOnly.title, "");
    EXPECT_FALSE(metaOnly.prompt);
    EXPECT_EQ(metaOnly.mediaType, "model/kiv-trace");
    // With no file to point at, the piece's path is its directory.
    EXPECT_EQ(items.at("empty").filePath, bench.art("spawner_creations/empty"));

    const auto& figure = items.at("Figure");
    EXPECT_EQ(figure.title, "Bust");
    EXPECT_EQ(figure.mediaType, "model/kiv-sculpture");
    const auto written = fs::last_write_time(bench.art("sculptures/Figure.JSON"));
    // Figure.JSON names no createdAt, so the file's modification time is used. The cast brings it
    // to the system clock's precision, without which the two values might not compare equal.
    EXPECT_EQ(figure.createdAt, std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(written)));
    // Too large to parse: listed, untitled.
    EXPECT_EQ(items.at("huge").title, "");
}

// The second argument is the date to use when the record's own date cannot be read. Here at(5) is
// far from the real dates, so a wrong fallback shows at once.
TEST(CreationsList, LibraryRecordsBecomeItemsByTheTitleAndDateRules)
{
    imagelibrary::ImageRecord record { .uuid = "U", .prompt = "first line\n\nsecond line", .backend = "kontext", .width = 3, .height = 4,
        .filePath = "/p.png", .thumbnailPath = "/t.png", .createdAt = "2026-12-19T21:04:05Z" };
    auto item = CreationsList::itemForLibraryRecord(record, at(5));
    EXPECT_EQ(item.title, "first line second line");
    EXPECT_EQ(item.model, "");
    EXPECT_EQ(item.createdAt, *time::parseIso8601("2026-12-19T21:04:05Z"));
    EXPECT_EQ(item.mediaType, "image/png");
    // The record's prompt goes into the title only; the item's own prompt stays unset.
    EXPECT_FALSE(item.prompt);
    record.prompt = std::string(61, 'p');
    record.createdAt = "2026-12-19T21:04:05.250Z";
    // 61 characters are one too many for a title, so 57 are kept and an ellipsis is added, which
    // makes 58.
    EXPECT_EQ(text::characterCount(CreationsList::itemForLibraryRecord(record, at(5)).title), 58u);
    EXPECT_EQ(CreationsList::itemForLibraryRecord(record, at(5)).createdAt, *time::parseIso8601("2026-12-19T21:04:05.250Z"));
    record.prompt.reset();
    record.createdAt = "yesterday";
    item = CreationsList::itemForLibraryRecord(record, at(5));
    EXPECT_EQ(item.title, "");
    // "yesterday" is no ISO 8601 date, so the fallback is taken.
    EXPECT_EQ(item.createdAt, at(5));
}

TEST(CreationsList, DeletesAndTagsReachTheLibraryAndAnArtPieceComesBack)
{
    ListBench bench;
    auto picture = bench.save("a red fox");
    write(bench.art("avatars/me.json"), "{}");
    // The list has no library yet, so neither this call nor the next may touch the picture or put
    // work on the main queue.
    bench.list->remove(picture.uuid);
    bench.list->addTags(picture.uuid, { "fox" });
    EXPECT_TRUE(bench.library->get(picture.uuid));
    EXPECT_EQ(bench.queue->pending(), 0u);

    bench.seed();
    ASSERT_EQ(bench.list->items().size(), 2u);
    bench.list->addTags(picture.uuid, { "fox", "red" });
    // An empty set of tags must be accepted as well.
    bench.list->addTags(picture.uuid, {});
    // Takes the art piece off the list but leaves me.json on disk, which is why a later merge
    // finds it again.
    bench.list->remove("me");
    EXPECT_EQ(idsOf(bench.list->items()), std::vector<std::string> { picture.uuid });
    bench.list->remove(picture.uuid);
    EXPECT_TRUE(bench.list->items().empty());

    // A second seed merges nothing but swaps the library the next merge reads.
    kiv::test::TempDir other;
    auto otherLibrary = std::make_shared<imagelibrary::ImageLibrary>(other.path());
    otherLibrary->initialize();
    bool done = false;
    bench.list->seedIfNeeded(otherLibrary, [&] { done = true; });
    // True without draining the queue: a repeated seed calls back before it returns.
    EXPECT_TRUE(done);
    EXPECT_TRUE(bench.list->items().empty());
    bench.merge();
    // The merge reads the other, empty library, so the fox picture does not return, while the art
    // piece is read from its folder again.
    EXPECT_EQ(idsOf(bench.list->items()), std::vector<std::string> { "me" });

    // The deletes and tags ran in the background; the list's end waits for them.
    bench.list.reset();
    // The removal was asked for before the library was swapped, so it must reach the first library
    // and take the picture's file with it.
    EXPECT_FALSE(bench.library->get(picture.uuid));
    EXPECT_FALSE(fs::exists(picture.filePath));
}

TEST(CreationsList, TheDrawerRemembersItsLastOpenHeight)
{
    ListBench bench;
    // A second settings object over the file the list writes to, so the checks below read what was
    // really stored.
    defaults::UserDefaults settings(bench.folder.file("settings.json"));
    EXPECT_EQ(bench.list->lastOpenHeight(), 110);
    EXPECT_FALSE(bench.list->isDrawerOpen());
    bench.list->setDrawerHeight(240);
    EXPECT_TRUE(bench.list->isDrawerOpen());
    EXPECT_EQ(bench.list->lastOpenHeight(), 240);
    EXPECT_EQ(settings.doubleForKey(CreationsList::kLastOpenHeightKey), 240);
    // Height 0 closes the drawer. It must not overwrite the remembered height, or the drawer would
    // have nothing to open to next time.
    bench.list->setDrawerHeight(0);
    EXPECT_EQ(bench.list->lastOpenHeight(), 240);
    EXPECT_EQ(settings.doubleForKey(CreationsList::kLastOpenHeightKey), 240);

    // Stored heights that are not above zero are ignored in favour of 110; 180 is taken as it is.
    for (double stored : { 0.0, -5.0, 180.0 }) {
        ASSERT_TRUE(settings.setDouble(CreationsList::kLastOpenHeightKey, stored));
        auto relaunched = CreationsList::create({ .mainQueue = bench.queue, .settings = settings });
        EXPECT_EQ(relaunched->lastOpenHeight(), stored > 0 ? stored : 110) << stored;
        // Only the last open height survives a restart. The drawer itself starts closed.
        EXPECT_EQ(relaunched->drawerHeight(), 0);
    }
}

namespace {

// Returns at once, so the generators' pauses between polls cost the tests no time.
void skipWaits(std::chrono::nanoseconds, std::stop_token) { }

// The list with an engine over a stand-in ComfyUI server, announcing on the
// list's main queue as a composed program does.
struct RegenerationBench : ListBench {
    kiv::test::FakeComfyUI comfy;
    std::shared_ptr<ImageGenEngine> engine;
    std::vector<std::pair<std::string, std::string>> canvas;

    RegenerationBench()
    {
        // 300 by 150 differs from the sizes asked for, so a test can tell the requested size from
        // the size of the picture made.
        comfy.setPicture(kiv::test::testPNG(300, 150));
        flux::ComfyConnection connection { .baseURL = comfy.baseUrl(), .logError = {}, .sleeper = skipWaits };
        engine = std::make_shared<ImageGenEngine>(ImageGenEngine::Parts {
            .library = library,
            .flux = std::make_shared<flux::FluxGenerator>(connection),
            .kontext = std::make_shared<flux::KontextGenerator>(connection),
            .pollinations = std::make_shared<PollinationsBackend>("http://127.0.0.1:9"),
            .localOnlyMode = [] { return true; },
            .announce = [queue = queue, weak = std::weak_ptr(list)](const ImageCreation& item) {
                queue->runAndWait([&] {
                    if (auto shown = weak.lock())
                        shown->registerItem(item);
                });
            },
        });
        list->setGeneration({ .engine = [this] { return engine; },
            .deliver = [this](const std::string& title, const std::string& page, const std::optional<std::string>& attachment,
                           const std::optional<std::string>& mediaType) {
                EXPECT_FALSE(attachment || mediaType);
                canvas.emplace_back(title, page);
            } });
    }

    // Waits for the new picture's listing and its page.
    void awaitRegeneration()
    {
        // Read before any draining. A page that had arrived earlier would already be in this
        // count, and the loop would wait for one more.
        auto shown = canvas.size();
        while (canvas.size() == shown)
            queue->runOne();
    }
};

} // namespace

TEST(CreationsList, RegeneratingAPictureMakesAChildAtItsSizeAndShowsIt)
{
    RegenerationBench bench;
    auto old = bench.save("a kontext fox\non snow", 640, 480, "kontext");
    // Replaces the 8 by 8 picture with one of another size, so the upload check at the end can
    // tell that the bytes came from this file.
    ASSERT_TRUE(base::writeFileAtomically(old.filePath, kiv::test::testPNG(20, 10)));
    bench.list->regenerate(old.uuid, ImageGenBackend::flux);
    EXPECT_EQ(bench.comfy.count("POST", "/prompt"), 0u) << "nothing runs before the list has a library";

    bench.seed();
    // An id the library does not know must start nothing. The count of three pictures at the end
    // would show an extra one.
    bench.list->regenerate("a-song-id", ImageGenBackend::flux);
    bench.list->regenerate(old.uuid, ImageGenBackend::flux);
    bench.awaitRegeneration();
    const auto& head = bench.list->items().front();
    ASSERT_NE(head.id, old.uuid);
    auto made = bench.library->get(head.id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parentUUID, old.uuid);
    // Flux gets no reference picture, so the child is an original although it names its parent.
    // For the same reason nothing was uploaded.
    EXPECT_EQ(made->generationType, "original");
    EXPECT_EQ(made->width, 640);
    EXPECT_EQ(made->height, 480);
    EXPECT_EQ(bench.comfy.uploads().size(), 0u);
    EXPECT_EQ(bench.list->items().at(1).id, old.uuid);
    EXPECT_EQ(bench.canvas.back().first, "a kontext fox on snow");
    // The page names the backend used now, not the kontext the old record was made with.
    EXPECT_NE(bench.canvas.back().second.find("FLUX.1 Schnell (local)"), std::string::npos);
    EXPECT_NE(bench.canvas.back().second.find("640 × 480"), std::string::npos);

    // With Kontext the old picture is the reference of an edit.
    bench.list->regenerate(old.uuid, ImageGenBackend::kontext);
    bench.awaitRegeneration();
    auto edit = bench.library->get(bench.list->items().front().id);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->generationType, "variation");
    EXPECT_EQ(edit->parentUUID, old.uuid);
    ASSERT_EQ(bench.comfy.uploads().size(), 1u);
    EXPECT_EQ(bench.comfy.uploads()[0].picture, kiv::test::testPNG(20, 10));
    // The old picture and its two children.
    EXPECT_EQ(bench.library->allUUIDs().size(), 3u);
}

} // namespace kiv::imagegen::test
