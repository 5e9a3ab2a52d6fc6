// The repair cycle and the deep deduplication over a real vectors.db.

#include "UpkeepTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory::test {
namespace {

using namespace std::chrono_literals;

// The cooldown is tested at its exact edge. At 21600 s, six hours to the second, the cycle is
// still refused; at 21601 s it runs. The fixture's creation counts as the start of the first wait,
// so a fresh fixture does not repair at once.
TEST(RepairCycle, WaitsSixHoursFromCreationAndFromTheLastFinish)
{
    UpkeepFixture fixture;
    auto& cycle = fixture.upkeep->repairCycle();

    fixture.clock.current += 21600s;
    cycle.run();
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Repairer] Repair skipped — cooldown"));
    EXPECT_EQ(fixture.army->stats().repairCycles, 0);

    fixture.clock.current += 1s;
    fixture.upkeep->runRepairCycle();
    EXPECT_EQ(fixture.army->stats().repairCycles, 1);
    // The hand-moved clock stands still during the cycle, so the recorded finish equals the
    // current time exactly.
    EXPECT_EQ(fixture.army->stats().lastRepairRun, fixture.clock.current);
    EXPECT_TRUE(fixture.log.contains("ms — 0 dupes removed, 0 compressed")) << fixture.log.all();

    // Again exactly six hours, now counted from the finish just recorded, and again one second too
    // early.
    fixture.clock.current += 21600s;
    cycle.run();
    EXPECT_EQ(fixture.army->stats().repairCycles, 1) << "six hours count from the end of the last cycle";
}

// Rows come in neighbouring pairs, each testing one rule for which of two similar memories goes:
// importance first, then age, with category and pinning able to override both. The last pair tests
// the garbage purge instead, with the pinned row protected.
TEST(RepairCycle, RemovesGarbageAndNearDuplicatesButNeverPinnedMemories)
{
    UpkeepFixture fixture;
    // The ids come back in the order of the rows, so ids[i] belongs to the i-th entry below.
    auto ids = fixture.seed({
        { .text = "alpha harbour lantern", .importance = 0.5 },
        { .text = "alpha harbour lantern" + sim(93), .importance = 0.8 }, // more important: the older goes
        { .text = "bravo meadow compass", .importance = 0.6 },
        { .text = "bravo meadow compass" + sim(93), .importance = 0.6 }, // equal: the newer goes
        { .text = "charlie violin orchard", .importance = 0.6 },
        { .text = "charlie violin orchard" + sim(91), .importance = 0.6 }, // not above 0.92: both stay
        { .text = "delta quartz glacier", .category = "identity", .importance = 0.3 },
        { .text = "delta quartz glacier" + sim(96), .category = "fact", .importance = 0.9 }, // across categories the fact goes
        { .text = "echo saffron tundra", .importance = 0.9, .pinned = true },
        { .text = "echo saffron tundra" + sim(99), .importance = 0.5, .pinned = true }, // pinned: both stay
        { .text = "The conversation appears to be about nothing", .importance = 0.5 },
        { .text = "The conversation appears pinned anyway", .importance = 0.5, .pinned = true },
    });
    // One second past the cooldown; at or under six hours the cycle would be skipped and nothing
    // removed.
    fixture.clock.current += 21601s;
    fixture.upkeep->runRepairCycle();

    // Row 0 loses to a more important copy (0.5 against 0.8), row 3 is the newer of two equals,
    // and row 7 is the fact that loses to an identity memory although it has 0.9 against 0.3. Row
    // 10 is garbage. Twelve rows less these four leaves 8.
    std::set<std::int64_t> gone { ids[0], ids[3], ids[7], ids[10] };
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(fixture.entry(ids[i]).has_value(), !gone.contains(ids[i])) << "memory " << i;
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories"), 8);
    // The purged garbage row is not counted here: four rows are gone, but only three as
    // duplicates.
    EXPECT_EQ(fixture.army->stats().duplicatesRemoved, 3);
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Repairer] Purged 1 garbage memories"));
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Repairer] Removed 3 near-duplicates"));
}

