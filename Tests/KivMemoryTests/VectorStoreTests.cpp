/*
 * Drives a VectorStore against real SQLite files in a temporary folder: schema migration, inserts,
 * hot and cold reads, sync feeds, deletion and refused writes. A typical test writes through the
 * store, then uses a second raw connection to the same path to see what reached the file, or to
 * plant values that the insert helper does not produce. Dropping a store and calling opened()
 * again gives a new object over the same file, which separates what was saved from what was only
 * held in memory. Where a test checks log lines, the capture has to start before the call that
 * writes them.
 */
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

namespace kiv::memory {
namespace {

using test::openRaw;
using test::run;
using test::scalar;

// Returns the first column of each result row as text, in the order of the query. A failed step
// counts as done, so the loop ends there with the names read so far; a failed prepare records a
// test failure with the SQL and returns an empty list.
std::vector<std::string> namesOf(sqlite::Database& db, const std::string& sql)
{
    std::vector<std::string> names;
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    while (statement && statement->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        names.push_back(statement->columnText(0));
    return names;
}

// Builds a complete row that differs between tests only in text and encoder. The text is copied
// into the row, not moved, because it is read once more for the hash. The three embedding values
// are exact in binary floating point, so tests can compare them with plain equality after a round
// trip.
NewMemoryRow row(std::string text, std::string model = "nomic-embed-text")
{
    NewMemoryRow memory;
    memory.text = text;
    memory.category = "fact";
    memory.source = "conversation";
    memory.timestamp = test::at("2025-03-01T09:30:00Z");
    memory.importance = 0.5;
    memory.embedding = { 0.25, -1.5, 3.0 };
    memory.textHash = VectorStore::textHash(text);
    memory.embeddingModel = std::move(model);
    return memory;
}

class VectorStoreTest : public ::testing::Test {
protected:
    // Goes through pathUnder() so that the tests and the store agree on the place below the
    // folder; the schema test pins it as memory/vectors.db.
    std::string path() const { return VectorStore::pathUnder(folder.path()); }

    // Each call builds a new store on the same file, so a second call stands for a restart, or for
    // a second connection if the first store is still alive. A failed initialize() is recorded as
    // a test failure, but the store is still returned.
    std::unique_ptr<VectorStore> opened()
    {
        auto store = std::make_unique<VectorStore>(path());
        EXPECT_TRUE(store->initialize());
        return store;
    }

    // Inserts through the store and returns the new row's id. A refused insert fails the test with
    // the text as its label and yields -1, so the test body goes on with that id.
    int64_t add(VectorStore& store, const std::string& text, const std::string& model = "nomic-embed-text")
    {
        auto id = store.insertEntry(row(text, model));
        EXPECT_TRUE(id.has_value()) << text;
        return id.value_or(-1);
    }

    // GoogleTest builds a new fixture object for each test, so no file is shared between tests.
    // The stores are locals of the test bodies and are destroyed before this member.
    kiv::test::TempDir folder;
};

TEST_F(VectorStoreTest, ANewFileHasTheVersionTwoSchema)
{
    // Held in an optional so that reset() can end this capture midway: the text is taken first,
    // and the later reopening is captured separately.
    std::optional<kiv::test::LoggedLines> logged(std::in_place);
    auto store = opened();
    auto firstOpen = logged->text();
    logged.reset();
    EXPECT_EQ(firstOpen, "[Brain.DEBUG] [ZuZ·Index] Schema migrated to version 2\n");
    EXPECT_TRUE(std::filesystem::exists(folder.file("memory/vectors.db")));

    auto raw = openRaw(path());
    // Sorting by cid gives the columns in table order, so the test fixes their order as well as
    // their names; a column inserted in the middle would fail here.
    EXPECT_EQ(namesOf(*raw, "SELECT name FROM pragma_table_info('memories') ORDER BY cid"),
        (std::vector<std::string> { "id", "text", "category", "source", "timestamp", "importance", "embedding", "text_hash", "entities",
            "last_accessed_at", "access_count", "pinned", "pinned_by", "pinned_at", "confidence", "sensitivity", "embedding_model" }));
    // The name pattern leaves out the indexes SQLite creates by itself for constraints, whose
    // names start with sqlite_autoindex.
    auto indexes = namesOf(*raw, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
    EXPECT_EQ(indexes,
        (std::vector<std::string> { "idx_access_count", "idx_category", "idx_category_importance", "idx_embedding_model", "idx_hash",
            "idx_hot_rank", "idx_importance", "idx_pinned", "idx_sensitivity", "idx_source", "idx_timestamp", "idx_tombstones_time",
            "idx_versions_memory" }));
    EXPECT_EQ(scalar(*raw, "PRAGMA user_version"), 2);
    // WAL mode is recorded in the database file, which is why a connection that never asked for it
    // reports it too.
    EXPECT_EQ(namesOf(*raw, "PRAGMA journal_mode"), std::vector<std::string> { "wal" });

    store.reset();
    testing::internal::CaptureStderr();
    // The returned store is a temporary, so it is opened and closed again within this statement,
    // and the capture covers both.
    opened();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a file at version 2 is not migrated again";
}

// Starts from a hand-made file at version 1 whose table has fewer columns but already has pinned.
// The upgrade must add the others, get past the one that exists, and leave the old row readable.
TEST_F(VectorStoreTest, RowsFromBeforeTheUpgradeReadWithTheColumnDefaults)
{
    // SQLite creates a database file that does not exist, but not the directory it belongs in.
    std::filesystem::create_directories(folder.file("memory"));
    {
        // The inner block closes this connection before the store opens the file, so the migration
        // runs with no other connection on it.
        auto raw = sqlite::Database::open(path());
        ASSERT_TRUE(raw);
        run(**raw,
            "CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, category TEXT NOT NULL DEFAULT 'fact',"
            " source TEXT NOT NULL DEFAULT 'conversation', timestamp TEXT NOT NULL, importance REAL NOT NULL DEFAULT 0.5,"
            " embedding BLOB NOT NULL, text_hash TEXT NOT NULL, pinned INTEGER DEFAULT 0);"
            "INSERT INTO memories (text, timestamp, embedding, text_hash) VALUES ('old memory', '2024-01-02T03:04:05Z', x'00', 'h');"
            "PRAGMA user_version = 1;");
    }
    std::optional<kiv::test::LoggedLines> logged(std::in_place);
    auto store = opened();
    EXPECT_EQ(logged->text(), "[Brain.DEBUG] [ZuZ·Index] Schema migrated to version 2\n")
        << "an existing column is tolerated without an error line";

    auto raw = openRaw(path());
    EXPECT_EQ(namesOf(*raw, "SELECT embedding_model FROM memories"), std::vector<std::string> { "nomic-embed-text" });
    auto hotSet = store->loadHotSetEntries(10, {});
    ASSERT_EQ(hotSet.entries.size(), 1u);
    const auto& entry = hotSet.entries[0];
    EXPECT_EQ(entry.text, "old memory");
    EXPECT_EQ(entry.confidence, 0.8);
    EXPECT_EQ(entry.sensitivity, MemorySensitivity::internal_);
    EXPECT_EQ(entry.entities, std::vector<std::string> {});
    // The old row was never recalled, and its last access comes back equal to its own timestamp
    // rather than to the time of the upgrade.
    EXPECT_EQ(entry.lastAccessedAt, test::at("2024-01-02T03:04:05Z"));
    // Checks the number in the file beside the enum read above: internal_ is stored as 1.
    // Renumbering the enum would change the meaning of rows already written.
    EXPECT_EQ(scalar(*raw, "SELECT sensitivity FROM memories"), 1);
}

TEST_F(VectorStoreTest, OnlyAllowListedColumnsCanBeAdded)
{
    auto store = opened();
    testing::internal::CaptureStderr();
    // This column exists already, and the exact comparison of the captured text below proves that
    // asking for it again logs nothing.
    store->addColumnIfNeeded("pinned", "INTEGER DEFAULT 0");
    store->addColumnIfNeeded("evil; DROP TABLE memories", "TEXT");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.ERROR] [ZuZ·Index] Column migration: evil; DROP TABLE memories not in allowlist\n");
    auto raw = openRaw(path());
    // The same 17 columns as in a new file: neither call changed the table, and the SQL inside the
    // refused name was not run.
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM pragma_table_info('memories')"), 17);
}

TEST_F(VectorStoreTest, AFailedOpenIsNotRetried)
{
    // A directory where the database file belongs makes the first open fail in a way that the test
    // can undo later.
    std::filesystem::create_directories(folder.file("memory/vectors.db"));
    VectorStore store(path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.initialize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Brain.ERROR] [ZuZ·Index] " + path() + " cannot be read: it is a directory"), std::string::npos);
    std::filesystem::remove(folder.file("memory/vectors.db"));
    // With the directory gone the path could be opened, so a second false shows that the first
    // failure is remembered. From then on inserts are refused, reads come back empty, and no file
    // appears at the path.
    EXPECT_FALSE(store.initialize());
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.insertEntry(row("anything")).has_value());
    EXPECT_EQ(store.loadHotSetEntries(10, {}).entries.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST(VectorStoreTextHash, IgnoresCaseAndOuterWhiteSpaceOnly)
{
    auto hash = VectorStore::textHash("  Hello\n");
    EXPECT_EQ(hash, VectorStore::textHash("hello"));
    EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{64}")));
    // Stored hashes are compared with newly computed ones to find duplicates. The literal digest
    // therefore guards files already written: with another hash function their rows would no
    // longer be recognized.
    EXPECT_EQ(VectorStore::textHash("hello"), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    // White space is trimmed at the ends only; two inner spaces and one remain different texts.
    EXPECT_NE(VectorStore::textHash("a  b"), VectorStore::textHash("a b"));
}

TEST_F(VectorStoreTest, DamagedColumnsReadAsTheirDefaults)
{
    auto store = opened();
    auto id = add(*store, "damaged");
    auto raw = openRaw(path());
    // Four bad values in one row, each with its own fallback: confidence 0 reads as 0.8,
    // sensitivity 7 as internal_, unparsable entities as an empty list, and the timestamp as the
    // time of reading.
    run(*raw, "UPDATE memories SET confidence = 0, sensitivity = 7, entities = 'not json', timestamp = 'yesterday' WHERE id = " + std::to_string(id));
    // The second row mixes a bad confidence with good values, so the test also shows that one bad
    // column does not spoil its neighbours: -1 reads as 0.8 while sensitivity 3 stays restricted.
    run(*raw, "INSERT INTO memories (text, timestamp, embedding, text_hash, entities, confidence, last_accessed_at, sensitivity)"
              " VALUES ('tagged', '2025-01-01T00:00:00Z', x'00', 'h', '[\"Ana\",\"Rio\"]', -1, '2025-02-01T00:00:00Z', 3)");
    // Taken before the read so that it is a lower bound for a timestamp replaced by the current
    // time; the check below allows one second of slack.
    auto before = time::Clock::now();
    auto entries = store->fetchEntriesSince(0, 10).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].confidence, 0.8);
    EXPECT_EQ(entries[0].sensitivity, MemorySensitivity::internal_);
    EXPECT_TRUE(entries[0].entities.empty());
    EXPECT_GE(entries[0].timestamp, before - std::chrono::seconds(1)) << "an unreadable timestamp reads as now";
    EXPECT_EQ(entries[1].entities, (std::vector<std::string> { "Ana", "Rio" }));
    EXPECT_EQ(entries[1].confidence, 0.8);
    EXPECT_EQ(entries[1].sensitivity, MemorySensitivity::restricted);
    EXPECT_EQ(entries[1].lastAccessedAt, test::at("2025-02-01T00:00:00Z"));
}

// One row carries entities and the other none. Both must keep the restricted level, because a fall
// back to the default would quietly make a private memory less protected.
TEST_F(VectorStoreTest, BothInsertsKeepTheSensitivityAcrossAReload)
{
    auto store = opened();
    auto plain = row("my salary is secret");
    plain.sensitivity = MemorySensitivity::restricted;
    auto tagged = row("Ana's medication");
    tagged.sensitivity = MemorySensitivity::restricted;
    tagged.entities = std::vector<std::string> { "Ana" };
    auto first = store->insertEntry(plain);
    auto second = store->insertEntry(tagged);
    ASSERT_TRUE(first && second);
    // Closes the first store so that what follows can only come from the file.
    store.reset();

    auto reopened = opened();
    auto entries = reopened->loadHotSetEntries(10, { "nomic-embed-text" }).entries;
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries)
        EXPECT_EQ(entry.sensitivity, MemorySensitivity::restricted) << entry.text;
    // The test does not rely on the order of two equally important rows, so it finds the tagged
    // one by its id.
    auto withEntities = entries[0].id == *second ? entries[0] : entries[1];
    EXPECT_EQ(withEntities.entities, std::vector<std::string> { "Ana" });
    auto vectors = reopened->loadEmbeddings({ *first }, {}, {});
    EXPECT_EQ(vectors.at(*first), (std::vector<double> { 0.25, -1.5, 3.0 }));
    // Different case and a trailing space still give the hash of the stored text, so rewording by
    // capitals alone counts as a duplicate.
    EXPECT_TRUE(reopened->isDuplicate(VectorStore::textHash("MY SALARY IS SECRET ")));
    EXPECT_FALSE(reopened->isDuplicate(VectorStore::textHash("another")));
}

TEST_F(VectorStoreTest, TheHotSetPutsPinnedRowsFirstAndFiltersByEncoder)
{
    auto store = opened();
    auto old = add(*store, "old");
    auto recent = add(*store, "recent");
    auto pinned = add(*store, "pinned");
    auto fallback = add(*store, "fallback", "apple:nl-en-512");
    auto raw = openRaw(path());
    // Makes the pinned row as old as the oldest one. If it still comes first, that is due to the
    // pin and not to its age.
    run(*raw, "UPDATE memories SET timestamp = '2020-01-01T00:00:00Z' WHERE id IN (" + std::to_string(old) + "," + std::to_string(pinned) + ")");
    ASSERT_TRUE(store->pinInDB(pinned, "user"));

    // The empty id in the filter is ignored, so this admits one encoder. The total still counts
    // all four rows, while only three are returned.
    auto hotSet = store->loadHotSetEntries(10, { "nomic-embed-text", "" });
    EXPECT_EQ(hotSet.totalCount, 4);
    std::vector<int64_t> ids;
    for (const auto& entry : hotSet.entries)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int64_t> { pinned, recent, old }));
    EXPECT_TRUE(hotSet.entries[0].pinned);
    EXPECT_EQ(store->loadHotSetEntries(2, { "" }).entries.size(), 2u) << "a filter of empty ids admits every encoder";
    EXPECT_EQ(store->loadHotSetEntries(10, {}).entries.size(), 4u);

