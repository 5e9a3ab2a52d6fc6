/*
 * Drives a scheduler whose clock moves only when the test advances it, so due times are checked
 * exactly and without waiting. The handle returned by schedule owns the call: cancelling or
 * destroying it stops a call that has not run, so the tests keep handles they never read.
 */
#include "KivBase/Scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ManualSchedulerTest, TasksRunInDueOrderOnlyWhenTimeIsAdvancedPastThem)
{
    kiv::ManualScheduler scheduler;
    auto start = scheduler.now();
    std::vector<std::string> ran;
    auto late = scheduler.schedule(200ms, [&] { ran.push_back("late"); });
    auto early = scheduler.schedule(50ms, [&] { ran.push_back("early"); });
    auto alsoEarly = scheduler.schedule(50ms, [&] { ran.push_back("also early"); });

    EXPECT_EQ(scheduler.advance(49ms), 0);
    // The clock reaches exactly 50 ms, and a call due at that instant runs. Calls due at the same
    // time run in the order they were scheduled.
    EXPECT_EQ(scheduler.advance(1ms), 2);
    EXPECT_EQ(ran, (std::vector<std::string> { "early", "also early" }));
    EXPECT_EQ(scheduler.pending(), 1u);
    EXPECT_EQ(scheduler.advance(1000ms), 1);
    // The clock ends at the full 49 + 1 + 1000 ms, not at the 200 ms where the last call was due.
    EXPECT_EQ(scheduler.now() - start, 1050ms);
}

TEST(ManualSchedulerTest, ACancelledOrDroppedCallNeverRunsAndAChainedCallRunsWithinTheSameAdvance)
{
    kiv::ManualScheduler scheduler;
    int runs = 0;
    auto cancelled = scheduler.schedule(10ms, [&] { ++runs; });
    cancelled.cancel();
    { auto dropped = scheduler.schedule(10ms, [&] { ++runs; }); }

    std::vector<kiv::Clock::TimePoint> chain;
    // Lives outside the callback, because a handle local to it would drop the chained call as soon
    // as the callback returned.
    kiv::ScheduledCall next;
    auto first = scheduler.schedule(0ms, [&] {
        chain.push_back(scheduler.now());
        next = scheduler.schedule(80ms, [&] { chain.push_back(scheduler.now()); });
    });
    auto start = scheduler.now();
    EXPECT_EQ(scheduler.advance(100ms), 2);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0] - start, 0ms);
    // Inside a callback the clock shows that call's due time, not the 100 ms the advance ends at.
    // So the chained call counts its 80 ms from 0 and still fits.
    EXPECT_EQ(chain[1] - start, 80ms);
    // Cancelling after the run, or after the scheduler is gone, is harmless.
    first.cancel();
    kiv::ScheduledCall outlives;
    {
        kiv::ManualScheduler shortLived;
        outlives = shortLived.schedule(1ms, [] {});
    }
    outlives.cancel();
}

} // namespace
