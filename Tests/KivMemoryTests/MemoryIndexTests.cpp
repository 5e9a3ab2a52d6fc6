// The memory index over a real vectors.db with the program's own encoder
// chooser; the local model server is down, so memories and queries are
// embedded on device.

#include "KivMemory/Index/HybridSearch.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/LoggedLines.h"
#include "KivTestSupport/TempDir.h"
#include "IndexOnDisk.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace kiv::memory {
namespace {

using namespace std::chrono_literals;
using test::countOf;
using test::openRaw;
using test::scalar;

// Starts with the file unopened, so a test can seed rows first or check how the index answers
// before initialize.
struct IndexFixture : test::IndexOnDisk {
    IndexFixture()
        : IndexOnDisk(Start::notYet)
    {
    }

    // The arguments come in another order than in the index's own add: importance and time precede
    // the category, and the source is fixed. A refused add fails the test but lets it run on with
    // the id -1.
    int64_t add(const std::string& text, double importance = 0.5, time::TimePoint when = time::Clock::now(), const std::string& category = "fact")
    {
        auto id = index->add(text, category, "conversation", importance, when);
        EXPECT_TRUE(id.has_value()) << text;
        return id.value_or(-1);
    }

    // Rows written straight into the file, in one transaction.
    void seed(size_t rows, const std::string& model, const std::function<void(size_t, sqlite::Statement&)>& adjust = {})
    {
        // Creates the table that the raw connection below writes to.
        ASSERT_TRUE(store.initialize());
        auto db = openRaw(store.dbPath());
        // One transaction spares a commit for each of several thousand rows.
        ASSERT_TRUE(db->execute("BEGIN"));
        auto insert = db->prepare("INSERT INTO memories (text, category, source, timestamp, importance, embedding, text_hash, embedding_model, pinned) "
                                  "VALUES (?, 'fact', 'seed', ?, 0.5, ?, ?, ?, ?)");
        ASSERT_TRUE(insert.has_value());
        for (size_t i = 0; i < rows; ++i) {
            auto text = "seeded memory number " + std::to_string(i);
            insert->reset();
            // Row i is i % 90 days old, so row 95 is stamped five days ago. All rows share one
            // short vector, since the tests that seed do not rank by meaning.
            insert->bind(1, text)
                .bind(2, time::iso8601(time::Clock::now() - std::chrono::hours(24 * static_cast<int64_t>(i % 90))))
                .bindBlob(3, encodeEmbedding({ 1.0, 0.0 }))
                .bind(4, VectorStore::textHash(text))
                .bind(5, model)
                .bind(6, int64_t { 0 });
            // Runs after the default binds and before the insert, so a test can replace any of the
            // six values by its position, such as 2 for the timestamp or 6 for the pin.
            if (adjust)
                adjust(i, *insert);
            ASSERT_TRUE(insert->run());
        }
        ASSERT_TRUE(db->execute("COMMIT"));
    }
};

TEST(MemoryIndexLoading, SevenThousandRowsLoadFiveThousandWithThePinnedFirst)
{
    IndexFixture fixture;
    fixture.index->ensureLoaded();
    EXPECT_FALSE(fixture.index->isLoaded()) << "nothing loads before the file is open";

    // Rows 6990 and 6995 are 60 and 65 days old, so only their pins can bring them to the front of
    // the set.
    fixture.seed(7000, FallbackSentenceEmbedding::encoderID, [](size_t i, sqlite::Statement& insert) {
        if (i == 6990 || i == 6995)
            insert.bind(6, int64_t { 1 });
    });
    {
        auto db = openRaw(fixture.store.dbPath());
        // A row from another encoder counts in the total but is not loaded, as its vector can't be
        // compared with those of the current encoder.
        test::run(*db, "INSERT INTO memories (text, timestamp, embedding, text_hash, embedding_model) VALUES ('other encoder', '2025-01-01T00:00:00Z', x'00', 'h', 'nomic-embed-text')");
    }

    std::string logged;
    {
        // The index's opening lines are debug lines.
        kiv::test::LoggedLines lines;
        fixture.index->initialize();
        fixture.index->ensureLoaded();
        logged = lines.text();
    }

    auto entries = fixture.index->allEntries();
    // Stops the test here on a wrong size, as the lines below index into the list.
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_TRUE(entries[0].pinned && entries[1].pinned);
    EXPECT_EQ(entries[0].text.substr(0, 21), "seeded memory number ");
    EXPECT_FALSE(entries[2].pinned);
    EXPECT_EQ(fixture.index->totalEntriesInDB(), 7001) << "rows of every encoder count";
    EXPECT_EQ(fixture.index->count(), 7001);
    // Opening reports 0 entries although the file holds 7001: the entries arrive only with
    // ensureLoaded.
    EXPECT_EQ(countOf(logged, "[Brain.DEBUG] [ZuZ·Index] ZuZ initialized — 0 entries (ready)\n"), 1u) << logged;
    EXPECT_EQ(countOf(logged, "✓ loaded 5000 of 7001 total memories (hot set, encoder=Kiv's built-in encoder)"), 1u) << logged;

    // A memory added to the full hot set is stored and counted, but only the
    // refresh brings the set up to date.
    auto id = fixture.add("a fresh memory beyond the cap");
    EXPECT_EQ(fixture.index->hotSetSize(), 5000u);
    EXPECT_TRUE(fixture.index->isHotSetDirty());
    EXPECT_EQ(fixture.index->count(), 7002);
    // The new vector is kept in memory at once, even though the hot set did not grow.
    EXPECT_TRUE(fixture.index->isEmbeddingResident(id));
    testing::internal::CaptureStderr();
    // Called twice on purpose: the first call reloads and clears the dirty mark, so the second
    // must do nothing and the refresh line appears once.
    fixture.index->refreshHotSetIfNeeded();
    fixture.index->refreshHotSetIfNeeded();
    logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "Hot set refreshed — 5000 of 7002 entries"), 1u) << logged;
    EXPECT_FALSE(fixture.index->isHotSetDirty());
}