    // The arguments are the wanted ids, the ids already held, and the encoder filter. Here the
    // filter removes the only wanted row; in the next call old is held already, which leaves just
    // fallback.
    EXPECT_TRUE(store->loadEmbeddings({ fallback }, {}, { "nomic-embed-text" }).empty());
    EXPECT_EQ(store->loadEmbeddings({ fallback, old }, { old }, {}).size(), 1u) << "vectors already held are not read again";
}

// The hot set is read through an index on a rank without the clock; it must
// pick the same rows in the same order as ranking by recalls against age.
TEST_F(VectorStoreTest, TheHotSetKeepsTheOrderOfRecallsAgainstAge)
{
    auto store = opened();
    auto raw = openRaw(path());
    // The fixed seed repeats the same draws on each run with the same standard library, so a
    // failing order can be reproduced.
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int64_t> recalls(0, 60);
    std::uniform_int_distribution<int64_t> secondsBack(0, 400LL * 86400);
    for (int i = 0; i < 60; ++i) {
        // Rows 4, 13, 22 and so on up to 58 get the other encoder: 7 of 60. With the four twins
        // added later, the filtered reads choose from 57 rows and the unfiltered one from 64.
        auto id = add(*store, "memory " + std::to_string(i), i % 9 == 4 ? "apple:nl-en-512" : "nomic-embed-text");
        const auto stamp = time::iso8601(time::Clock::now() - std::chrono::seconds(secondsBack(random)));
        run(*raw, "UPDATE memories SET access_count = " + std::to_string(recalls(random)) + ", timestamp = '" + stamp + "', pinned = "
                + (i % 11 == 3 ? "1" : "0") + " WHERE id = " + std::to_string(id));
    }
    // Equal ranks keep the order of the rows' ids.
    for (int i = 0; i < 4; ++i) {
        auto id = add(*store, "twin " + std::to_string(i));
        // A literal timestamp, not a clock reading, gives the four rows exactly the same rank.
        run(*raw, "UPDATE memories SET access_count = 9, timestamp = '2026-01-02T03:04:05Z' WHERE id = " + std::to_string(id));
    }
    const auto idsOf = [](const std::vector<IndexEntry>& entries) {
        std::vector<int64_t> ids;
        for (const auto& entry : entries)
            ids.push_back(entry.id);
        return ids;
    };
    // The reference ranking, computed from the clock. Time lowers all scores by the same amount,
    // so it cannot reorder rows: 9 recalls at 10 days score 2.7 - 7 = -4.3 and 0 recalls at 3 days
    // score -2.1; a day later they are -5.0 and -2.8, still 2.2 apart. That is why a stored rank
    // can leave the clock out.
    const auto byAge = [&](const std::string& where, int limit) {
        std::vector<int64_t> ids;
        for (const auto& id : namesOf(*raw, "SELECT id FROM memories " + where
                     + " ORDER BY pinned DESC, (access_count * 0.3 + (julianday('now') - julianday(timestamp)) * -0.7) DESC LIMIT "
                     + std::to_string(limit)))
            ids.push_back(std::stoll(id));
        return ids;
    };
    // A limit of 25 tests where the list is cut; the limits of 100 exceed the number of rows and
    // so compare the whole order.
    EXPECT_EQ(idsOf(store->loadHotSetEntries(25, { "nomic-embed-text" }).entries), byAge("WHERE embedding_model = 'nomic-embed-text'", 25));
    EXPECT_EQ(idsOf(store->loadHotSetEntries(100, {}).entries), byAge("", 100));
    EXPECT_EQ(idsOf(store->loadHotSetEntries(100, { "nomic-embed-text" }).entries), byAge("WHERE embedding_model = 'nomic-embed-text'", 100));
}

