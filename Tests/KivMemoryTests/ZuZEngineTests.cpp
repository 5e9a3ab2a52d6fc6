/*
 * Exercises a SQLite-backed store of facts, people, patterns, open loops and signals through its
 * engine, and checks the resulting rows over a separate raw connection. The fixture puts the
 * database in a temporary folder and drives the engine with a manual clock, so rules that depend
 * on age are tested by writing, advancing the clock and then running decay or eviction. The engine
 * must be initialized before use, which SetUp does. The last two tests do without the fixture: one
 * gives the engine a path it cannot open, the other decodes stored signal ids.
 */
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

using test::at;
using test::ManualClock;

struct EngineFixture : ::testing::Test {
    // The order of these members matters: the engine's initializer uses the folder and the clock,
    // and the engine is destroyed before the folder it writes to.
    kiv::test::TempDir folder;
    ManualClock clock { "2026-03-02T12:00:00Z" };
    RoDIzuduzUverur engine { { folder.file("zuz.db"), clock.function() } };

    void SetUp() override
    {
        engine.initialize();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an engine
        // that did not open.
        ASSERT_TRUE(engine.isReady());
    }

    // Opens a new connection per call, so a check sees what the engine has committed and not its
    // pending state.
    std::unique_ptr<sqlite::Database> raw() { return test::openRaw(folder.file("zuz.db")); }

    zuz::Written employer(const std::string& value, std::string_view from)
    {
        // The interval starts at the given time and has no end, so the fact stays current until a
        // later write or a retraction closes it.
        return engine.writeBitemporalFact("work", "employer", value, 0.9, 1, { at(from), std::nullopt }, { "user", { 12, 40 }, "s-1", at(from), ExtractedBy::direct, std::nullopt });
    }

    // The scalar helper is used for whole numbers, so the confidence is read in millionths: 0.9 is
    // fetched as 900000 and divided back.
    double confidenceOf(int64_t id) { return static_cast<double>(test::scalar(*raw(), "SELECT CAST(confidence * 1000000 AS INTEGER) FROM facts WHERE id = " + std::to_string(id))) / 1000000; }
};

TEST_F(EngineFixture, BitemporalFactsAnswerAsOfATimeAndNameTheirContradictions)
{
    ASSERT_TRUE(employer("A", "2026-01-01T00:00:00Z"));
    ASSERT_TRUE(employer("B", "2026-03-01T00:00:00Z"));

    using Facts = std::map<std::string, std::string>;
    EXPECT_EQ(engine.readActiveFacts("work", at("2026-02-01T00:00:00Z")), (Facts { { "employer", "A" } }));
    // This is the very moment A ends and B starts. Only B is returned, so an interval includes its
    // start and excludes its end.
    EXPECT_EQ(engine.readActiveFacts("work", at("2026-03-01T00:00:00Z")), (Facts { { "employer", "B" } }));
    // A contradiction names the category and key joined by "::", then the older value, the newer
    // one and the moment the newer one took over.
    EXPECT_EQ(engine.recentContradictions(168, 6), (std::vector<ContradictionPair> { { "work::employer", "A", "B", "2026-03-01T00:00:00Z" } }));
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM facts WHERE source_signal_ids = '[12,40]' AND extracted_by = 'direct'"), 2);

    // The result is the number of rows closed. Falling back to -1 keeps a failed call apart from a
    // valid 0.
    EXPECT_EQ(engine.retractFact("work", "employer", at("2026-03-02T00:00:00Z")).value_or(-1), 1);
    EXPECT_EQ(engine.retractFact("work", "employer", at("2026-03-03T00:00:00Z")).value_or(-1), 0) << "nothing current is left to close";
    EXPECT_TRUE(engine.readActiveFacts("work", at("2026-03-02T00:00:00Z")).empty());
    EXPECT_TRUE(engine.recentContradictions(168, 6).empty());
}

