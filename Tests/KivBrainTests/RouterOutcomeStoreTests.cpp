/*
 * Checks a store of model outcomes that keeps a bounded history in memory and saves it as a JSON
 * array. StoreFixture gives a test its own folder and collects log lines; a test opens a store,
 * records outcomes, and then reads the file or opens a second store to see what was saved. Saving
 * happens after a set number of records or on flush, and releasing a store does not save by
 * itself. The later tests check what is computed from the history: success rates per model and
 * key, a position bias, and today's figures.
 */
#include "KivBrain/Chat/Policy/RouterOutcomeStore.h"

#include "KivBase/Files.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv::brain {

using namespace chat;
namespace {

using Clock = std::chrono::system_clock;

constexpr double secondsFrom1970To2001 = 978'307'200;

// The same scale as the timestamps in the file, so tests can compare the two or write a past time
// by subtracting seconds.
double referenceSecondsNow()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - secondsFrom1970To2001;
}

// A store on a file in a fresh folder, with every log line kept.
struct StoreFixture {
    // Has to come before file, whose initializer asks the folder for a path; members are
    // initialized in the order of declaration.
    kiv::test::TempDir folder;
    std::string file { folder.file("router-outcomes.json") };
    std::vector<std::pair<RouterOutcomeStore::LogLevel, std::string>> logLines;

    // Leaving out the path means the fixture's own file, not a store without one. Calling this
    // again on one fixture reopens the same file, which is how the tests check loading. The log
    // callback holds this fixture's address, so the fixture must outlive the stores it opens.
    std::unique_ptr<RouterOutcomeStore> open(std::int64_t maxOutcomes, std::int64_t writeEvery, std::optional<std::string> at = {})
    {
        RouterOutcomeStore::Configuration configuration { at ? at : file, maxOutcomes, writeEvery,
            [this](RouterOutcomeStore::LogLevel level, const std::string& message) { logLines.emplace_back(level, message); } };
        return std::make_unique<RouterOutcomeStore>(std::move(configuration));
    }

    // A file that cannot be read gives a JSON null, whose size is 0, so a size check fails cleanly
    // where the file is missing.
    nlohmann::json onDisk() const
    {
        auto bytes = base::readFile(file);
        return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
    }
};

std::vector<std::string> models(const std::vector<RouterOutcome>& outcomes)
{
    std::vector<std::string> names;
    for (const auto& outcome : outcomes)
        names.push_back(outcome.model);
    return names;
}

TEST(RouterOutcomeStoreTest, KeepsTheNewestOutcomesUpToTheLimit)
{
    StoreFixture fixture;
    // The save interval of 100 is out of reach for five records, so this test looks at memory
    // alone. With a limit of 3, recording m4 and m5 pushes out m1 and m2.
    auto store = fixture.open(3, 100);
    for (int i = 1; i <= 5; ++i) {
        KIV_GCC_STRING_CONCAT_BEGIN
        store->record("m" + std::to_string(i), "simple", "local", true, std::nullopt);
        KIV_GCC_STRING_CONCAT_END
    }
    EXPECT_EQ(models(store->recentDecisions(10)), (std::vector<std::string> { "m3", "m4", "m5" }));
    // A smaller request cuts from the old end and keeps the order oldest to newest.
    EXPECT_EQ(models(store->recentDecisions(2)), (std::vector<std::string> { "m4", "m5" }));
    EXPECT_TRUE(store->recentDecisions(0).empty());

    // Both settings are raised to at least 1, so zero or negative values neither empty the history
    // nor break the save interval.
    for (std::int64_t given : { 0, -4 }) {
        auto tiny = fixture.open(given, given, std::nullopt);
        EXPECT_EQ(tiny->configuration().maxOutcomes, 1);
        EXPECT_EQ(tiny->configuration().writeEvery, 1);
    }
}

TEST(RouterOutcomeStoreTest, WritesEveryNthRecordAndOnFlush)
{
    StoreFixture fixture;
    {
        auto store = fixture.open(10, 2);
        store->record("a", "k", "local", true, 5);
    }
    EXPECT_FALSE(base::fileExists(fixture.file)) << "one record of two, and nothing is written at release";

    {
        auto store = fixture.open(10, 2);
        // The first of two records does not reach the interval, and the destructor does not make
        // up for it.
        store->record("a", "k", "local", true, 5);
        store->record("b", "k", "cloud", false, std::nullopt);
    }
    // The destructor waited for the triggered write.
    ASSERT_EQ(fixture.onDisk().size(), 2u);

    auto store = fixture.open(10, 2);
    EXPECT_EQ(models(store->recentDecisions(10)), (std::vector<std::string> { "a", "b" }));
    // One line for three opens: the first two found no file and stayed silent, and saving logs
    // nothing when it succeeds.
    ASSERT_EQ(fixture.logLines.size(), 1u);
    EXPECT_EQ(fixture.logLines[0], std::pair(RouterOutcomeStore::LogLevel::info, std::string("RouterOutcomeStore: loaded 2 outcomes from disk")));
    // A new store counts from zero, whatever it loaded, so this is record one of two and is lost
    // at reset.
    store->record("c", "k", "local", true, 7);
    store.reset();
    EXPECT_EQ(fixture.onDisk().size(), 2u) << "the counter restarted after the write";

    store = fixture.open(10, 2);
    store->record("c", "k", "local", true, 7);
    store->flush();
    EXPECT_EQ(fixture.onDisk().size(), 3u);
    // The record before the flush had brought the counter to 1. Had flush left it there, this one
    // would make 2 and the file would hold four outcomes.
    store->record("d", "k", "local", true, 7);
    store.reset();
    EXPECT_EQ(fixture.onDisk().size(), 3u) << "flush restarted the counter too";
}

