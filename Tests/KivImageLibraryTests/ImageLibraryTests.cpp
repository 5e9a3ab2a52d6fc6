#include "KivImageLibrary/ImageLibrary.h"

#include "KivBase/Files.h"
#include "KivBase/Uuid.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kiv::imagelibrary::test {

namespace {

using kiv::test::TempDir;

// Writes a small file as the thumbnail, as a real thumbnailer would.
void fakeThumbnail(const std::string&, const std::string& destination)
{
    (void)base::writeFileAtomically(destination, "thumb");
}

struct OpenLibrary {
    TempDir folder;
    std::vector<std::string> lines;
    std::unique_ptr<ImageLibrary> library;

    explicit OpenLibrary(Thumbnailer thumbnailer = fakeThumbnail) { open(std::move(thumbnailer)); }

    void open(Thumbnailer thumbnailer = fakeThumbnail)
    {
        library = std::make_unique<ImageLibrary>(
            folder.file("KIV/ImageLibrary"),
            [this](std::string_view level, const std::string& message) { lines.push_back(std::string(level) + ": " + message); },
            std::move(thumbnailer));
        library->initialize();
    }
};

ImageRecord peerRecord(std::string uuid, std::string createdAt, std::int64_t size, std::vector<std::string> tags = {})
{
    return ImageRecord { .uuid = std::move(uuid), .prompt = "from a peer", .backend = "flux", .width = 8, .height = 8, .sizeBytes = size,
        .tags = std::move(tags), .filePath = "/elsewhere/peer.png", .createdAt = std::move(createdAt) };
}

std::vector<std::string> uuidsOf(const ImagePage& page)
{
    std::vector<std::string> uuids;
    for (const auto& record : page.records)
        uuids.push_back(record.uuid);
    return uuids;
}

} // namespace

TEST(ImageLibrary, CreatesTheImagesTableWithItsNineteenColumnsAndFourIndexes)
{
    OpenLibrary open;
    ASSERT_TRUE(open.library->isReady());
    auto database = sqlite::Database::open(open.folder.file("KIV/ImageLibrary/library.db"));
    ASSERT_TRUE(database);
    std::vector<std::string> columns;
    auto info = (*database)->prepare("PRAGMA table_info(images)");
    ASSERT_TRUE(info);
    while (*info->step() == sqlite::Statement::Step::row)
        columns.push_back(info->columnText(1));
    EXPECT_EQ(columns,
        (std::vector<std::string> { "id", "uuid", "prompt", "revised_prompt", "backend", "model", "width", "height", "size_bytes", "style",
            "quality", "tags", "file_path", "thumbnail_path", "parent_uuid", "generation_type", "metadata", "created_at", "favorite" }));
    std::vector<std::string> indexes;
    auto list = (*database)->prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_images_%' ORDER BY name");
    while (*list->step() == sqlite::Statement::Step::row)
        indexes.push_back(list->columnText(0));
    EXPECT_EQ(indexes, (std::vector<std::string> { "idx_images_backend", "idx_images_created", "idx_images_favorite", "idx_images_parent" }));
    EXPECT_EQ(open.lines.back(), "debug: ImageLibrary initialized at " + open.folder.file("KIV/ImageLibrary"));
}

// The day's first picture is in the day's newest backup of library.db, and a
// backup folder that cannot be made costs no picture.
TEST(ImageLibrary, TheDaysFirstPictureIsInTheNewestBackupAndAFailedBackupLosesNoPicture)
{
    TempDir folder;
    const auto backups = folder.file("backups/library");
    ImageLibrary library(folder.file("ImageLibrary"), {}, fakeThumbnail);
    library.keepBackupsIn(backups);
    library.initialize();
    auto saved = library.save({ .imageData = "picture bytes", .prompt = "a fox", .backend = "flux", .width = 8, .height = 8 });
    ASSERT_TRUE(saved);
    auto newest = sqlite::BackupRunner::newestCopyHoldingData(backups, "");
    ASSERT_TRUE(newest) << "no backup holds the picture";
    auto copy = sqlite::Database::open(backups + "/" + *newest, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault });
    ASSERT_TRUE(copy);
    auto row = (*copy)->prepare("SELECT prompt FROM images WHERE uuid = ?");
    ASSERT_TRUE(row);
    row->bind(1, saved->uuid);
    ASSERT_TRUE(row->step());
    EXPECT_EQ(row->columnText(0), "a fox");

    TempDir other;
    ASSERT_TRUE(base::writeFileAtomically(other.file("backups"), "a file where the folder should be"));
    ImageLibrary blocked(other.file("ImageLibrary"), {}, fakeThumbnail);
    blocked.keepBackupsIn(other.file("backups/library"));
    blocked.initialize();
    EXPECT_TRUE(blocked.save({ .imageData = "more bytes", .prompt = "a hare", .backend = "flux", .width = 8, .height = 8 }));
    EXPECT_EQ(blocked.search({}).total, 1);
}

