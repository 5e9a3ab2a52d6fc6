/*
 * Passes coding jobs from the shell to the running brain's task queue and brings each outcome back
 * through the main queue. Both entry points look the brain up afresh, so one that started or
 * stopped between calls is noticed. Each accepted job blocks a thread of its own, kept in a list
 * under the mutex until a later job sweeps it out or the destructor joins it.
 */
#include "KivDesktop/Hosts/BrainCodingAgentQueue.h"

#include "KivBase/MainQueue.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Brain.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

namespace kiv::desktop {
namespace {

std::shared_ptr<brain::ZuraziruTaskQueue> taskQueueOf(const brain::Brain& running)
{
    return running.hostedServices().codingTasks;
}

} // namespace

BrainCodingAgentQueue::BrainCodingAgentQueue(BrainLookup brain, MainQueue& mainQueue)
    : m_brain(std::move(brain))
    , m_mainQueue(mainQueue)
{
}

BrainCodingAgentQueue::~BrainCodingAgentQueue()
{
    // Swapped out under the lock but joined after it is released, so the mutex is not held while
    // the threads wind down.
    std::list<Wait> waits;
    {
        std::lock_guard lock(m_mutex);
        waits.swap(m_waits);
    }
    // Each jthread is asked to stop and joined as it goes.
    waits.clear();
}

bool BrainCodingAgentQueue::zuraziruReady()
{
    auto running = m_brain();
    if (!running)
        return false;
    auto services = running->hostedServices();
    return services.harnessTools && services.harnessTools->zuraziruReady() && services.codingTasks;
}

void BrainCodingAgentQueue::runAndWait(Job job, std::function<void(brain::HarnessOutcome)> answer)
{
    auto running = m_brain();
    auto queue = running ? taskQueueOf(*running) : nullptr;
    // With no brain, or a brain without a coding queue, the base class gives the answer and no
    // thread is started.
    if (!queue) {
        CodingAgentQueue::runAndWait(std::move(job), std::move(answer));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_waits.remove_if([](const Wait& wait) { return wait.done->load(); });
    auto& wait = m_waits.emplace_back();
    wait.thread = std::jthread([queue = std::move(queue), job = std::move(job), answer = std::move(answer), done = wait.done,
                                   mainQueue = &m_mainQueue](std::stop_token stop) mutable {
        auto outcome = queue->enqueueAndWait(
            {
                .prompt = std::move(job.prompt),
                .conversationContext = std::move(job.conversationContext),
                .conversationID = Uuid::random().text(),
                .callerAgentID = std::move(job.callerAgentID),
                .priority = job.priority,
                .workingDirectory = std::move(job.workingDirectory),
                .timeoutSeconds = job.timeout.count(),
            },
            stop);
        mainQueue->post([answer = std::move(answer), outcome = std::move(outcome)] { answer(outcome); });
        // Set last, once the answer is posted: the thread then has only to return, so the sweep at
        // the next job joins it without a long wait.
        done->store(true);
    });
}

} // namespace kiv::desktop
