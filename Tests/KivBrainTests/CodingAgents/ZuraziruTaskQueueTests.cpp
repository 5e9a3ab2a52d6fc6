/*
 * Runs a task queue with a clock and a main thread that the test moves by hand, so monitor passes,
 * grace periods and notifications happen at chosen moments. A task goes in through `enqueue` or
 * `enqueueAndWait`, is claimed by a worker, and ends through `complete`, through `fail` or by the
 * monitor's verdict; the tests read it back through `task`, the captured log and the activity
 * list. Monitor tests register pids of real child processes, because the outcome depends on real
 * signals. Time passes through `scheduler->advance`, and queued main-thread work runs through
 * `drain` or `runOne`, so a check that depends on either has to come after that call. The boot
 * sweep works on plain folders and needs no queue.
 */
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

#include "OutcomeText.h"
#include "../CapturedBrainLog.h"
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

using namespace kiv::brain;
using kiv::brain::test::outcomeText;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The queue's log lines name a task by the first eight characters of its id. An id shorter than
// that comes back whole, since `substr` clips the length.
std::string shortID(const std::string& id) { return id.substr(0, 8); }

// A queue on a scheduler and a main thread the test moves, started at time 0
// so the monitor's passes fall on every 15 seconds.
struct QueueFixture {
    // Members are built in the order they are declared, and the later ones take the earlier ones
    // as arguments: the balancer needs the scheduler and log, the activity center needs the hub.
    // Moving a member up past one it uses would hand it something not yet built.
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    std::shared_ptr<kiv::ManualMainQueue> mainQueue { std::make_shared<kiv::ManualMainQueue>() };
    kiv::brain::test::CapturedBrainLog log;
    kiv::test::TempDir artifacts;
    kiv::notify::NotificationCenter notifications;
    std::shared_ptr<ZuraziruLoadBalancer> balancer { std::make_shared<ZuraziruLoadBalancer>(scheduler, log.log()) };
    std::shared_ptr<ZuraziruStreamHub> hub { ZuraziruStreamHub::create(scheduler) };
    std::shared_ptr<HarnessActivityCenter> activity { HarnessActivityCenter::create(mainQueue, scheduler, hub) };
    // Declared last because its settings refer to nearly all the members above. Destruction runs
    // in reverse, so the queue also goes before its log, artifact folder and notification center.
    ZuraziruTaskQueue queue { {
        .scheduler = scheduler,
        .mainQueue = mainQueue,
        .log = log.log(),
        .balancer = balancer,
        .activity = activity,
        .streamHub = hub,
        .effects = nullptr,
        .notifications = notifications,
        .artifactRoot = artifacts.path(),
        .homeDirectory = artifacts.path(),
    } };

    QueueFixture() { queue.start(); }
    // The queue is stopped first, while the balancer, activity center and hub it was given are
    // still running; those follow.
    ~QueueFixture()
    {
        queue.stop();
        balancer->stop();
        activity->stop();
        hub->stop();
    }

    // Takes the enqueue to succeed, as `value()` is called without a check. The returned task is a
    // snapshot: later changes are read through `queue.task(id)`, not from this copy.
    CCTask add(std::string prompt, std::int64_t priority = 0, std::optional<std::string> reservedFor = std::nullopt)
    {
        return queue.enqueue({ .prompt = std::move(prompt), .callerAgentID = "tester", .priority = priority, .assignedInstanceID = reservedFor }).value();
    }

    // With no instance the list holds reserved tasks too; with a name it leaves out tasks reserved
    // for somebody else.
    std::vector<std::string> pendingPrompts(std::optional<std::string_view> instance)
    {
        std::vector<std::string> prompts;
        for (const auto& task : queue.pendingTasks(instance))
            prompts.push_back(task.prompt);
        return prompts;
    }

    // For tasks that are still stored, since a task dropped by cleanup has no value to read.
    TaskState stateOf(const std::string& id) { return queue.task(id).value().state; }
};