TEST_F(EngineFixture, BitemporalWriteClosesAndInsertsTogetherOrNotAtAll)
{
    ASSERT_TRUE(employer("A", "2026-01-01T00:00:00Z"));
    // The trigger fires on inserts only, so an update that closes A would go through while the
    // insert of B fails. The count below then shows whether the close was rolled back.
    test::run(*raw(), "CREATE TRIGGER refuse BEFORE INSERT ON facts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(employer("B", "2026-03-01T00:00:00Z"));
    // The current row was not left closed without a successor.
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM facts WHERE valid_to IS NULL AND value = 'A'"), 1);
}

TEST_F(EngineFixture, ConfidenceIsClampedAndLegacyWritesKeepTheHigherOne)
{
    auto high = engine.writeFact("prefs", "tea", "green", 1.7, "user");
    auto low = engine.writeFact("prefs", "coffee", "none", -0.2, "user");
    ASSERT_TRUE(high && low);
    EXPECT_EQ(confidenceOf(*high), 1.0);
    EXPECT_EQ(confidenceOf(*low), 0.0);

    auto first = engine.writeFact("prefs", "city", "Paris", 0.9, "user");
    auto second = engine.writeFact("prefs", "city", "Lyon", 0.5, "chat");
    ASSERT_TRUE(first && second);
    // The same category and key reuse the row. Value and source come from the second write, while
    // the confidence stays at the higher of 0.9 and 0.5.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(confidenceOf(*first), 0.9);
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM facts WHERE value = 'Lyon' AND source = 'chat'"), 1);
    // Without valid_from a legacy row is not an active fact until the next start fills it in.
    EXPECT_TRUE(engine.readActiveFacts("prefs", clock.current).empty());
}

TEST_F(EngineFixture, DecayExpiryAndEvictionFollowTheAgeOfAFact)
{
    auto fresh = engine.writeFact("misc", "stale", "x", 0.8, "user");
    auto faint = engine.writeFact("misc", "faint", "y", 0.25, "user");
    // This fact expires half a day after the clock's start, so its high confidence must not save
    // it from dropping to zero.
    auto expiring = engine.writeTimeSensitiveFact("misc", "meeting", "at noon", 0.9, "user", at("2026-03-03T00:00:00Z"));
    ASSERT_TRUE(fresh && faint && expiring);
    // Starts below the eviction limit of 0.2, so its removal needs age alone and no decay.
    auto archived = engine.writeFact("misc", "archived", "z", 0.1, "user");
    ASSERT_TRUE(archived);

    // 118 days carry the rows past the 90 days that eviction asks for, and past the meeting's
    // expiry.
    clock.advance(std::chrono::hours(24 * 118));
    engine.withStores([](ZuZStores* stores) {
        ASSERT_NE(stores, nullptr);
        stores->facts.runDecay();
    });
    EXPECT_NEAR(confidenceOf(*fresh), 0.4, 1e-6);
    // The loss is an amount and not a factor: 0.8 loses 0.4, and 0.25 stops at zero, where halving
    // would have left 0.125.
    EXPECT_NEAR(confidenceOf(*faint), 0.0, 1e-6);
    EXPECT_EQ(confidenceOf(*expiring), 0.0);

    int64_t evicted = 0;
    engine.withStores([&](ZuZStores* stores) { evicted = stores->facts.evictArchivedFacts(); });
    // Below 0.2 and older than 90 days: the faint, expired and archived facts.
    EXPECT_EQ(evicted, 3);
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM facts WHERE id = " + std::to_string(*archived)), 0);
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM facts"), 1);
}

TEST_F(EngineFixture, RecentlySearchedFactsAreSparedByTheRegularDecayOnly)
{
    auto fact = engine.writeFact("misc", "hobby", "chess", 0.8, "user");
    ASSERT_TRUE(fact);
    clock.advance(std::chrono::hours(24 * 100));
    // This search is more than a check: it marks the fact as recently used. When decay runs, the
    // fact is 120 days old but was last searched 20 days ago.
    ASSERT_EQ(engine.searchContext("chess").size(), 1u);
    clock.advance(std::chrono::hours(24 * 20));
    engine.withStores([](ZuZStores* stores) { stores->facts.runDecay(); });
    EXPECT_EQ(confidenceOf(*fact), 0.8);
    int64_t changed = 0;
    // The immediate decay ignores the recent search and returns how many rows it changed.
    engine.withStores([&](ZuZStores* stores) { changed = stores->facts.decayStaleFactsNow(); });
    EXPECT_EQ(changed, 1);
    EXPECT_LT(confidenceOf(*fact), 0.8);
}

TEST_F(EngineFixture, SearchContextSortsByRelevanceAndTakesTheTopicLiterally)
{
    ASSERT_TRUE(engine.writeFact("finance", "savings", "saves 50% of income", 0.8, "user"));
    // As an SQL LIKE pattern, "50%" would match "500" as well, and at 0.95 this fact would then
    // show up in second place.
    ASSERT_TRUE(engine.writeFact("finance", "rent", "pays 500 rent", 0.95, "user"));
    ASSERT_TRUE(engine.upsertPerson("Alice 50%", "sister"));
    ASSERT_TRUE(engine.upsertOpenLoop("budget 50% review", 5));
    ASSERT_TRUE(engine.logSignal("mood", "50% tired"));

    auto items = engine.searchContext("50%");
    std::vector<std::string> types;
    for (const auto& item : items)
        types.push_back(item["type"].get<std::string>());
    // open loop 1.0, person 0.9, fact 0.8, signal 0.6; "500" does not match.
    EXPECT_EQ(types, (std::vector<std::string> { "open_loop", "person", "fact", "signal" }));

    EXPECT_EQ(engine.searchContext("").size(), 5u);
    // An underscore is a wildcard for one character in LIKE. Taken literally it occurs in none of
    // the five rows.
    EXPECT_EQ(engine.searchContext("_").size(), 0u);
}

TEST_F(EngineFixture, PeoplePatternsAndOpenLoopsMergeRepeatedMentions)
{
    auto alice = engine.upsertPerson("Alice", std::nullopt, "2026-02-01", std::nullopt, "met at work");
    ASSERT_TRUE(alice);
    // Names match without regard to case, the first spelling is kept, and arguments left out do
    // not erase what is stored.
    EXPECT_EQ(engine.upsertPerson("alice", "friend").value_or(-1), *alice);
    auto person = engine.getPerson("ALICE");
    ASSERT_TRUE(person);
    EXPECT_EQ((*person)["name"], "Alice");
    EXPECT_EQ((*person)["relationship"], "friend");
    EXPECT_EQ((*person)["notes"], "met at work");
    EXPECT_EQ((*person)["last_contact"], "2026-02-01");
    // A field that was never given is left out of the JSON instead of being null.
    EXPECT_FALSE(person->contains("sentiment"));
    // SQLite's built-in case folding covers ASCII only, so accented names show that the match does
    // not depend on it.
    auto elodie = engine.upsertPerson("Élodie", "colleague");
    ASSERT_TRUE(elodie);
    EXPECT_EQ(engine.upsertPerson("élodie", std::nullopt, std::nullopt, "warm").value_or(-1), *elodie);
    EXPECT_EQ((*engine.getPerson("ÉLODIE"))["sentiment"], "warm");

    auto pattern = engine.upsertPattern("habit", "runs at dawn", 0.97);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(engine.upsertPattern("Habit", "Runs at dawn", 0.1).value_or(-1), *pattern);
    auto patterns = engine.getPatterns();
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0]["id"], *pattern);
    EXPECT_EQ(patterns[0]["frequency"], 2);
    // The repeated mention raises 0.97 to 0.99; the 0.1 passed with it does not pull the
    // confidence down.
    EXPECT_DOUBLE_EQ(patterns[0]["confidence"].get<double>(), 0.99);

    auto loop = engine.upsertOpenLoop("tax return", 1);
    ASSERT_TRUE(loop);
    EXPECT_EQ(engine.upsertOpenLoop("Tax Return", 1).value_or(-1), *loop);
    EXPECT_EQ(engine.upsertOpenLoop("tax return", 3).value_or(-1), *loop);
    auto loops = engine.getOpenLoops();
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0]["mention_count"], 3);
    EXPECT_EQ(loops[0]["priority"], 3);
    EXPECT_EQ(engine.resolveLoop(*loop).value_or(-1), 1);
    EXPECT_EQ(engine.resolveLoop(9999).value_or(-1), 0) << "no loop has the id";
    // A resolved loop is not reopened: the same text gets a new id and counts from 1 again.
    // Falling back to the old id makes a failed write fail this check too.
    EXPECT_NE(engine.upsertOpenLoop("tax return", 1).value_or(*loop), *loop);
    EXPECT_EQ(engine.getOpenLoops().at(0)["mention_count"], 1);
}