// The day's additions are counted in the file, not in the capped resident
// set: 6000 memories added within the hour are 6000, those of the day
// before are none of them.
TEST(MemoryIndexLoading, TheDaysAdditionsAreCountedBeyondTheResidentCap)
{
    IndexFixture fixture;
    fixture.seed(6100, FallbackSentenceEmbedding::encoderID, [](size_t i, sqlite::Statement& insert) {
        // Replaces the default timestamp: rows 0 to 5999 are 30 minutes old, the last 100 are 25
        // hours old and so just outside the 24-hour window.
        insert.bind(2, time::iso8601(time::Clock::now() - (i < 6000 ? std::chrono::minutes(30) : std::chrono::minutes(25 * 60))));
    });
    fixture.index->initialize();
    fixture.index->ensureLoaded();
    ASSERT_EQ(fixture.index->hotSetSize(), 5000u);
    // The window is given in seconds. A count over resident entries could not pass 5000.
    EXPECT_EQ(fixture.index->countAddedWithin(24 * 3600.0), 6000);
    fixture.add("one more, just now");
    EXPECT_EQ(fixture.index->countAddedWithin(24 * 3600.0), 6001);
}

// Four threads search without pause while this one reloads and adds, so a reload that cleared the
// set before filling it would show up as an empty answer.
TEST(MemoryIndexLoading, ReloadKeepsServingTheOldSetUntilTheNewOneIsSwappedIn)
{
    IndexFixture fixture;
    fixture.index->initialize();
    // Every one of these 40 texts matches both queries used by the readers, so an empty result can
    // only mean an empty set.
    for (int i = 0; i < 40; ++i)
        fixture.add("the lighthouse keeper wrote entry " + std::to_string(i), 0.8);

    std::atomic<bool> done { false };
    std::atomic<int> emptySearches { 0 };
    std::vector<std::jthread> readers;
    for (int t = 0; t < 4; ++t) {
        // The threads only count failures in an atomic; the check itself waits until they have
        // ended.
        readers.emplace_back([&] {
            while (!done) {
                if (fixture.index->hybridSearch("lighthouse keeper", 5, AgentRole::directUser).empty())
                    ++emptySearches;
                if (fixture.index->keywordSearch("lighthouse", 3).empty())
                    ++emptySearches;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        // Alternating reloads with adds also puts entries in the set that a running reload has to
        // carry over.
        fixture.index->reload();
        fixture.add("a memory written during reloads " + std::to_string(i));
    }
    // Has to be set before the readers are cleared: the jthread destructor joins, and these loops
    // look at this flag and not at a stop token, so clearing first would wait forever.
    done = true;
    readers.clear();
    EXPECT_EQ(emptySearches.load(), 0) << "a reload never shows readers an empty hot set";
    fixture.index->reload();
    // 40 memories from before the threads plus 20 added between reloads; none is lost or doubled.
    EXPECT_EQ(fixture.index->hotSetSize(), 60u);
}

TEST(MemoryIndexLoading, AMemoryAddedWhileEveryReadOfTheFirstLoadRunsIsStillFound)
{
    IndexFixture fixture;
    fixture.index->initialize();
    // Loads the still empty file, so the hook set below sees only the reads of the next reload.
    fixture.index->reload();
    // Each read of the file sees a new memory land before its swap, so the
    // load runs out of rereads while memories still arrive.
    const std::array<std::string, 3> places { "harbour", "marina", "jetty" };
    size_t reads = 0;
    // Runs after each read of the file, while the reload is still under way. The size check keeps
    // a further read from indexing past the three places, yet still counts it.
    fixture.index->onHotSetRead([&] {
        if (reads < places.size())
            fixture.add("the boat is moored at the " + places[reads]);
        ++reads;
    });
    fixture.index->reload();
    // Takes the hook away, since it refers to local variables of this test.
    fixture.index->onHotSetRead({});
    // Each of the three reads was outdated by an add. The last memory, "jetty", came after the
    // final read, so it is in the set only if the swap keeps entries added in the meantime.
    EXPECT_EQ(reads, 3u);
    EXPECT_EQ(fixture.index->hotSetSize(), 3u);
    // The total counts each memory once, although the earlier ones were both added in memory and
    // read from the file.
    EXPECT_EQ(fixture.index->count(), 3);
    auto found = fixture.index->keywordSearch("jetty", 3);
    ASSERT_FALSE(found.empty()) << "the memory added during the last read is searchable";
    EXPECT_EQ(found.front().text, "the boat is moored at the jetty");
}

TEST(MemoryIndexLoading, ResidentVectorsStayWithinTheCapOldestFirst)
{
    IndexFixture fixture;
    // Ten rows above the cap, so that every id up to 5005 names a stored memory; in a fresh file
    // the ids run from 1.
    fixture.seed(5010, FallbackSentenceEmbedding::encoderID);
    fixture.index->initialize();
    fixture.index->ensureLoaded();
    std::vector<int64_t> first;
    for (int64_t id = 1; id <= 4995; ++id)
        first.push_back(id);
    fixture.index->loadEmbeddings(first);
    // The exact number also shows that loading the hot set alone left no other vectors resident.
    ASSERT_EQ(fixture.index->residentEmbeddingCount(), 4995u);
    std::vector<int64_t> next;
    for (int64_t id = 4996; id <= 5005; ++id)
        next.push_back(id);
    // 4995 + 10 = 5005 is five over the cap, so the five vectors loaded first, ids 1 to 5, have to
    // leave and id 6 stays.
    EXPECT_EQ(fixture.index->loadEmbeddings(next).size(), 10u);
    EXPECT_EQ(fixture.index->residentEmbeddingCount(), 5000u);
    for (int64_t id = 1; id <= 5; ++id)
        EXPECT_FALSE(fixture.index->isEmbeddingResident(id)) << id;
    EXPECT_TRUE(fixture.index->isEmbeddingResident(6));
    // The result holds just the vectors this call read from the file, so a repeat gives none.
    EXPECT_TRUE(fixture.index->loadEmbeddings(next).empty()) << "resident vectors are not read again";
}

TEST(MemoryIndexAdding, DuplicatesEmptyTextsAndSensitivity)
{
    IndexFixture fixture;
    EXPECT_FALSE(fixture.index->add("not ready", "fact", "test", 0.5, time::Clock::now())) << "nothing before the file is open";
    fixture.index->initialize();
    auto first = fixture.index->add("My sister lives in Lyon.", "identity", "test", 0.6, time::Clock::now());
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(fixture.index->add("My sister lives in Lyon.", "identity", "test", 0.6, time::Clock::now()));
    // The hash ignores letter case and surrounding blanks, so a differently typed copy counts as
    // the same memory.
    EXPECT_FALSE(fixture.index->add("my sister lives in lyon. ", "identity", "test", 0.6, time::Clock::now())) << "same hash";
    // A text of blanks alone is refused like an empty one.
    EXPECT_FALSE(fixture.index->add("  \n", "fact", "test", 0.6, time::Clock::now()));
    EXPECT_TRUE(fixture.index->checkDuplicate("MY SISTER LIVES IN LYON."));
    EXPECT_EQ(fixture.index->count(), 1);

    auto db = openRaw(fixture.store.dbPath());
    // No caller passes a sensitivity: add derives it and writes it to the file. The reload below
    // then shows that it is read back and not just held in memory.
    EXPECT_EQ(scalar(*db, "SELECT sensitivity FROM memories"), rawValue(MemorySensitivity::sensitive));
    fixture.index->reload();
    EXPECT_EQ(fixture.index->allEntries().at(0).sensitivity, MemorySensitivity::sensitive);
}

TEST(MemoryIndexAdding, TheHundredthMemoryLogsTheFirstMilestoneOnce)
{
    IndexFixture fixture;
    // 98 rows lie in the file before the index opens, so the three adds make 99, 100 and 101. The
    // milestone therefore depends on the total in the file, and only the second add may log it.
    fixture.seed(98, FallbackSentenceEmbedding::encoderID);
    fixture.index->initialize();
    testing::internal::CaptureStderr();
    fixture.add("memory ninety-nine");
    fixture.add("memory one hundred");
    fixture.add("memory one hundred and one");
    auto logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "Milestone: 100 — The Library has a heartbeat."), 1u) << logged;
}

// Pins down the terms of the score one by one, with a fixed clock handed in so that ages do not
// depend on when the test runs.
TEST(MemoryIndexScoring, RecallScoreTable)
{
    const auto now = test::at("2025-06-01T12:00:00Z");
    const std::vector<double> query { 1, 0 };
    struct Case {
        const char* name;
        double importance;
        double confidence;
        int64_t accessCount;
        std::chrono::hours age;
        std::vector<double> vector;
        double expected;
    };
    // All cases share 0.16 + 0.1, which is 0.2 × 0.8 for confidence plus 0.2 × 0.5 for importance.
    // Cosine similarity adds up to 0.5 either way and ignores vector length, so { 2, 0 } counts
    // fully; a vector of another dimension adds nothing. Age gives 0.1, 0.05, 0 or -0.03, and each
    // recall gives 0.005 up to 0.1, so ten recalls make 0.05.
    const std::vector<Case> cases {
        { "today, same direction", 0.5, 0.8, 0, 2h, { 2, 0 }, 0.16 + 0.1 + 0.5 + 0.1 },
        { "three days old", 0.5, 0.8, 0, 72h, { 2, 0 }, 0.16 + 0.1 + 0.5 + 0.05 },
        { "ten days old", 0.5, 0.8, 0, 240h, { 2, 0 }, 0.16 + 0.1 + 0.5 },
        { "forty days old", 0.5, 0.8, 0, 960h, { 2, 0 }, 0.16 + 0.1 + 0.5 - 0.03 },
        { "orthogonal vector", 0.5, 0.8, 0, 240h, { 0, 3 }, 0.16 + 0.1 },
        { "opposite vector", 0.5, 0.8, 0, 240h, { -1, 0 }, 0.16 + 0.1 - 0.5 },
        { "another encoder's length", 0.5, 0.8, 0, 240h, { 1, 0, 0 }, 0.16 + 0.1 },
        { "ten recalls", 0.5, 0.8, 10, 240h, { 0, 1 }, 0.16 + 0.1 + 0.05 },
        { "recall bonus capped", 0.5, 0.8, 500, 240h, { 0, 1 }, 0.16 + 0.1 + 0.1 },
        { "stamped in the future", 0.5, 0.8, 0, -48h, { 0, 1 }, 0.16 + 0.1 + 0.1 },
    };
    for (const auto& c : cases) {
        IndexEntry entry;
        entry.importance = c.importance;
        entry.confidence = c.confidence;
        entry.accessCount = c.accessCount;
        // The negative age of the last case puts the timestamp two days ahead; it scores like a
        // memory of today.
        entry.timestamp = now - c.age;
        EXPECT_NEAR(MemoryIndex::recallScore(entry, query, c.vector, now), c.expected, 1e-9) << c.name;
    }
    IndexEntry today;
    today.timestamp = now;
    IndexEntry old = today;
    old.timestamp = now - 960h;
    // Both entries differ only in age, so everything else cancels out: 0.1 - (-0.03) = 0.13.
    EXPECT_NEAR(MemoryIndex::recallScore(today, query, { 1, 0 }, now) - MemoryIndex::recallScore(old, query, { 1, 0 }, now), 0.13, 1e-9);
}

TEST(MemoryIndexSearching, VectorPathFiltersRanksAndRecordsRecalls)
{
    IndexFixture fixture;
    EXPECT_TRUE(fixture.index->search("anything", 5, 0, std::nullopt, AgentRole::directUser).empty()) << "never initialized";
    fixture.index->initialize();
    // The importances are chosen around the floor that lets a memory in without a keyword match:
    // 0.8 lies above it, 0.5 and 0.6 below. The garden note gets in by its words, the passport
    // note by its importance and the chess note not at all.
    auto garden = fixture.add("the garden roses bloom in june", 0.5);
    auto important = fixture.add("passport renewal is due in march", 0.8, time::Clock::now(), "identity");
    auto unrelated = fixture.add("weekly chess club on tuesdays", 0.6);

    auto results = fixture.index->search("garden roses", 5, 0, std::nullopt, AgentRole::directUser);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().id, garden);
    std::vector<int64_t> ids;
    for (const auto& result : results)
        ids.push_back(result.id);
    EXPECT_NE(std::ranges::find(ids, important), ids.end()) << "the importance floor makes it a candidate";
    EXPECT_EQ(std::ranges::find(ids, unrelated), ids.end()) << "no keyword match, below the floor";

    // The passport memory fits the query best but has the category identity, so the filter must
    // keep it out.
    auto onlyFacts = fixture.index->search("passport renewal", 5, 0, std::vector<std::string> { "fact" }, AgentRole::directUser);
    for (const auto& result : onlyFacts)
        EXPECT_NE(result.id, important);
    // For a shared export, sensitivity limits the results whatever the match.
    auto shared = fixture.index->search("passport renewal", 5, 0, std::nullopt, AgentRole::sharedExport);
    for (const auto& result : shared)
        EXPECT_EQ(result.sensitivity, MemorySensitivity::public_);
    EXPECT_TRUE(fixture.index->search("garden", 0, 0, std::nullopt, AgentRole::directUser).empty());
    EXPECT_TRUE(fixture.index->search("", 5, 0, std::nullopt, AgentRole::directUser).empty());

    auto entries = fixture.index->allEntries();
    auto recalled = std::ranges::find(entries, garden, &IndexEntry::id);
    ASSERT_NE(recalled, entries.end());
    // Exactly one recall: only the first search returned this memory, and the searches with topK 0
    // or an empty query record nothing.
    EXPECT_EQ(recalled->accessCount, 1);
}

