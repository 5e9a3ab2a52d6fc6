/*
 * Hands the autonomy loops' prompts to the attached brain's coding queue and reports how the tasks
 * end. runAndWait() queues a task and waits for it within a time window, while follow() takes the
 * ID of a task already queued and polls until it completes, fails or disappears. Both ask the
 * attached brain for its queue when they need it and keep no queue of their own.
 */
#include "KivDesktop/Hosts/QueueCodingHarness.h"

#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivText/Text.h"

#include <condition_variable>
#include <mutex>

namespace kiv::desktop {

QueueCodingHarness::QueueCodingHarness(std::shared_ptr<AttachedBrain> brain)
    : m_brain(std::move(brain))
{
}

brain::HarnessOutcome QueueCodingHarness::runAndWait(const std::string& prompt, const std::string& callerAgentID,
    const std::optional<std::string>& context, std::chrono::seconds wait, std::stop_token stop)
{
    auto queue = m_brain->codingTasks();
    // No task exists yet at this point, so the failure carries no task ID to follow.
    if (!queue)
        return brain::HarnessOutcome::failed(kNotAvailable, std::nullopt);
    return queue->enqueueAndWait({ .prompt = prompt,
                                     .conversationContext = context,
                                     .conversationID = {},
                                     .callerAgentID = callerAgentID,
                                     .priority = 0,
                                     .workingDirectory = std::nullopt,
                                     .timeoutSeconds = wait.count(),
                                     .origin = brain::TaskOrigin::remote,
                                     .queuedBy = std::nullopt },
        stop);
}

std::optional<brain::HarnessOutcome> QueueCodingHarness::follow(const std::string& taskID, std::stop_token stop)
{
    using Outcome = brain::HarnessOutcome;
    std::mutex mutex;
    std::condition_variable_any poll;
    while (!stop.stop_requested()) {
        // The queue is fetched again on each round, since the brain may be detached or replaced
        // between two looks. A missing queue ends the same way as a missing task.
        auto queue = m_brain->codingTasks();
        auto task = queue ? queue->task(taskID) : std::nullopt;
        if (!task)
            return Outcome::failed("The coding task " + text::shortID(taskID) + " is no longer in the queue.", taskID);
        if (task->state == brain::TaskState::completed)
            return Outcome::answered(task->result.value_or(""), taskID);
        if (task->state == brain::TaskState::failed)
            return Outcome::failed(task->error.value_or("The coding task failed."), taskID);
        std::unique_lock lock(mutex);
        // Nothing notifies this condition and its predicate stays false, so it serves as a sleep
        // of 2 s that a stop request cuts short.
        poll.wait_for(lock, stop, kFollowPoll, [] { return false; });
    }
    // Nothing means that following was stopped, not that the task failed; this method only reads
    // the queue and leaves the task as it is.
    return std::nullopt;
}

} // namespace kiv::desktop
