/*
 * Keeps the coding tasks in memory and takes them from enqueue through claim to one outcome.
 * enqueue has the task's files written and then lists it by priority; a worker finds it with
 * pendingTasks, takes it with claim and ends it with finishClaimed, while complete and fail end it
 * by id alone. m_mutex guards the tables: state changes are made under it, and effects, balancer
 * calls and notices follow from a copy once it is released. Cleanup and monitor rounds run on the
 * scheduler, each scheduling the next until stop().
 */
#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivBrain/Tools/ToolCallScope.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"
#include "KivBrain/CodingAgents/Queue/HarnessEffects.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace kiv::brain {

namespace {

constexpr std::size_t promptLogCharacters = 80;
constexpr std::size_t summaryErrorCharacters = 80;
constexpr std::string_view dispatchedNotification = notify::forge::kDispatched;
constexpr std::string_view claimedNotification = notify::forge::kClaimed;
// Callers whose claimed tasks stream their working folder's changes.
constexpr std::array<std::string_view, 5> fileStreamCallers { "workbench", "auto-creation", "auto-attachment", "ios-zuraziru",
    "kiv-ios-zuraziru" };

// A task that was never claimed counts as 0 seconds.
double secondsBetween(std::optional<CCTask::TimePoint> from, CCTask::TimePoint to)
{
    if (!from)
        return 0;
    return std::chrono::duration<double>(to - *from).count();
}

} // namespace

// The switch has no default, so a compiler can warn when a new state is left out. The last return
// serves a value outside the enumerators.
std::string_view rawText(TaskState state)
{
    switch (state) {
    case TaskState::pending:
        return "pending";
    case TaskState::claimed:
        return "claimed";
    case TaskState::completed:
        return "completed";
    case TaskState::failed:
        return "failed";
    }
    return "failed";
}

// Order matters: fileStreamFolder looks at the first entry only.
std::vector<std::string> allowedHarnessRoots(std::string_view homeDirectory)
{
    std::string home(homeDirectory);
    return { home + "/Documents/Kiv/kiv", home + "/Documents/Projects/ZuroRE" };
}

// m_wallTime is built from m_scheduler, not from the option that was just moved from, so
// m_scheduler has to be declared before it. Effects may be left out and get a default object; the
// balancer, the stream hub and the main queue are used without a null check and must be given.
ZuraziruTaskQueue::ZuraziruTaskQueue(Options options)
    : m_scheduler(std::move(options.scheduler))
    , m_wallTime(*m_scheduler)
    , m_mainQueue(std::move(options.mainQueue))
    , m_log(options.log)
    , m_balancer(std::move(options.balancer))
    , m_activity(std::move(options.activity))
    , m_streamHub(std::move(options.streamHub))
    , m_effects(options.effects ? std::move(options.effects) : std::make_shared<HarnessEffects>())
    , m_notifications(options.notifications)
    , m_artifactRoot(std::move(options.artifactRoot))
    , m_homeDirectory(std::move(options.homeDirectory))
    , m_fetchSession(std::move(options.fetchSession))
{
}

ZuraziruTaskQueue::~ZuraziruTaskQueue()
{
    stop();
}

// Works once: a second call, or one after stop(), returns early. The disk sweep runs without the
// lock, so slow storage does not hold up other calls.
void ZuraziruTaskQueue::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopped)
            return;
        m_started = true;
    }
    // Before the loops and before any task of this run can have a folder,
    // so only folders of an earlier run are marked.
    reapZombiesFromDisk(m_artifactRoot, m_log);
    std::lock_guard lock(m_mutex);
    scheduleCleanup();
    startMonitorIfNeededLocked();
}

void ZuraziruTaskQueue::stop()
{
    std::map<std::uint64_t, ScheduledCall> calls;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // Set under the lock before the handles are taken, so a round that is just ending sees it
        // and does not schedule another.
        m_stopped = true;
        calls.swap(m_scheduledCalls);
    }
    m_resultArrived.notify_all();
    // Outside the lock: cancelling waits for a call that is running, and the
    // call takes the lock.
    calls.clear();
}