// Calls the decay step directly, so neither the cooldown nor the removal steps of a full cycle
// affect the rows. Each case gives a seeded row and the importance and confidence it should end
// with.
TEST(RepairCycle, DecayFollowsAgeAccessAndCategory)
{
    UpkeepFixture fixture;
    const auto now = fixture.clock.current;
    auto daysAgo = [&](int days) { return now - std::chrono::hours(24 * days); };
    struct Case {
        SeedRow row;
        double importance;
        double confidence;
    };
    // Five recalls protect importance but not confidence, which drops by 0.075; ten protect both.
    // The personal row loses 0.1 of importance at 200 days, while the ancient one goes only from
    // 0.2 to 0.15. The faint row's confidence rises from 0.1 to 0.2, so the pass can lift a value
    // that starts too low. Pinned and identity rows keep their values even after 400 days.
    std::vector<Case> cases {
        { { .text = "often recalled", .importance = 0.5, .confidence = 0.9, .accessCount = 10, .lastAccessedAt = daysAgo(400) }, 0.5, 0.9 },
        { { .text = "sometimes recalled", .importance = 0.5, .confidence = 0.9, .accessCount = 5, .lastAccessedAt = daysAgo(400) }, 0.5, 0.825 },
        { { .text = "personal and old", .category = "personal", .importance = 0.5, .confidence = 0.9, .lastAccessedAt = daysAgo(200) }, 0.4, 0.825 },
        { { .text = "faint and forty days", .importance = 0.5, .confidence = 0.1, .lastAccessedAt = daysAgo(40) }, 0.5, 0.2 },
        { { .text = "ancient low", .importance = 0.2, .confidence = 0.9, .lastAccessedAt = daysAgo(400) }, 0.15, 0.65 },
        { { .text = "pinned and ancient", .importance = 0.5, .pinned = true, .confidence = 0.9, .lastAccessedAt = daysAgo(400) }, 0.5, 0.9 },
        { { .text = "who I am", .category = "identity", .importance = 0.5, .confidence = 0.9, .lastAccessedAt = daysAgo(400) }, 0.5, 0.9 },
        { { .text = "recent enough", .importance = 0.5, .confidence = 0.9, .lastAccessedAt = daysAgo(20) }, 0.5, 0.9 },
    };
    std::vector<SeedRow> rows;
    for (const auto& row : cases)
        rows.push_back(row.row);
    auto ids = fixture.seed(rows);

    // The entries are loaded after seeding, since the step works on the list it is given.
    fixture.upkeep->repairCycle().decayOldMemories(fixture.ports->loadedEntries());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto entry = fixture.entry(ids[i]);
        ASSERT_TRUE(entry) << cases[i].row.text;
        // A tolerance is needed because values such as 0.9 - 0.075 are not exact in floating
        // point.
        EXPECT_NEAR(entry->importance, cases[i].importance, 1e-9) << cases[i].row.text;
        EXPECT_NEAR(entry->confidence, cases[i].confidence, 1e-9) << cases[i].row.text;
    }
    // The counts follow from the table: importance changes for the personal and the ancient row,
    // confidence for those two plus the sometimes recalled and the faint row.
    EXPECT_TRUE(fixture.log.contains("Decayed importance on 2 memories"));
    EXPECT_TRUE(fixture.log.contains("Decayed confidence on 4 memories (age+access weighted)"));
}