TEST_F(VectorStoreTest, ShortAndEmptyBlobs)
{
    auto store = opened();
    auto shortBlob = add(*store, "short");
    auto emptyBlob = add(*store, "empty");
    auto raw = openRaw(path());
    // Four bytes are too few for one eight-byte value. Such a row still gets an entry, with an
    // empty vector, whereas the zero-length blob below gets no entry at all.
    run(*raw, "UPDATE memories SET embedding = x'01020304' WHERE id = " + std::to_string(shortBlob));
    run(*raw, "UPDATE memories SET embedding = x'' WHERE id = " + std::to_string(emptyBlob));
    auto vectors = store->loadEmbeddings({ shortBlob, emptyBlob }, {}, {});
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_TRUE(vectors.at(shortBlob).empty());
    // 6144 bytes at 8 bytes per value make 768 values.
    EXPECT_EQ(decodeEmbedding(std::string(6144, '\0')).size(), 768u);
}

// The cold tier is read by the query's words: the row holding most of them
// comes first whatever its importance, a stop word finds nothing by itself,
// and only the first sixteen distinct words are searched.
TEST_F(VectorStoreTest, ColdSearchPutsTheRowHoldingMostOfTheQuerysWordsFirst)
{
    auto store = opened();
    auto alpha = add(*store, "Alpha note");
    auto zeta = add(*store, "zeta note");
    auto bees = add(*store, "The user keeps bees behind the barn");
    auto raw = openRaw(path());
    // Raises alpha above the 0.5 of the other rows, so that importance alone would put it first in
    // each search it matches.
    run(*raw, "UPDATE memories SET importance = 0.9 WHERE id = " + std::to_string(alpha));

    EXPECT_TRUE(store->searchColdEntries("     ", {}, 10).empty());
    EXPECT_TRUE(store->searchColdEntries("the", {}, 10).empty()) << "a stop word alone matches nothing";
    std::string sixteen;
    for (int word = 1; word <= 16; ++word)
        sixteen += "word" + std::to_string(word) + " ";
    // Sixteen filler words come first, which makes zeta the seventeenth. Dropping the first six
    // characters, "word1 ", in the next search moves zeta up to sixteenth, and it is found.
    EXPECT_TRUE(store->searchColdEntries(sixteen + "zeta", {}, 10).empty()) << "the seventeenth word is not searched";
    EXPECT_EQ(store->searchColdEntries(sixteen.substr(6) + "zeta", {}, 10).size(), 1u) << "the sixteenth is";

    auto both = store->searchColdEntries("NOTE", {}, 10);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].id, alpha) << "equally matched rows: the most important first";
    auto zetaFirst = store->searchColdEntries("zeta note", {}, 10);
    ASSERT_EQ(zetaFirst.size(), 2u);
    EXPECT_EQ(zetaFirst[0].id, zeta) << "the row holding both words comes before the more important one holding one";
    // The limit of 1 means the row has to rank first, not merely match. It holds keeps, behind and
    // barn.
    auto barn = store->searchColdEntries("keeps the notes behind the barn", {}, 1);
    ASSERT_EQ(barn.size(), 1u);
    EXPECT_EQ(barn[0].id, bees);
    auto excluded = store->searchColdEntries("note", { alpha }, 10);
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded[0].text, "zeta note");
}

