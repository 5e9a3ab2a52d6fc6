/*
 * Checks the feed that passes memories and deletions to a syncing reader, and the text digest made
 * from ranked memories. Entries and tombstones are read from the store on disk, each with a
 * sequence of its own: the reader passes in its last position and takes nextSeq for the following
 * call. exportAll instead reads the resident list, which a test fills by hand. The digest test
 * needs no fixture, since its input is a list of entries, a role, some limits and a fixed time.
 */
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivMemory/Vector/UserDigest.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

using test::at;

NewMemoryRow feedRow(std::string text)
{
    NewMemoryRow memory;
    memory.text = text;
    memory.category = "fact";
    memory.source = "conversation";
    memory.timestamp = at("2026-03-01T09:30:00Z");
    memory.embedding = { 1, 0 };
    memory.textHash = VectorStore::textHash(text);
    memory.embeddingModel = "nomic-embed-text";
    return memory;
}

// Makes an entry in memory only. Nothing reaches the store, so it is visible to exportAll and the
// digest but not to the fetch calls.
IndexEntry entry(int64_t id, std::string text, MemorySensitivity sensitivity, bool pinned = false)
{
    IndexEntry made;
    made.id = id;
    made.text = std::move(text);
    made.category = "fact";
    made.timestamp = at("2026-03-01T09:30:00Z");
    made.sensitivity = sensitivity;
    made.pinned = pinned;
    return made;
}

IndexEntry scored(int64_t id, std::string text, std::string category, time::TimePoint timestamp, double importance, MemorySensitivity sensitivity,
    bool pinned = false)
{
    IndexEntry made = entry(id, std::move(text), sensitivity, pinned);
    made.category = std::move(category);
    made.timestamp = timestamp;
    made.importance = importance;
    return made;
}

// The order of the members matters: the store needs the folder's path, and the feed needs the
// store and the clock. The feed's callback reads resident when it is called, so a test can fill
// the list after the feed is built.
struct SyncFeedTest : testing::Test {
    kiv::test::TempDir folder;
    VectorStore store { VectorStore::pathUnder(folder.path()) };
    std::vector<IndexEntry> resident;
    test::ManualClock clock { "2026-06-01T00:00:00Z" };
    MemorySyncFeed feed { store, [this] { return resident; }, clock.function() };

    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that
    // did not open.
    void SetUp() override { ASSERT_TRUE(store.initialize()); }
};

TEST_F(SyncFeedTest, HeadsCountIssuedIdsAndFetchesResumeFromTheCursor)
{
    EXPECT_EQ(feed.latestSeq(), 0);
    EXPECT_EQ(feed.latestTombSeq(), 0);
    auto first = *store.insertEntry(feedRow("one"));
    store.insertEntry(feedRow("two"));
    auto third = *store.insertEntry(feedRow("three"));
    ASSERT_TRUE(store.removeWithTombstones({ third }, "remove"));
    // Row 3 is already gone, but the head stays at 3 because it follows the ids given out, not the
    // rows left.
    EXPECT_EQ(feed.latestSeq(), 3);
    EXPECT_EQ(feed.latestTombSeq(), 1);

    // The cursor is exclusive: starting from the first id leaves out "one", and "three" has been
    // removed, so only "two" is returned.
    auto page = feed.fetchEntriesSince(first, 10);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.entries[0].text, "two");
    auto atHead = feed.fetchEntriesSince(feed.latestSeq(), 10);
    EXPECT_TRUE(atHead.entries.empty());
    EXPECT_EQ(atHead.nextSeq, 3);
    auto tombstones = feed.fetchTombstonesSince(0, 10);
    EXPECT_EQ(tombstones.entryIDs, std::vector<std::string> { "fact:" + std::to_string(third) });
}

TEST_F(SyncFeedTest, TheHealthCanarysTombstoneIsSkippedButPassed)
{
    auto canary = *store.insertEntry(feedRow("canary"));
    ASSERT_TRUE(store.removeWithTombstones({ canary }, VectorStore::kCanaryTombstoneReason));
    auto real = *store.insertEntry(feedRow("real"));
    ASSERT_TRUE(store.removeWithTombstones({ real }, "remove"));

    auto page = feed.fetchTombstonesSince(0, 10);
    EXPECT_EQ(page.entryIDs, std::vector<std::string> { "fact:" + std::to_string(real) });
    EXPECT_EQ(page.nextSeq, 2);
    // This page of one holds nothing but the skipped canary. The cursor must still move to 1, or a
    // reader would ask for the same empty page forever.
    EXPECT_EQ(feed.fetchTombstonesSince(0, 1).nextSeq, 1);
}