// The caller holds m_mutex. work gets the call's number so that it can find its own handle, and
// because the lock is held until the handle is in the table, even a call that fires at once cannot
// look for it too early.
std::uint64_t ZuraziruTaskQueue::scheduleLocked(Scheduler::Delay delay, std::function<void(std::uint64_t)> work)
{
    auto call = m_nextCallID++;
    m_scheduledCalls.emplace(call, m_scheduler->schedule(delay, [work = std::move(work), call] { work(call); }));
    return call;
}

// The caller holds m_mutex and declares own outside the locked block, so that the handle is
// destroyed after the lock is released. If stop() has already taken the table, nothing is found
// and own stays empty.
void ZuraziruTaskQueue::releaseCall(std::uint64_t call, ScheduledCall& own)
{
    // The running call's own handle leaves the table; it is dropped by the
    // caller once the lock is let go, since stop() waits only for calls
    // whose handle is still listed.
    if (auto found = m_scheduledCalls.find(call); found != m_scheduledCalls.end()) {
        own = std::move(found->second);
        m_scheduledCalls.erase(found);
    }
}

void ZuraziruTaskQueue::runScheduled(std::uint64_t call, void (ZuraziruTaskQueue::*work)())
{
    ScheduledCall own;
    {
        std::lock_guard lock(m_mutex);
        releaseCall(call, own);
        // A call that was already under way when stop() began ends here without doing its round.
        if (m_stopped)
            return;
    }
    (this->*work)();
}

// The caller holds m_mutex. The call fires once; runCleanupRound makes the next one.
void ZuraziruTaskQueue::scheduleCleanup()
{
    scheduleLocked(std::chrono::duration_cast<Scheduler::Delay>(cleanupInterval),
        [this](std::uint64_t call) { runScheduled(call, &ZuraziruTaskQueue::runCleanupRound); });
}

// cleanup() takes the lock itself, so it runs before the lock here. The next round is scheduled
// only when this one is over, so scheduled rounds do not overlap.
void ZuraziruTaskQueue::runCleanupRound()
{
    cleanup();
    std::lock_guard lock(m_mutex);
    if (!m_stopped)
        scheduleCleanup();
}

// start, claim and registerProcess all come through here; the flag keeps them from starting a
// second chain of rounds beside the first.
void ZuraziruTaskQueue::startMonitorIfNeededLocked()
{
    if (m_monitorRunning || m_stopped)
        return;
    m_monitorRunning = true;
    scheduleMonitor();
}

void ZuraziruTaskQueue::scheduleMonitor()
{
    scheduleLocked(std::chrono::duration_cast<Scheduler::Delay>(monitorPollInterval),
        [this](std::uint64_t call) { runScheduled(call, &ZuraziruTaskQueue::runMonitorRound); });
}

// monitorTick() locks for itself, so the lock is taken only afterwards, to schedule the next
// round.
void ZuraziruTaskQueue::runMonitorRound()
{
    monitorTick();
    std::lock_guard lock(m_mutex);
    if (!m_stopped)
        scheduleMonitor();
}

// Places the id before the first task of lower priority, so equal priorities keep their order of
// arrival: with 5, 3, 3, 1 queued, a new 3 goes between the second 3 and the 1. The task must
// already be in m_tasks, or its priority is unknown and it goes to the end.
void ZuraziruTaskQueue::insertOrdered(const std::string& taskID)
{
    auto found = m_tasks.find(taskID);
    if (found == m_tasks.end()) {
        m_taskOrder.push_back(taskID);
        return;
    }
    auto priority = found->second.priority;
    auto before = std::ranges::find_if(m_taskOrder, [&](const std::string& queued) {
        auto other = m_tasks.find(queued);
        return other != m_tasks.end() && other->second.priority < priority;
    });
    m_taskOrder.insert(before, taskID);
}