TEST_F(VectorStoreTest, SyncFeedsAdvanceTheirCursors)
{
    auto store = opened();
    auto first = add(*store, "first");
    auto second = add(*store, "second");
    // A page of size zero hands back the cursor it was given, so a caller that asks for nothing
    // does not lose its place.
    EXPECT_EQ(store->fetchEntriesSince(7, 0).nextSeq, 7);
    // The cursor is exclusive: reading since the first id returns only the second row, and nextSeq
    // is the id of the last row delivered, ready for the next call.
    auto page = store->fetchEntriesSince(first, 10);
    ASSERT_EQ(page.entries.size(), 1u);
    EXPECT_EQ(page.nextSeq, second);
    EXPECT_EQ(store->latestMemorySeq(), second);

    store->insertTombstone("fact:1", std::nullopt);
    store->insertTombstones({ "fact:2", "fact:3" }, "remove_batch");
    auto tombstones = store->fetchTombstonesSince(1, 10);
    EXPECT_EQ(tombstones.entryIDs, (std::vector<std::string> { "fact:2", "fact:3" }));
    EXPECT_EQ(tombstones.nextSeq, 3);
    EXPECT_EQ(store->latestTombstoneSeq(), 3);
    // With nothing new the cursor stays at 3; a return to 0 would make the reader fetch all
    // tombstones again.
    EXPECT_EQ(store->fetchTombstonesSince(3, 10).nextSeq, 3);
}

