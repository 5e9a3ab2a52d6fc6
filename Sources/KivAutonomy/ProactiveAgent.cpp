#include "KivAutonomy/ProactiveAgent.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::autonomy {

ProactiveAgent::ProactiveAgent(QueueLookup queue, ParallelExecutor& executor, AgentActivityTracker& tracker, Scheduler& scheduler,
    Callbacks callbacks, Timing timing, Now now)
    : m_queue(std::move(queue))
    , m_executor(executor)
    , m_tracker(tracker)
    , m_scheduler(scheduler)
    , m_callbacks(std::move(callbacks))
    , m_timing(timing)
    , m_now(now ? std::move(now) : Now(time::Clock::now))
    , m_currentInterval(timing.checkInterval)
{
    m_timing.checkInterval = std::max(m_timing.checkInterval, std::chrono::seconds(1));
    m_timing.maxInterval = std::max(m_timing.maxInterval, m_timing.checkInterval);
    m_currentInterval = m_timing.checkInterval;
}

ProactiveAgent::~ProactiveAgent()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_wakeUp.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ProactiveAgent::log(std::string_view level, const std::string& message) const
{
    if (m_callbacks.log)
        m_callbacks.log(level, message);
}

void ProactiveAgent::announce(const std::string& name, const Events& values) const
{
    if (m_callbacks.events)
        m_callbacks.events(name, values);
}

void ProactiveAgent::start()
{
    std::unique_lock lock(m_mutex);
    if (m_running) {
        lock.unlock();
        log("debug", "Start called but already running");
        return;
    }
    // A loop that was told to stop ends after its pass and sleep; wait for
    // it rather than run a second one beside it.
    if (m_thread.joinable()) {
        lock.unlock();
        m_wakeUp.notify_all();
        m_thread.join();
        lock.lock();
    }
    m_running = true;
    lock.unlock();
    log("info", fmt::format("ProactiveAgent started — checking for tasks every {}s", m_timing.checkInterval.count()));
    m_thread = std::thread([this] { run(); });
}

void ProactiveAgent::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) {
            log("debug", "Stop called but already stopped");
            return;
        }
        m_running = false;
        m_currentInterval = m_timing.checkInterval;
        if (m_sleeping)
            m_woken = true;
    }
    m_wakeUp.notify_all();
    log("info", "ProactiveAgent stopped");
}

void ProactiveAgent::stopAndJoin()
{
    if (isRunning())
        stop();
    m_wakeUp.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ProactiveAgent::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_sleeping)
            return;
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void ProactiveAgent::queueChanged()
{
    {
        std::lock_guard lock(m_mutex);
        m_queueChanged = true;
    }
    m_wakeUp.notify_all();
}

bool ProactiveAgent::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::chrono::seconds ProactiveAgent::currentInterval() const
{
    std::lock_guard lock(m_mutex);
    return m_currentInterval;
}

void ProactiveAgent::run()
{
    while (isRunning()) {
        {
            std::lock_guard lock(m_mutex);
            m_queueChanged = false;
        }
        auto queue = m_queue ? m_queue() : nullptr;
        bool started = false;
        std::chrono::seconds pause;
        {
            std::lock_guard lock(m_mutex);
            pause = m_currentInterval;
        }
        if (queue && m_timing.checkInterval >= pause)
            reapStaleTasks(*queue);
        if (queue)
            started = checkAndExecuteTasks(queue);
        if (queue && m_callbacks.afterPass)
            m_callbacks.afterPass();
        {
            std::lock_guard lock(m_mutex);
            if (!m_running)
                break;
            m_currentInterval = started ? m_timing.checkInterval : std::min(m_timing.maxInterval, m_currentInterval * 2);
            pause = m_currentInterval;
        }
        sleepOrWake(pause);
    }
}

void ProactiveAgent::sleepOrWake(std::chrono::seconds seconds)
{
    struct Timer {
        std::mutex* mutex;
        std::condition_variable* wakeUp;
        bool fired { false };
    };
    auto timer = std::make_shared<Timer>(Timer { &m_mutex, &m_wakeUp });
    std::unique_lock lock(m_mutex);
    if (!m_running)
        return;
    m_sleeping = true;
    m_woken = false;
    lock.unlock();
    // Scheduled outside the lock; the timer takes it to say it fired.
    auto call = m_scheduler.schedule(seconds, [timer] {
        {
            std::lock_guard fired(*timer->mutex);
            timer->fired = true;
        }
        timer->wakeUp->notify_all();
    });
    lock.lock();
    m_wakeUp.wait(lock, [&] { return timer->fired || m_woken || m_queueChanged || !m_running; });
    m_sleeping = false;
    m_woken = false;
    lock.unlock();
    // Cancelled without the lock, which a running timer call needs.
    call.cancel();
}

