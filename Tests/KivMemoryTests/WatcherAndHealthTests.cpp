// The watcher's health check and reflection pass, and the memory health
// monitor, over a real vectors.db and a fake local model server.

#include "KivMemory/Upkeep/MemoryHealthMonitor.h"
#include "UpkeepTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace kiv::memory::test {
namespace {

using namespace std::chrono_literals;

// Moves a fake clock across the six-hour limit. At 21600 s the check only reports; at 21601 s it
// also repairs, which shows that the first check did not restart the wait.
TEST(Watcher, HealthCheckLogsTheStoreAndRunsAnOverdueRepair)
{
    // Only the chat model is installed, so the check must name the embedding model as absent
    // without claiming that the server is down.
    UpkeepFixture fixture({ "qwen2.5:7b" });
    fixture.seed({ { .text = "one fact" }, { .text = "two fact" }, { .text = "an episode", .category = "episode" } });
    auto& watcher = fixture.upkeep->watcher();

    fixture.clock.current += 21600s;
    watcher.check();
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Watcher] Health — 3 memories [episode:1,fact:2]")) << fixture.log.all();
    EXPECT_FALSE(fixture.log.contains("Triggering scheduled repair")) << "exactly six hours is not overdue";
    EXPECT_EQ(fixture.army->stats().lastWatcherRun, fixture.clock.current);
    // The same moment in the JSON form of the statistics, where it is an ISO 8601 string.
    EXPECT_EQ(fixture.army->getStats()["lastWatcherRun"], time::iso8601(fixture.clock.current));
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Watcher] nomic-embed-text model missing — run: ollama pull nomic-embed-text"));
    EXPECT_FALSE(fixture.log.contains("Ollama not responding"));

    fixture.clock.current += 1s;
    watcher.check();
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Watcher] Triggering scheduled repair"));
    EXPECT_EQ(fixture.army->stats().repairCycles, 1);
}

