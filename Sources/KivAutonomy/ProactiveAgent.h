#pragma once

#include "KivAutonomy/AgentActivityTracker.h"
#include "KivAutonomy/ParallelExecutor.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Scheduler.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::autonomy {

struct TaskOutcome {
    bool success { false };
    // The output on success, the error otherwise.
    std::string text;

    friend bool operator==(const TaskOutcome&, const TaskOutcome&) = default;
};

// Runs queued agent tasks unattended. Each pass may first fail the tasks in
// progress for too long, then, while the executor has a free slot, claims
// the next ready task of each agent and starts it in a slot. A pass that
// started nothing doubles the pause (up to the ceiling); one that did
// resets it. The loop runs on a thread of its own and sleeps on a condition
// variable, timed on the scheduler (any thread), so a wake or stop ends the
// sleep at once.
class ProactiveAgent {
public:
    using Events = std::map<std::string, std::string>;

    struct Callbacks {
        // Agents in the order they are served, asked anew for every sweep.
        std::function<std::vector<std::string>()> agentIDs;
        std::function<std::optional<std::string>(const std::string& agentID)> agentDisplayName;
        // Runs one task to its end; nothing when the stop came first (the
        // program quits or the task was given up), which writes no outcome.
        std::function<std::optional<TaskOutcome>(const AgentTask& task, const std::string& agentID, std::stop_token stop)> executeTask;
        std::function<void(const std::string& name, const Events& values)> events;
        std::function<void(std::string_view level, std::string_view message)> log;
        // Runs on the loop's thread after each pass that had a queue, so
        // what follows the queue's outcomes (the goals) keeps pace with it.
        std::function<void()> afterPass;
    };

    struct Timing {
        std::chrono::seconds checkInterval { 60 };
        std::chrono::seconds maxInterval { 600 };
        std::chrono::seconds maxTaskDuration { 14400 };
    };

    // The queue is looked up on each pass: the brain that owns it may come
    // and go; without one a pass finds nothing to do.
    using QueueLookup = std::function<std::shared_ptr<TaskQueue>()>;
    using Now = std::function<time::TimePoint()>;

    ProactiveAgent(QueueLookup queue, ParallelExecutor& executor, AgentActivityTracker& tracker, Scheduler& scheduler, Callbacks callbacks,
        Timing timing, Now now = time::Clock::now);
    ~ProactiveAgent();
    ProactiveAgent(const ProactiveAgent&) = delete;
    ProactiveAgent& operator=(const ProactiveAgent&) = delete;

    // A stopped loop still winding down is joined first: never two loops.
    void start();
    void stop();
    // Stops and waits for the loop's thread: no pass starts work after it.
    void stopAndJoin();
    void wake();
    // The queue lookup answers something new (a brain attached): unlike a
    // wake, one that comes during a pass ends the sleep after it at once.
    void queueChanged();

    bool isRunning() const;
    std::chrono::seconds currentInterval() const;
    const Timing& timing() const { return m_timing; }

private:
    void run();
    void sleepOrWake(std::chrono::seconds seconds);
    void reapStaleTasks(TaskQueue& queue);
    bool checkAndExecuteTasks(const std::shared_ptr<TaskQueue>& queue);
    void runOne(const std::shared_ptr<TaskQueue>& queue, const AgentTask& task, const std::string& agentID, const std::string& activityID,
        std::stop_token stop);
    void log(std::string_view level, const std::string& message) const;
    void announce(const std::string& name, const Events& values) const;

    QueueLookup m_queue;
    ParallelExecutor& m_executor;
    AgentActivityTracker& m_tracker;
    Scheduler& m_scheduler;
    Callbacks m_callbacks;
    Timing m_timing;
    Now m_now;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_running { false };
    bool m_sleeping { false };
    bool m_woken { false };
    bool m_queueChanged { false };
    std::chrono::seconds m_currentInterval;
    std::thread m_thread;
};

} // namespace kiv::autonomy