TEST(RouterOutcomeStoreTest, FileFormatLeavesOutAMissingLatency)
{
    StoreFixture fixture;
    // Taken before the first record, so the saved timestamp must lie between this and the time of
    // the check, with a second of slack on both sides.
    const double before = referenceSecondsNow();
    auto store = fixture.open(10, 100);
    store->record("gemma", "coding", "local", true, std::nullopt);
    store->record("claude", "coding", "cloud", false, 1234);
    store->flush();

    const nlohmann::json disk = fixture.onDisk();
    ASSERT_TRUE(disk.is_array());
    ASSERT_EQ(disk.size(), 2u);
    EXPECT_FALSE(disk[0].contains("latencyMs"));
    EXPECT_EQ(disk[0]["model"], "gemma");
    EXPECT_EQ(disk[0]["complexityKey"], "coding");
    EXPECT_EQ(disk[0]["tier"], "local");
    EXPECT_EQ(disk[0]["success"], true);
    EXPECT_EQ(disk[1]["latencyMs"], 1234);
    ASSERT_TRUE(disk[0]["timestamp"].is_number());
    EXPECT_GE(disk[0]["timestamp"].get<double>(), before - 1);
    EXPECT_LE(disk[0]["timestamp"].get<double>(), referenceSecondsNow() + 1);

    const auto recorded = store->recentDecisions(10);
    auto reopened = fixture.open(10, 100)->recentDecisions(10);
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[0].latencyMs, std::nullopt);
    EXPECT_EQ(reopened[1].latencyMs, 1234);
    for (std::size_t i = 0; i < 2; ++i) {
        // Passing through a double of seconds can round the time slightly, so it is compared with
        // a tolerance. The recorded time is then copied over, so that the exact comparison below
        // tests the remaining fields.
        EXPECT_NEAR(std::chrono::duration<double>(reopened[i].timestamp - recorded[i].timestamp).count(), 0, 1e-5);
        reopened[i].timestamp = recorded[i].timestamp;
        EXPECT_EQ(reopened[i], recorded[i]);
    }
}

TEST(RouterOutcomeStoreTest, UnreadableFileLeavesAnEmptyHistoryQuietly)
{
    // Broken syntax, a wrong top-level type, a wrong field type and a fractional latency all
    // discard the file. In the last entry the first outcome is valid, yet it is dropped with the
    // incomplete second one: a file loads whole or not at all.
    const std::vector<std::string> contents {
        "not json",
        "{}",
        R"([{"model":"a","complexityKey":"k","tier":"local","success":"yes","timestamp":1}])",
        R"([{"model":"a","complexityKey":"k","tier":"local","success":true,"timestamp":1,"latencyMs":2.5}])",
        R"([{"model":"a","complexityKey":"k","tier":"local","success":true,"timestamp":1},{"model":"b"}])",
    };
    for (const auto& content : contents) {
        StoreFixture fixture;
        ASSERT_TRUE(base::writeFileAtomically(fixture.file, content).has_value());
        EXPECT_TRUE(fixture.open(10, 1)->recentDecisions(10).empty()) << content;
        EXPECT_TRUE(fixture.logLines.empty()) << content;
    }
    StoreFixture missing;
    EXPECT_TRUE(missing.open(10, 1)->recentDecisions(10).empty());
    EXPECT_TRUE(missing.logLines.empty());
}

