#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/CodingAgents/Queue/WallTime.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::brain {

class BrainLog;
class HarnessActivityCenter;
class HarnessEffects;
class ZuraziruLoadBalancer;
class ZuraziruStreamHub;
struct ZuraziruInstance;

// The coding tasks the brain hands to coding agents, in memory, highest
// priority first. Outside instances and the in-process worker claim them and
// report the result; callers that want the answer in the same request wait
// for it. One mutex serialises every call; nothing slow runs under it. The
// process monitor and the cleanup run on the scheduler from `start` until
// `stop`.
class ZuraziruTaskQueue {
public:
    static constexpr std::size_t cleanupThreshold = 100;
    static constexpr std::chrono::seconds cleanupInterval { 300 };
    static constexpr std::chrono::seconds finishedTaskLifetime { 3600 };
    static constexpr std::chrono::seconds monitorPollInterval { 15 };
    static constexpr std::chrono::seconds wedgedSilenceWindowPidTracked { 1800 };
    static constexpr std::chrono::seconds wedgedSilenceWindowExternal { 300 };
    static constexpr std::chrono::seconds killGrace { 5 };
    static constexpr std::chrono::milliseconds resultPollInterval { 500 };
    static constexpr std::int64_t forwardMaxBytes = 52'428'800;
    static constexpr std::chrono::seconds forwardAbsoluteExtra { 30 };
    static constexpr std::string_view abandonedText = "Task abandoned from previous Kiv session\n";

    struct Options {
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<MainQueue> mainQueue;
        BrainLog& log;
        std::shared_ptr<ZuraziruLoadBalancer> balancer;
        std::shared_ptr<HarnessActivityCenter> activity;
        std::shared_ptr<ZuraziruStreamHub> streamHub;
        std::shared_ptr<HarnessEffects> effects;
        // Where "kiv.zuraziru.dispatched" and "kiv.zuraziru.claimed" go.
        notify::NotificationCenter& notifications;
        // The folder holding one artifact folder per task.
        std::string artifactRoot;
        std::string homeDirectory;
        net::FetchSession fetchSession {};
    };

    struct EnqueueRequest {
        std::string prompt;
        std::optional<std::string> conversationContext {};
        std::string conversationID {};
        std::string callerAgentID {};
        std::int64_t priority { 0 };
        std::optional<std::string> workingDirectory {};
        std::optional<std::string> assignedInstanceID {};
        TaskOrigin origin { TaskOrigin::inApp };
        // The task whose agent queues this one: its origin and limits carry
        // over, and `origin` can only lower them.
        std::optional<TaskCaller> queuedBy {};
    };

    struct WaitRequest {
        std::string prompt;
        std::optional<std::string> conversationContext {};
        std::string conversationID {};
        std::string callerAgentID {};
        std::int64_t priority { 0 };
        std::optional<std::string> workingDirectory {};
        // Whole seconds; 0 or less looks once and returns.
        std::int64_t timeoutSeconds { 0 };
        TaskOrigin origin { TaskOrigin::inApp };
        std::optional<TaskCaller> queuedBy {};
    };

    explicit ZuraziruTaskQueue(Options options);
    ~ZuraziruTaskQueue();
    ZuraziruTaskQueue(const ZuraziruTaskQueue&) = delete;
    ZuraziruTaskQueue& operator=(const ZuraziruTaskQueue&) = delete;

    // Marks the task folders an earlier run left unfinished, then starts the
    // cleanup and the process monitor; later calls do nothing.
    void start();
    // Ends both loops, drops the pending kill of a wedged process and wakes
    // every waiter, which answers as at the end of its window. For good.
    void stop();

    // Queues the task once its files are written; a refused write is the
    // error, naming the file, its cause and the fix, and nothing is queued.
    [[nodiscard]] Expected<CCTask> enqueue(EnqueueRequest request);
    // Whether asking for an instance's tasks shows that the instance lives.
    enum class Asking {
        signOfLife,
        // The asker's claim to be the instance is not proven.
        unproven,
    };

    // Pending tasks this instance may take, in queue order; none given, every
    // pending task. An instance asking is alive: its claimed tasks are too.
    std::vector<CCTask> pendingTasks(std::optional<std::string_view> instanceID, Asking asking = Asking::signOfLife);
    std::optional<CCTask> claim(std::string_view taskID, std::optional<std::string_view> instanceID);
    // Both finish any state; an unknown id changes nothing. The task's
    // output ends with the summary the worker that ran it gives, else with
    // the queue's own.
    void complete(std::string_view taskID, std::string_view result, std::optional<std::string> summary = std::nullopt);
    void fail(std::string_view taskID, std::string_view error, std::optional<std::string> summary = std::nullopt);
    // The outcome (completed or failed) an instance posts: taken only while
    // that instance holds the task's claim, so once; false otherwise.
    bool finishClaimed(std::string_view taskID, std::string_view instanceID, TaskState outcome, std::string_view text);
    // Every task the instance holds claimed is pending again, free for any
    // instance: the instance left or was replaced, so whoever holds its id
    // next never inherits its work. Returns how many went back.
    std::size_t releaseClaims(std::string_view instanceID);
    // Drops finished tasks created over an hour ago, with their kept results.
    void cleanup();
    std::optional<CCTask> task(std::string_view taskID) const;