// Covers the path taken when the query can't be turned into a vector, for both the plain and the
// hybrid search.
TEST(MemoryIndexSearching, WhenNoEncoderAnswersTheKeywordIndexDoes)
{
    IndexFixture fixture;
    fixture.index->initialize();
    // The matching memory has the lower importance, so it can come first only through its words.
    auto soup = fixture.add("tomato soup with basil", 0.1);
    fixture.add("a different topic entirely", 0.9);

    // Past the on-device encoder's input limit the text is only blanks, so
    // no encoder yields a query vector.
    auto query = std::string(FallbackSentenceEmbedding::maxInputChars, ' ') + "tomato soup";
    testing::internal::CaptureStderr();
    // The minimum score of 10 lies far above what the vector path scores, yet it must not hold
    // back keyword hits.
    auto results = fixture.index->search(query, 5, 10.0, std::nullopt, AgentRole::directUser);
    auto logged = testing::internal::GetCapturedStderr();
    // The turn's line tells what answered; the fallback to keywords is a trace.
    EXPECT_EQ(countOf(logged, "[Brain.INFO] [ZuZ·Index] Embedding timeout, falling back to BM25\n"), 0u) << logged;
    ASSERT_EQ(results.size(), 1u) << "keyword hits come back even below the minimum score";
    EXPECT_EQ(results[0].id, soup);
    EXPECT_GT(results[0].score, 0);
    // Keyword hits keep the rank 0, whereas results of the vector path are numbered from 1.
    EXPECT_EQ(results[0].rank, 0);
    EXPECT_EQ(countOf(logged, "Search: "), 0u);

    auto hybrid = fixture.index->hybridSearch(query, 5, AgentRole::directUser);
    ASSERT_EQ(hybrid.size(), 1u);
    EXPECT_EQ(hybrid[0].rank, 0);
}