TEST(ImageLibrary, SavesTheBytesAndThumbnailUnderTheUUIDAndReadsThemBackAfterReopening)
{
    OpenLibrary open;
    auto saved = open.library->save({ .imageData = "picture bytes", .prompt = "a fox", .backend = "flux", .model = "flux1-schnell",
        .width = 1024, .height = 768, .tags = { "fox" }, .metadata = { { "seed", "7" } } });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::regex_match(saved->uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << saved->uuid;
    auto base = open.folder.file("KIV/ImageLibrary");
    EXPECT_EQ(saved->filePath, base + "/images/" + saved->uuid + ".png");
    EXPECT_EQ(saved->thumbnailPath, base + "/thumbnails/" + saved->uuid + "_thumb.png");
    EXPECT_EQ(saved->sizeBytes, 13);
    EXPECT_EQ(saved->generationType, "original");
    EXPECT_TRUE(std::regex_match(saved->createdAt, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"))) << saved->createdAt;

    open.open();
    EXPECT_EQ(open.library->get(saved->uuid), saved);
    EXPECT_EQ(open.library->imageData(saved->uuid), "picture bytes");
    EXPECT_EQ(open.library->thumbnailData(saved->uuid), "thumb");
    EXPECT_EQ(recordFromJson(toJson(*saved)).value(), *saved);
}

TEST(ImageLibrary, ARecordWhoseThumbnailerMadeNothingHasNoThumbnail)
{
    OpenLibrary open([](const std::string&, const std::string&) {});
    auto saved = open.library->save({ .imageData = "x", .backend = "pollinations", .width = 1, .height = 1 });
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->thumbnailPath);
    EXPECT_FALSE(toJson(*saved).contains("thumbnailPath"));
    EXPECT_FALSE(open.library->thumbnailData(saved->uuid));
}

TEST(ImageLibrary, SearchesByTextAllTagsAndFavoritesAndSortsAsAsked)
{
    OpenLibrary open;
    auto& library = *open.library;
    const std::string a = "AAAAAAAA-0000-4000-8000-000000000001", b = "BBBBBBBB-0000-4000-8000-000000000002",
                      c = "CCCCCCCC-0000-4000-8000-000000000003";
    ASSERT_TRUE(library.upsert(peerRecord(a, "2026-01-01T00:00:00Z", 300, { "cat", "night" }), "a", std::nullopt));
    ASSERT_TRUE(library.upsert(peerRecord(b, "2026-03-01T00:00:00Z", 100, { "cat" }), "b", std::nullopt));
    ASSERT_TRUE(library.upsert(peerRecord(c, "2026-02-01T00:00:00Z", 200, { "night", "catnip" }), "c", std::nullopt));

    EXPECT_EQ(uuidsOf(library.search({ .tags = std::vector<std::string> { "cat", "night" } })), std::vector<std::string> { a });
    EXPECT_EQ(library.search({ .tags = std::vector<std::string> { "cat" } }).total, 2);
    EXPECT_EQ(library.search({ .query = "CATNIP" }).total, 1);
    EXPECT_EQ(library.search({ .query = "" }).total, 3);
    for (const auto& sortBy : { "newest", "", "biggest" })
        EXPECT_EQ(uuidsOf(library.search({ .sortBy = sortBy })), (std::vector<std::string> { b, c, a })) << sortBy;
    EXPECT_EQ(uuidsOf(library.search({ .sortBy = "oldest" })), (std::vector<std::string> { a, c, b }));
    EXPECT_EQ(uuidsOf(library.search({ .sortBy = "largest" })), (std::vector<std::string> { a, c, b }));
    EXPECT_EQ(uuidsOf(library.search({ .page = 0, .limit = 2 })), uuidsOf(library.search({ .page = 1, .limit = 2 })));
    auto second = library.search({ .page = 2, .limit = 2 });
    EXPECT_EQ(uuidsOf(second), std::vector<std::string> { a });
    EXPECT_EQ(second.total, 3);

    EXPECT_TRUE(library.setFavorite(c, true));
    EXPECT_EQ(uuidsOf(library.search({ .favoritesOnly = true })), std::vector<std::string> { c });
    EXPECT_EQ(library.allUUIDs(), (std::vector<std::string> { b, c, a }));
}

TEST(ImageLibrary, TagsMergeWithoutRepeatsAndUnknownUUIDsAnswerAsTheirOperationSays)
{
    OpenLibrary open;
    auto& library = *open.library;
    auto saved = library.save({ .imageData = "x", .backend = "flux", .width = 1, .height = 1, .tags = { "sea" } });
    ASSERT_TRUE(saved);
    EXPECT_TRUE(library.addTags(saved->uuid, { "sky", "sea", "sky", "boat" }));
    EXPECT_EQ(library.get(saved->uuid)->tags, (std::vector<std::string> { "sea", "sky", "boat" }));

    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    EXPECT_TRUE(library.setFavorite(unknown, true));
    EXPECT_FALSE(library.addTags(unknown, { "x" }));
    EXPECT_FALSE(library.remove(unknown));
    EXPECT_FALSE(library.exportImage(unknown, open.folder.file("out.png")));
    EXPECT_FALSE(library.get(unknown));
}

TEST(ImageLibrary, StatsCountPicturesBytesFavoritesAndBackends)
{
    OpenLibrary open;
    auto& library = *open.library;
    EXPECT_EQ(library.stats(), nlohmann::json::parse(R"({"backends":{},"favorites":0,"total_images":0,"total_size_bytes":0})"));
    auto first = library.save({ .imageData = "12345", .backend = "flux", .width = 1, .height = 1 });
    ASSERT_TRUE(library.save({ .imageData = "123", .backend = "pollinations", .width = 1, .height = 1 }));
    ASSERT_TRUE(library.save({ .imageData = "1", .backend = "flux", .width = 1, .height = 1 }));
    ASSERT_TRUE(library.setFavorite(first->uuid, true));
    EXPECT_EQ(library.stats(),
        nlohmann::json::parse(R"({"backends":{"flux":2,"pollinations":1},"favorites":1,"total_images":3,"total_size_bytes":9})"));
}

TEST(ImageLibrary, UpsertKeepsPeersInsideTheLibraryAndNeverOverwrites)
{
    OpenLibrary open;
    auto& library = *open.library;
    for (const auto& hostile : { "../../x", "aaaaaaaa-0000-4000-8000-000000000001", "", "AAAAAAAA-0000-4000-8000-00000000000/" })
        EXPECT_FALSE(library.upsert(peerRecord(hostile, "2026-01-01T00:00:00Z", 1), "evil", "evil")) << hostile;
    EXPECT_FALSE(std::filesystem::exists(open.folder.file("x.png")));
    EXPECT_FALSE(std::filesystem::exists(open.folder.file("KIV/x.png")));
    EXPECT_TRUE(kiv::test::folderEntries(open.folder.file("KIV/ImageLibrary/images")).empty());

    const std::string uuid = "DDDDDDDD-0000-4000-8000-000000000004";
    ASSERT_TRUE(library.upsert(peerRecord(uuid, "2026-01-01T00:00:00Z", 5), "first", std::nullopt));
    auto stored = library.get(uuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->filePath, open.folder.file("KIV/ImageLibrary/images/" + uuid + ".png"));
    EXPECT_FALSE(stored->thumbnailPath);
    EXPECT_TRUE(library.upsert(peerRecord(uuid, "2026-05-05T00:00:00Z", 6), "second", "thumb"));
    EXPECT_EQ(library.imageData(uuid), "first");
    EXPECT_EQ(library.get(uuid), stored);
}

TEST(ImageLibrary, ExportReplacesAnExistingFileAndDeleteRemovesRowAndFiles)
{
    OpenLibrary open;
    auto& library = *open.library;
    auto saved = library.save({ .imageData = "the picture", .backend = "flux", .width = 1, .height = 1 });
    ASSERT_TRUE(saved);
    auto destination = open.folder.file("export.png");
    ASSERT_TRUE(base::writeFileAtomically(destination, "old file"));
    EXPECT_TRUE(library.exportImage(saved->uuid, destination));
    EXPECT_EQ(base::readFile(destination).value(), "the picture");
    EXPECT_FALSE(library.exportImage(saved->uuid, open.folder.file("missing-folder/export.png")));
    EXPECT_TRUE(library.remove(saved->uuid));
    EXPECT_FALSE(std::filesystem::exists(saved->filePath));
    EXPECT_FALSE(std::filesystem::exists(*saved->thumbnailPath));
    EXPECT_FALSE(library.get(saved->uuid));
}

TEST(ImageLibrary, ReadsLooseRowsWithTheirFallbacksAndRefusesIncompleteWireRecords)
{
    OpenLibrary open;
    {
        auto database = sqlite::Database::open(open.folder.file("KIV/ImageLibrary/library.db"));
        ASSERT_TRUE((*database)->execute("INSERT INTO images (uuid, backend, width, height, size_bytes, tags, file_path, metadata, "
                                         "created_at) VALUES ('EEEEEEEE-0000-4000-8000-000000000005', 'flux', 1, 1, 1, "
                                         "'not json', '/p', '{\"a\":1}', '2026-01-01T00:00:00Z')"));
    }
    auto record = open.library->get("EEEEEEEE-0000-4000-8000-000000000005");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->tags.empty());
    EXPECT_TRUE(record->metadata.empty());
    EXPECT_EQ(record->generationType, "original");

    auto json = toJson(*record);
    json["prompt"] = nullptr;
    EXPECT_TRUE(recordFromJson(json));
    json.erase("backend");
    EXPECT_FALSE(recordFromJson(json));
}

} // namespace kiv::imagelibrary::test