// Follows one day's episodes through compression: three old ones go into a single prompt, one fact
// comes back, and the three are deleted. The pinned episode and the one exactly seven days old
// must stay, so the age limit is strict.
TEST(EpisodeCompression, ADayOfOldEpisodesBecomesFactsAndTheEpisodesGo)
{
    UpkeepFixture fixture;
    // The three episodes lie up to two hours after this moment and have to share its local day,
    // because the prompt and the log name a single day.
    const auto old = fixture.clock.current - std::chrono::hours(24 * 10);
    auto ids = fixture.seed({
        { .text = "talked about the garden shed", .category = "episode", .timestamp = old },
        { .text = "planned the shed roof with Mara", .category = "episode", .timestamp = old + 1h },
        { .text = "ordered cedar shingles", .category = "episode", .timestamp = old + 2h },
        { .text = "pinned episode stays", .category = "episode", .pinned = true, .timestamp = old + 3h },
        { .text = "exactly a week old", .category = "episode", .timestamp = fixture.clock.current - std::chrono::hours(24 * 7) },
    });
    // The first fact has an empty text and is not stored. The second gives its importance as a
    // word rather than a number, yet is still stored, with 0.7.
    fixture.serveGenerate(R"([{"text": ""}, {"text": "Mara and the user are re-roofing the garden shed with cedar", "importance": "high"}])");

    auto compressed = fixture.upkeep->repairCycle().compressOldEpisodes(fixture.ports->loadedEntries());

    // The result counts the episodes removed, not the facts gained; here 3 against 1.
    EXPECT_EQ(compressed, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(fixture.entry(ids[i])) << i;
    EXPECT_TRUE(fixture.entry(ids[3]));
    EXPECT_TRUE(fixture.entry(ids[4]));
    // Each removed episode leaves a tombstone.
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM tombstones"), 3);
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE source = 'repairer-compression' AND category = 'fact' "
                           "AND importance = 0.7 AND confidence = 0.4"),
        1);
    auto prompts = fixture.prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_TRUE(prompts[0].starts_with("Summarize these 3 conversation episodes from " + time::localDayString(old) + " into 2-3 key facts."));
    // The newlines on both sides make sure each episode has a line of its own in the prompt.
    for (std::string line : { "\n- talked about the garden shed\n", "\n- planned the shed roof with Mara\n", "\n- ordered cedar shingles\n" })
        EXPECT_NE(prompts[0].find(line), std::string::npos) << line;
    EXPECT_EQ(prompts[0].find("pinned episode"), std::string::npos);
    EXPECT_TRUE(fixture.log.contains("Compressed 3 episodes from " + time::localDayString(old) + " → 1 facts"));
}

// Episodes may be deleted only once something has replaced them. Each case below ends without a
// stored fact, so the step must return 0 and leave the episodes alone.
TEST(EpisodeCompression, EpisodesStayUnlessAFactWasStored)
{
    const auto day = [](UpkeepFixture& fixture) { return fixture.clock.current - std::chrono::hours(24 * 10); };
    {
        // Two old episodes are too few: no model call.
        UpkeepFixture fixture;
        fixture.seed({ { .text = "first", .category = "episode", .timestamp = day(fixture) },
            { .text = "second", .category = "episode", .timestamp = day(fixture) } });
        EXPECT_EQ(fixture.upkeep->repairCycle().compressOldEpisodes(fixture.ports->loadedEntries()), 0);
        EXPECT_TRUE(fixture.prompts().empty());
    }
    // Three ways to gain nothing: an empty list, a list with prose in front of it, and a fact
    // whose text is already stored as a memory.
    for (std::string reply : { std::string(R"([])"), std::string(R"(Here: [{"text": "a fact"}])"),
             std::string(R"([{"text": "already known fact"}])") }) {
        UpkeepFixture fixture;
        fixture.seed({ { .text = "already known fact" }, { .text = "one", .category = "episode", .timestamp = day(fixture) },
            { .text = "two", .category = "episode", .timestamp = day(fixture) },
            { .text = "three", .category = "episode", .timestamp = day(fixture) } });
        fixture.serveGenerate(reply);
        EXPECT_EQ(fixture.upkeep->repairCycle().compressOldEpisodes(fixture.ports->loadedEntries()), 0) << reply;
        EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE category = 'episode'"), 3) << reply;
        // No version rows may be left either, so an attempt that stored nothing leaves no trace in
        // the history.
        EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memory_versions"), 0) << reply;
    }
}

// With 25 episodes on one day, a single call takes 20 and leaves 5 in place. The one-second steps
// give every episode a distinct timestamp within the day.
TEST(EpisodeCompression, TakesTwentyEpisodesOfADayPerCycle)
{
    UpkeepFixture fixture;
    std::vector<SeedRow> rows;
    const auto old = fixture.clock.current - std::chrono::hours(24 * 10);
    for (int i = 0; i < 25; ++i)
        rows.push_back({ .text = "episode number " + std::to_string(i), .category = "episode", .timestamp = old + std::chrono::seconds(i) });
    fixture.seed(rows);
    fixture.serveGenerate(R"([{"text": "A busy day of episodes", "importance": 0.8}])");

    EXPECT_EQ(fixture.upkeep->repairCycle().compressOldEpisodes(fixture.ports->loadedEntries()), 20);
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE category = 'episode'"), 5);
    EXPECT_TRUE(fixture.prompts().at(0).starts_with("Summarize these 20 conversation episodes"));
}