TEST(MemoryIndexSearching, RankFusionWithDefaultKnobs)
{
    // Each list adds weight / (60 + position), with positions from 1. Id 7 leads both lists: 1/61
    // + 1/61 = 2/61. Ids 8 and 10 are each second in one list and tie at 1/62; id 9 follows with
    // 1/63.
    auto fused = MemoryIndex::fuseRanks({ 7, 8, 9 }, { 7, 10 }, 60, 1, 1);
    ASSERT_EQ(fused.size(), 4u);
    EXPECT_EQ(fused[0].id, 7);
    EXPECT_DOUBLE_EQ(fused[0].score, 2.0 / 61);
    EXPECT_DOUBLE_EQ(fused[1].score, 1.0 / 62) << "second in one list only";
    EXPECT_EQ(fused[1].id, 8) << "ties go to the lower id";
    EXPECT_DOUBLE_EQ(MemoryIndex::fuseRanks({ 3 }, {}, 60, 1, 1).at(0).score, 1.0 / 61);
    // Weights of 0.5 and 2 on the same first place add up to 2.5 / 61.
    EXPECT_DOUBLE_EQ(MemoryIndex::fuseRanks({ 3 }, { 3 }, 60, 0.5, 2).at(0).score, 2.5 / 61);

    IndexFixture fixture;
    fixture.index->initialize();
    // All 30 notes match the query, so neither stream runs short of candidates.
    for (int i = 0; i < 30; ++i)
        fixture.add("notes about the orchard, part " + std::to_string(i), 0.8);
    // The figures line is a debug line.
    std::string logged;
    std::vector<IndexSearchResult> results;
    {
        // Lives only for this block, so it collects just the lines of the one search.
        kiv::test::LoggedLines lines;
        results = fixture.index->hybridSearch("orchard notes", 5, AgentRole::directUser);
        logged = lines.text();
    }
    // For five wanted results, each stream hands over 15 candidates, of which fusion keeps five.
    EXPECT_EQ(countOf(logged, "Hybrid search: bm25=15 vector=15 fused=5 in "), 1u) << logged;
    ASSERT_EQ(results.size(), 5u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].rank, static_cast<int>(i + 1));
}