// A real child that ignores SIGTERM; it has said so once `ready` returns.
kiv::process::ChildProcess stubbornChild()
{
    // An ignored signal stays ignored across `exec`, so the `sleep` inherits the deafness to
    // SIGTERM. `exec` also keeps the pid, so the pid registered with the queue is that of the
    // sleeping program and not of a shell above it.
    auto child = kiv::process::ChildProcess::spawn({ .program = "/bin/sh", .arguments = { "-c", "trap '' TERM; echo ready; exec sleep 1000" } });
    EXPECT_TRUE(child.has_value());
    char byte = 0;
    // Blocks until the child has printed its line, which it does after the trap is set. Without
    // this wait a SIGTERM could arrive before the trap and end the child. End of output or a read
    // error leaves the loop as well.
    while (::read(child->outputDescriptor(), &byte, 1) == 1 && byte != '\n') { }
    return std::move(*child);
}

// Keeps the default handling of SIGTERM, so a single terminate ends it. That makes it a witness
// too: if it still runs, no SIGTERM reached it.
kiv::process::ChildProcess sleepingChild()
{
    auto child = kiv::process::ChildProcess::spawn({ .program = "/bin/sleep", .arguments = { "1000" } });
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
}

} // namespace

TEST(ZuraziruTaskQueueTests, PriorityOrderReservationsAndClaims)
{
    QueueFixture f;
    // Three tasks share priority 5. Among equals the order of arrival decides, so "first five",
    // "second five" and "reserved" keep their sequence between 10 and 0.
    f.add("first five", 5);
    f.add("ten", 10);
    f.add("second five", 5);
    f.add("below zero", -1);
    f.add("zero", 0);
    f.add("reserved", 5, "inst-2");
    EXPECT_THAT(f.pendingPrompts(std::nullopt), ElementsAre("ten", "first five", "second five", "reserved", "zero", "below zero"));
    EXPECT_THAT(f.pendingPrompts("inst-1"), ElementsAre("ten", "first five", "second five", "zero", "below zero"));
    // The instance the task is reserved for sees all six: its own and the five open to everyone.
    EXPECT_EQ(f.pendingPrompts("inst-2").size(), 6u);

    std::vector<nlohmann::json> claims;
    auto observer = f.notifications.addObserver("kiv.zuraziru.claimed", [&](const kiv::notify::Notification& note) { claims.push_back(note.userInfo); });
    // Index 3 of the order checked above: ten, first five, second five, reserved.
    auto reserved = f.queue.pendingTasks(std::nullopt)[3];
    // A reservation turns away another named instance, yet a claim that names no instance goes
    // through. Such a claim leaves `claimedByInstanceID` unset, and the log line calls the
    // instance "unknown".
    EXPECT_FALSE(f.queue.claim(reserved.id, "inst-1"));
    auto taken = f.queue.claim(reserved.id, std::nullopt);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->state, TaskState::claimed);
    EXPECT_FALSE(taken->claimedByInstanceID);
    EXPECT_TRUE(f.log.contains("[Zuraziru/Q] Task claimed: " + shortID(reserved.id) + " by instance unknown"));
    // Taken once only; nothing more is logged or posted.
    EXPECT_FALSE(f.queue.claim(reserved.id, std::nullopt));
    EXPECT_FALSE(f.queue.claim("no-such-task", std::nullopt));
    // The claim's notification reaches the observer by way of the main queue, so `claims` is read
    // after draining it. The count of one then also covers the two refused claims just above.
    f.mainQueue->drain();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0], (nlohmann::json { { "taskID", reserved.id }, { "instance", "" } }));
    EXPECT_EQ(f.log.occurrences("Task claimed:"), 1u);
}

