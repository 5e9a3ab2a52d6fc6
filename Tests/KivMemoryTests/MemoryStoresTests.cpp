/*
 * Opens the whole set of memory stores under one temporary folder and checks how they depend on
 * each other. Opening creates the record database, while the facts file is not there until later
 * calls need it. A record store that cannot open must not hold back the facts. The last test fills
 * the backup folder with one whole and one cut copy for each file and checks which of them the
 * advice to the user names.
 */
#include "KivMemory/MemoryStores.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::memory {
namespace {

TEST(MemoryStoresTests, OpensEveryStoreUnderOneFolderAndReportsTheirSizes)
{
    kiv::test::TempDir folder;
    auto opened = MemoryStores::open(folder.path());
    ASSERT_TRUE(opened) << opened.error().message;
    auto& stores = **opened;
    EXPECT_TRUE(std::filesystem::exists(folder.file("memory.db")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("zuz.db")));

    // The counts are taken anew on each call, so the same method serves as the check again after
    // the writes below.
    EXPECT_EQ(stores.initializeSubsystems(), (std::vector<std::string> { "[RoDIzuduzUverur] 0 facts loaded", "[EntityGraph] 0 entities loaded" }));
    ASSERT_TRUE(stores.zuz->writeFact("a", "b", "c", 0.9, "user"));
    // Both facts are written successfully, yet the next count is 1: the one given 0.1 is left out
    // of the number loaded.
    ASSERT_TRUE(stores.zuz->writeFact("a", "d", "e", 0.1, "user"));
    ASSERT_TRUE(stores.entities->add({ "x", "y", "z" }));
    EXPECT_EQ(stores.initializeSubsystems(), (std::vector<std::string> { "[RoDIzuduzUverur] 1 facts loaded", "[EntityGraph] 1 entities loaded" }));
    EXPECT_TRUE(std::filesystem::exists(folder.file("memory/entity_graph.db")));
    EXPECT_TRUE(stores.mentions->initialize());
    EXPECT_TRUE(std::filesystem::exists(folder.file("memory/mentions.db")));
}

TEST(MemoryStoresTests, ARecordStoreThatCannotOpenLeavesTheOtherStoresOpening)
{
    kiv::test::TempDir folder;
    // A directory with the database's name makes the open fail without any need to change
    // permissions.
    std::filesystem::create_directories(folder.file("memory.db"));
    std::vector<MemoryEvent> events;
    auto opened = MemoryStores::open(folder.path(), { [&](const MemoryEvent& e) { events.push_back(e); }, {} });
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE((*opened)->records->storeState());
    EXPECT_EQ((*opened)->records->storeState()->cause, sqlite::StoreCause::directory);
    (void)(*opened)->initializeSubsystems();
    ASSERT_TRUE((*opened)->zuz->writeFact("a", "b", "c", 0.9, "user"));
    // The single event is the failed open. Initialising the subsystems and writing a fact
    // afterwards add none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "memory_db_open_failed");
}

TEST(UserIdentityTests, AFreshRegistryIsEmptyAndCreatesNoDatabase)
{
    kiv::test::TempDir folder;
    UserIdentity users(folder.path());
    EXPECT_EQ(users.stats(), (json::Value { { "total_users", 0 }, { "total_platform_ids", 0 }, { "platforms", json::Value::object() } }));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("memory")));
    // Checked after stats() has run, so asking for the figures does not create the file either.
    // Only its parent directory exists.
    EXPECT_FALSE(std::filesystem::exists(users.dbPath()));
    EXPECT_EQ(users.dbPath(), folder.file("memory/users.db"));
}

// Every file the memory's backup copies, damaged, is told with the newest
// copy of it that holds data beside a later copy cut to its first three
// pages, as a kill during the backup left copies before they were written
// under a temporary name; the fix says to quit Kiv first.
TEST(MemoryStoresTests, EachBackedUpFileDamagedNamesItsSoundCopyNeverACutOne)
{
    kiv::test::TempDir folder;
    const auto backups = folder.file("backups/memory");
    std::filesystem::create_directories(backups);
    using sqlite::BackupRunner;
    // Cut to whole seconds, since the backup names carry nothing finer.
    const auto day = std::chrono::time_point_cast<std::chrono::seconds>(BackupRunner::Clock::now() - std::chrono::hours(24));
    // An empty label stands for the file whose copies have a plain name; the others carry their
    // label in it.
    auto nameOf = [](BackupRunner::Clock::time_point at, const std::string& label) {
        return label.empty() ? BackupRunner::fileName(at) : BackupRunner::companionFileName(at, label);
    };
    const auto files = MemoryStores::backedUpFiles(folder.path());
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_GE(files.size(), 4u);
    for (const auto& backedUp : files) {
        SCOPED_TRACE(backedUp.path);
        const auto sound = nameOf(day, backedUp.label);
        // The cut copy is an hour younger, so a choice made by time alone would pick it.
        const auto cut = nameOf(day + std::chrono::hours(1), backedUp.label);
        {
            auto copy = sqlite::Database::open(backups + "/" + sound, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault });
            ASSERT_TRUE(copy);
            // 200 rows of 600 characters are 120,000 bytes, far more than the 12,288 kept below,
            // so the cut copy must lose data. The connection closes with the block, before the
            // file's bytes are read.
            ASSERT_TRUE((*copy)->execute("CREATE TABLE kept(body TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                                         "INSERT INTO kept SELECT printf('%.600c', 'k') FROM n"));
        }
        std::ifstream whole(backups + "/" + sound, std::ios::binary);
        std::string firstPages(3 * 4096, '\0');
        whole.read(firstPages.data(), static_cast<std::streamsize>(firstPages.size()));
        // The unnamed stream is closed at the end of this statement, so the cut copy is complete
        // on disk before storeProblem looks for copies.
        std::ofstream(backups + "/" + cut, std::ios::binary) << firstPages;

        // The damage is described by hand and no file is written at this path, so the advice has
        // to come from the given state and the backup folder.
        const sqlite::StoreState damaged { sqlite::StoreCause::damaged, backedUp.path, "database disk image is malformed", "database disk image is malformed" };
        const auto problem = storeProblem(damaged, backups, backedUp.label);
        EXPECT_EQ(problem.state, MemoryFileProblem::State::unreadable);
        EXPECT_THAT(problem.fix, testing::StartsWith("quit Kiv, then copy backups/memory/" + sound + " over "));
        // The younger copy must not appear anywhere in the text, not even as an alternative.
        EXPECT_THAT(problem.text(), testing::Not(testing::HasSubstr(cut)));
    }
}

} // namespace
} // namespace kiv::memory