// The floor's memories are read from their byte levels first and only the
// ones that can still place are scored in full: the answer must be the one
// scoring all of them gives.
TEST(MemoryIndexSearching, HybridShortListAnswersAsScoringEveryPooledMemory)
{
    IndexFixture fixture;
    fixture.index->initialize();
    const std::vector<std::string> topics { "garden", "harbour", "violin", "recipe", "mountain", "invoice", "telescope", "bicycle" };
    // Importance runs from 0.7 to 0.898 and starts over at i = 100, so there are many close values
    // to order. The two topics in a text always differ: i and 3i + 1 are an odd number apart,
    // which 8 can't divide.
    for (int i = 0; i < 160; ++i)
        fixture.add("a note on the " + topics[i % topics.size()] + " and the " + topics[(i * 3 + 1) % topics.size()] + ", entry "
                + std::to_string(i),
            0.7 + 0.002 * (i % 100));
    for (const std::string query : { "the harbour at night", "tuning the violin" }) {
        auto shortList = fixture.index->hybridSearch(query, 5, AgentRole::directUser);
        // Forces the full scoring for one search as the yardstick, then turns it off again so that
        // the next query takes the short path.
        fixture.index->setExhaustiveHybridScoring(true);
        auto everyOne = fixture.index->hybridSearch(query, 5, AgentRole::directUser);
        fixture.index->setExhaustiveHybridScoring(false);
        ASSERT_EQ(shortList.size(), 5u) << query;
        ASSERT_EQ(shortList.size(), everyOne.size()) << query;
        for (size_t i = 0; i < shortList.size(); ++i) {
            // Ids and scores must agree place by place, so a mere change of order also fails.
            EXPECT_EQ(shortList[i].id, everyOne[i].id) << query << " at " << i;
            EXPECT_DOUBLE_EQ(shortList[i].score, everyOne[i].score) << query << " at " << i;
        }
    }
}

