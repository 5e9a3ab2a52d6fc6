/*
 * Checks two file-backed graphs: one of entity triples, with case-insensitive identity and a cache
 * of query answers, and one of weighted directed edges with a ranking spread from seed nodes. The
 * tests work through the public calls and, for the triples, also through a raw connection to the
 * same file, which shows whether an answer came from the cache or from disk. Each graph lives in a
 * temporary folder that is declared before it, so the graph is destroyed before its folder.
 */
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

struct EntityGraphFixture : ::testing::Test {
    kiv::test::TempDir folder;
    EntityGraph graph { { folder.file("memory/entity_graph.db") } };

    void SetUp() override
    {
        graph.initialize();
        ASSERT_TRUE(graph.isReady());
    }

    // Writes a row behind the graph's back, so only a cache miss can see it.
    void insertBehindTheCache(const std::string& subject, const std::string& object)
    {
        // The key columns receive the names as they stand, so callers pass names that are already
        // lower case, as the graph's own folded keys would be.
        auto raw = test::openRaw(graph.dbPath());
        test::run(*raw, "INSERT INTO relationships (subject, predicate, object, timestamp, subject_key, predicate_key, object_key) VALUES ('" + subject + "', 'knows', '" + object + "', 0, '" + subject + "', 'knows', '" + object + "')");
    }
};

TEST_F(EntityGraphFixture, StoresATripleOnceWhateverItsLetterCase)
{
    // A new row gives a positive value; a triple already stored gives kNotInserted, which is a
    // normal answer and not a failure.
    EXPECT_GT(graph.add({ "Alice", "works_at", "Acme" }).value_or(0), 0);
    EXPECT_EQ(graph.add({ "ALICE", "Works_At", "acme", 0.1, "other" }).value_or(0), EntityGraph::kNotInserted);
    // The result counts the rows really inserted: the first triple is already stored and the third
    // repeats the second within the same batch, so one of three goes in. The folding has to cover
    // É and Ü, not just ASCII letters.
    EXPECT_EQ(graph.addBatch({ { "alice", "WORKS_AT", "ACME" }, { "Élodie", "lives_in", "Zürich" }, { "ÉLODIE", "LIVES_IN", "ZÜRICH" } }).value_or(-1), 1);
    EXPECT_EQ(graph.count(), 2);

    auto found = graph.query("élodie");
    ASSERT_EQ(found.size(), 1u);
    // Display texts keep the spelling of the first insert; only the comparison ignores case.
    EXPECT_EQ(found[0].subjectEntity, "Élodie");
    EXPECT_EQ(found[0].objectEntity, "Zürich");
    EXPECT_EQ(graph.query("zÜrich").size(), 1u);
    // The rejected duplicate carried 0.1, so 0.8 shows that it did not touch the stored row.
    EXPECT_EQ(graph.query("ACME").front().confidence, 0.8);
    auto stats = graph.stats();
    EXPECT_EQ(stats["total_relationships"], 2);
    EXPECT_EQ(stats["unique_entities"], 4);
    EXPECT_EQ(stats["cache_type"], "LRU");
    EXPECT_EQ(stats["cache_max_size"], 200);
}

TEST_F(EntityGraphFixture, InsertsInvalidateTheCachedEntriesOfBothEnds)
{
    // Both empty answers are now cached, so the add below must drop the entries of subject and
    // object alike, or the old empty lists would come back.
    EXPECT_TRUE(graph.query("Bob").empty());
    EXPECT_TRUE(graph.query("Carol").empty());
    ASSERT_TRUE(graph.add({ "bob", "knows", "CAROL" }));
    EXPECT_EQ(graph.query("BOB").size(), 1u);
    EXPECT_EQ(graph.query("carol").size(), 1u);
}

TEST_F(EntityGraphFixture, TheTwoHundredAndFirstEntityEvictsTheLeastRecentlyUsed)
{
    // Fills the cache to its 200 entries, each holding an empty answer.
    for (int i = 0; i < 200; ++i) {
        KIV_GCC_STRING_CONCAT_BEGIN
        EXPECT_TRUE(graph.query("e" + std::to_string(i)).empty());
        KIV_GCC_STRING_CONCAT_END
    }
    // Touching e0 makes e1 the least recently used.
    graph.query("e0");
    insertBehindTheCache("e0", "x0");
    insertBehindTheCache("e1", "x1");
    insertBehindTheCache("e2", "x2");
    // The 201st name pushes out e1. The order of the checks below matters: reading e1 takes a
    // place again and evicts e2, the next oldest, so e0 is still cached when its turn comes.
    graph.query("e200");
    EXPECT_EQ(graph.query("e1").size(), 1u) << "evicted, so read afresh";
    EXPECT_TRUE(graph.query("e0").empty()) << "still cached";
}

TEST_F(EntityGraphFixture, DeduplicationKeepsTheOldestRowOfEachTriple)
{
    ASSERT_TRUE(graph.add({ "Dan", "likes", "Jazz" }));
    // The fallback of -1 keeps a failed run apart from a run that found nothing to delete.
    EXPECT_EQ(graph.deduplicateRelationships().value_or(-1), 0);
    insertBehindTheCache("dan", "jazz");
    auto raw = test::openRaw(graph.dbPath());
    // The helper writes 'knows', so the row becomes a second dan-likes-jazz only once both the
    // predicate and its key are changed.
    test::run(*raw, "UPDATE relationships SET predicate = 'LIKES', predicate_key = 'likes' WHERE subject = 'dan'");
    EXPECT_EQ(graph.deduplicateRelationships().value_or(-1), 1);
    auto rows = graph.query("DAN");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subjectEntity, "Dan");
}

