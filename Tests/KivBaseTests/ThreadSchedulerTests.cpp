/*
 * Runs calls through a scheduler that has a thread of its own and checks which of them run, on
 * which thread, and what cancelling or destroying does meanwhile. The tests wait on promises
 * instead of sleeping, so each step is known to have happened before the next check, and a broken
 * wait shows up as a test that hangs.
 */
#include "KivBase/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ThreadSchedulerTest, RunsACallOnItsOwnThreadAndDropsCancelledAndPendingOnes)
{
    std::promise<std::thread::id> ranOn;
    std::atomic<int> strayRuns { 0 };
    kiv::ScheduledCall pending;
    {
        kiv::ThreadScheduler scheduler;
        auto cancelled = scheduler.schedule(1h, [&] { ++strayRuns; });
        cancelled.cancel();
        auto probe = scheduler.schedule(0ms, [&] { ranOn.set_value(std::this_thread::get_id()); });
        // Not due for an hour: dropped with the scheduler, and its handle outlives it.
        pending = scheduler.schedule(1h, [&] { ++strayRuns; });
        EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    }
    pending.cancel();
    EXPECT_EQ(strayRuns, 0);
}

TEST(ThreadSchedulerTest, CancellingARunningCallWaitsForItAndACallMayCancelItself)
{
    kiv::ThreadScheduler scheduler;
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> finished { false };
    auto running = scheduler.schedule(0ms, [&] {
        started.set_value();
        release.get_future().wait();
        finished = true;
    });
    started.get_future().wait();
    // The release has to come from another thread: cancel() blocks until the running call returns,
    // so a set_value() placed after it here would never be reached.
    std::jthread releaser([&] { release.set_value(); });
    running.cancel();
    EXPECT_TRUE(finished);

    std::promise<void> selfCancelled;
    kiv::ScheduledCall self;
    std::promise<void> scheduled;
    self = scheduler.schedule(0ms, [&] {
        // At 0ms the call can start before schedule() has returned its handle. Waiting here keeps
        // it from cancelling through self until the assignment is complete.
        scheduled.get_future().wait();
        self.cancel();
        selfCancelled.set_value();
    });
    scheduled.set_value();
    selfCancelled.get_future().wait();
}

// An object that owns a scheduler may be kept alive last by a call it
// scheduled; the scheduler then goes on its own thread, which must not wait
// for itself.
TEST(ThreadSchedulerTest, ACallMayReleaseTheLastReferenceToItsScheduler)
{
    struct Owner {
        std::shared_ptr<kiv::ThreadScheduler> scheduler = std::make_shared<kiv::ThreadScheduler>();
        std::promise<std::thread::id>* destroyedOn = nullptr;
        ~Owner()
        {
            // Reset by hand so that the scheduler's destructor has returned before the promise is
            // set. If it waited for its own thread, the test would never get the id.
            scheduler.reset();
            destroyedOn->set_value(std::this_thread::get_id());
        }
    };
    std::promise<std::thread::id> destroyedOn;
    std::promise<void> ownerDropped;
    auto owner = std::make_shared<Owner>();
    owner->destroyedOn = &destroyedOn;
    // The call keeps owner alive and owner keeps the scheduler alive. Waiting for dropped makes
    // the call's copy the last one, so the release happens on the scheduler's thread.
    auto call = owner->scheduler->schedule(0ms, [owner, dropped = ownerDropped.get_future().share()] { dropped.wait(); });
    owner.reset();
    ownerDropped.set_value();
    EXPECT_NE(destroyedOn.get_future().get(), std::this_thread::get_id());
}

} // namespace