Expected<CCTask> ZuraziruTaskQueue::enqueue(EnqueueRequest request)
{
    bool crowded = false;
    {
        std::lock_guard lock(m_mutex);
        crowded = m_tasks.size() > cleanupThreshold;
    }
    // cleanup() takes the lock itself, hence the flag read beforehand. It drops only old finished
    // tasks, so cleanupThreshold triggers a sweep and does not limit the queue.
    if (crowded)
        cleanup();
    CCTask task;
    {
        std::lock_guard lock(m_mutex);
        task.id = Uuid::random().text();
        task.prompt = std::move(request.prompt);
        task.conversationContext = std::move(request.conversationContext);
        task.conversationID = std::move(request.conversationID);
        task.callerAgentID = std::move(request.callerAgentID);
        task.priority = request.priority;
        task.createdAt = m_wallTime.now();
        task.workingDirectory = std::move(request.workingDirectory);
        task.assignedInstanceID = std::move(request.assignedInstanceID);
        // One folder per task, directly under the root that reapZombiesFromDisk searches at start.
        task.artifactPath = m_artifactRoot + "/" + task.id;
        task.origin = request.origin;
        // A task queued by another task's agent inherits its limits. With a remote parent it
        // becomes remote even if the request says inApp; with a parent that had to ask, supervised
        // is set and runsUnattended says no. queuedByTaskID makes steeringCaller empty.
        if (request.queuedBy) {
            if (request.queuedBy->origin == TaskOrigin::remote)
                task.origin = TaskOrigin::remote;
            task.supervised = !request.queuedBy->unattended;
            task.queuedByTaskID = request.queuedBy->taskID;
        }
    }
    // Listed only once its prompt and record are on disk: no worker claims a
    // task whose files were refused.
    KIV_TRY(m_effects->registerTask(task));
    {
        std::lock_guard lock(m_mutex);
        // Into m_tasks first, because insertOrdered reads the priority there. Both happen under
        // one lock, so the two tables hold the same ids whenever it is free.
        m_tasks.emplace(task.id, task);
        insertOrdered(task.id);
    }
    StartedTaskScope::note(task.id);
    // The prompt is the person's words: only the debug line carries it.
    m_log.emitFolded(Severity::info, "tasks queued", "Zuraziru/Q", fmt::format("[Zuraziru/Q] Task enqueued: {} from {}", text::shortID(task.id), task.callerAgentID));
    m_log.emit(Severity::debug,
        fmt::format("[Zuraziru/Q] Task {} prompt: {}", text::shortID(task.id), text::characterPrefix(task.prompt, promptLogCharacters)));
    // Listed before the news goes out, so an observer finds the activity.
    m_mainQueue->post([weak = std::weak_ptr(m_activity), id = task.id, prompt = task.prompt, caller = task.callerAgentID] {
        if (auto center = weak.lock())
            center->registerTask(id, prompt, caller);
    });
    postNotification(std::string(dispatchedNotification), { { "taskID", task.id } });
    // The copy made before listing: a worker may have claimed the task by now, while this one
    // still says pending.
    return task;
}

// Returns copies in queue order and claims nothing, so a task listed here may be gone by the time
// claim() is called. The sign of life is recorded first because markInstanceTasksAlive takes the
// lock itself.
std::vector<CCTask> ZuraziruTaskQueue::pendingTasks(std::optional<std::string_view> instanceID, Asking asking)
{
    if (instanceID && asking == Asking::signOfLife)
        markInstanceTasksAlive(*instanceID);
    std::lock_guard lock(m_mutex);
    std::vector<CCTask> pending;
    for (const auto& id : m_taskOrder) {
        const auto& task = m_tasks.at(id);
        if (task.state != TaskState::pending)
            continue;
        // A task reserved for instance A is listed for A and for a caller that names no instance,
        // but not for B. An empty reservation counts as none.
        if (!task.assignedInstanceID || task.assignedInstanceID->empty() || !instanceID || *task.assignedInstanceID == *instanceID)
            pending.push_back(task);
    }
    return pending;
}

