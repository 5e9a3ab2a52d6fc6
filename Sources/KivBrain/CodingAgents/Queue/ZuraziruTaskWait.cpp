// Enqueue-and-wait: the answer of a coding agent within the caller's request.

#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

// Caps how much of a forwarded prompt reaches the debug log; the cut is made by characters through
// text::characterPrefix, so a prompt of 200 characters is logged as its first 60.
constexpr std::size_t forwardLogPromptCharacters = 60;
// A directly forwarded request has no queue task and so no task id to show. Its activity entry
// gets this prefix and a shortened random UUID instead.
constexpr std::string_view fastActivityPrefix = "fast-";

// Gives a sentence to append to a finished one, hence the leading space: the path /a/b yields "
// Artifact custody: /a/b." and an absent or empty path yields nothing, so callers can put it in a
// message without checking first.
std::string custodyNote(const std::optional<std::string>& artifactPath)
{
    if (!artifactPath || artifactPath->empty())
        return {};
    return fmt::format(" Artifact custody: {}.", *artifactPath);
}

} // namespace

// Scans the tasks for a pending or claimed one with the same trimmed prompt, so "fix the build"
// and "fix the build\n" match. Only the prompt is compared, not the conversation or the working
// directory, and finished tasks don't count. The outcome carries the existing task's id.
std::optional<HarnessOutcome> ZuraziruTaskQueue::duplicateOf(const std::string& prompt)
{
    auto wanted = text::trimmedWhitespace(prompt);
    // A blank prompt says nothing about being the same request, so two blank ones are never
    // collapsed onto each other.
    if (wanted.empty())
        return std::nullopt;
    std::optional<CCTask> existing;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, task] : m_tasks) {
            bool inFlight = task.state == TaskState::pending || task.state == TaskState::claimed;
            if (inFlight && text::trimmedWhitespace(task.prompt) == wanted) {
                // Copied, because the log line and the message are built after the lock is
                // released, when the map entry may have changed or gone.
                existing = task;
                break;
            }
        }
    }
    if (!existing)
        return std::nullopt;
    auto state = rawText(existing->state);
    m_log.emit(Severity::info,
        fmt::format("[Zuraziru/Q] Duplicate enqueue suppressed — identical prompt already {} as {}. Collapsing onto existing task.", state,
            text::shortID(existing->id)));
    return HarnessOutcome::underWay(HarnessOutcome::Kind::duplicateInFlight,
        fmt::format("[An identical request is already in flight ({}). Not starting a second build — watch the Activity dashboard for the "
                    "in-progress one to finish.]",
            state),
        existing->id);
}

// Posts the prompt as JSON to the instance's /chat and returns the text under "response". A
// refused host, a failed request, an unreadable body, invalid JSON and a missing field all give
// nothing, which tryFastPath treats alike.
std::optional<std::string> ZuraziruTaskQueue::forwardToInstance(const ZuraziruInstance& instance, const WaitRequest& request)
{
    // Only hosts the balancer accepts at registration: this machine or the tailnet.
    if (!isAllowedInstanceHost(instance.host))
        return std::nullopt;
    nlohmann::json body { { "message", request.prompt } };
    if (request.conversationContext)
        body["context"] = *request.conversationContext;
    // Text that is not UTF-8 goes out with replacement characters.
    auto serialized = json::dump(body);
    // Negative timeouts count as 0. A timeout of 60 gives the request 60 and 90 seconds as its two
    // limits; a timeout of -5 gives 0 and 30.
    auto window = static_cast<double>(std::max<std::int64_t>(request.timeoutSeconds, 0));
    auto answer = net::safefetch::dataAllowingNonSuccess(instanceBaseURL(instance) + "/chat", "POST", serialized,
        { { "Content-Type", "application/json" } }, std::nullopt, forwardMaxBytes, window,
        window + static_cast<double>(forwardAbsoluteExtra.count()), m_fetchSession);
    if (!answer) {
        m_log.emit(Severity::error, fmt::format("[Zuraziru/LB] Forward to {} failed: {}", instance.name, answer.error().description()));
        return std::nullopt;
    }
    auto reply = std::move(*answer).body();
    if (!reply)
        return std::nullopt;
    auto parsed = json::parse(*reply);
    return parsed ? json::stringIfPresent(*parsed, "response") : std::nullopt;
}