TEST(MemoryIndexSearching, KeywordTemporalAndFusedReads)
{
    IndexFixture fixture;
    // An empty query gives an empty answer even before the index is initialized.
    EXPECT_TRUE(fixture.index->keywordSearch("", 5).empty());
    fixture.index->initialize();
    // A fixed moment, so the window limits below can be hit exactly.
    const auto noon = test::at("2025-05-01T12:00:00Z");
    auto a = fixture.add("river walk at noon", 0.4, noon);
    auto b = fixture.add("river boat trip", 0.9, noon + 1h);
    fixture.add("mountain hike", 0.7, noon + 48h, "Fact");

    // The window holds the walk at noon and the boat trip an hour later. They come ordered by
    // importance, which is also their score, so the later and more important trip leads.
    auto window = fixture.index->temporalSearch(noon, noon + 24h, 10, std::vector<std::string> { "fact" });
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0].id, b);
    EXPECT_DOUBLE_EQ(window[0].score, 0.9);
    // A window whose start and end coincide still finds the memory stamped at that moment, so both
    // limits are inclusive.
    EXPECT_EQ(fixture.index->temporalSearch(noon, noon, 10, std::nullopt).at(0).id, a);
    EXPECT_EQ(fixture.index->temporalSearch(noon, noon + 72h, 10, std::vector<std::string> { "fact" }).size(), 2u) << "Fact is not fact";

    auto entries = fixture.index->allEntries();
    std::vector<std::pair<IndexEntry, float>> vectorScored;
    // The walk gets the lowest vector score, 0.7, and the hike the highest, 0.9, so the effect of
    // the keyword stream can be told apart.
    for (const auto& entry : entries)
        vectorScored.emplace_back(entry, entry.id == a ? 0.7f : entry.id == b ? 0.8f : 0.9f);
    auto unchanged = fixture.index->fuseRadazurStreams("nothing matches this", vectorScored, AgentRole::directUser, 10);
    EXPECT_EQ(unchanged, vectorScored) << "no keyword hit: the vector list as it came";
    auto fused = fixture.index->fuseRadazurStreams("walk", vectorScored, AgentRole::directUser, 10);
    ASSERT_EQ(fused.size(), 3u);
    // Vector scores are first stretched to 0..1 and then weigh 0.7, with keywords at 0.3. The hike
    // gets 0.7 × 1 + 0 = 0.7. The walk is lowest by vector but the only keyword hit: 0.7 × 0 + 0.3
    // × 1 = 0.3.
    EXPECT_FLOAT_EQ(fused[0].second, 0.7f);
    auto walk = std::ranges::find(fused, a, [](const auto& pair) { return pair.first.id; });
    EXPECT_NEAR(walk->second, 0.3f, 1e-6);

    // With one item the highest and lowest values are equal, so there is no range to divide by;
    // the item gets 1.
    auto single = MemoryIndex::minMaxNormalize({ { 4, 2.5 } });
    EXPECT_DOUBLE_EQ(single.at(0).second, 1.0);

    // Removal has to take the vector along with the row, or the memory could still be matched by
    // its id.
    ASSERT_TRUE(fixture.index->remove(b));
    EXPECT_TRUE(fixture.index->embeddingsForIDs({ b }).empty());
    EXPECT_EQ(fixture.index->embeddingsForIDs({ a }).size(), 1u);
    // Only the hike is left from that moment on, and its timestamp equals the limit, which
    // therefore counts as inside.
    EXPECT_EQ(fixture.index->recentEntries(noon + 48h, 5).size(), 1u);
}

TEST(MemoryIndexMaintenance, RemovalsPurgeAndTombstones)
{
    IndexFixture fixture;
    fixture.index->initialize();
    // The four importances surround the threshold of 0.3: 0.29 and 0.05 are purged, exactly 0.3
    // stays because the comparison is strict, and 0.1 stays because it is pinned.
    auto low = fixture.add("low importance note", 0.29);
    auto edge = fixture.add("exactly at the threshold", 0.3);
    auto pinned = fixture.add("pinned but unimportant", 0.1);
    auto other = fixture.add("another low one", 0.05);
    ASSERT_TRUE(fixture.index->pin(pinned, "user"));
    // Gives this memory an entry in the version table, which its removal further down has to cope
    // with.
    ASSERT_TRUE(fixture.index->updateWithVersion(edge, "exactly at the threshold, revised", "compression"));

    testing::internal::CaptureStderr();
    ASSERT_TRUE(fixture.index->purgeBelow(0.3));
    auto logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(logged, "Purged 2 low-importance memories"), 1u) << logged;
    auto entries = fixture.index->allEntries();
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_NE(std::ranges::find(entries, pinned, &IndexEntry::id), entries.end()) << "pinned memories are exempt";
    EXPECT_EQ(fixture.index->count(), 2);

    // Removing an unknown id succeeds and leaves the count alone, but it still writes a tombstone,
    // as the query for 'fact:999' below shows.
    ASSERT_TRUE(fixture.index->remove(999));
    EXPECT_EQ(fixture.index->count(), 2) << "an id that names no row lowers nothing";
    ASSERT_TRUE(fixture.index->remove(edge));
    EXPECT_EQ(fixture.index->count(), 1) << "a memory with an earlier version can be removed";
    // An empty batch is a success with nothing to do.
    ASSERT_TRUE(fixture.index->removeBatch({}));

    auto db = openRaw(fixture.store.dbPath());
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM tombstones WHERE reason = 'purge_low_importance'"), 2);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM tombstones WHERE entry_id = 'fact:999' AND reason = 'remove'"), 1);
    // Tombstones name a memory as "fact:" plus its id, so the record outlives the row it points
    // to.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM tombstones WHERE entry_id = 'fact:" + std::to_string(low) + "'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(other)), 0);
    // Four were added, two purged and one removed, which leaves the pinned memory.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM memories"), 1);
}

