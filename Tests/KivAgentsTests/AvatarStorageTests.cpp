/*
 * Runs avatar storage against real temporary folders and checks both the files and the log lines
 * it leaves. Each agent id maps to a folder under the base, with a single avatar.png in it. Saving
 * takes the bytes directly or gets them from a resolver callback by reference. Failures come back
 * as empty results and, for saves, also reach the log callback, which Logged collects.
 */
#include "KivAgents/AvatarStorage.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::agents;
using Level = AvatarStorage::LogLevel;

namespace {

// The callback from sink() holds a pointer to this object, so a Logged must stay in place and
// outlive the storage using it. The tests declare it before the storage for that reason.
struct Logged {
    std::vector<std::pair<Level, std::string>> lines;

    AvatarStorage::Log sink()
    {
        return [this](Level level, const std::string& line) { lines.emplace_back(level, line); };
    }
};

// The order of a directory listing is unspecified, so compare the result directly only where at
// most one entry is expected. A folder that does not exist makes the iterator throw.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(AvatarStorageTests, SavesReplacesAndDeletesOneFilePerAgent)
{
    kiv::test::TempDir base;
    Logged logged;
    // The base ends in a slash here, and the resulting paths must not contain a double one.
    AvatarStorage storage({ base.path() + "/" }, logged.sink());
    EXPECT_EQ(storage.avatarPath("x"), base.path() + "/x/avatar.png");

    EXPECT_EQ(storage.saveAvatar("x", "first"), base.path() + "/x/avatar.png");
    // Empty content is still an avatar: it replaces the earlier bytes with a file of length zero
    // and does not delete it.
    EXPECT_EQ(storage.saveAvatar("x", ""), base.path() + "/x/avatar.png");
    EXPECT_EQ(base::readFile(storage.avatarPath("x")).value(), "");
    EXPECT_EQ(entriesOf(base.path() + "/x"), (std::vector<std::string> { "avatar.png" })) << "no temporary file is left behind";
    ASSERT_EQ(logged.lines.size(), 2U);
    EXPECT_EQ(logged.lines[1], std::make_pair(Level::info, std::string("avatar.saved agent=x bytes=0")));

    EXPECT_TRUE(storage.avatarExists("x"));
    EXPECT_TRUE(storage.deleteAvatar("x").has_value());
    EXPECT_FALSE(storage.avatarExists("x"));
    // The file is already gone, so a second delete reports failure rather than quiet success.
    EXPECT_FALSE(storage.deleteAvatar("x").has_value());
}

TEST(AvatarStorageTests, IDsThatNameNoFolderTouchNothing)
{
    kiv::test::TempDir root;
    const std::string base = root.path() + "/avatars";
    ASSERT_TRUE(base::createDirectories(base + "/a").has_value());
    ASSERT_TRUE(base::writeFileAtomically(root.path() + "/avatar.png", "outside").has_value());
    ASSERT_TRUE(base::writeFileAtomically(base + "/a/b", "keep").has_value());
    Logged logged;
    AvatarStorage storage({ base + "/a" }, logged.sink());

    // Each id is either a path step, a path of several parts or empty, so none names a single
    // folder directly under the base.
    for (std::string id : { "..", "a/b", "", "." }) {
        EXPECT_FALSE(storage.saveAvatar(id, "png").has_value()) << id;
        EXPECT_FALSE(storage.avatarExists(id)) << id;
        EXPECT_FALSE(storage.deleteAvatar(id).has_value()) << id;
    }
    EXPECT_EQ(base::readFile(root.path() + "/avatar.png").value(), "outside");
    // With "" or "." the path would land in the base folder itself, and a stray avatar.png would
    // show up here next to b.
    EXPECT_EQ(entriesOf(base + "/a"), (std::vector<std::string> { "b" }));
    // One line for each of the four ids, though each id goes through three calls.
    EXPECT_EQ(logged.lines.size(), 4U);
}

TEST(AvatarStorageTests, LibraryReferencesGoThroughTheResolver)
{
    kiv::test::TempDir base;
    Logged logged;
    AvatarStorage withoutResolver({ base.path() }, logged.sink());
    // With no resolver the call fails before anything is written and logs a warning. A resolver
    // that does not know the reference is logged as an error instead.
    EXPECT_FALSE(withoutResolver.saveAvatarFromLibrary("x", "ref-1").has_value());
    EXPECT_EQ(logged.lines.back(), std::make_pair(Level::warn, std::string("avatar.no_resolver agent=x ref=ref-1")));
    EXPECT_FALSE(withoutResolver.avatarExists("x"));

    AvatarStorage storage({ base.path() }, logged.sink(), [](const std::string& reference) -> std::optional<std::string> {
        if (reference == "known")
            return std::string("bytes");
        return std::nullopt;
    });
    EXPECT_FALSE(storage.saveAvatarFromLibrary("x", "unknown").has_value());
    EXPECT_EQ(logged.lines.back(), std::make_pair(Level::error, std::string("avatar.lookup_missed agent=x ref=unknown")));
    EXPECT_TRUE(storage.saveAvatarFromLibrary("x", "known").has_value());
    EXPECT_EQ(base::readFile(storage.avatarPath("x")).value(), "bytes");
}

TEST(AvatarStorageTests, AnUnwritableBaseFailsOnceWithALogLine)
{
    kiv::test::TempDir root;
    // A file where the base folder should be: no folder can be made under it.
    const std::string base = root.file("taken");
    ASSERT_TRUE(base::writeFileAtomically(base, "a file").has_value());
    Logged logged;
    AvatarStorage storage({ base }, logged.sink());
    EXPECT_FALSE(storage.saveAvatar("x", "png").has_value());
    // A failed save must log once, however many of its steps could have reported the problem.
    ASSERT_EQ(logged.lines.size(), 1U);
    EXPECT_EQ(logged.lines[0].first, Level::error);
    // Only the start is compared, which leaves the cause after the colon free to vary.
    EXPECT_TRUE(logged.lines[0].second.starts_with("avatar.save_failed agent=x: ")) << logged.lines[0].second;
}
