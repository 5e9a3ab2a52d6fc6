/*
 * Checks the statistics computed over a memory index and the Markdown written from them. The first
 * two tests take a snapshot through a real index, empty or filled by the fixture, and then render
 * it; the third builds a snapshot by hand, so that the report's thresholds and limits can be tried
 * without an index. The clock is passed in as a function that returns one fixed moment, which
 * makes window edges and timestamps repeatable. Entry times are given as offsets from that moment.
 */
#include "KivMemory/Router/MemoryStats.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace kiv::memory::test {
namespace {

using namespace std::chrono_literals;

// The optional is dereferenced unchecked during static initialisation, so the literal must stay
// one that parseIso8601 accepts.
const time::TimePoint kNow = *time::parseIso8601("2026-03-10T15:30:00Z");

// Gives the hour in the machine's own time zone. The busiest hour is compared with this rather
// than with a literal 13, so the test holds in whatever zone it runs.
int localHourOf(time::TimePoint moment)
{
    std::time_t seconds = time::Clock::to_time_t(moment);
    std::tm local {};
    localtime_r(&seconds, &local);
    return local.tm_hour;
}

// disk has to be declared before stats, because members are initialised in that order and the
// initialiser of stats dereferences disk.index.
struct StatsFixture {
    IndexOnDisk disk;
    MemoryStats stats { *disk.index, [] { return kNow; } };
    int added = 0;

    // The running number makes each text different even when category and time repeat. A failed
    // add is recorded without ending the test, and -1 comes back in place of an id.
    std::int64_t add(std::string_view category, time::TimePoint when, double importance = 0.5, std::vector<std::string> entities = {})
    {
        auto text = "memory number " + std::to_string(++added) + " about " + std::string(category);
        auto id = disk.index->addWithEntities(text, category, "conversation", importance, entities, when);
        EXPECT_TRUE(id.has_value()) << text;
        return id.value_or(-1);
    }
};

TEST(MemoryStats, AnEmptyOrUnopenedIndexGivesTheQuietReport)
{
    kiv::test::TempDir dir;
    VectorStore store { VectorStore::pathUnder(dir.path()) };
    LocalEmbedding embedding { LocalEmbedding::Options {} };
    MemoryIndex::Options options;
    options.store = &store;
    options.encoder = MemoryEncoder::of(embedding);
    MemoryIndex unopened(std::move(options));

    // The index was built but never opened, and the snapshot still comes back with zeros instead
    // of an error. Its timestamp comes from the clock that was passed in.
    auto snapshot = MemoryStats(unopened, [] { return kNow; }).snapshot(7);
    EXPECT_EQ(snapshot.totalEntries, 0);
    EXPECT_FALSE(snapshot.busiestHour.has_value());
    EXPECT_EQ(snapshot.growthRate, 0);
    EXPECT_EQ(snapshot.computedAt, "2026-03-10T15:30:00Z");
    EXPECT_EQ(MemoryStats::renderMarkdown(snapshot),
        "# Your week in memory\n\nThis week was quiet — 0 memory entries, ~0.0/day.\n\nAverage importance: 0.00; 0 pinned this week.");

    // An absent busiest hour leaves its key out of the JSON, and reading that JSON back must give
    // the same document again.
    auto json = snapshot.toJson();
    EXPECT_FALSE(json.contains("busiestHour"));
    auto read = MemoryStats::Snapshot::fromJson(json);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toJson(), json);
    json.erase("pinnedCount");
    EXPECT_FALSE(MemoryStats::Snapshot::fromJson(json).has_value()) << "every key but busiestHour is required";
}