// State check and change happen under one lock, so of two workers asking for the same task one
// gets it and the other gets nullopt. The reservation is tested again because a caller can come
// with an id that pendingTasks never showed it.
std::optional<CCTask> ZuraziruTaskQueue::claim(std::string_view taskID, std::optional<std::string_view> instanceID)
{
    CCTask claimed;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_tasks.find(taskID);
        if (found == m_tasks.end() || found->second.state != TaskState::pending)
            return std::nullopt;
        auto& task = found->second;
        const auto& reserved = task.assignedInstanceID;
        if (reserved && !reserved->empty() && instanceID && *reserved != *instanceID)
            return std::nullopt;
        task.state = TaskState::claimed;
        task.claimedAt = m_wallTime.now();
        task.claimedByInstanceID = instanceID ? std::optional<std::string>(*instanceID) : std::nullopt;
        // Silence is measured on the scheduler's clock, the one monitorTick reads; the wall time
        // above is for the task's record.
        auto now = m_scheduler->now();
        // Assigned rather than added: a task claimed again after releaseClaims starts without the
        // former pid and with fresh times.
        m_claimedTracking[task.id] = ClaimedTaskInfo { .pid = std::nullopt, .pidfd = nullptr, .claimedAt = now, .lastSignOfLife = now };
        startMonitorIfNeededLocked();
        claimed = task;
    }
    m_log.emitFolded(Severity::info, "tasks claimed", "Zuraziru/Q",
        fmt::format("[Zuraziru/Q] Task claimed: {} by instance {}", text::shortID(claimed.id), instanceID ? text::shortID(*instanceID) : "unknown"));
    if (auto folder = fileStreamFolder(claimed)) {
        m_mainQueue->post([effects = std::weak_ptr(m_effects), folder = *folder, id = claimed.id] {
            if (auto alive = effects.lock())
                alive->startFileStream(folder, id);
        });
    }
    postNotification(std::string(claimedNotification), { { "taskID", claimed.id }, { "instance", std::string(instanceID.value_or("")) } });
    // Without an instance the balancer hears nothing, neither here nor at the end, so its count of
    // started tasks stays matched.
    if (instanceID) {
        m_balancer->taskStarted(*instanceID);
        m_balancer->heartbeat(*instanceID);
    }
    return claimed;
}

// Only the listed callers get a file stream. The task's own folder comes first if it exists, then
// the first default root; nullopt means no stream is started.
std::optional<std::string> ZuraziruTaskQueue::fileStreamFolder(const CCTask& task) const
{
    if (std::ranges::find(fileStreamCallers, task.callerAgentID) == fileStreamCallers.end())
        return std::nullopt;
    if (task.workingDirectory && !task.workingDirectory->empty() && isFolder(*task.workingDirectory))
        return task.workingDirectory;
    auto roots = allowedHarnessRoots(m_homeDirectory);
    if (!roots.empty() && isFolder(roots.front()))
        return roots.front();
    return std::nullopt;
}

// Weak: a main queue that is never drained would otherwise keep the
// effects, and through them itself, alive.
MainQueue::Task ZuraziruTaskQueue::stopFileStreamTask() const
{
    return [effects = std::weak_ptr(m_effects)] {
        if (auto alive = effects.lock())
            alive->stopFileStream();
    };
}