// Blocks the calling thread until the instance answers or the forward fails. Nothing returned
// means the caller should queue the task instead, so a failure here never reaches the person as an
// error.
std::optional<HarnessOutcome> ZuraziruTaskQueue::tryFastPath(const WaitRequest& request)
{
    auto instance = m_balancer->route(request.prompt);
    // Checked before taskStarted, so an instance without a port to call leaves no started task on
    // the balancer's books.
    if (!instance || instance->port == 0)
        return std::nullopt;
    m_balancer->taskStarted(instance->id);
    // The prompt is the person's words: only the debug line carries it.
    m_log.emit(Severity::info,
        fmt::format("[Zuraziru/LB] Forwarding to {} ({}) at {}", instance->name, text::shortID(instance->id), instanceBaseURL(*instance)));
    m_log.emit(Severity::debug, "[Zuraziru/LB] Forwarded prompt: " + text::characterPrefix(request.prompt, forwardLogPromptCharacters));
    auto activityID = std::string(fastActivityPrefix) + text::shortID(Uuid::random().text());
    // The closure may run after this call has returned, so it owns copies of the strings, and the
    // weak pointer lets it do nothing once the activity center is gone.
    m_mainQueue->post([weak = std::weak_ptr(m_activity), activityID, prompt = request.prompt, caller = request.callerAgentID] {
        if (auto center = weak.lock())
            center->registerTask(activityID, prompt, caller);
    });
    auto started = m_scheduler->now();
    auto answer = forwardToInstance(*instance, request);
    auto duration = std::chrono::duration<double>(m_scheduler->now() - started).count();
    // Balances taskStarted above on failure as well as success; an early return between the two
    // would leave the instance counted as busy.
    m_balancer->taskCompleted(instance->id, duration);
    auto summary = answer ? fmt::format("DONE in {:.1f}s", duration) : std::string("Forward failed");
    // Posted for a failed forward too, under the same activity id, so the entry does not stay open
    // while the request moves on to the queue.
    m_mainQueue->post([weak = std::weak_ptr(m_activity), activityID, summary] {
        if (auto center = weak.lock())
            center->markFinished(activityID, summary);
    });
    if (!answer) {
        m_log.emit(Severity::error, fmt::format("[Zuraziru/LB] Direct forward to {} failed — falling back to unassigned queue task", instance->name));
        return std::nullopt;
    }
    m_log.emit(Severity::info,
        fmt::format("[Zuraziru/LB] Got response from {} ({} chars, {:.1f}s)", instance->name, text::characterCount(*answer), duration));
    // No task id goes with this answer, since the request never entered the queue.
    return HarnessOutcome::answered(std::move(*answer), std::nullopt, HarnessOutcome::Kind::forwarded);
}

HarnessOutcome ZuraziruTaskQueue::enqueueAndWait(WaitRequest request, std::stop_token stop)
{
    // Has to come before enqueue: the task queued below would otherwise be found as a duplicate of
    // itself.
    if (auto duplicate = duplicateOf(request.prompt))
        return *duplicate;
    // An outside instance is told nothing of the task that queued this one,
    // so such a task waits in the queue, where its limits go with it.
    if (!request.queuedBy) {
        if (auto forwarded = tryFastPath(request))
            return *forwarded;
    }
    // No instance is assigned, even after a failed forward, so the task is not tied to the
    // instance that just failed to answer.
    auto task = enqueue({
        .prompt = request.prompt,
        .conversationContext = request.conversationContext,
        .conversationID = request.conversationID,
        .callerAgentID = request.callerAgentID,
        .priority = request.priority,
        .workingDirectory = request.workingDirectory,
        .assignedInstanceID = std::nullopt,
        .origin = request.origin,
        .queuedBy = request.queuedBy,
    });
    // A refused enqueue queued nothing, so there is no task id to report and nothing to wait for.
    if (!task)
        return HarnessOutcome::failed(task.error().message, std::nullopt);
    // The window starts here with the full timeout, whatever time a failed forward has already
    // used.
    return waitForResult(task->id, request.timeoutSeconds, stop);
}

HarnessOutcome ZuraziruTaskQueue::waitForResult(const std::string& taskID, std::int64_t windowSeconds, std::stop_token stop)
{
    // The window runs on the timing seam's clock; the result wakes the
    // waiter at once, and every half second it looks at the clock again.
    auto deadline = m_scheduler->now() + std::chrono::seconds(windowSeconds);
    std::unique_lock lock(m_mutex);
    while (m_scheduler->now() < deadline) {
        if (auto found = m_pendingResults.find(taskID); found != m_pendingResults.end()) {
            auto text = std::move(found->second);
            // A result is handed out once: taking it removes it, and a later wait on the same id
            // would not find it.
            m_pendingResults.erase(found);
            // The stored text does not say whether it is a result or an error; the task's state
            // decides. A task no longer in the map counts as answered.
            bool failed = m_tasks.contains(taskID) && m_tasks.find(taskID)->second.state == TaskState::failed;
            return failed ? HarnessOutcome::failed(text, taskID) : HarnessOutcome::answered(std::move(text), taskID);
        }
        // A result that is in stands; only then does a stop end the wait.
        if (m_stopped || stop.stop_requested()) {
            // windowOver takes the same mutex again through the methods it calls, and std::mutex
            // is not recursive, so holding it here would deadlock.
            lock.unlock();
            return windowOver(taskID, windowSeconds, WaitEnd::quit);
        }
        // The mutex is released during the wait, which lets other threads store the result. A stop
        // request ends the wait early; otherwise it lasts at most 500 ms before the deadline is
        // compared with the scheduler's clock.
        m_resultArrived.wait_for(lock, stop, resultPollInterval, [] { return false; });
    }
    lock.unlock();
    return windowOver(taskID, windowSeconds, WaitEnd::windowPassed);
}

