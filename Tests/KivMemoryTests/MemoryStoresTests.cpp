#include "KivMemory/MemoryStores.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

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

    EXPECT_EQ(stores.initializeSubsystems(), (std::vector<std::string> { "[RoDIzuduzUverur] 0 facts loaded", "[EntityGraph] 0 entities loaded" }));
    ASSERT_TRUE(stores.zuz->writeFact("a", "b", "c", 0.9, "user"));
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
    std::filesystem::create_directories(folder.file("memory.db"));
    std::vector<MemoryEvent> events;
    auto opened = MemoryStores::open(folder.path(), { [&](const MemoryEvent& e) { events.push_back(e); }, {} });
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE((*opened)->records->storeState());
    EXPECT_EQ((*opened)->records->storeState()->cause, sqlite::StoreCause::directory);
    (void)(*opened)->initializeSubsystems();
    ASSERT_TRUE((*opened)->zuz->writeFact("a", "b", "c", 0.9, "user"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "memory_db_open_failed");
}

TEST(UserIdentityTests, AFreshRegistryIsEmptyAndCreatesNoDatabase)
{
    kiv::test::TempDir folder;
    UserIdentity users(folder.path());
    EXPECT_EQ(users.stats(), (json::Value { { "total_users", 0 }, { "total_platform_ids", 0 }, { "platforms", json::Value::object() } }));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("memory")));
    EXPECT_FALSE(std::filesystem::exists(users.dbPath()));
    EXPECT_EQ(users.dbPath(), folder.file("memory/users.db"));
}

} // namespace
} // namespace kiv::memory