TEST(MemoryIndexMaintenance, EditsReachTheFileAndTheHotSet)
{
    IndexFixture fixture;
    fixture.index->initialize();
    const auto stamp = test::at("2025-02-02T10:00:00Z");
    auto id = fixture.add("the cat is called Miso", 0.5, stamp);
    fixture.add("the dog is called Pepper", 0.5, stamp);
    // A connection apart from the index's own, so each check sees what really reached the file.
    auto db = openRaw(fixture.store.dbPath());
    // Begins with a space, as it is appended to the SELECT expressions below. Comparing inside SQL
    // turns each check into 1 or 0.
    const auto where = " FROM memories WHERE id = " + std::to_string(id);

    // Importance is clamped to 0..1, so 1.7 is stored as 1 and -0.2 as 0. Confidence, further
    // down, is stored as given.
    ASSERT_TRUE(fixture.index->updateImportance(id, 1.7));
    EXPECT_EQ(scalar(*db, "SELECT importance = 1.0" + where), 1);
    ASSERT_TRUE(fixture.index->updateImportance(id, -0.2));
    EXPECT_EQ(scalar(*db, "SELECT importance = 0.0" + where), 1);
    ASSERT_TRUE(fixture.index->updateConfidence(id, 1.7));
    EXPECT_EQ(scalar(*db, "SELECT confidence = 1.7" + where), 1);

    // A versioned rewrite re-embeds: the search finds the new words.
    const auto oldVector = fixture.index->embeddingsForIDs({ id }).at(id);
    // Three places have to change together: the old text goes to the version table, the memory
    // gets a new vector, and the keyword index learns the new word.
    ASSERT_TRUE(fixture.index->updateWithVersion(id, "the cat is called Tofu", "contradiction"));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM memory_versions WHERE previous_text = 'the cat is called Miso' AND change_reason = 'contradiction'"), 1);
    EXPECT_NE(fixture.index->embeddingsForIDs({ id }).at(id), oldVector);
    auto found = fixture.index->keywordSearch("tofu", 5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "the cat is called Tofu");
    // Reads the entries from the file again, which tells a stored vector from one that was
    // replaced in memory only.
    fixture.index->reload();
    EXPECT_NE(fixture.index->embeddingsForIDs({ id }).at(id), oldVector) << "the stored vector is the new one too";

    // A plain text edit trims both ends and keeps the original timestamp, so the memory does not
    // look new. A text of blanks alone is refused and changes nothing.
    EXPECT_TRUE(fixture.index->updateText(id, "  the cat is called Mochi\n"));
    EXPECT_EQ(scalar(*db, "SELECT text = 'the cat is called Mochi'" + where), 1);
    auto entries = fixture.index->allEntries();
    auto entry = std::ranges::find(entries, id, &IndexEntry::id);
    EXPECT_EQ(entry->timestamp, stamp);
    EXPECT_FALSE(fixture.index->updateText(id, " \n"));

    ASSERT_TRUE(fixture.index->softDeprecate(id));
    // The repeated call must not add a second "[outdated]" prefix.
    ASSERT_TRUE(fixture.index->softDeprecate(id));
    EXPECT_EQ(scalar(*db, "SELECT text = '[outdated] the cat is called Mochi' AND importance = 0.1 AND confidence = 0.2" + where), 1);
    entries = fixture.index->allEntries();
    EXPECT_EQ(std::ranges::find(entries, id, &IndexEntry::id)->text, "[outdated] the cat is called Mochi");

    // The list replaces the earlier one and does not add to it, so "Miso" is no longer found after
    // the second update. The lookup ignores letter case.
    ASSERT_TRUE(fixture.index->updateEntities(id, { "Miso", "Kitchen" }));
    EXPECT_EQ(fixture.index->searchByEntity("miso", 5).size(), 1u);
    ASSERT_TRUE(fixture.index->updateEntities(id, { "Kitchen" }));
    EXPECT_TRUE(fixture.index->searchByEntity("miso", 5).empty());

    ASSERT_TRUE(fixture.index->pin(id, "user"));
    EXPECT_EQ(scalar(*db, "SELECT pinned" + where), 1);
    ASSERT_TRUE(fixture.index->unpin(id));
    // Unpinning also clears who pinned the memory.
    EXPECT_EQ(scalar(*db, "SELECT pinned_by IS NULL AND pinned = 0" + where), 1);
}