// Takes the mutex itself, so it must be called without it. The map is ordered by id, so with
// several claimed tasks the one with the lowest id is returned, not the one claimed first.
std::optional<std::string> ZuraziruTaskQueue::runningTaskOtherThan(const std::string& taskID) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [id, task] : m_tasks)
        if (id != taskID && task.state == TaskState::claimed)
            return id;
    return std::nullopt;
}

// Words the answer for a wait that ended without a result. It only reads the task and never
// changes its state, so a claimed or pending task carries on after the caller has left; each
// outcome keeps the task id for looking it up later.
HarnessOutcome ZuraziruTaskQueue::windowOver(const std::string& taskID, std::int64_t windowSeconds, WaitEnd end)
{
    auto task = this->task(taskID);
    // Empty when the id is unknown. An empty optional equals no state, so the claimed and pending
    // branches below can use the task without another check.
    auto state = task ? std::optional(task->state) : std::nullopt;
    // A quit ends every wait at once: no window passed and no worker went
    // missing, so the caller is told Kiv quit.
    if (end == WaitEnd::quit) {
        m_log.emit(Severity::info, fmt::format("[Zuraziru] Task {} left unanswered: Kiv is quitting.", text::shortID(taskID)));
        const auto said = state == TaskState::claimed ? std::string_view("Kiv quit while a worker ran this task, so its result was not seen")
                                                      : std::string_view("Kiv quit before a worker took this task, so it was not run");
        return HarnessOutcome::underWay(HarnessOutcome::Kind::endedByQuit, fmt::format("[{}.{}]", said, custodyNote(task ? task->artifactPath : std::nullopt)), taskID);
    }
    if (state == TaskState::claimed) {
        m_log.emit(Severity::info,
            fmt::format("[Zuraziru] Task {} still running past {}s wait — CC has it, returning still-working message (NOT marking failed).",
                text::shortID(taskID), windowSeconds));
        return HarnessOutcome::underWay(HarnessOutcome::Kind::stillRunning,
            fmt::format("[Zuraziru task is still running on the CC bridge past the {}s wait window. It hasn't failed — check the Activity "
                        "dashboard's Foreman section to track progress and pick up the result when it finishes.{}]",
                windowSeconds, custodyNote(task->artifactPath)),
            taskID);
    }
    if (state == TaskState::pending) {
        // Tells a busy worker from an absent one: with another task claimed the caller is told to
        // expect its turn, otherwise to configure or wake a worker.
        if (auto running = runningTaskOtherThan(taskID)) {
            m_log.emit(Severity::info,
                fmt::format("[Zuraziru] Task {} still pending past {}s wait, behind running task {}.", text::shortID(taskID), windowSeconds,
                    text::shortID(*running)));
            return HarnessOutcome::underWay(HarnessOutcome::Kind::stillQueued,
                fmt::format("[Zuraziru task is waiting behind a running task ({}): the worker is busy with it and takes this one next.{}]",
                    text::shortID(*running), custodyNote(task->artifactPath)),
                taskID);
        }
        m_log.emit(Severity::info,
            fmt::format("[Zuraziru] Task {} still pending past {}s wait — returning queued message without failing task.", text::shortID(taskID),
                windowSeconds));
        return HarnessOutcome::underWay(HarnessOutcome::Kind::stillQueued,
            fmt::format("[Zuraziru task is queued past the {}s wait window. It has not failed; no worker has claimed it yet. Configure or "
                        "wake a Zuraziru worker in Settings → Zuraziru, then track it in the Activity dashboard.{}]",
                windowSeconds, custodyNote(task->artifactPath)),
            taskID);
    }
    // Reached when the task is unknown or is neither pending nor claimed by now, for instance
    // because it finished between the last look at the results and the state read above.
    return HarnessOutcome::underWay(HarnessOutcome::Kind::windowEnded,
        fmt::format("[Zuraziru task wait window ended after {}s. Check the Activity dashboard's Foreman section for the current task state.]",
            windowSeconds),
        taskID);
}

} // namespace kiv::brain
