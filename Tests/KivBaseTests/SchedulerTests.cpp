#include "KivBase/Scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace kiv::base {
namespace {

using namespace std::chrono_literals;

TEST(ManualSchedulerTest, RunsWhatFallsDueInOrderWithTheClockAtEachDueTime)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    const auto start = clock.now();
    std::vector<std::pair<std::string, Clock::Duration>> ran;
    auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, clock.now() - start); }; };

    scheduler.schedule(120s, record("b"));
    scheduler.schedule(30s, record("a"));
    scheduler.schedule(120s, record("c")); // same due time: after "b", which came first
    scheduler.schedule(30s, [&] {
        record("from a task")();
        scheduler.schedule(60s, record("chained"));
    });
    auto cancelled = scheduler.schedule(10s, record("cancelled"));
    scheduler.cancel(cancelled);

    scheduler.advance(29s);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(91s);

    std::vector<std::pair<std::string, Clock::Duration>> expected { { "a", 30s }, { "from a task", 30s }, { "chained", 90s },
        { "b", 120s }, { "c", 120s } };
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(clock.now() - start, 120s);
    EXPECT_EQ(scheduler.pendingCount(), 0U);
}

TEST(ThreadSchedulerTest, RunsATaskOnItsOwnThreadAndDropsCancelledOnes)
{
    std::promise<std::thread::id> ranOn;
    bool cancelledRan = false;
    {
        ThreadScheduler scheduler;
        auto cancelled = scheduler.schedule(1h, [&] { cancelledRan = true; });
        scheduler.cancel(cancelled);
        scheduler.schedule(0ms, [&] { ranOn.set_value(std::this_thread::get_id()); });
        // Not due for an hour: dropped when the scheduler goes.
        scheduler.schedule(1h, [&] { cancelledRan = true; });
        EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    }
    EXPECT_FALSE(cancelledRan);
}

} // namespace
} // namespace kiv::base