TEST(EntityGraphTests, BeforeInitializeEverythingIsEmptyAndOldFilesGainKeys)
{
    kiv::test::TempDir folder;
    {
        EntityGraph graph({ folder.file("entity_graph.db") });
        EXPECT_EQ(graph.count(), 0);
        EXPECT_TRUE(graph.knownEntities().empty());
        EXPECT_TRUE(graph.query("x").empty());
        EXPECT_FALSE(graph.addBatch({ { "a", "b", "c" } })) << "a graph not open refuses writes";
        // The statistics keep their four entries even with no open file.
        EXPECT_EQ(graph.stats().size(), 4u);
    }
    {
        auto raw = sqlite::Database::open(folder.file("entity_graph.db"));
        ASSERT_TRUE(raw);
        // This table has no key columns, and creating it without IF NOT EXISTS works only because
        // the graph above, never initialized, made no such table.
        test::run(**raw, "CREATE TABLE relationships (id INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT NOT NULL, predicate TEXT NOT NULL, object TEXT NOT NULL, confidence REAL NOT NULL DEFAULT 0.8, source TEXT NOT NULL DEFAULT 'extracted', timestamp REAL NOT NULL)");
        test::run(**raw, "INSERT INTO relationships (subject, predicate, object, timestamp) VALUES ('Élodie', 'knows', 'Ana', 1)");
    }
    EntityGraph graph({ folder.file("entity_graph.db") });
    graph.initialize();
    // SQLite's built-in lower() folds only ASCII by default, so a match on É needs keys filled in
    // with a wider folding.
    EXPECT_EQ(graph.query("ÉLODIE").size(), 1u);
    EXPECT_EQ(graph.add({ "élodie", "KNOWS", "ana" }).value_or(0), EntityGraph::kNotInserted);
}

struct MentionsFixture : ::testing::Test {
    kiv::test::TempDir folder;
    // Nothing here calls initialize, so the first addEdge of a test has to work without it.
    MentionsGraph graph { folder.file("memory/mentions.db") };
};

TEST_F(MentionsFixture, EdgesAccumulateWeightPerDirection)
{
    // The same edge added twice sums to 1 + 2 = 3, while the reverse direction is an edge of its
    // own, which makes two edges.
    graph.addEdge({ "fact", 1 }, { "entity", 2 }, 1);
    graph.addEdge({ "fact", 1 }, { "entity", 2 }, 2);
    graph.addEdge({ "entity", 2 }, { "fact", 1 }, 1);
    auto out = graph.outgoing({ "fact", 1 }, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].weight, 3);
    EXPECT_EQ(graph.edgeCount(), 2);
    EXPECT_EQ(graph.allNodes(), (std::set<std::string> { "entity:2", "fact:1" }));
    EXPECT_EQ(graph.incoming({ "entity", 2 }, 10).size(), 1u);

    // Removing a node takes the edges leaving it and those arriving at it.
    graph.removeNode({ "fact", 1 });
    EXPECT_EQ(graph.edgeCount(), 0);
}

TEST_F(MentionsFixture, PersonalizedPageRankSpreadsOneStepFromTheSeeds)
{
    graph.addEdge({ "insight", 1 }, { "fact", 10 }, 3);
    graph.addEdge({ "insight", 1 }, { "fact", 11 }, 1);
    // A lone seed's weight of 2 is normalized to 1. Its score is split by edge weight: 0.85 × 3/4
    // = 0.6375 and 0.85 × 1/4 = 0.2125.
    auto hits = graph.personalizedPageRank({ { "insight", 1, 2 } }, 0.85, 10);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 10);
    EXPECT_NEAR(hits[0].score, 0.6375, 1e-12);
    EXPECT_EQ(hits[1].id, 11);
    EXPECT_NEAR(hits[1].score, 0.2125, 1e-12);
    EXPECT_EQ(graph.personalizedPageRank({ { "insight", 1, 2 } }, 0.85, 1).size(), 1u);
    EXPECT_TRUE(graph.personalizedPageRank({ { "insight", 1, 2 } }, 0.85, 0).empty());
    // A seed of weight 0 leaves nothing to normalize by, so the result is empty.
    EXPECT_TRUE(graph.personalizedPageRank({ { "insight", 1, 0 } }, 0.85, 10).empty());

    graph.addEdge({ "a", 1 }, { "c", 1 }, 5);
    graph.addEdge({ "b", 1 }, { "c", 1 }, 2);
    graph.addEdge({ "b", 1 }, { "a", 1 }, 2);
    // Each seed holds 0.5. All of a's share goes to c, 0.5 × 0.5 = 0.25; b splits evenly between c
    // and a, which adds 0.5 × 0.5 × 0.5 = 0.125 to c.
    auto shared = graph.personalizedPageRank({ { "a", 1, 1 }, { "b", 1, 1 } }, 0.5, 10);
    // The seed a, a target of b, is left out.
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].table, "c");
    EXPECT_NEAR(shared[0].score, 0.25 + 0.125, 1e-12);
}

TEST(MentionsGraphTests, AnUnwritableLocationGivesEmptyResults)
{
    kiv::test::TempDir folder;
    // A directory at the database's own path makes opening the file fail; later calls must then do
    // nothing and answer empty.
    std::filesystem::create_directories(folder.file("mentions.db"));
    MentionsGraph graph(folder.file("mentions.db"));
    EXPECT_FALSE(graph.initialize());
    graph.addEdge({ "a", 1 }, { "b", 2 }, 1);
    EXPECT_EQ(graph.edgeCount(), 0);
    EXPECT_TRUE(graph.personalizedPageRank({ { "a", 1, 1 } }, 0.85, 5).empty());
}

} // namespace
} // namespace kiv::memory