// 450 distinct memories, 15 near-identical copies, 5 close ones, and 5
// pinned memories each with a near-identical copy.
TEST(DeepDeduplication, FiveHundredMemoriesLoseTwentyAndNoPinnedOneIsTouched)
{
    // The order of insertion fixes the ids used below: singles at 0 to 449, twins at 450 to 479,
    // close pairs at 480 to 489 and the pinned pairs at 490 to 499, 500 in all.
    UpkeepFixture fixture;
    std::vector<SeedRow> rows;
    for (int i = 0; i < 450; ++i)
        rows.push_back({ .text = "single" + std::to_string(i) + " note" + std::to_string(i) });
    // The twins are near enough for the copy to be deleted outright, without a merge; the close
    // pairs further down, at sim(90), are merged by the model instead.
    for (int i = 0; i < 15; ++i) {
        rows.push_back({ .text = "twin" + std::to_string(i) + " copy" + std::to_string(i), .importance = 0.6 });
        rows.push_back({ .text = "twin" + std::to_string(i) + " copy" + std::to_string(i) + sim(97), .importance = 0.4 });
    }
    for (int i = 0; i < 5; ++i) {
        rows.push_back({ .text = "close" + std::to_string(i) + " kin" + std::to_string(i), .importance = 0.5, .confidence = 0.6,
            .entities = { "Mara" } });
        rows.push_back({ .text = "close" + std::to_string(i) + " kin" + std::to_string(i) + sim(90), .importance = 0.7, .confidence = 0.9,
            .entities = { "Mara", "Oslo" } });
    }
    for (int i = 0; i < 5; ++i) {
        rows.push_back({ .text = "kept" + std::to_string(i) + " fixed" + std::to_string(i), .pinned = true });
        rows.push_back({ .text = "kept" + std::to_string(i) + " fixed" + std::to_string(i) + sim(99) });
    }
    auto ids = fixture.seed(rows);
    // Each merge answers a text of its own, padded with white space.
    fixture.ollama.handle("POST", "/api/generate", [](const kiv::test::ReceivedRequest& request) {
        auto prompt = nlohmann::json::parse(request.body).value("prompt", "");
        // "MEMORY B: " is ten characters long, so the offset lands on the first character of the
        // second memory's text, which runs to the end of its line.
        auto from = prompt.find("MEMORY B: ") + 10;
        auto merged = "  Merged " + prompt.substr(from, prompt.find('\n', from) - from) + "  ";
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", merged } }.dump() };
    });

    auto report = fixture.upkeep->runDeepDedup(DedupRun::ifDue);

    // 500 less 15 deleted twins and 5 memories absorbed by a merge gives 480. A merge removes one
    // row of its pair, so both kinds lower the total.
    EXPECT_EQ(report.summary(), "500→480 (15 deleted, 5 merged)");
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories"), 480);
    // Not only the pinned memories but also their unpinned copies survive, although they were
    // seeded at sim(99).
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(fixture.entry(ids[490 + i])) << "pinned or its copy, " << i;
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE pinned = 1 AND text LIKE 'kept%'"), 5);
    // The close pairs' keeper is the more important, newer memory.
    auto keeper = fixture.entry(ids[481]);
    ASSERT_TRUE(keeper);
    // The reply was "  Merged close0 kin0  ", so the padding is trimmed before storing. It also
    // shows that the less important memory was passed as MEMORY B.
    EXPECT_EQ(keeper->text, "Merged close0 kin0");
    EXPECT_DOUBLE_EQ(keeper->importance, 0.7);
    EXPECT_DOUBLE_EQ(keeper->confidence, 0.9);
    // Compared as sets, since the order of the joined entities does not matter.
    EXPECT_EQ(std::set<std::string>(keeper->entities.begin(), keeper->entities.end()), (std::set<std::string> { "Mara", "Oslo" }));
    EXPECT_FALSE(fixture.entry(ids[480]));
    EXPECT_EQ(fixture.army->stats().deepDedupRuns, 1);
    EXPECT_TRUE(fixture.log.contains("Deep dedup complete in ")) << fixture.log.all();
    EXPECT_TRUE(fixture.log.contains("ms — 500→480 (15 deleted, 5 merged)"));

    // The clock has not moved, so a run that asks whether it is due is refused and reports
    // "no-op". A forced run ignores the cooldown and sees the 480 memories left by the first.
    auto again = fixture.upkeep->runDeepDedup(DedupRun::ifDue);
    EXPECT_EQ(again.summary(), "no-op");
    EXPECT_TRUE(fixture.log.contains("Deep dedup skipped — cooldown"));
    EXPECT_EQ(fixture.upkeep->runDeepDedup(DedupRun::forced).memoriesBefore, 480);
}