TEST(RouterOutcomeStoreTest, FailedWriteIsLoggedAndKeepsTheHistory)
{
    StoreFixture fixture;
    // The parent folder does not exist and the store does not create it, so the save on flush
    // fails.
    auto store = fixture.open(10, 100, fixture.folder.file("missing-folder/outcomes.json"));
    store->record("a", "k", "local", true, std::nullopt);
    store->flush();
    ASSERT_EQ(fixture.logLines.size(), 1u);
    EXPECT_EQ(fixture.logLines[0].first, RouterOutcomeStore::LogLevel::error);
    EXPECT_TRUE(fixture.logLines[0].second.starts_with("RouterOutcomeStore: failed to persist outcomes: ")) << fixture.logLines[0].second;
    // The outcome stays in memory, so a full disk or a missing folder costs persistence but not
    // the running history.
    EXPECT_EQ(store->recentDecisions(10).size(), 1u);

    // Without a file nothing is read or written, and nothing fails.
    RouterOutcomeStore memoryOnly({ std::nullopt, 10, 1, nullptr });
    // With an interval of 1 this record is already due for saving, so it tests that step with no
    // file and a null log function.
    memoryOnly.record("a", "k", "local", true, std::nullopt);
    memoryOnly.flush();
    EXPECT_EQ(memoryOnly.recentDecisions(10).size(), 1u);
}

TEST(RouterOutcomeStoreTest, WeightsPerModelAndKey)
{
    RouterOutcomeStore store({ std::nullopt, 100, 100, nullptr });
    // A model without samples gets a success rate of 1.0; the sample count of 0 is what sets it
    // apart from a model that has really earned it.
    EXPECT_EQ(store.weight("never", "coding"), ModelWeight::unknown());
    EXPECT_EQ(ModelWeight::unknown(), (ModelWeight { 1.0, 0 }));
    EXPECT_TRUE(store.allWeights("coding").empty());

    store.record("gemma", "coding", "local", true, 10);
    store.record("gemma", "coding", "local", false, 10);
    store.record("gemma", "coding", "local", true, 10);
    store.record("gemma", "simple", "local", false, 10);
    store.record("claude", "coding", "cloud", false, 10);

    auto gemma = store.weight("gemma", "coding");
    // Two successes in three coding samples. Counting the failure under simple as well would give
    // 2 of 4.
    EXPECT_DOUBLE_EQ(gemma.successRate, 2.0 / 3.0);
    EXPECT_EQ(gemma.sampleCount, 3);
    auto all = store.allWeights("coding");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all["gemma"], gemma);
    EXPECT_EQ(all["claude"], (ModelWeight { 0.0, 1 }));
    EXPECT_EQ(store.weight("gemma", "simple"), (ModelWeight { 0.0, 1 }));
}

TEST(RouterOutcomeStoreTest, PositionBias)
{
    struct Case {
        ModelWeight weight;
        int expected;
    };
    // The argument 5 is the number of samples needed before the rate counts: with 4 the bias is 0
    // even for rates of 0.0 and 1.0, while exactly 5 are enough. A rate of 0.8 gives -1, rates of
    // 0.6 and 0.7 give 0, and 0.59 gives 3, so 0.6 itself is not yet penalized.
    for (const auto& [weight, expected] : std::vector<Case> {
             { { 0.0, 4 }, 0 }, { { 1.0, 4 }, 0 }, { { 0.8, 10 }, -1 }, { { 0.7, 10 }, 0 }, { { 0.6, 10 }, 0 }, { { 0.59, 10 }, 3 },
             { { 0.59, 5 }, 3 } })
        EXPECT_EQ(weight.positionBias(5), expected) << weight.successRate << " over " << weight.sampleCount;
}

TEST(RouterOutcomeStoreTest, TodayStatsSkipEarlierDaysAndOtherTiers)
{
    StoreFixture fixture;
    // Forty-eight hours back falls before today's midnight at any hour and in any time zone, which
    // a shorter step would not guarantee.
    const double twoDaysAgo = referenceSecondsNow() - 2 * 24 * 3600;
    const nlohmann::json yesterday = nlohmann::json::array({ { { "model", "old" }, { "complexityKey", "k" }, { "tier", "local" }, { "success", true },
        { "latencyMs", 9000 }, { "timestamp", twoDaysAgo } } });
    ASSERT_TRUE(base::writeFileAtomically(fixture.file, yesterday.dump()).has_value());
    auto store = fixture.open(100, 100);
    EXPECT_EQ(store->todayStats(), RouterTodayStats {});

    store->record("gemma", "k", "local", true, std::nullopt);
    EXPECT_EQ(store->todayStats(), (RouterTodayStats { 1, 0, 0, 0 }));
    store->record("claude", "k", "cloud", true, 100);
    store->record("claude", "k", "cloud", false, 200);
    store->record("claude", "k", "cloud", false, std::nullopt);
    store->record("other", "k", "device", true, 50);
    // The average covers known latencies: (100 + 200) / 2 = 150. Counting the missing one as zero
    // would give 100, and the device outcome, which belongs to neither counted tier, would pull it
    // down to about 117.
    EXPECT_EQ(store->todayStats(), (RouterTodayStats { 1, 3, 0, 150 }));
}

} // namespace
} // namespace kiv::brain
