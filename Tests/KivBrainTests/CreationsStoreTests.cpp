/*
 * Runs CreationsStore against a temporary directory and an in-memory image gallery. Folder
 * creations live under the base directory as <kind>_creations/<uuid>, and the tests plant and
 * inspect files there directly, while the image kind goes through the CreationsImageLibrary given
 * to the constructor. File contents travel as base64 text, so the tests encode what they apply and
 * use "%%%" for content that can't be decoded. A null library is enough where folder creations
 * alone are tested.
 */
#include "KivBrain/Creative/CreationsStore.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain {
namespace {

namespace fs = std::filesystem;

// An image gallery holding one image without a thumbnail.
class OneImageLibrary final : public CreationsImageLibrary {
public:
    std::vector<std::string> allUUIDs() override { return { "IMG-1" }; }
    std::optional<nlohmann::json> record(const std::string& uuid) override
    {
        if (uuid != "IMG-1")
            return std::nullopt;
        return nlohmann::json { { "uuid", uuid }, { "backend", "comfyui" } };
    }
    std::optional<std::string> imageBytes(const std::string& uuid) override
    {
        return uuid == "IMG-1" ? std::optional<std::string>("png!") : std::nullopt;
    }
    std::optional<std::string> thumbnailBytes(const std::string&) override { return std::nullopt; }
    // Keeps the arguments of the last call and reports success, so a test can see the bytes after
    // the store has decoded them. The new record doesn't show up in allUUIDs or record.
    bool upsert(const nlohmann::json& record, const std::string& image, const std::optional<std::string>& thumbnail) override
    {
        upserted = { record, image, thumbnail };
        return true;
    }
    // Empty until the first upsert. The tests read it by tuple index: 1 is the image, 2 the
    // optional thumbnail.
    std::optional<std::tuple<nlohmann::json, std::string, std::optional<std::string>>> upserted;
};

CreationItem folderItem(std::string uuid, std::vector<CreationFileBlob> files)
{
    // The last field is the image record, which a folder creation leaves empty.
    return { "spawner", std::move(uuid), std::move(files), std::nullopt };
}

TEST(CreationsStoreTest, IdentifierRule)
{
    // The identifier becomes a folder name, so separators and ".." must not pass. 64 characters is
    // the longest accepted length: 64 pass and 65 don't.
    EXPECT_TRUE(CreationsStore::isValidUUID(std::string(64, 'a')));
    for (const auto& refused : { std::string(65, 'a'), std::string(), std::string("a/b"), std::string("a..b") })
        EXPECT_FALSE(CreationsStore::isValidUUID(refused)) << refused;

    kiv::test::TempDir base;
    CreationsStore store(base.path(), nullptr);
    // Reading and applying both enforce the identifier rule themselves and answer with an empty
    // result or false, so a caller need not check first.
    EXPECT_FALSE(store.readItem("spawner", std::string(65, 'a')));
    EXPECT_FALSE(store.applyItem(folderItem(std::string(65, 'a'), {})));
    EXPECT_FALSE(store.applyItem(folderItem("..", {})));
    EXPECT_FALSE(store.readItem("video", "x"));
    EXPECT_FALSE(store.readItem("Image", "IMG-1"));
}

TEST(CreationsStoreTest, FolderCreationsRoundTripThroughTheHiddenStagingFolder)
{
    kiv::test::TempDir base;
    CreationsStore store(base.path(), nullptr);
    EXPECT_TRUE(store.manifest().entries.empty());

    // A leftover staging folder is never listed and is cleared by the next apply.
    ASSERT_TRUE(base::createDirectories(base.path() + "/spawner_creations/.incoming-orbit"));
    ASSERT_TRUE(base::writeFileAtomically(base.path() + "/spawner_creations/.incoming-orbit/stale", "x"));
    EXPECT_TRUE(store.manifest().entries.empty());

    // Two of the four blobs survive. "../../escape.txt" is cut down to its last path component,
    // ".." leaves no usable name, and "%%%" isn't base64. The bad ones are dropped without failing
    // the whole item.
    auto item = folderItem("orbit", {
        { "scene.json", base::base64Encode("{}") },
        { "../../escape.txt", base::base64Encode("kept inside") },
        { "..", base::base64Encode("skipped") },
        { "bad.bin", "%%%" },
    });
    EXPECT_TRUE(store.applyItem(item));
    EXPECT_FALSE(fs::exists(base.path() + "/spawner_creations/.incoming-orbit"));
    // Taken literally from the staging folder, "../../escape.txt" would have landed here, directly
    // in the base directory.
    EXPECT_FALSE(fs::exists(base.path() + "/escape.txt"));

    auto read = store.readItem("spawner", "orbit");
    ASSERT_TRUE(read);
    std::vector<std::string> names;
    for (const auto& blob : read->files)
        names.push_back(blob.name);
    // The order in which files are read back isn't part of the check, so the names are sorted
    // first.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "escape.txt", "scene.json" }));
    EXPECT_EQ(store.manifest().entries, (std::vector<CreationsManifestEntry> { { "spawner", "orbit" } }));

    // An existing creation is left as it is.
    EXPECT_TRUE(store.applyItem(folderItem("orbit", { { "other.txt", base::base64Encode("new") } })));
    EXPECT_FALSE(fs::exists(base.path() + "/spawner_creations/orbit/other.txt"));
}

TEST(CreationsStoreTest, FolderOfSubfoldersOrHiddenFilesReadsAsItsVisibleFiles)
{
    kiv::test::TempDir base;
    CreationsStore store(base.path(), nullptr);
    // A folder with nothing but a subfolder has no visible file and reads as no creation at all,
    // not as one with an empty file list.
    ASSERT_TRUE(base::createDirectories(base.path() + "/intersector_creations/only-dirs/inner"));
    EXPECT_FALSE(store.readItem("intersector", "only-dirs"));
    ASSERT_TRUE(base::createDirectories(base.path() + "/intersector_creations/mixed"));
    ASSERT_TRUE(base::writeFileAtomically(base.path() + "/intersector_creations/mixed/.hidden", "h"));
    ASSERT_TRUE(base::writeFileAtomically(base.path() + "/intersector_creations/mixed/shape.txt", "s"));
    auto read = store.readItem("intersector", "mixed");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_EQ(read->files[0].name, "shape.txt");
}

TEST(CreationsStoreTest, ImagesComeFromTheImageLibrary)
{
    kiv::test::TempDir base;
    auto library = std::make_shared<OneImageLibrary>();
    CreationsStore store(base.path(), library);
    // The base directory is empty here, so this entry can only come from the library's allUUIDs.
    EXPECT_EQ(store.manifest().entries, (std::vector<CreationsManifestEntry> { { "image", "IMG-1" } }));
    auto item = store.readItem("image", "IMG-1");
    ASSERT_TRUE(item);
    // The gallery answers no thumbnail, so the item carries the image alone.
    ASSERT_EQ(item->files.size(), 1u);
    EXPECT_EQ(item->files[0].name, "image.png");
    EXPECT_EQ(toJson(*item)["imageRecord"]["backend"], "comfyui");

    // A thumbnail that can't be decoded is optional data: the item is still accepted and the
    // library receives no thumbnail.
    CreationItem incoming { "image", "IMG-2", { { "image.png", base::base64Encode("png") }, { "thumb.png", "%%%" } },
        nlohmann::json { { "uuid", "IMG-2" } } };
    EXPECT_TRUE(store.applyItem(incoming));
    ASSERT_TRUE(library->upserted);
    EXPECT_EQ(std::get<1>(*library->upserted), "png");
    EXPECT_FALSE(std::get<2>(*library->upserted));

    // The image itself is required. Once its bytes can't be decoded the item is refused, with or
    // without a library.
    incoming.files = { { "image.png", "%%%" } };
    EXPECT_FALSE(store.applyItem(incoming));
    EXPECT_FALSE(CreationsStore(base.path(), nullptr).applyItem(incoming));
}

} // namespace
} // namespace kiv::brain