TEST(ZuraziruTaskQueueTests, FinishingHandsTheWaiterItsTextAndEndsTheActivity)
{
    QueueFixture f;
    std::string taskID;
    // `enqueueAndWait` doesn't return until the task ends, so the id has to be learned from the
    // dispatch notification.
    auto observer = f.notifications.addObserver("kiv.zuraziru.dispatched", [&](const kiv::notify::Notification& note) {
        taskID = note.userInfo.at("taskID").get<std::string>();
    });
    // The wait needs a thread of its own. With a deferred launch the call would not start before
    // `get()`, and the loop below would wait for a notification nobody posts.
    auto waiting = std::async(std::launch::async, [&] {
        return f.queue.enqueueAndWait({ .prompt = "fix the build", .callerAgentID = "drevn", .timeoutSeconds = 600 });
    });
    // The notification comes after the task is stored.
    while (taskID.empty())
        f.mainQueue->runOne();
    // Ending the task is what releases the waiter; the 600 seconds never pass, because nothing
    // advances the scheduler here.
    f.queue.fail(taskID, "agent crashed");
    auto outcome = waiting.get();
    EXPECT_EQ(outcome.kind(), HarnessOutcome::Kind::failed);
    EXPECT_EQ(outcomeText(outcome), "agent crashed");
    EXPECT_EQ(outcome.taskID(), taskID);
    EXPECT_TRUE(f.log.contains("[Zuraziru/Q] Task failed: " + shortID(taskID) + " — agent crashed"));

    // Nobody published output for it: the queue ends its activity itself.
    f.mainQueue->drain();
    ASSERT_EQ(f.activity->activities().size(), 1u);
    EXPECT_FALSE(f.activity->activities()[0].isLive);
    EXPECT_EQ(f.activity->activities()[0].summary, "FAILED: agent crashed");

    // A later completion wins and keeps the error text.
    f.queue.complete(taskID, "fixed after all");
    auto task = f.queue.task(taskID).value();
    EXPECT_EQ(task.state, TaskState::completed);
    // Completing sets the result without clearing the error, so a task can hold both. The state
    // tells which of them counts.
    EXPECT_EQ(task.error, "agent crashed");
    EXPECT_EQ(task.result, "fixed after all");
}

// What waits is told as what it waits for: a task behind a busy worker as
// waiting behind the running one, and one a quit ends as not run because
// Kiv quit, never as a window that passed or a worker that is missing.
TEST(ZuraziruTaskQueueTests, AWaitIsToldByWhatItWaitsFor)
{
    QueueFixture f;
    auto running = f.add("the long build");
    ASSERT_TRUE(f.queue.claim(running.id, std::nullopt));
    // A wait of 0 seconds returns at once and leaves the task stored as pending, so no second
    // thread is needed. Because another task is claimed at this moment, the message names that
    // task instead of speaking of a missing worker.
    auto behind = f.queue.enqueueAndWait({ .prompt = "a second request", .timeoutSeconds = 0 });
    EXPECT_EQ(behind.kind(), HarnessOutcome::Kind::stillQueued);
    EXPECT_THAT(outcomeText(behind), testing::StartsWith("Zuraziru task is waiting behind a running task (" + shortID(running.id)
                                                         + "): the worker is busy with it and takes this one next."));
    EXPECT_FALSE(outcomeText(behind).contains("no worker")) << outcomeText(behind);

    std::stop_source quitting;
    // The stop is requested before the call, so the wait ends by the token although it was given
    // 600 seconds and the clock stands still.
    quitting.request_stop();
    auto quit = f.queue.enqueueAndWait({ .prompt = "asked as Kiv quits", .timeoutSeconds = 600 }, quitting.get_token());
    EXPECT_EQ(quit.kind(), HarnessOutcome::Kind::endedByQuit);
    EXPECT_FALSE(quit.answered() || quit.failed());
    // An outcome that is neither answer nor failure goes to the third handler. The first two are
    // there to fail the test if they are reached.
    quit.match([](const std::string&) { ADD_FAILURE() << "an answer"; }, [](const AgentFailure&) { ADD_FAILURE() << "a failure"; },
        [](const HarnessOutcome::UnderWay& underWay) {
            EXPECT_THAT(underWay.note, testing::StartsWith("Kiv quit before a worker took this task, so it was not run."));
            EXPECT_EQ(underWay.nextStep, "Ask again once Kiv is running.");
            EXPECT_EQ(underWay.state, "quit");
            EXPECT_FALSE(underWay.sentence().contains("window")) << underWay.sentence();
        });
}