// Runs the pass twice on one store, first one memory short of the minimum and then exactly at it,
// and follows the model's reply to the rows it leaves.
TEST(Watcher, ReflectionNeedsTwentyMemoriesAndClampsWhatItStores)
{
    UpkeepFixture fixture({ "nomic-embed-text", "qwen2.5:7b" });
    std::vector<SeedRow> rows;
    // Each row is a minute older than the one before, so the prompt's newest-first order can be
    // predicted.
    for (int i = 0; i < 19; ++i)
        rows.push_back({ .text = "memory number " + std::to_string(i), .timestamp = fixture.clock.current - std::chrono::minutes(i),
            .entities = { "Oslo" } });
    // The twentieth row in the table, but the skip line still says 19: earlier reflections do not
    // count towards the minimum.
    rows.push_back({ .text = "an older reflection", .category = "reflection" });
    fixture.seed(rows);
    auto& watcher = fixture.upkeep->watcher();

    watcher.generateReflection();
    EXPECT_TRUE(fixture.log.contains("[ZuZ·Watcher] Reflection skipped — only 19 memories (need 20)"));

    // One minute ahead of the clock makes this the newest memory, so it has to head the list in
    // the prompt.
    fixture.seed({ { .text = "the twentieth memory", .category = "project", .timestamp = fixture.clock.current + 1min } });
    // The reply comes inside a code fence and covers each way an importance is settled: 0.95 is
    // lowered to 0.9, 0.2 raised to 0.5, and an absent one becomes 0.7. The fourth text, nine
    // characters long, is dropped, which leaves three.
    fixture.serveGenerate("```json\n{\"reflections\": [{\"text\": \"The user keeps returning to Oslo\", \"importance\": 0.95}, "
                          "{\"text\": \"Projects cluster on weekends\", \"importance\": 0.2}, {\"text\": \"A steady interest in numbers\"}, "
                          "{\"text\": \"too short\", \"importance\": 0.8}]}\n```");
    watcher.generateReflection();

    EXPECT_TRUE(fixture.log.contains("[ZuZ·Watcher] Generated 3 reflections from 20 memories")) << fixture.log.all();
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE category = 'reflection' AND source = 'watcher'"), 3);
    for (auto [text, importance] : std::vector<std::pair<std::string, double>> {
             { "The user keeps returning to Oslo", 0.9 }, { "Projects cluster on weekends", 0.5 }, { "A steady interest in numbers", 0.7 } })
        EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE text = '" + text + "' AND importance = " + std::to_string(importance)), 1)
            << text;
    // The very first prompt sent already speaks of 20 memories, so the skipped pass never reached
    // the model.
    auto prompt = fixture.prompts().at(0);
    EXPECT_TRUE(prompt.starts_with("You are analyzing a personal knowledge base. Review these 20 recent memories"));
    // The entity was seeded as "Oslo" on 19 rows and appears once, in lower case.
    EXPECT_NE(prompt.find("Known entities: oslo\n\nRecent memories:\n- [project] the twentieth memory\n- [fact] memory number 0\n"),
        std::string::npos);
    // Old reflections are kept out of the prompt, so the model does not draw conclusions from its
    // own earlier ones.
    EXPECT_EQ(prompt.find("an older reflection"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("- Keep each reflection under 100 words"));
}

TEST(Watcher, ReflectionFailuresEndThePassWithTheirLine)
{
    struct Case {
        std::vector<std::string> models;
        std::string reply;
        std::string line;
    };
    // The first case fails when the model is chosen, before a reply matters; the second gets a
    // reply that cannot be parsed.
    for (const auto& row : std::vector<Case> {
             { { "nomic-embed-text" }, "", "[ZuZ·Watcher] Reflection failed — no installed model for reflection role" },
             { { "qwen2.5:7b" }, "not json at all", "[ZuZ·Watcher] Reflection failed — no valid reflections parsed" },
         }) {
        UpkeepFixture fixture(row.models);
        std::vector<SeedRow> rows;
        // Exactly the minimum, so the pass is not skipped and gets as far as the failure under
        // test.
        for (int i = 0; i < 20; ++i)
            rows.push_back({ .text = "memory number " + std::to_string(i) });
        fixture.seed(rows);
        fixture.serveGenerate(row.reply);
        fixture.upkeep->watcher().generateReflection();
        EXPECT_TRUE(fixture.log.contains(row.line)) << fixture.log.all();
        EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories WHERE category = 'reflection'"), 0);
    }
}

class MonitorTest : public ::testing::Test {
protected:
    // The monitor reads the fixture's clock, so elapsed time is what the test sets, but it keeps
    // the real poll interval, on which the loop test depends. It uses parts of the fixture, which
    // therefore has to outlive it.
    MemoryHealthMonitor monitorOf(UpkeepFixture& fixture)
    {
        return MemoryHealthMonitor({ *fixture.vectorMemory->tags, fixture.resolver, *fixture.army, *fixture.ports, fixture.health,
            MemoryHealthMonitor::kPollInterval, fixture.clock.function() });
    }

    // Three exchanges that reach the librarian and store nothing.
    static void failThreeExtractions(UpkeepFixture& fixture)
    {
        // An HTTP 500 makes the extraction fail after the exchange has been counted, which is what
        // the silent-extraction check looks for.
        fixture.ollama.reply("POST", "/api/generate", { 500, {}, "broken" });
        for (int i = 0; i < 3; ++i)
            fixture.army->librarianProcess("hello", "hi", "m", {}, {});
    }
};

TEST_F(MonitorTest, ChecksInOrderAndReportsTheFirstProblem)
{
    struct Case {
        std::string name;
        std::vector<std::string> models;
        std::function<void(UpkeepFixture&)> prepare;
        MemoryHealthStatus expected;
    };
    // Has to equal the time at which the fixture's clock starts, because the expected stall time
    // is worked out here, before the loop creates a fixture.
    const auto now = *time::parseIso8601("2026-03-01T12:00:00Z");
    // Cases with several faults prove the order of the checks: three failed extractions lose to a
    // server that is down and to an absent retrieval model, and are reported only when both are
    // fine. The limits are tested from both sides: 2 exchanges against 3, and 1200 s against 1201
    // s.
    std::vector<Case> cases {
        { "server down beats every other finding", {}, failThreeExtractions, MemoryHealthStatus::ollamaDown() },
        { "no retrieval model", { "nomic-embed-text", "mistral-small:24b" }, failThreeExtractions,
            MemoryHealthStatus::modelMissing("retrieval", "qwen2.5:7b") },
        { "silent extraction", { "nomic-embed-text", "qwen2.5:7b" }, failThreeExtractions, MemoryHealthStatus::silentExtraction(3, 0) },
        { "two exchanges are not yet silent", { "nomic-embed-text", "qwen2.5:7b" },
            [](UpkeepFixture& fixture) {
                fixture.ollama.reply("POST", "/api/generate", { 500, {}, "broken" });
                for (int i = 0; i < 2; ++i)
                    fixture.army->librarianProcess("hello", "hi", "m", {}, {});
                fixture.army->recordWatcherRun(fixture.clock.current - 1201s);
            },
            MemoryHealthStatus::watcherStalled(now - 1201s) },
        { "a watcher run 1200 s ago is not stalled", { "nomic-embed-text", "qwen2.5:7b" },
            [](UpkeepFixture& fixture) { fixture.army->recordWatcherRun(fixture.clock.current - 1200s); }, MemoryHealthStatus::ok() },
    };
    for (auto& row : cases) {
        UpkeepFixture fixture(row.models);
        row.prepare(fixture);
        auto monitor = monitorOf(fixture);
        monitor.runOnce();
        EXPECT_EQ(fixture.health.status(), row.expected) << row.name << ": " << fixture.health.summary();
    }
}

TEST_F(MonitorTest, TheCanaryLandsAndLeavesAtMostEveryHalfHour)
{
    UpkeepFixture fixture({ "nomic-embed-text", "qwen2.5:7b" });
    fixture.seed({ { .text = "something stored" } });
    auto monitor = monitorOf(fixture);
    // A canary is removed again at once, so it cannot be counted among the memories; the tombstone
    // its removal leaves is what remains to count.
    auto canaries = [&] { return fixture.rows("SELECT COUNT(*) FROM tombstones"); };

    monitor.runOnce();
    EXPECT_TRUE(fixture.health.isHealthy());
    EXPECT_EQ(canaries(), 1) << "the canary was written and removed";
    EXPECT_EQ(fixture.rows("SELECT COUNT(*) FROM memories"), 1);

    // 1799 s is one second short of the half hour; the single second added further down completes
    // it.
    fixture.clock.current += 1799s;
    monitor.runOnce();
    EXPECT_EQ(canaries(), 1);

    // A canary the store cannot take fails, even with no exchanges, and the
    // next one waits another half hour.
    fixture.clock.current += 1s;
    // Renaming the table through another connection makes the store's next write fail while the
    // file itself stays open.
    run(*openRaw(fixture.vectorMemory->store->dbPath()), "ALTER TABLE memories RENAME TO unreachable");
    monitor.runOnce();
    EXPECT_EQ(fixture.health.status(), MemoryHealthStatus::silentExtraction(0, 0));
    // The table is still renamed, but no canary is due, so this pass finds nothing wrong. A failed
    // canary uses up its half hour just as a successful one does.
    monitor.runOnce();
    EXPECT_TRUE(fixture.health.isHealthy());
}

TEST_F(MonitorTest, StartRunsOneLoopThatStopEnds)
{
    UpkeepFixture fixture({ "nomic-embed-text", "qwen2.5:7b" });
    std::mutex mutex;
    std::condition_variable reported;
    int reports = 0;
    auto observing = fixture.health.addObserver([&](const MemoryHealthSnapshot&) {
        // The report comes from the monitor's loop while the test waits on its own thread, so the
        // counter is changed under the lock that the wait uses.
        std::lock_guard lock(mutex);
        ++reports;
        reported.notify_all();
    });
    // Declared after the mutex, the condition variable and the counter, so it is destroyed before
    // them even if the assertion below leaves the test early.
    auto monitor = monitorOf(fixture);
    monitor.start();
    // The second start must not add another loop beside the first.
    monitor.start();
    {
        // The predicate covers a report that arrived before the wait began. The limit of 20 s is
        // shorter than the 30 s pause between passes, so the wait can only be met by a first pass.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, 20s, [&] { return reports > 0; }));
    }
    EXPECT_TRUE(monitor.isRunning());
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_EQ(reports, 1) << "one loop, waiting out its 30-second pause";
}

} // namespace
} // namespace kiv::memory::test