// The heads are kept in memory; after every kind of write they must still be
// what the file's sqlite_sequence says, and a reopened store must read them back.
TEST_F(VectorStoreTest, SequenceHeadsFollowEveryWriteAndTheFile)
{
    auto store = opened();
    auto raw = openRaw(path());
    // sqlite_sequence has no row for a table before its first insert, hence the COALESCE to 0 for
    // the empty file. It keeps the highest id ever given out, so deleting the newest row does not
    // move the head back.
    const auto expectHeadsOfFile = [&](const std::string& step) {
        EXPECT_EQ(store->latestMemorySeq(), scalar(*raw, "SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'memories'")) << step;
        EXPECT_EQ(store->latestTombstoneSeq(), scalar(*raw, "SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'tombstones'"))
            << step;
    };
    expectHeadsOfFile("empty file");
    std::vector<int64_t> ids;
    for (const auto* text : { "one", "two", "three", "four", "five" })
        ids.push_back(add(*store, text));
    expectHeadsOfFile("inserts");
    EXPECT_EQ(store->latestMemorySeq(), ids.back());

    // The steps run in this order on one store, and the removals take different ids, so each finds
    // its row still there. The name of the step labels a mismatch.
    const std::vector<std::pair<std::string, std::function<void()>>> writes {
        { "single tombstone", [&] { store->insertTombstone("fact:90", std::string("manual")); } },
        { "tombstone batch", [&] { store->insertTombstones({ "fact:91", "fact:92" }, "remove_batch"); } },
        { "removal with tombstones", [&] { EXPECT_TRUE(store->removeWithTombstones({ ids[0] }, "remove")); } },
        { "counted removal", [&] { EXPECT_EQ(store->removeCountingWithTombstones({ ids[1], 999 }, "remove"), 1); } },
        { "plain purge", [&] { EXPECT_TRUE(store->purgeFromDB({ ids[2] })); } },
        { "insert after deletes", [&] { ids.push_back(add(*store, "six")); } },
    };
    for (const auto& [step, write] : writes) {
        write();
        expectHeadsOfFile(step);
    }
    // The first three writes leave 1 + 2 + 1 = 4 tombstones, so the counted removal and the purge
    // must add two between them, even though the counted removal reports just one deleted row.
    EXPECT_EQ(store->latestTombstoneSeq(), 6);

    // An import writes through its own connection; the store reads the file again when told.
    run(*raw, "INSERT INTO memories (text, timestamp, embedding, text_hash) VALUES ('imported', '2025-03-01T09:30:00Z', x'00', 'h')");
    // The store's own writes keep its heads current, but it does not notice rows written by
    // another connection; without this call its head would lag behind the file.
    store->refreshSequences();
    expectHeadsOfFile("outside insert");

    auto reopened = opened();
    EXPECT_EQ(reopened->latestMemorySeq(), store->latestMemorySeq());
    EXPECT_EQ(reopened->latestTombstoneSeq(), 6);
}