TEST(ZuraziruTaskQueueTests, AnEnqueueCleansUpOnlyAboveAHundredTasks)
{
    // The two counts sit on either side of the limit. The task being enqueued doesn't count
    // towards it: 100 stored tasks plus the new one clean nothing, while 101 stored tasks do.
    for (std::size_t count : { 100u, 101u }) {
        QueueFixture f;
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i) {
            ids.push_back(f.add("task " + std::to_string(i)).id);
            // Each task is finished straight away, because cleanup leaves unfinished ones alone
            // whatever their age.
            f.queue.complete(ids.back(), "ok");
        }
        // Old enough, and no periodic round has run: only the enqueue cleans.
        f.queue.stop();
        f.scheduler->advance(61min);
        f.add("one more");
        bool cleaned = !f.queue.task(ids.front());
        EXPECT_EQ(cleaned, count == 101u) << count;
    }
}

TEST(ZuraziruTaskQueueTests, CleanupKeepsUnfinishedTasksAndDropsOldFinishedOnes)
{
    QueueFixture f;
    auto claimed = f.add("long job");
    auto finished = f.add("short job");
    // No process is registered for this task, so the monitor judges it by how long its bridge
    // "ext" has been silent.
    ASSERT_TRUE(f.queue.claim(claimed.id, "ext"));
    f.queue.complete(finished.id, "done");
    f.queue.instanceHeartbeat("ext");
    // Keep the claimed task's bridge heard from, so the monitor leaves it.
    for (int minute = 0; minute < 66; ++minute) {
        // Moving in steps of one minute keeps the silence at any monitor pass to a minute at most.
        // A single jump of 66 minutes would leave the bridge silent long enough for the task to be
        // failed, which is a different rule from the one tested.
        f.scheduler->advance(1min);
        f.queue.instanceHeartbeat("ext");
    }
    EXPECT_FALSE(f.queue.task(finished.id));
    EXPECT_EQ(f.stateOf(claimed.id), TaskState::claimed);
}

TEST(ZuraziruTaskQueueTests, MonitorFailsDeadProcessesAndSilentBridges)
{
    QueueFixture f;
    auto dead = f.add("dies");
    auto quiet = f.add("outside, quiet");
    auto heard = f.add("outside, heard from");
    auto child = sleepingChild();
    auto pid = child.pid();
    // Claims made at 1 s put the silence one second short of the pass time: 299 s at the pass at
    // 300 s and 314 s at 315 s.
    f.scheduler->advance(1s);
    ASSERT_TRUE(f.queue.claim(dead.id, std::nullopt));
    // A registered pid switches this task to the process check; the other two claims have none and
    // are watched by bridge silence.
    f.queue.registerProcess(dead.id, pid);
    ASSERT_TRUE(f.queue.claim(quiet.id, "ext-1"));
    ASSERT_TRUE(f.queue.claim(heard.id, "ext-2"));
    // `kill(pid, 0)` still succeeds for a child that has exited but was not reaped, so the ESRCH
    // in the expected log line means the child is entirely gone by the next pass.
    child.terminate();

    // 1 s + 14 s = 15 s, the first pass after the claims.
    f.scheduler->advance(14s);
    EXPECT_TRUE(f.log.contains("[Zuraziru/Monitor] Task " + shortID(dead.id) + " — CC subprocess pid " + std::to_string(pid)
        + " died unexpectedly (kill(pid,0)=ESRCH). Failing task."));
    EXPECT_EQ(f.queue.task(dead.id)->error, "CC subprocess (pid " + std::to_string(pid) + ") died unexpectedly");

    f.scheduler->advance(200s);
    // At 215 s the instance "ext-2" merely asks for its list, and that counts as a sign of life.
    // At 315 s its silence is 100 s, so its task stays claimed while that of "ext-1" fails.
    f.queue.pendingTasks("ext-2");
    // The pass at 300 s finds 299 s of silence; the one at 315 s, 314 s.
    f.scheduler->advance(85s);
    EXPECT_EQ(f.stateOf(quiet.id), TaskState::claimed);
    f.scheduler->advance(15s);
    EXPECT_EQ(f.stateOf(quiet.id), TaskState::failed);
    EXPECT_EQ(f.queue.task(quiet.id)->error, "External Zuraziru bridge silent for 314s — task abandoned");
    EXPECT_TRUE(f.log.contains("[Zuraziru/Monitor] Task " + shortID(quiet.id) + " — external bridge silent for 314s. Failing task (no PID to kill)."));
    EXPECT_EQ(f.stateOf(heard.id), TaskState::claimed);
}