    // The in-process worker's child process for the task, watched by its
    // pidfd, so a reused process id is never probed or signalled.
    void registerProcess(std::string_view taskID, pid_t pid);
    // A sign of life of a watched task; nothing for one not watched.
    void markAlive(std::string_view taskID);
    // An outside instance's heartbeat: the balancer hears it, and the tasks
    // the instance claimed count as alive.
    void instanceHeartbeat(std::string_view instanceID);

    // Refuses a copy of a request in flight, tries the balancer's instance
    // directly, else queues the task and waits the window for its result.
    HarnessOutcome enqueueAndWait(WaitRequest request, std::stop_token stop = {});

    // One pass of the process monitor, as the loop runs it every 15 seconds.
    void monitorTick();

private:
    struct ClaimedTaskInfo {
        std::optional<pid_t> pid;
        // The process as it was at registration; absent when the pid could
        // not be opened (the process was gone already).
        std::shared_ptr<base::FileDescriptor> pidfd;
        Clock::TimePoint claimedAt {};
        Clock::TimePoint lastSignOfLife {};
    };

    enum class Probe {
        alive,
        gone,
    };

    void insertOrdered(const std::string& taskID);
    void markInstanceTasksAlive(std::string_view instanceID);
    void startMonitorIfNeededLocked();
    void scheduleCleanup();
    void scheduleMonitor();
    void runScheduled(std::uint64_t call, void (ZuraziruTaskQueue::*work)());
    void runCleanupRound();
    void runMonitorRound();
    std::uint64_t scheduleLocked(Scheduler::Delay delay, std::function<void(std::uint64_t)> work);
    void releaseCall(std::uint64_t call, ScheduledCall& own);
    void finishKill(const std::string& taskID, const ClaimedTaskInfo& info, std::int64_t silentSeconds);
    static Probe probe(const ClaimedTaskInfo& info);
    static void sendSignal(const ClaimedTaskInfo& info, int signal);

    struct Finished {
        CCTask task;
        double durationSeconds { 0 };
    };
    // Moves the task to its end state under the lock; with a claimer, only
    // a task that instance holds claimed, else nothing.
    std::optional<Finished> markFinished(std::string_view taskID, TaskState state, std::string_view text, std::optional<std::string_view> claimer);
    void announceCompleted(const Finished& done, const std::optional<std::string>& summary);
    void announceFailed(const Finished& done, const std::optional<std::string>& summary);
    void finishOutput(const std::string& taskID, const std::string& summary, std::optional<std::string> failure = std::nullopt);
    void postNotification(std::string name, nlohmann::json userInfo);
    std::optional<std::string> fileStreamFolder(const CCTask& task) const;
    MainQueue::Task stopFileStreamTask() const;
    std::optional<HarnessOutcome> duplicateOf(const std::string& prompt);
    std::optional<HarnessOutcome> tryFastPath(const WaitRequest& request);
    std::optional<std::string> forwardToInstance(const ZuraziruInstance& instance, const WaitRequest& request);
    HarnessOutcome waitForResult(const std::string& taskID, std::int64_t windowSeconds, std::stop_token stop);
    // Why a wait ended without the task's result.
    enum class WaitEnd { windowPassed, quit };
    HarnessOutcome windowOver(const std::string& taskID, std::int64_t windowSeconds, WaitEnd end);
    // Another task a worker runs now, which a pending one waits behind.
    std::optional<std::string> runningTaskOtherThan(const std::string& taskID) const;

    const std::shared_ptr<Scheduler> m_scheduler;
    const WallTime m_wallTime;
    const std::shared_ptr<MainQueue> m_mainQueue;
    BrainLog& m_log;
    const std::shared_ptr<ZuraziruLoadBalancer> m_balancer;
    const std::shared_ptr<HarnessActivityCenter> m_activity;
    const std::shared_ptr<ZuraziruStreamHub> m_streamHub;
    const std::shared_ptr<HarnessEffects> m_effects;
    notify::NotificationCenter& m_notifications;
    const std::string m_artifactRoot;
    const std::string m_homeDirectory;
    const net::FetchSession m_fetchSession;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_resultArrived;
    std::map<std::string, CCTask, std::less<>> m_tasks;
    std::vector<std::string> m_taskOrder;
    std::map<std::string, std::string, std::less<>> m_pendingResults;
    std::map<std::string, ClaimedTaskInfo, std::less<>> m_claimedTracking;
    bool m_started { false };
    bool m_monitorRunning { false };
    bool m_stopped { false };
    // Every call waiting on the scheduler (the two loops and the kills in
    // their grace): cancelled on stop, so none runs on a queue that is gone.
    std::map<std::uint64_t, ScheduledCall> m_scheduledCalls;
    std::uint64_t m_nextCallID { 1 };
};

// Marks each task folder under the root that holds a prompt and neither a
// result nor an error as abandoned. Lists the root once; returns how many
// folders it marked.
std::size_t reapZombiesFromDisk(const std::string& artifactRoot, BrainLog& log);

} // namespace kiv::brain