TEST_F(VectorStoreTest, DeletingAVersionedMemoryDeletesItsVersionsAndWritesTheTombstone)
{
    auto store = opened();
    auto versioned = add(*store, "edited memory");
    auto other = add(*store, "other memory");
    auto raw = openRaw(path());
    // Written by hand so that the memory has a version row depending on it when it is deleted.
    run(*raw, "INSERT INTO memory_versions (memory_id, previous_text, previous_importance, changed_at) VALUES (" + std::to_string(versioned)
            + ", 'before', 0.5, '2025-01-01T00:00:00Z')");

    // An empty batch reports false, so callers cannot take false to mean that the database failed.
    EXPECT_FALSE(store->removeBatchFromDB({}));
    EXPECT_TRUE(store->removeWithTombstones({ versioned }, "remove"));
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM memories"), 1);
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM memory_versions"), 0);
    // A tombstone names its row as "fact:" followed by the id, which is the form that sync readers
    // have to match.
    EXPECT_EQ(store->fetchTombstonesSince(0, 10).entryIDs, std::vector<std::string> { "fact:" + std::to_string(versioned) });
    EXPECT_EQ(namesOf(*raw, "SELECT reason FROM tombstones"), std::vector<std::string> { "remove" });
    EXPECT_TRUE(store->purgeFromDB({ other }));
    EXPECT_EQ(store->countFromDB(), 0);
}