TEST(ZuraziruTaskQueueTests, WedgedProcessesGetTermThenKillUnlessTheTaskEndsInTheGrace)
{
    QueueFixture f;
    auto wedged = f.add("wedged");
    auto borderline = f.add("borderline");
    auto rescued = f.add("rescued");
    auto wedgedChild = stubbornChild();
    // An ordinary child on purpose: a SIGTERM sent by mistake would end it, and `tryWait` below
    // would show that.
    auto borderlineChild = sleepingChild();
    auto rescuedChild = stubbornChild();
    for (auto* task : { &wedged, &borderline, &rescued })
        ASSERT_TRUE(f.queue.claim(task->id, std::nullopt));
    f.queue.registerProcess(wedged.id, wedgedChild.pid());
    f.queue.registerProcess(borderline.id, borderlineChild.pid());
    f.queue.registerProcess(rescued.id, rescuedChild.pid());
    // The half second is what separates the cases. Two tasks are last heard from at 14.5 s and the
    // third at 15 s, so one pass finds them on different sides of the limit.
    f.scheduler->advance(14500ms);
    f.queue.markAlive(wedged.id);
    f.queue.markAlive(rescued.id);
    f.scheduler->advance(500ms);
    f.queue.markAlive(borderline.id);

    // The pass at 1815 s: 1800.5 s of silence is too long, 1800 s is not.
    f.scheduler->advance(1800s);
    EXPECT_TRUE(f.log.contains("[Zuraziru/Monitor] Task " + shortID(wedged.id) + " — pid " + std::to_string(wedgedChild.pid())
        + " silent for 1800s. SIGTERM → 5s → SIGKILL."));
    // The task is failed when the grace is over, not when SIGTERM is sent, so for those five
    // seconds it can still end by itself.
    EXPECT_EQ(f.stateOf(wedged.id), TaskState::claimed);
    EXPECT_EQ(f.stateOf(borderline.id), TaskState::claimed);
    EXPECT_FALSE(borderlineChild.tryWait());
    // Completed between SIGTERM and SIGKILL. Its child ignores SIGTERM and lives on, which lets
    // the end of the test see whether the kill was held back.
    f.queue.complete(rescued.id, "made it");

    // Reaches 1820 s, the end of the grace, which is before the next pass at 1830 s. What changes
    // here is therefore the work of the grace timer.
    f.scheduler->advance(5s);
    EXPECT_EQ(f.stateOf(wedged.id), TaskState::failed);
    EXPECT_EQ(f.queue.task(wedged.id)->error, "CC subprocess wedged — killed after 1800s silence");
    // The child is deaf to SIGTERM, so this exit status proves that the second signal was sent.
    EXPECT_EQ(wedgedChild.wait(), kiv::process::ExitStatus::signaled(SIGKILL));
    EXPECT_EQ(f.stateOf(rescued.id), TaskState::completed);
    EXPECT_EQ(f.queue.task(rescued.id)->result, "made it");
    EXPECT_FALSE(rescuedChild.tryWait());
}