void ProactiveAgent::reapStaleTasks(TaskQueue& queue)
{
    auto now = m_now();
    for (const auto& task : queue.activeTasks()) {
        if (!task.startedAt)
            continue;
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *task.startedAt);
        if (elapsed <= m_timing.maxTaskDuration)
            continue;
        auto hours = elapsed.count() / 3600;
        log("warn", fmt::format("Auto-failing stale task '{}' — running for {}h", task.title, hours));
        if (auto failed = queue.failTask(task.id, fmt::format("Timed out after {} hours", hours)); !failed)
            log("error", fmt::format("Stale task '{}' is still in progress in the queue: {}", task.title, failed.error().message));
        m_executor.cancel(task.id);
    }
}

bool ProactiveAgent::checkAndExecuteTasks(const std::shared_ptr<TaskQueue>& queue)
{
    if (!m_executor.canAcceptTask())
        return false;
    bool startedWork = false;
    bool sweepAgain = true;
    while (sweepAgain) {
        sweepAgain = false;
        auto agents = m_callbacks.agentIDs ? m_callbacks.agentIDs() : std::vector<std::string> {};
        for (const auto& agentID : agents) {
            auto task = queue->claimTask(agentID);
            if (!task)
                continue;
            if (m_executor.isExecuting(task->id)) {
                log("warn", fmt::format("Task {} already executing — skipping", text::shortID(task->id)));
                continue;
            }
            auto name = m_callbacks.agentDisplayName ? m_callbacks.agentDisplayName(agentID) : std::nullopt;
            auto shownName = name.value_or(agentID);
            log("info", fmt::format("{} starting task: '{}'", shownName, task->title));
            announce("system.agent.started", { { "agent_id", agentID }, { "agent_name", shownName }, { "task_id", task->id }, { "task_title", task->title } });
            auto activityID = m_tracker.start(agentID, ActivityType::task, "");
            m_tracker.updateAction(activityID, task->title);
            m_executor.execute(task->id,
                [this, queue, task = *task, agentID, activityID](std::stop_token stop) { runOne(queue, task, agentID, activityID, std::move(stop)); });
            if (!m_executor.canAcceptTask())
                return true;
            startedWork = true;
            sweepAgain = true;
            break;
        }
    }
    return startedWork;
}

void ProactiveAgent::runOne(const std::shared_ptr<TaskQueue>& queue, const AgentTask& task, const std::string& agentID,
    const std::string& activityID, std::stop_token stop)
{
    auto startedAt = m_now();
    auto outcome = m_callbacks.executeTask ? m_callbacks.executeTask(task, agentID, stop) : std::optional(TaskOutcome { false, "No task runner" });
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_now() - startedAt).count();
    if (!outcome) {
        // Given up (stale) or the program quits: the queue keeps what it has.
        m_tracker.cancel(activityID);
        return;
    }
    if (outcome->success) {
        if (auto completed = queue->completeTask(task.id, outcome->text); !completed) {
            log("error", fmt::format("{} finished '{}', but the queue could not keep it as completed: {}", agentID, task.title, completed.error().message));
            m_tracker.fail(activityID);
            return;
        }
        log("info", fmt::format("{} completed '{}' in {}s", agentID, task.title, elapsed));
        announce("system.agent.completed", { { "agent_id", agentID }, { "task_id", task.id }, { "task_title", task.title }, { "elapsed", std::to_string(elapsed) } });
        m_tracker.complete(activityID);
    } else {
        if (auto failed = queue->failTask(task.id, outcome->text); !failed)
            log("error", fmt::format("The queue could not keep '{}' as failed: {}", task.title, failed.error().message));
        log("error", fmt::format("{} failed '{}': {}", agentID, task.title, outcome->text));
        announce("system.agent.error", { { "agent_id", agentID }, { "task_id", task.id }, { "task_title", task.title }, { "error", outcome->text } });
        m_tracker.fail(activityID);
    }
}

} // namespace kiv::autonomy