TEST(MemoryIndexMaintenance, RecallsPromoteAndFlushEveryFiftiethCall)
{
    IndexFixture fixture;
    fixture.index->initialize();
    auto high = fixture.add("high importance memory", 0.93);
    auto full = fixture.add("full importance memory", 1.0);
    auto a = fixture.add("pinned a", 0.9);
    auto b = fixture.add("pinned b", 0.5);
    auto c = fixture.add("pinned c", 0.9);
    for (auto id : { a, b, c })
        ASSERT_TRUE(fixture.index->pin(id, "user"));
    // Pinned memories come by falling importance; a and c tie at 0.9 and keep the order in which
    // they were added, with b at 0.5 last.
    auto pinned = fixture.index->pinnedMemories();
    ASSERT_EQ(pinned.size(), 3u);
    EXPECT_EQ(pinned[0].id, a);
    EXPECT_EQ(pinned[1].id, c);

    // Five recalls lift 0.93 to 0.95, while a memory already at 1.0 is not brought down to that
    // value.
    for (int i = 0; i < 5; ++i)
        fixture.index->trackAccess({ high, full });
    auto entries = fixture.index->allEntries();
    EXPECT_DOUBLE_EQ(std::ranges::find(entries, high, &IndexEntry::id)->importance, 0.95);
    EXPECT_DOUBLE_EQ(std::ranges::find(entries, full, &IndexEntry::id)->importance, 1.0);

    auto db = openRaw(fixture.store.dbPath());
    // Calls 6 to 49. Calls without ids count too, so the next one is the 50th, and until then the
    // access counts in the file stay at 0.
    for (int i = 5; i < 49; ++i)
        fixture.index->trackAccess({});
    EXPECT_EQ(scalar(*db, "SELECT SUM(access_count) FROM memories"), 0);
    fixture.index->trackAccess({ a });
    // Only the recall of the 50th call reaches the stored counts; the ten made by the first five
    // calls are not part of the sum.
    EXPECT_EQ(scalar(*db, "SELECT SUM(access_count) FROM memories"), 1) << "the 50th call writes its own ids";
    EXPECT_EQ(scalar(*db, "SELECT importance = 0.95 FROM memories WHERE id = " + std::to_string(high)), 1);
    fixture.index->trackAccess({ a });
    // The 51st call begins a new round of fifty, so the file stays as it was.
    EXPECT_EQ(scalar(*db, "SELECT SUM(access_count) FROM memories"), 1);
}

TEST(HybridSearchStreams, FusionAndTheEntityGraphStream)
{
    using Items = std::vector<HybridSearch::Item>;
    // Id 1 leads all three streams: 3 × 1/61. The streams name six different ids, of which the
    // limit keeps four.
    auto fused = HybridSearch::fuse({ { "1", "one" }, { "2", "two" } }, { { "1", "one v" }, { "9", "x" }, { "8", "x" }, { "7", "x" }, { "5", "five" } },
        { { "1", "one g" } }, 4);
    ASSERT_EQ(fused.size(), 4u);
    EXPECT_EQ(fused[0].memoryId, "1");
    EXPECT_DOUBLE_EQ(fused[0].score, 3.0 / 61);
    EXPECT_EQ(fused[0].sources, (std::set<SearchStream> { SearchStream::bm25, SearchStream::vector, SearchStream::graph }));
    // The texts for the same id differ by stream on purpose: the one from the graph stream, which
    // comes last, wins.
    EXPECT_EQ(fused[0].content, "one g");
    auto all = HybridSearch::fuse({}, { { "1", "a" }, { "2", "b" }, { "3", "c" }, { "4", "d" }, { "5", "five" } }, {}, 10);
    // Fifth place in one stream gives 1 / (60 + 5).
    EXPECT_DOUBLE_EQ(all.back().score, 1.0 / 65);
    EXPECT_EQ(all.back().sources, std::set<SearchStream> { SearchStream::vector });
    EXPECT_TRUE(HybridSearch::fuse(Items {}, Items {}, Items {}, 5).empty());
    EXPECT_EQ(searchStreamFromRaw("graph"), SearchStream::graph);
    // The names of streams are matched exactly, letter case included.
    EXPECT_FALSE(searchStreamFromRaw("Graph"));

    IndexFixture fixture;
    fixture.index->initialize();
    EntityGraph graph({ fixture.dir.file("memory/entity_graph.db") });
    graph.initialize();
    // The two triples connect alice with Acme as subject and with Bob as object, so the graph
    // stream has to follow relations in both directions.
    ASSERT_TRUE(graph.add({ "alice", "works_at", "Acme" }));
    ASSERT_TRUE(graph.add({ "Bob", "knows", "alice" }));
    auto acme = fixture.index->addWithEntities("quarterly report is due", "fact", "test", 0.5, { "acme" }, time::Clock::now());
    ASSERT_TRUE(acme.has_value());
    fixture.index->addWithEntities("bob's birthday is in may", "fact", "test", 0.5, { "Bob" }, time::Clock::now());

    HybridSearch search(*fixture.index, &graph);
    auto items = search.graphSearch("what did alice say", 5);
    // Neither text mentions alice. The query names her, the graph leads to Acme and Bob, and the
    // memories tagged with those entities are returned; the tag "acme" matches "Acme" despite the
    // capital.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(search.graphSearch("what did bob say", 5).empty()) << "a name stored with a capital never matches";

    auto results = search.search("quarterly report for alice", 4);
    ASSERT_FALSE(results.empty());
    // The report is found by its words and again through alice and Acme, so it collects a share
    // from several streams and comes first. Results carry the row id as text.
    EXPECT_EQ(results[0].memoryId, std::to_string(*acme));
    EXPECT_TRUE(results[0].sources.contains(SearchStream::graph));
    EXPECT_TRUE(results[0].sources.contains(SearchStream::bm25));
}

} // namespace
} // namespace kiv::memory