TEST_F(EngineFixture, LowConfidenceSweepCountsAndSignals)
{
    EXPECT_EQ(engine.flagLowConfidenceFacts(0.35), 0);
    ASSERT_TRUE(engine.writeFact("misc", "a", "x", 0.3, "user"));
    ASSERT_TRUE(engine.writeFact("reflection", "b", "y", 0.3, "user"));
    ASSERT_TRUE(engine.writeFact("misc", "c", "z", 0.0, "user"));
    // Only "a" counts: "b" is in the reflection category and "c" has a confidence of exactly zero.
    // The signal total of 1 below also shows that the first sweep, which found nothing, wrote no
    // signal.
    EXPECT_EQ(engine.flagLowConfidenceFacts(0.35), 1);
    auto health = engine.health();
    EXPECT_EQ(health["signals"], 1);
    EXPECT_EQ(health["facts"]["total"], 2);
    EXPECT_EQ(test::scalar(*raw(), "SELECT COUNT(*) FROM signals WHERE value = '1 facts below 0.35'"), 1);
}

TEST(ZuZEngineTests, AnUnopenableDatabaseLeavesEveryOperationEmpty)
{
    kiv::test::TempDir folder;
    // A directory in the database's place cannot be opened as a file, whatever the user's
    // permissions.
    std::filesystem::create_directories(folder.file("zuz.db"));
    RoDIzuduzUverur engine({ folder.file("zuz.db"), {} });
    engine.initialize();
    EXPECT_FALSE(engine.isReady());
    EXPECT_FALSE(engine.writeFact("a", "b", "c", 0.5, "user"));
    EXPECT_TRUE(engine.searchContext("").empty());
    EXPECT_FALSE(engine.resolveLoop(1));
    // A file that cannot be opened is reported as such, never as no facts.
    auto health = engine.health();
    EXPECT_EQ(health["status"], "unreadable");
    EXPECT_FALSE(health.contains("facts"));
    EXPECT_EQ(health["db_path"], folder.file("zuz.db"));
    EXPECT_EQ(engine.unreadable(), health["error"].get<std::string>());
    EXPECT_NE(health["error"].get<std::string>().find(folder.file("zuz.db")), std::string::npos) << health.dump();
}

TEST(ZuZEngineTests, SignalIdsDecodeLeniently)
{
    // Elements that are not numbers are skipped and fractions are cut off, so 4.9 becomes 4.
    // Anything that is not an array gives an empty list.
    EXPECT_EQ(FactProvenance::decodeSignalIds(std::string("[3, 4.9, \"x\"]")), (std::vector<int64_t> { 3, 4 }));
    EXPECT_TRUE(FactProvenance::decodeSignalIds(std::string("{\"a\": 1}")).empty());
    EXPECT_TRUE(FactProvenance::decodeSignalIds(std::string()).empty());
    EXPECT_TRUE(FactProvenance::decodeSignalIds(std::nullopt).empty());
}

} // namespace
} // namespace kiv::memory
