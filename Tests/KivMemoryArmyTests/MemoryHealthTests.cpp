/*
 * Drives MemoryHealth through sequences of reports and checks the status, the time a problem was
 * first seen, the text shown for it and what observers receive. The fixture supplies the time, so
 * a test moves `clock` between reports instead of waiting. The summary table needs no instance: it
 * passes the status and the current time straight to summaryOf.
 */
#include "KivMemory/MemoryHealth.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

using namespace std::chrono_literals;

class MemoryHealthTest : public ::testing::Test {
protected:
    time::TimePoint clock { time::Clock::now() };
    // The lambda reads `clock` at each call, so a change to it takes effect at once. `clock` is
    // declared first because members are initialised in that order.
    MemoryHealth health { [this] { return clock; } };
};

TEST_F(MemoryHealthTest, StartsHealthy)
{
    EXPECT_EQ(health.status(), MemoryHealthStatus::ok());
    EXPECT_TRUE(health.isHealthy());
    EXPECT_EQ(health.firstDetectedAt(), std::nullopt);
    EXPECT_EQ(health.summary(), "Memory writing normally.");
}

TEST_F(MemoryHealthTest, FirstDetectedTimeSpansOneRunOfProblems)
{
    const auto first = clock;
    health.report(MemoryHealthStatus::writeError("disk full"));
    EXPECT_EQ(health.firstDetectedAt(), first);

    // Neither a different problem nor a repeated one restarts the run: the first time stays until
    // an ok report ends it.
    clock += 10min;
    health.report(MemoryHealthStatus::modelMissing("extraction", "mistral-small:24b"));
    health.report(MemoryHealthStatus::modelMissing("extraction", "mistral-small:24b"));
    EXPECT_EQ(health.firstDetectedAt(), first);
    EXPECT_FALSE(health.isHealthy());

    health.report(MemoryHealthStatus::ok());
    health.report(MemoryHealthStatus::ok());
    EXPECT_EQ(health.firstDetectedAt(), std::nullopt);

    // After recovery the next problem opens a new run, stamped with the moved clock and not with
    // the earlier start.
    clock += 1min;
    health.report(MemoryHealthStatus::ollamaDown());
    EXPECT_EQ(health.firstDetectedAt(), clock);
}

TEST_F(MemoryHealthTest, EveryReportIsPublishedWithItsSummary)
{
    std::vector<MemoryHealthSnapshot> seen;
    auto observing = health.addObserver([&](const MemoryHealthSnapshot& snapshot) { seen.push_back(snapshot); });

    health.report(MemoryHealthStatus::ollamaDown());
    // An identical second report still reaches the observer, so a listener must expect repeats and
    // not treat each call as a change.
    health.report(MemoryHealthStatus::ollamaDown());

    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].summary, "Ollama is unreachable. The memory layer can't extract or repair.");
    EXPECT_EQ(seen[1].firstDetectedAt, clock);

    // The returned handle keeps the observer registered; resetting it ends the subscription, so
    // the list stays at two entries.
    observing.reset();
    health.report(MemoryHealthStatus::ok());
    EXPECT_EQ(seen.size(), 2U) << "a dropped handle hears no more reports";
}

TEST(MemoryHealthSummary, DescribesEachState)
{
    const auto now = time::Clock::now();
    struct Case {
        MemoryHealthStatus status;
        std::string summary;
    };
    // Ages are cut to whole minutes, not rounded: 25 min 30 s reads as 25 and 119 s as 1. Without
    // a last run the text speaks of boot instead of an age.
    const std::vector<Case> cases {
        { MemoryHealthStatus::modelMissing("extraction", "mistral-small:24b"),
            "Worker 'extraction' has no compatible model installed. Pull 'mistral-small:24b' to restore memory writes." },
        { MemoryHealthStatus::silentExtraction(3, 0), "3 chat turns landed since boot but only 0 memory writes — extractor is failing silently." },
        { MemoryHealthStatus::watcherStalled(std::nullopt), "Memory watcher hasn't run since boot." },
        { MemoryHealthStatus::watcherStalled(now - 25min - 30s), "Memory watcher hasn't run in 25 min." },
        { MemoryHealthStatus::watcherStalled(now - 119s), "Memory watcher hasn't run in 1 min." },
        { MemoryHealthStatus::writeError("extraction call returned nil (model=m)"), "Memory store write failed: extraction call returned nil (model=m)" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(MemoryHealth::summaryOf(testCase.status, now), testCase.summary);
}

} // namespace
} // namespace kiv::memory
