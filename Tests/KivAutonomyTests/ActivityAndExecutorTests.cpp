/*
 * Checks the activity tracker on a hand-driven scheduler and the parallel executor on real
 * threads. The tracker tests follow a record from start through completion or cancellation until
 * its removal delay has run out, without real waiting. The executor tests hold works back with a
 * latch or a stop token, so that the slot counts can be read at a known moment, then poll with
 * eventually() for what other threads do.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/AgentActivityTracker.h"
#include "KivAutonomy/ParallelExecutor.h"
#include "KivBase/Scheduler.h"

#include <gtest/gtest.h>

#include <latch>
#include <regex>

namespace kiv::autonomy::test {
namespace {

using namespace std::chrono_literals;

TEST(AgentActivityTrackerTest, ARecordStaysThirtySecondsAfterItClosesThenGoes)
{
    ManualScheduler scheduler;
    TestWallClock clock;
    std::vector<std::string> lines;
    // Removal is driven by the scheduler alone: the wall clock is not moved in this test, yet the
    // record goes.
    AgentActivityTracker tracker({ .removalDelay = 30s, .logger = [&](const std::string& line) { lines.push_back(line); } }, scheduler,
        clock.function());

    auto id = tracker.start("vello", ActivityType::task, "");
    EXPECT_TRUE(std::regex_match(id, std::regex("task-[0-9A-F]{8}"))) << id;
    auto record = tracker.activity(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, ActivityStatus::thinking);
    EXPECT_EQ(record->currentAction, "Starting...");
    EXPECT_EQ(tracker.activeCount(), 1);
    tracker.addToolExecuted(id, "bash");
    tracker.addToolExecuted(id, "bash");
    // The list keeps duplicates and call order, so two runs of one tool give two entries.
    EXPECT_EQ(tracker.activity(id)->toolsExecuted, (std::vector<std::string> { "bash", "bash" }));
    EXPECT_EQ(tracker.activity(id)->currentAction, "Executing bash");

    tracker.complete(id);
    EXPECT_EQ(tracker.activeCount(), 0);
    EXPECT_EQ(tracker.activity(id)->currentAction, "Completed");
    // 29 + 1 seconds reaches the delay exactly, so the record goes at 30 seconds, not after it.
    scheduler.advance(29s);
    EXPECT_TRUE(tracker.activity(id));
    scheduler.advance(1s);
    EXPECT_FALSE(tracker.activity(id));
    EXPECT_EQ(lines, (std::vector<std::string> { "Activity started: " + id + " for vello (task)", "Activity completed: " + id }));

    auto json = activityToJson(*record);
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(activityFromJson(json).value(), *record);
    json["status"] = "paused";
    EXPECT_FALSE(activityFromJson(json));
}

TEST(AgentActivityTrackerTest, CancelStopsTheWorkAndIsRememberedUntilTheRecordGoes)
{
    ManualScheduler scheduler;
    // A negative delay counts as 0, so cancel() removes the record without the scheduler being
    // advanced.
    AgentActivityTracker immediate({ .removalDelay = std::chrono::duration<double>(-5), .logger = {} }, scheduler);
    auto id = immediate.start("vello", ActivityType::workflow, "qwen2.5:7b");
    std::stop_source work;
    immediate.registerWorkTask(id, work);
    immediate.cancel(id);
    EXPECT_TRUE(work.stop_requested());
    EXPECT_FALSE(immediate.activity(id)) << "a delay of 0 removes at once";
    EXPECT_TRUE(immediate.isCancelled(id));

    // An id that was not started is ignored: its stop source stays untouched and no cancellation
    // is remembered.
    std::stop_source stray;
    immediate.registerWorkTask("chat-NOTHERE", stray);
    immediate.cancel("chat-NOTHERE");
    EXPECT_FALSE(stray.stop_requested());
    EXPECT_FALSE(immediate.isCancelled("chat-NOTHERE"));

    AgentActivityTracker delayed({ .removalDelay = 30s, .logger = {} }, scheduler);
    auto kept = delayed.start("vello", ActivityType::chat, "");
    delayed.cancel(kept);
    EXPECT_TRUE(delayed.isCancelled(kept));
    scheduler.advance(30s);
    EXPECT_FALSE(delayed.isCancelled(kept));
}

TEST(ParallelExecutorTest, SlotsAreBoundedFreedAtTheEndAndClamped)
{
    CapturedLog log;
    ParallelExecutor executor;
    // The latch keeps all three works in their slots while the fourth is refused. The works use
    // release and ran, which are destroyed before executor, so the test has to wait for them
    // before it ends.
    std::latch release(1);
    std::atomic<int> ran { 0 };
    for (auto id : { "AAAAAAAA-1", "BBBBBBBB-2", "CCCCCCCC-3" })
        executor.execute(id, [&](std::stop_token) {
            release.wait();
            ++ran;
        });
    EXPECT_FALSE(executor.canAcceptTask());
    executor.execute("DDDDDDDD-4", [&](std::stop_token) { ++ran; });
    // Log lines carry the first eight characters of an id: DDDDDDDD-4 appears as DDDDDDDD.
    EXPECT_TRUE(log.has("[WARN] [Executor] All 3 slots full — cannot accept task DDDDDDDD"));

    // Cancelling frees the slot at once, though this work ignores its token and still waits on the
    // latch. It therefore counts in ran later, which makes 3.
    executor.cancel("AAAAAAAA-1");
    EXPECT_EQ(executor.activeCount(), 2);
    EXPECT_TRUE(log.has("[INFO] [Executor] Task AAAAAAAA cancelled"));
    release.count_down();
    EXPECT_TRUE(eventually([&] { return executor.activeCount() == 0 && ran == 3; }));
    EXPECT_TRUE(log.has("[INFO] [Executor] Task CCCCCCCC started — 3/3 slots active"));

    // A work that ends at once still starts and frees its slot in order.
    executor.execute("EEEEEEEE-5", [](std::stop_token) { });
    EXPECT_TRUE(eventually([&] { return log.has("[INFO] [Executor] Task EEEEEEEE completed — 0/3 slots active"); }));

    // The slot count is clamped to 1 through 10: 0 becomes 1 and 25 becomes 10.
    executor.updateMaxSlots(0);
    EXPECT_EQ(executor.maxSlots(), 1);
    executor.updateMaxSlots(25);
    EXPECT_EQ(executor.maxSlots(), 10);
    EXPECT_TRUE(log.has("[INFO] [Executor] Max slots updated to 10"));
}

TEST(ParallelExecutorTest, DroppingTheExecutorStopsAndJoinsItsWorks)
{
    // Declared outside the block so that it outlives the executor. The work can leave its loop
    // only on a stop request, so a true value right after the block shows that the destructor both
    // asked for the stop and waited.
    std::atomic<bool> sawStop { false };
    {
        ParallelExecutor executor;
        executor.execute("FFFFFFFF-6", [&](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::yield();
            sawStop = true;
        });
    }
    EXPECT_TRUE(sawStop);
}

} // namespace
} // namespace kiv::autonomy::test