// Of 17 entries, 12 fall in the seven-day window: nine projects, the pinned fact, the one an hour
// ahead and the one exactly seven days old. Four facts at eight days fall in the window before it,
// and the one at fifteen days counts only towards the total.
TEST(MemoryStats, AWeekAgainstTheWeekBefore)
{
    StatsFixture fixture;
    const auto recent = kNow - 2h;
    for (int i = 0; i < 9; ++i)
        fixture.add("project", recent, 0.5, i < 3 ? std::vector<std::string> { "Alice" } : std::vector<std::string> { "Bob", "time:2026" });
    auto pinned = fixture.add("fact", recent, 0.9, { "Alice", "" });
    fixture.add("fact", kNow + 1h, 0.9);
    fixture.add("fact", kNow - 7 * 24h, 0.9);
    for (int i = 0; i < 4; ++i)
        fixture.add("fact", kNow - 8 * 24h);
    fixture.add("fact", kNow - 15 * 24h);
    ASSERT_TRUE(fixture.disk.index->pin(pinned, "user"));

    auto snapshot = fixture.stats.snapshot(7);
    EXPECT_EQ(snapshot.totalEntries, 17);
    EXPECT_EQ(snapshot.entriesInWindow, 12) << "the window's start and the future count";
    EXPECT_EQ(snapshot.entriesPriorWindow, 4);
    ASSERT_EQ(snapshot.categoryBreakdown.size(), 2U);
    EXPECT_EQ(snapshot.categoryBreakdown[0].category, "project");
    EXPECT_EQ(snapshot.categoryBreakdown[0].count, 9);
    EXPECT_DOUBLE_EQ(snapshot.categoryBreakdown[0].percentage, 0.75);
    // Alice has three project entries and the pinned fact, Bob the other six projects. The empty
    // name and "time:2026" are given to the index too but must not appear.
    ASSERT_EQ(snapshot.topEntities.size(), 2U);
    EXPECT_EQ(snapshot.topEntities[0].entity, "Bob");
    EXPECT_EQ(snapshot.topEntities[0].count, 6);
    EXPECT_EQ(snapshot.topEntities[1].entity, "Alice");
    EXPECT_EQ(snapshot.topEntities[1].count, 4);
    EXPECT_EQ(snapshot.busiestHour, localHourOf(recent));
    EXPECT_EQ(snapshot.pinnedCount, 1);
    // Nine entries at 0.5 and three at 0.9 make 7.2, and 7.2 / 12 = 0.6.
    EXPECT_NEAR(snapshot.avgImportance, 0.6, 1e-9);

    auto report = MemoryStats::renderMarkdown(snapshot);
    EXPECT_TRUE(report.starts_with("# Your week in memory\n\nThis week you spent **75% of your conversations** on project  — 12 entries "
                                   "total, ~1.7/day.\n\n**Shifts from last week:**\n"))
        << report;
    // Both categories move by 75 points, project up from 0% and fact down from 100%. The line is
    // looked for anywhere in the report, so the order of this tie is left open.
    EXPECT_NE(report.find("- fact fell **75.0pp** (100% → 25%)"), std::string::npos) << report;
    EXPECT_NE(report.find("**Most-mentioned this week:**\n- Bob (6)\n- Alice (4)\n"), std::string::npos);
    EXPECT_TRUE(report.ends_with("\n\nAverage importance: 0.60; 1 pinned this week."));

    auto today = fixture.stats.snapshot(0);
    EXPECT_EQ(today.entriesInWindow, 1) << "a window of 0 days holds only what is at or after now";
    EXPECT_EQ(today.entriesPriorWindow, 0);
    // The one entry is the fact dated an hour ahead. A rate of 1 shows that zero days does not
    // lead to a division by zero.
    EXPECT_EQ(today.growthRate, 1);
    EXPECT_EQ(fixture.stats.snapshot(std::numeric_limits<std::int64_t>::max()).entriesInWindow, 17) << "a huge window is clamped, not an overflow";
}

TEST(MemoryStats, TheReportListsOnlyMovesOfFivePointsOrMore)
{
    MemoryStats::Snapshot snapshot;
    snapshot.entriesInWindow = 20;
    snapshot.growthRate = 20.0 / 7;
    snapshot.categoryBreakdown = { { "work", 11, 0.55 } };
    // The rows are deliberately not in order of size. By absolute change they rank health 40,
    // music 25, travel 10, work 5, and misc at 4.9 is under the threshold.
    snapshot.categoryShifts = {
        { "work", 11, 5, 0.55, 0.50, (0.55 - 0.50) * 100 },
        { "health", 0, 4, 0.0, 0.4, -40 },
        { "travel", 4, 1, 0.2, 0.1, 10 },
        { "music", 5, 0, 0.25, 0.0, 25 },
        { "misc", 1, 1, 0.05, 0.001, 4.9 },
    };
    for (int i = 0; i < 6; ++i) {
        // Appended rather than "e" + std::to_string(i): g++ 12 reports its
        // string growth false positive for that sum at the end of the test,
        // where no mark around the statement reaches (see GccFalsePositives.h).
        std::string name = "e";
        name += std::to_string(i);
        snapshot.topEntities.push_back({ std::move(name), 6 - i });
    }
    // Hour 0 is a value, not an absence: a truth test on the number instead of on the optional
    // would drop the midnight line.
    snapshot.busiestHour = 0;

    auto report = MemoryStats::renderMarkdown(snapshot);
    EXPECT_NE(report.find("**Shifts from last week:**\n- health fell **40.0pp** (40% → 0%)\n- music rose **25.0pp** (0% → 25%)\n- travel rose "
                          "**10.0pp** (10% → 20%)\n\n"),
        std::string::npos)
        << report;
    EXPECT_EQ(report.find("- work"), std::string::npos) << "only the three largest";
    EXPECT_EQ(report.find("misc"), std::string::npos);
    EXPECT_NE(report.find("- e4 (2)\n\nYour most active conversation hour was **midnight**."), std::string::npos);
    EXPECT_EQ(report.find("e5"), std::string::npos);

    // Removes health, travel and music, which leaves work and misc. Work now has a place among the
    // three, while misc stays out for its size.
    snapshot.categoryShifts.erase(snapshot.categoryShifts.begin() + 1, snapshot.categoryShifts.begin() + 4);
    EXPECT_NE(MemoryStats::renderMarkdown(snapshot).find("- work rose **5.0pp** (50% → 55%)"), std::string::npos) << "exactly five points is listed";

    struct Case {
        int hour;
        std::string_view name;
    };
    for (auto [hour, name] : std::initializer_list<Case> { { 0, "midnight" }, { 1, "1 AM" }, { 11, "11 AM" }, { 12, "noon" }, { 13, "1 PM" },
             { 23, "11 PM" }, { 24, "24:00" } })
        EXPECT_EQ(MemoryStats::formatHour(hour), name);
}

} // namespace
} // namespace kiv::memory::test