TEST(DeepDeduplication, AKeeperIsNeverDroppedByALaterPair)
{
    UpkeepFixture fixture;
    // A keeps B's content; C is more important than A and close to it.
    auto ids = fixture.seed({
        { .text = "garden shed cedar", .importance = 0.6 },
        { .text = "garden shed cedar" + sim(90), .importance = 0.5 },
        { .text = "garden shed cedar shingles roofing" + sim(89), .importance = 0.9 },
    });
    // The replies are given out in order; the index is capped at 1, so any further call would
    // repeat the second text instead of reading past the end.
    std::vector<std::string> merges { "Merged A with B about the cedar roof", "Merged again with the shingles too" };
    // An atomic cannot be copied into the lambda, so the handler shares the counter through a
    // pointer.
    auto next = std::make_shared<std::atomic<int>>(0);
    fixture.ollama.handle("POST", "/api/generate", [merges, next](const kiv::test::ReceivedRequest&) {
        auto reply = merges[std::min<int>(next->fetch_add(1), 1)];
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", reply } }.dump() };
    });

    auto report = fixture.upkeep->runDeepDedup(DedupRun::forced);

    // A (0.6) first absorbs B (0.5). C (0.9) would win against A on importance, but A already
    // holds merged content, so C is folded into A and A takes over the 0.9. One of three rows
    // remains.
    EXPECT_EQ(report.merged, 2);
    auto keeper = fixture.entry(ids[0]);
    ASSERT_TRUE(keeper);
    EXPECT_EQ(keeper->text, "Merged again with the shingles too");
    EXPECT_DOUBLE_EQ(keeper->importance, 0.9);
    EXPECT_FALSE(fixture.entry(ids[1]));
    EXPECT_FALSE(fixture.entry(ids[2]));
    auto prompts = fixture.prompts();
    ASSERT_EQ(prompts.size(), 2U);
    // The second prompt must show A with its merged text. Using the text loaded at the start would
    // lose what came from B.
    EXPECT_NE(prompts[1].find("MEMORY A: Merged A with B about the cedar roof\nMEMORY B: garden shed cedar shingles roofing" + sim(89)), std::string::npos);
}

TEST(DeepDeduplication, WithoutARepairModelTheKeeperKeepsItsOwnText)
{
    // The server offers only an embedding model, so no model is available to write a merged text.
    UpkeepFixture fixture({ "nomic-embed-text" });
    auto ids = fixture.seed({
        { .text = "river kayak trip", .importance = 0.4, .confidence = 0.9 },
        { .text = "river kayak trip" + sim(90), .importance = 0.3, .confidence = 0.5 },
        { .text = "river kayak trip" + sim(95), .category = "project" },
    });
    auto report = fixture.upkeep->runDeepDedup(DedupRun::forced);

    // The pair still counts as merged and the less important row still goes; only the rewriting is
    // left out. The keeper is the row with 0.4 against 0.3.
    EXPECT_EQ(report.merged, 1);
    EXPECT_EQ(report.deleted, 0) << "categories are never compared";
    auto keeper = fixture.entry(ids[0]);
    ASSERT_TRUE(keeper);
    EXPECT_EQ(keeper->text, "river kayak trip");
    EXPECT_FALSE(fixture.entry(ids[1]));
    EXPECT_TRUE(fixture.entry(ids[2]));
    // The model must not even be asked.
    EXPECT_TRUE(fixture.prompts().empty());
}

} // namespace
} // namespace kiv::memory::test
