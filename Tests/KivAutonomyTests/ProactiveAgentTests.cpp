/*
 * Drives the agent loop through its passes with hand-moved time while the loop and its tasks run
 * on other threads. A pass fails stale tasks, starts pending ones in the executor's free slots,
 * then sleeps on a scheduler for a pause that doubles when there was no work. make() builds the
 * agent with default callbacks that count the loop's questions and hold each task at a latch.
 * Because the threads run freely, tests wait with eventually(), logged() or sleepingAfter() before
 * they move time or read results.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/ProactiveAgent.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace kiv::autonomy::test {
namespace {

using namespace std::chrono_literals;

class ProactiveAgentTest : public ::testing::Test {
protected:
    // Finished activity records are removed by a 30-second timer on the removals scheduler. No
    // test advances it, so the records stay there to be read.
    ProactiveAgentTest()
        : queue(std::make_shared<TaskQueue>(folder.file("tasks.json"), clock.function()))
        , tracker({ .removalDelay = 30s, .logger = {} }, removals, clock.function())
    {
    }
    ~ProactiveAgentTest() override
    {
        // The works run the loop's code: they end before it goes.
        release.count_down();
        eventually([this] { return executor.activeCount() == 0; });
        agent.reset();
    }

    // Fills in agentIDs and executeTask only where the caller left them empty; log and events are
    // always replaced. sleepingAfter() relies on the default agentIDs, which does the counting.
    void make(ProactiveAgent::Callbacks callbacks = {})
    {
        if (!callbacks.agentIDs)
            callbacks.agentIDs = [this] {
                ++asked;
                return std::vector<std::string> { "vello" };
            };
        // The default work blocks until the latch opens, so a started task keeps its slot for as
        // long as a test needs.
        if (!callbacks.executeTask)
            callbacks.executeTask = [this](const AgentTask& task, const std::string&, std::stop_token) -> std::optional<TaskOutcome> {
                ++running;
                release.wait();
                return TaskOutcome { true, "done: " + task.title };
            };
        callbacks.log = [this](std::string_view level, std::string_view message) {
            std::lock_guard lock(logMutex);
            lines.push_back(std::string(level) + " " + std::string(message));
        };
        callbacks.events = [this](const std::string& name, const ProactiveAgent::Events& values) {
            std::lock_guard lock(logMutex);
            events.emplace_back(name, values);
        };
        agent = std::make_unique<ProactiveAgent>([this] { return queue; }, executor, tracker, sleeps, std::move(callbacks), ProactiveAgent::Timing {},
            clock.function());
    }

    // Polls instead of looking once, because lines arrive from the loop's and the tasks' threads.
    bool logged(const std::string& line)
    {
        return eventually([&] {
            std::lock_guard lock(logMutex);
            return std::ranges::find(lines, line) != lines.end();
        });
    }
    // The loop has finished `passes` passes and sleeps.
    bool sleepingAfter(int passes)
    {
        // Both conditions are needed: asked rises while a pass is still at work, and the pending
        // timer shows that it has gone to sleep. Advancing time before that timer exists would not
        // wake the loop.
        return eventually([&] { return asked >= passes && sleeps.pending() == 1; });
    }

    kiv::test::TempDir folder;
    TestWallClock clock;
    // Pauses and record removals have separate schedulers, so waking the loop does not also remove
    // activity records.
    ManualScheduler sleeps;
    ManualScheduler removals;
    std::shared_ptr<TaskQueue> queue;
    AgentActivityTracker tracker;
    ParallelExecutor executor;
    std::latch release { 1 };
    std::atomic<int> asked { 0 };
    // Runs that have begun (their start time is taken).
    std::atomic<int> running { 0 };
    std::mutex logMutex;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, ProactiveAgent::Events>> events;
    std::unique_ptr<ProactiveAgent> agent;
};

TEST_F(ProactiveAgentTest, AnIdleLoopBacksOffToItsCeilingAndStopEndsTheSleepAtOnce)
{
    make();
    agent->start();
    agent->start();
    ASSERT_TRUE(sleepingAfter(1));
    EXPECT_TRUE(logged("debug Start called but already running"));
    EXPECT_TRUE(logged("info ProactiveAgent started — checking for tasks every 60s"));
    int passes = 1;
    // The first pass found nothing, so the first pause is already 2 × 60 = 120 seconds. It doubles
    // to 240 and 480; 960 is cut to the ceiling of 600, where it stays.
    for (auto pause : { 120s, 240s, 480s, 600s, 600s }) {
        // One second short of the pause fires nothing and the last second fires one timer, which
        // pins the length exactly.
        EXPECT_EQ(sleeps.advance(pause - 1s), 0) << pause.count();
        EXPECT_EQ(sleeps.advance(1s), 1) << pause.count();
        ASSERT_TRUE(sleepingAfter(++passes)) << pause.count();
    }

    agent->stop();
    agent->stop();
    EXPECT_TRUE(logged("debug Stop called but already stopped"));
    EXPECT_TRUE(eventually([&] { return sleeps.pending() == 0; })) << "the sleep ended without its timer";
    // Stopping also takes the interval back to its base, so a restarted loop does not inherit the
    // 600 seconds.
    EXPECT_EQ(agent->currentInterval(), 60s);
    agent->start();
    EXPECT_TRUE(sleepingAfter(passes + 1)) << "a new start passes at once";
}

TEST_F(ProactiveAgentTest, AStartedTaskCompletesAndTheNextPassComesAfterTheBaseInterval)
{
    auto task = queue->createTask("T", "Tidy the notes", "vello", "user", TaskPriority::normal).value();
    make();
    agent->start();
    ASSERT_TRUE(logged("info vello starting task: 'T'"));
    ASSERT_TRUE(sleepingAfter(1));
    EXPECT_EQ(agent->currentInterval(), 60s);
    auto activity = tracker.activeActivitiesForAgent("vello");
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity.front().currentAction, "T");

    // The start time is taken before the work begins. Moving the clock any earlier could make the
    // run last 0 seconds instead of 7.
    ASSERT_TRUE(eventually([&] { return running == 1; }));
    clock.advance(7s);
    release.count_down();
    ASSERT_TRUE(logged("info vello completed 'T' in 7s"));
    EXPECT_EQ(queue->taskByID(task.id)->status, TaskStatus::completed);
    EXPECT_EQ(queue->taskByID(task.id)->result, "done: T");
    // The record may be completed a little after the log line, so this is waited for, while the
    // queue's status is expected at once.
    EXPECT_TRUE(eventually([&] { return tracker.activity(activity.front().id)->status == ActivityStatus::completed; }));
    {
        std::lock_guard lock(logMutex);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().first, "system.agent.started");
        EXPECT_EQ(events.front().second.at("agent_name"), "vello");
        EXPECT_EQ(events[1].second.at("elapsed"), "7");
    }
    EXPECT_EQ(sleeps.advance(60s), 1);
    EXPECT_TRUE(sleepingAfter(2));
}

TEST_F(ProactiveAgentTest, AFailedRunFailsTheTaskAndItsLiveRecord)
{
    auto task = queue->createTask("T", "", "vello", "user", TaskPriority::normal).value();
    // The empty members are filled by make(); the run's own callback returns at once with a
    // failure, and its text becomes the task's error.
    make({ .agentIDs = {},
        .agentDisplayName = {},
        .executeTask = [](const AgentTask&, const std::string&, std::stop_token) -> std::optional<TaskOutcome> { return TaskOutcome { false, "no agent" }; },
        .events = {},
        .log = {},
        .afterPass = {} });
    agent->start();
    ASSERT_TRUE(logged("error vello failed 'T': no agent"));
    EXPECT_EQ(queue->taskByID(task.id)->status, TaskStatus::failed);
    EXPECT_EQ(queue->taskByID(task.id)->error, "no agent");
    EXPECT_TRUE(eventually([&] {
        // Asks for records in whatever state, since a failed one is no longer among the active.
        auto records = tracker.activitiesForAgent("vello");
        return records.size() == 1 && records.front().status == ActivityStatus::failed;
    }));
}

TEST_F(ProactiveAgentTest, ThreeSlotsStartThreeTasksInOnePass)
{
    for (int index = 0; index < 5; ++index)
        queue->createTask("task " + std::to_string(index), "", "vello", "user", TaskPriority::normal).value();
    make();
    agent->start();
    // The works hold their slots, so three of the five tasks run and two stay pending. After the
    // third start no slot is free, and the loop sleeps without asking again.
    ASSERT_TRUE(sleepingAfter(3));
    EXPECT_EQ(asked, 3) << "asked at the start and after the first and second start";
    EXPECT_EQ(executor.activeCount(), 3);
    EXPECT_EQ(queue->pendingTasks().size(), 2u);
    EXPECT_EQ(sleeps.advance(60s), 1);
    // sleepingAfter() cannot show this pass, as asked does not rise when the slots are full; the
    // doubled interval does.
    EXPECT_TRUE(eventually([&] { return sleeps.pending() == 1 && agent->currentInterval() == 120s; })) << "full slots: no work, the pause doubles";
    EXPECT_EQ(asked, 3) << "a full executor asks for no agents";
}

TEST_F(ProactiveAgentTest, TasksRunningPastFourHoursAreFailed)
{
    // Each task is claimed before the next one is created, so each claim gets the intended task.
    // The loop's agent list has no "other", so these tasks come only from here.
    queue->createTask("stale", "", "other", "user", TaskPriority::normal).value();
    auto stale = queue->claimTask("other");
    clock.advance(3599s);
    queue->createTask("exactly four hours", "", "other", "user", TaskPriority::normal).value();
    auto exact = queue->claimTask("other");
    // The first task has now run 3599 + 14400 = 17999 seconds, one short of five hours, and is
    // logged as 4h because hours are rounded down. The second has run exactly 14400 seconds, which
    // is not past the limit.
    clock.advance(14400s);

    make();
    agent->start();
    ASSERT_TRUE(logged("warn Auto-failing stale task 'stale' — running for 4h"));
    ASSERT_TRUE(sleepingAfter(1));
    EXPECT_EQ(queue->taskByID(stale->id)->status, TaskStatus::failed);
    EXPECT_EQ(queue->taskByID(stale->id)->error, "Timed out after 4 hours");
    EXPECT_EQ(queue->taskByID(exact->id)->status, TaskStatus::inProgress);
}

} // namespace
} // namespace kiv::autonomy::test