// The one place where a task gets its outcome. complete and fail pass no claimer, so for them the
// state is not checked. state has to be completed or failed: any other value would be stored as it
// is while the text went to error. The returned copy lets the caller announce the outcome without
// the lock.
std::optional<ZuraziruTaskQueue::Finished> ZuraziruTaskQueue::markFinished(
    std::string_view taskID, TaskState state, std::string_view text, std::optional<std::string_view> claimer)
{
    std::lock_guard lock(m_mutex);
    auto found = m_tasks.find(taskID);
    if (found == m_tasks.end())
        return std::nullopt;
    auto& task = found->second;
    // An instance's outcome ends the task once, and only while the instance
    // holds the claim: a second one neither replaces the first nor feeds
    // what follows a task again.
    if (claimer && (task.state != TaskState::claimed || task.claimedByInstanceID != *claimer))
        return std::nullopt;
    auto now = m_wallTime.now();
    auto duration = secondsBetween(task.claimedAt, now);
    task.state = state;
    if (state == TaskState::completed) {
        task.result = std::string(text);
        m_pendingResults.insert_or_assign(task.id, std::string(text));
    } else {
        task.error = std::string(text);
        m_pendingResults.insert_or_assign(task.id, agentfailure::waited(text));
    }
    task.completedAt = now;
    // Ends the monitoring, so a process that exits after delivering its result is not reported as
    // having died.
    m_claimedTracking.erase(task.id);
    return Finished { task, duration };
}

void ZuraziruTaskQueue::complete(std::string_view taskID, std::string_view result, std::optional<std::string> summary)
{
    if (auto finished = markFinished(taskID, TaskState::completed, result, std::nullopt))
        announceCompleted(*finished, summary);
}

void ZuraziruTaskQueue::fail(std::string_view taskID, std::string_view error, std::optional<std::string> summary)
{
    if (auto finished = markFinished(taskID, TaskState::failed, error, std::nullopt))
        announceFailed(*finished, summary);
}

// False means the task is unknown, no longer claimed or held by another instance; nothing was
// changed or announced then.
bool ZuraziruTaskQueue::finishClaimed(std::string_view taskID, std::string_view instanceID, TaskState outcome, std::string_view text)
{
    auto finished = markFinished(taskID, outcome, text, instanceID);
    if (!finished)
        return false;
    if (outcome == TaskState::completed)
        announceCompleted(*finished, std::nullopt);
    else
        announceFailed(*finished, std::nullopt);
    return true;
}

// Puts the tasks of a departing instance back to pending instead of failing them. m_taskOrder is
// not touched, so they keep their old place in the queue. Returns how many were released.
std::size_t ZuraziruTaskQueue::releaseClaims(std::string_view instanceID)
{
    std::vector<std::string> released;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, task] : m_tasks) {
            if (task.state != TaskState::claimed || task.claimedByInstanceID != instanceID)
                continue;
            task.state = TaskState::pending;
            task.claimedAt.reset();
            task.claimedByInstanceID.reset();
            // Without this the entry would keep the old pid and times until the next monitorTick
            // or claim.
            m_claimedTracking.erase(id);
            released.push_back(id);
        }
    }
    for (const auto& id : released) {
        m_log.emit(Severity::info, fmt::format("[Zuraziru/Q] Task released: {} — instance {} left", text::shortID(id), text::shortID(instanceID)));
        m_balancer->taskReleased(instanceID);
    }
    if (!released.empty())
        m_mainQueue->post(stopFileStreamTask());
    return released.size();
}

// Call it without the lock, after markFinished has set the result that is dereferenced here.
// Waiting callers are woken first, so they do not wait for the effects.
void ZuraziruTaskQueue::announceCompleted(const Finished& done, const std::optional<std::string>& summary)
{
    const auto& finished = done.task;
    m_resultArrived.notify_all();
    m_mainQueue->post(stopFileStreamTask());
    m_effects->completeTask(finished, *finished.result, true);
    m_effects->openAppIfDetected(finished, *finished.result);
    m_log.emit(Severity::info,
        fmt::format("[Zuraziru/Q] Task completed: {} ({} chars)", text::shortID(finished.id), text::characterCount(*finished.result)));
    // Without a summary readers see "[done] DONE", unless the channel was finished already.
    finishOutput(finished.id, summary.value_or("DONE"));
    if (finished.claimedByInstanceID) {
        m_balancer->taskCompleted(*finished.claimedByInstanceID, done.durationSeconds);
        m_balancer->heartbeat(*finished.claimedByInstanceID);
    }
}