TEST_F(SyncFeedTest, TombstonesOlderThanTheRetentionArePurged)
{
    auto db = test::openRaw(VectorStore::pathUnder(folder.path()));
    // Seconds since the epoch by the fixture's clock, which is also the clock the feed was given.
    double now = std::chrono::duration<double>(clock.current.time_since_epoch()).count();
    test::run(*db, "INSERT INTO tombstones (entry_id, timestamp, reason) VALUES ('fact:1', " + std::to_string(now - 40 * 86400.0) + ", 'x')");
    test::run(*db, "INSERT INTO tombstones (entry_id, timestamp, reason) VALUES ('fact:2', " + std::to_string(now - 10 * 86400.0) + ", 'x')");

    // With a limit of 30 days the tombstone from 40 days ago goes and the one from 10 days ago
    // stays.
    EXPECT_EQ(feed.purgeOldTombstones(30), 1);
    EXPECT_EQ(feed.fetchTombstonesSince(0, 10).entryIDs, std::vector<std::string> { "fact:2" });
}

TEST_F(SyncFeedTest, ExportPagesTheMemoriesTheRoleMayRead)
{
    resident = { entry(1, "public", MemorySensitivity::public_), entry(2, "secret", MemorySensitivity::restricted),
        entry(3, "also public", MemorySensitivity::public_, true) };

    auto shared = feed.exportAll(10, 0, AgentRole::sharedExport);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1]["text"], "also public");
    EXPECT_EQ(shared[1]["pinned"], true);
    // The offset counts only entries the role may read. There are two of those, so an offset of 2
    // is past the end although three are resident.
    EXPECT_TRUE(feed.exportAll(10, 2, AgentRole::sharedExport).empty());
    // For the same reason, offset 1 skips the restricted entry and lands on id 3.
    EXPECT_EQ(feed.exportAll(1, 1, AgentRole::sharedExport).at(0)["id"], 3);

    auto all = feed.exportAll(10, 0, AgentRole::directUser);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]["sensitivity"], 3);
    EXPECT_EQ(all[1]["created_at"], "2026-03-01T09:30:00Z");
}

TEST(UserDigestTest, RanksByImportanceRecencyAndPinWithinTheBudget)
{
    auto now = at("2026-06-01T00:00:00Z");
    // The old fact has the highest importance but ranks below the fresh one because of its age.
    // The pinned entry is just as old and less important, yet comes first. The trivial one is left
    // out altogether. The spaces and line break around "old fact" must be trimmed in the output.
    std::vector<IndexEntry> entries {
        scored(1, " old fact \n", "fact", now - std::chrono::hours(24 * 200), 0.9, MemorySensitivity::public_),
        scored(2, "fresh", "fact", now, 0.7, MemorySensitivity::public_),
        scored(3, "pinned", "person", now - std::chrono::hours(24 * 200), 0.5, MemorySensitivity::internal_, true),
        scored(4, "trivial", "fact", now, 0.1, MemorySensitivity::public_),
    };
    const std::string tail = "\n\n## Active commitments\n- (open_loops surface populated once Reflect runs — Phase 6)\n\n"
                             "## Operational patterns\n- (pattern surface populated once Dream runs — Phase 7)";

    EXPECT_EQ(UserDigest::build(entries, AgentRole::directUser, {}, now),
        "# User Digest\n\n## Top facts (importance × recency, sensitivity-filtered for directUser)\n"
        "- [person] pinned (importance: 0.50)\n- [fact] fresh (importance: 0.70)\n- [fact] old fact (importance: 0.90)"
            + tail);
    // There is room for one fact, and it goes to "fresh". The pinned entry would otherwise lead,
    // but it is internal and this role does not get to see it.
    auto forShared = UserDigest::build(entries, AgentRole::sharedExport, { .factCount = 1 }, now);
    EXPECT_NE(forShared.find("for sharedExport)\n- [fact] fresh (importance: 0.70)\n\n"), std::string::npos) << forShared;
    // Ten tokens leave no room for any fact. The section keeps its heading and gets a placeholder
    // line instead of being dropped.
    auto tiny = UserDigest::build(entries, AgentRole::directUser, { .maxTokens = 10 }, now);
    EXPECT_NE(tiny.find(")\n- (no facts available for this role)\n"), std::string::npos) << tiny;

    // Three characters still cost one token, and nine cost two rather than three.
    EXPECT_EQ(UserDigest::estimateTokens("abc"), 1);
    EXPECT_EQ(UserDigest::estimateTokens("abcdefghi"), 2);
}

} // namespace
} // namespace kiv::memory