TEST(ZuraziruTaskQueueTests, BootSweepMarksOnlyFoldersThatNeverEnded)
{
    kiv::test::TempDir root;
    kiv::brain::test::CapturedBrainLog log;
    // The files hold a plain "x", so a file the sweep overwrites can be told from one it leaves
    // alone.
    auto folder = [&](const std::string& name, std::vector<std::string> files) {
        std::filesystem::create_directories(root.path() + "/" + name);
        for (const auto& file : files)
            std::ofstream(root.path() + "/" + name + "/" + file) << "x";
    };
    // A folder with a prompt but neither a result nor an error is the one shape that counts as
    // abandoned. Each of the others misses one condition: it has an ending, has no prompt, is
    // hidden, or is not a folder.
    folder("abandoned", { "prompt.txt" });
    folder("finished", { "prompt.txt", "result.txt" });
    folder("failed", { "prompt.txt", "error.txt" });
    folder("empty", {});
    folder(".hidden", { "prompt.txt" });
    std::ofstream(root.path() + "/prompt.txt") << "a file, not a folder";

    EXPECT_EQ(reapZombiesFromDisk(root.path(), log.log()), 1u);
    EXPECT_TRUE(log.contains("[Zuraziru/Monitor] Boot-time zombie reap: marked 1 abandoned task dir(s) as failed."));
    std::ifstream written(root.path() + "/abandoned/error.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "Task abandoned from previous Kiv session\n");
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/.hidden/error.txt"));
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/empty/error.txt"));
    std::ifstream kept(root.path() + "/failed/error.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");

    // The first sweep's own `error.txt` now marks the folder as ended, so a repeat finds nothing
    // and logs nothing. A root folder that doesn't exist counts as zero too.
    EXPECT_EQ(reapZombiesFromDisk(root.path(), log.log()), 0u);
    EXPECT_EQ(log.occurrences("Boot-time zombie reap"), 1u);
    EXPECT_EQ(reapZombiesFromDisk(root.path() + "/missing", log.log()), 0u);
}

TEST(ZuraziruTaskQueueTests, IdenticalRequestsInFlightCollapseAndAnEmptyWindowReportsTheQueue)
{
    QueueFixture f;
    // With a wait of 0 seconds the task stays pending, which is what makes the next identical
    // request a duplicate.
    auto first = f.queue.enqueueAndWait({ .prompt = "Build the timer app", .callerAgentID = "vello", .timeoutSeconds = 0 });
    EXPECT_EQ(first.kind(), HarnessOutcome::Kind::stillQueued);
    EXPECT_EQ(outcomeText(first),
        "Zuraziru task is queued past the 0s wait window. It has not failed; no worker has claimed it yet. Configure or wake a Zuraziru "
        "worker in Settings → Zuraziru, then track it in the Activity dashboard. Artifact custody: "
            + f.artifacts.path() + "/" + *first.taskID() + ".");
    EXPECT_TRUE(f.log.contains("[Zuraziru] Task " + shortID(*first.taskID()) + " still pending past 0s wait — returning queued message without failing task."));

    // Prompts are compared with surrounding white space removed, and the caller plays no part:
    // another agent's request collapses into the first and gets the first task's id.
    auto again = f.queue.enqueueAndWait({ .prompt = "  Build the timer app\n", .callerAgentID = "other", .timeoutSeconds = 0 });
    EXPECT_EQ(again.kind(), HarnessOutcome::Kind::duplicateInFlight);
    EXPECT_EQ(outcomeText(again),
        "An identical request is already in flight (pending). Not starting a second build — watch the Activity dashboard for the "
        "in-progress one to finish.");
    EXPECT_EQ(again.taskID(), first.taskID());

    // Letter case counts, and a claimed task reports that it runs.
    auto other = f.queue.enqueueAndWait({ .prompt = "build the timer app", .timeoutSeconds = 0 });
    EXPECT_EQ(other.kind(), HarnessOutcome::Kind::stillQueued);
    ASSERT_TRUE(f.queue.claim(*other.taskID(), std::nullopt));
    EXPECT_EQ(outcomeText(f.queue.enqueueAndWait({ .prompt = "build the timer app", .timeoutSeconds = 0 })),
        "An identical request is already in flight (claimed). Not starting a second build — watch the Activity dashboard for the "
        "in-progress one to finish.");

    // A finished task no longer blocks its prompt.
    f.queue.complete(*first.taskID(), "done");
    EXPECT_EQ(f.queue.enqueueAndWait({ .prompt = "Build the timer app", .timeoutSeconds = 0 }).kind(), HarnessOutcome::Kind::stillQueued);
}
