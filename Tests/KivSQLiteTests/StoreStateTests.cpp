#include "KivSQLite/StoreState.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace kiv::sqlite {
namespace {

// SQLite's primary result codes, as its documentation numbers them.
constexpr int sqliteBusy = 5;
constexpr int sqliteIOError = 10;
constexpr int sqliteFull = 13;
constexpr int sqliteCantOpen = 14;

void writeBytes(const std::string& path, char fill)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < 8192; ++at)
        file.put(static_cast<char>(fill + at * 31));
}

// Each state a store file can be found in, read from the file as it is.
TEST(StoreState, OpenStoreReadsEachBadFileIntoItsOwnCauseAndFix)
{
    struct Case {
        const char* name;
        // The store's file under the test's folder.
        const char* file;
        std::function<void(const std::string&)> make;
        StoreCause cause;
        const char* reasonHolds;
        const char* fixHolds;
    };
    const std::vector<Case> cases {
        { "a directory", "store.db", [](const std::string& path) { std::filesystem::create_directory(path); }, StoreCause::directory, "is a directory",
            "move the directory" },
        { "random bytes", "store.db", [](const std::string& path) { writeBytes(path, 'x'); }, StoreCause::notADatabase, "not a database",
            "restore it from a backup in backups/memory" },
        { "a missing folder", "gone/store.db", [](const std::string& path) { std::filesystem::remove(path); }, StoreCause::cannotOpen, "SQLite cannot open it",
            "data folder can be written" },
        // What a copy that put a file where the store's folder goes leaves:
        // no owner or mode is to blame.
        { "a file where its folder should be", "usage/store.db",
            [](const std::string& path) { writeBytes(std::filesystem::path(path).parent_path().string(), 'u'); }, StoreCause::folderBlocked,
            "a file named \"usage\" stands where its folder should be", "move the file \"usage\" out of the way and start Kiv again" },
        { "a file where a folder above should be", "usage/deeper/store.db",
            [](const std::string& path) { writeBytes(std::filesystem::path(path).parent_path().parent_path().string(), 'u'); }, StoreCause::folderBlocked,
            "a file named \"usage\" stands where its folder should be", "move the file \"usage\"" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        test::TempDir dir;
        const auto path = dir.file(each.file);
        each.make(path);
        auto opened = openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().cause, each.cause) << opened.error().reason;
        EXPECT_EQ(opened.error().file, path);
        EXPECT_NE(opened.error().error().find(path + " cannot be read: "), std::string::npos) << opened.error().error();
        EXPECT_NE(opened.error().reason.find(each.reasonHolds), std::string::npos) << opened.error().reason;
        EXPECT_NE(opened.error().fix("backups/memory").find(each.fixHolds), std::string::npos) << opened.error().fix("backups/memory");
    }
}

TEST(StoreState, AnImmutableDatabaseOpensOnlyAsTheStateThatSaysSo)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    ASSERT_TRUE(openStore(path));
    if (std::system(("chattr +i " + path + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    auto opened = openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
    (void)std::system(("chattr -i " + path).c_str());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().cause, StoreCause::immutable) << opened.error().reason;
    EXPECT_EQ(opened.error().fix("backups/x"), "clear the mark (chattr -i) and start Kiv again");
}

// Out of file handles is the program's own state: it is never blamed on
// another program, whatever code SQLite gave with it.
TEST(StoreState, TooManyOpenFilesIsNeverAnotherProgramsLock)
{
    test::TempDir dir;
    for (int code : { sqliteCantOpen, sqliteIOError }) {
        auto state = readStoreState(dir.file("store.db"), code, EMFILE, "unable to open database file");
        EXPECT_EQ(state.cause, StoreCause::tooManyOpenFiles);
        EXPECT_EQ(state.reason, "Kiv has run out of open files");
        EXPECT_EQ(state.reason.find("another program"), std::string::npos);
    }
    EXPECT_EQ(readStoreState(dir.file("store.db"), sqliteBusy, 0, "database is locked").cause, StoreCause::held);
    EXPECT_EQ(readStoreState(dir.file("store.db"), sqliteFull, 0, "database or disk is full").fix("b"), "free space on the disk and start Kiv again");
}

} // namespace
} // namespace kiv::sqlite