void ZuraziruTaskQueue::announceFailed(const Finished& done, const std::optional<std::string>& summary)
{
    const auto& finished = done.task;
    const auto& error = *finished.error;
    m_resultArrived.notify_all();
    m_mainQueue->post(stopFileStreamTask());
    m_effects->completeTask(finished, error, false);
    m_log.emit(Severity::error, fmt::format("[Zuraziru/Q] Task failed: {} — {}", text::shortID(finished.id), error));
    // The summary is cut to 80 characters behind "FAILED: ", while the whole error travels as the
    // failure of the end line.
    finishOutput(finished.id, summary ? *summary : fmt::format("FAILED: {}", text::characterPrefix(error, summaryErrorCharacters)), error);
    // No heartbeat here, unlike in announceCompleted: the monitor also fails tasks, and that is no
    // sign that the instance is alive.
    if (finished.claimedByInstanceID)
        m_balancer->taskCompleted(*finished.claimedByInstanceID, done.durationSeconds);
}

void ZuraziruTaskQueue::finishOutput(const std::string& taskID, const std::string& summary, std::optional<std::string> failure)
{
    // The worker that ran the task finishes its own channel with its own
    // summary; a task finished from outside would otherwise stay live.
    m_streamHub->finish(taskID, summary, std::move(failure));
    // isLive is asked on the main queue at the moment of finishing, so an activity its worker has
    // already ended keeps the worker's summary.
    m_mainQueue->post([weak = std::weak_ptr(m_activity), taskID, summary] {
        auto center = weak.lock();
        if (center && center->isLive(taskID))
            center->markFinished(taskID, summary);
    });
}

// Posted to the main queue, so observers run there and not under a caller's lock. The closure
// holds a bare pointer to the notification centre, which has to outlive the queued work.
void ZuraziruTaskQueue::postNotification(std::string name, nlohmann::json userInfo)
{
    m_mainQueue->post([center = &m_notifications, name = std::move(name), userInfo = std::move(userInfo)] { center->post(name, userInfo); });
}

// Pending and claimed tasks stay whatever their age; a finished one goes once it was created
// before the cutoff. The id leaves m_taskOrder, m_tasks and m_pendingResults together, which
// pendingTasks relies on when it calls at().
void ZuraziruTaskQueue::cleanup()
{
    std::lock_guard lock(m_mutex);
    auto cutoff = m_wallTime.now() - finishedTaskLifetime;
    std::erase_if(m_taskOrder, [&](const std::string& id) {
        auto found = m_tasks.find(id);
        const auto& task = found->second;
        bool finished = task.state == TaskState::completed || task.state == TaskState::failed;
        if (!finished || task.createdAt >= cutoff)
            return false;
        m_pendingResults.erase(id);
        // Comes last, because `task` refers into the erased entry.
        m_tasks.erase(found);
        return true;
    });
}

// A copy: later changes to the task do not show in it.
std::optional<CCTask> ZuraziruTaskQueue::task(std::string_view taskID) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tasks.find(taskID);
    if (found == m_tasks.end())
        return std::nullopt;
    return found->second;
}

// A task that is not tracked, being unclaimed or finished, is ignored.
void ZuraziruTaskQueue::markAlive(std::string_view taskID)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_claimedTracking.find(taskID); found != m_claimedTracking.end())
        found->second.lastSignOfLife = m_scheduler->now();
}

void ZuraziruTaskQueue::instanceHeartbeat(std::string_view instanceID)
{
    m_balancer->heartbeat(instanceID);
    markInstanceTasksAlive(instanceID);
}

// Takes the lock, so do not call it while holding it. Tasks claimed without an instance match none
// and need markAlive by their own id.
void ZuraziruTaskQueue::markInstanceTasksAlive(std::string_view instanceID)
{
    std::lock_guard lock(m_mutex);
    auto now = m_scheduler->now();
    for (auto& [id, info] : m_claimedTracking) {
        auto found = m_tasks.find(id);
        if (found != m_tasks.end() && found->second.claimedByInstanceID == instanceID)
            info.lastSignOfLife = now;
    }
}

} // namespace kiv::brain
