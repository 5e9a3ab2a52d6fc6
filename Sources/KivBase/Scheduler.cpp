/*
 * Implements the scheduler that is advanced by hand: scheduling files a task in a map sorted by
 * due time, and advancing takes tasks from its front while moving the clock. Handles keep only a
 * weak reference to the queue, so one may outlive the scheduler.
 */
#include "KivBase/Scheduler.h"

namespace kiv {

ManualScheduler::ManualScheduler()
    : m_queue(std::make_shared<Queue>())
{
}

Clock::TimePoint ManualScheduler::now() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->now;
}

ScheduledCall ManualScheduler::schedule(Delay delay, Task task)
{
    std::lock_guard lock(m_queue->mutex);
    // A negative delay counts as zero. The sequence number keeps tasks with equal due times apart;
    // with equal keys, emplace would drop the second.
    auto key = std::make_pair(m_queue->now + std::max(delay, Delay::zero()), m_queue->nextSequence++);
    m_queue->tasks.emplace(key, std::move(task));
    std::weak_ptr<Queue> queue = m_queue;
    return ScheduledCall([queue, key] {
        if (auto alive = queue.lock()) {
            std::lock_guard lock(alive->mutex);
            alive->tasks.erase(key);
        }
    });
}

int ManualScheduler::advance(Delay step)
{
    std::unique_lock lock(m_queue->mutex);
    auto target = m_queue->now + step;
    int ran = 0;
    while (!m_queue->tasks.empty() && m_queue->tasks.begin()->first.first <= target) {
        auto due = m_queue->tasks.begin();
        // A task sees its own due time as now: in an advance of 100 ms, a task due at 30 that
        // schedules another 50 later has it run at 80.
        m_queue->now = due->first.first;
        auto task = std::move(due->second);
        m_queue->tasks.erase(due);
        lock.unlock();
        task();
        // What the task captured goes before the lock is taken again: its
        // destructors may cancel calls of this scheduler.
        task = nullptr;
        ++ran;
        lock.lock();
    }
    m_queue->now = target;
    return ran;
}

std::size_t ManualScheduler::pending() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->tasks.size();
}

} // namespace kiv