TEST_F(VectorStoreTest, AFailedDeleteChangesNothingAndWritesNoTombstone)
{
    auto store = opened();
    auto kept = add(*store, "kept");
    auto raw = openRaw(path());
    // A reference the deletion does not know about makes it fail part-way.
    run(*raw, "CREATE TABLE pins (memory_id INTEGER NOT NULL REFERENCES memories(id)); INSERT INTO pins VALUES (" + std::to_string(kept) + ")");
    testing::internal::CaptureStderr();
    // Removal is all or nothing. Were the tombstone kept while the row stayed, sync readers would
    // drop a memory that still exists here.
    EXPECT_FALSE(store->removeWithTombstones({ kept }, "remove"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FOREIGN KEY constraint failed"), std::string::npos);
    EXPECT_EQ(store->countFromDB(), 1);
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM tombstones"), 0);
}

// A write the file refuses is told by its cause, in the words every write
// road of the memory files shares: SQLite's own lock, full-file and
// not-a-database failures.
TEST_F(VectorStoreTest, ARefusedWriteNamesItsCauseAndWhatToDo)
{
    using Reason = AddRefusal::Reason;
    using testing::HasSubstr;
    {
        auto store = opened();
        add(*store, "before the lock");
        kiv::test::SQLiteShellLock shell(path());
        ASSERT_TRUE(shell.hold()) << shell.problem;
        // The store is already open and working; it is the write that meets the other program's
        // lock and has to return the cause instead of an id.
        auto refused = store->insertEntry(row("while another program holds the file"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().reason, Reason::storeBusy);
        EXPECT_THAT(refused.error().message, HasSubstr("database is locked; another program holds " + path() + "; close it there and try again"));
        EXPECT_EQ(refused.error().fix, "close it there and try again");
        EXPECT_TRUE(shell.release());
    }
    {
        auto store = opened();
        // The file may grow no further, as on a disk with no room left.
        store->exec("PRAGMA max_page_count = 1");
        // SQLite does not let max_page_count fall below the present size, so the 1 above freezes
        // the file as it is. A text of 256 KiB cannot fit into the pages it already has.
        auto refused = store->insertEntry(row(std::string(256 * 1024, 'x')));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().reason, Reason::diskFull) << refused.error().message;
        EXPECT_THAT(refused.error().message, HasSubstr(path() + " failed: database or disk is full; the disk is full; free space on the disk and try again"));
        EXPECT_EQ(refused.error().fix, "free space on the disk and try again");
    }
    {
        // The standard fixes the output of mt19937 for a given seed, so the file holds the same
        // garbage on each run. The stores of the earlier blocks are closed by now.
        std::mt19937 bytes(295);
        std::ofstream damaged(path(), std::ios::binary | std::ios::trunc);
        for (int at = 0; at < 64 * 1024; ++at)
            damaged.put(static_cast<char>(bytes() & 0xff));
        damaged.close();
        // A leftover write-ahead log could supply good pages in place of the garbage, so both side
        // files have to go.
        std::filesystem::remove(path() + "-wal");
        std::filesystem::remove(path() + "-shm");
        VectorStore store(path());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.initialize());
        testing::internal::GetCapturedStderr();
        // Opening has failed already, yet the insert still names the damaged file as the cause:
        // the store keeps the reason for later callers.
        auto refused = store.insertEntry(row("into the damaged file"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().reason, Reason::storeDamaged);
        EXPECT_EQ(refused.error().message, path() + " cannot be read: file is not a database; quit Kiv, then restore it from a backup in backups/memory");
        EXPECT_EQ(refused.error().fix, "quit Kiv, then restore it from a backup in backups/memory");
    }
}

TEST_F(VectorStoreTest, CountsAndUpdates)
{
    auto store = opened();
    auto first = add(*store, "first");
    auto second = add(*store, "second");
    ASSERT_TRUE(store->updateEntitiesInDB(first, R"(["Ana","Rio"])"));
    ASSERT_TRUE(store->updateEntitiesInDB(second, R"(["Ana"])"));
    // Text and hash are passed together. With the old hash left in place, the duplicate check at
    // the end would not find the edited text.
    ASSERT_TRUE(store->updateVersionText(second, "second, edited", VectorStore::textHash("second, edited")));
    // The same id twice counts as two recalls, which gives the access count of 2 checked below.
    ASSERT_TRUE(store->persistAccessTracking({ first, first }, test::at("2025-05-05T05:05:05Z")));
    ASSERT_TRUE(store->persistImportanceUpdates({ { second, 0.95 } }));

    // Counts distinct entities: Ana appears in both rows and Rio in one, so three mentions make 2.
    EXPECT_EQ(store->entityCountFromDB(), 2);
    EXPECT_EQ(store->categoryCountsFromDB(), (std::map<std::string, int64_t> { { "fact", 2 } }));
    auto entries = store->fetchEntriesSince(0, 10).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].accessCount, 2);
    EXPECT_EQ(entries[0].lastAccessedAt, test::at("2025-05-05T05:05:05Z"));
    EXPECT_EQ(entries[1].text, "second, edited");
    EXPECT_EQ(entries[1].importance, 0.95);
    EXPECT_TRUE(store->isDuplicate(VectorStore::textHash("second, edited")));
}

} // namespace
} // namespace kiv::memory
