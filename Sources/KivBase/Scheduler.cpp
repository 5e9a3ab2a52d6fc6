#include "KivBase/Scheduler.h"

namespace kiv::base {

Scheduler::TaskID PendingTasks::add(TimePoint due, Scheduler::Task task)
{
    auto id = m_nextID++;
    m_tasks.emplace(Key { due, id }, std::move(task));
    return id;
}

void PendingTasks::cancel(Scheduler::TaskID id)
{
    std::erase_if(m_tasks, [id](const auto& entry) { return entry.first.id == id; });
}

std::pair<Scheduler::TaskID, Scheduler::Task> PendingTasks::takeNext()
{
    auto first = m_tasks.begin();
    std::pair<Scheduler::TaskID, Scheduler::Task> next { first->first.id, std::move(first->second) };
    m_tasks.erase(first);
    return next;
}

ThreadScheduler::ThreadScheduler()
    : m_thread([this](std::stop_token stop) { run(stop); })
{
}

ThreadScheduler::~ThreadScheduler()
{
    m_thread.request_stop();
    m_changed.notify_all();
}

Scheduler::TaskID ThreadScheduler::schedule(Delay delay, Task task)
{
    TaskID id;
    {
        std::lock_guard lock(m_mutex);
        id = m_pending.add(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    m_changed.notify_all();
    return id;
}

void ThreadScheduler::cancel(TaskID id)
{
    std::unique_lock lock(m_mutex);
    m_pending.cancel(id);
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    m_taskEnded.wait(lock, [this, id] { return m_running != id; });
}

void ThreadScheduler::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (m_pending.empty()) {
            m_changed.wait(lock, stop, [this] { return !m_pending.empty(); });
            continue;
        }
        auto due = m_pending.nextDue();
        if (std::chrono::steady_clock::now() < due) {
            // Wakes early when a sooner task arrives or the earliest is cancelled.
            m_changed.wait_until(lock, stop, due, [this, due] { return m_pending.empty() || m_pending.nextDue() != due; });
            continue;
        }
        auto [id, task] = m_pending.takeNext();
        m_running = id;
        lock.unlock();
        task();
        lock.lock();
        m_running.reset();
        m_taskEnded.notify_all();
    }
}

ManualScheduler::ManualScheduler(ManualClock& clock)
    : m_clock(clock)
    , m_origin(clock.now())
{
}

ManualScheduler::TimePoint ManualScheduler::steadyNow() const
{
    return TimePoint {} + (m_clock.now() - m_origin);
}

Scheduler::TaskID ManualScheduler::schedule(Delay delay, Task task)
{
    std::lock_guard lock(m_mutex);
    return m_pending.add(steadyNow() + delay, std::move(task));
}

void ManualScheduler::cancel(TaskID id)
{
    std::lock_guard lock(m_mutex);
    m_pending.cancel(id);
}

void ManualScheduler::advance(Clock::Duration by)
{
    const auto target = m_clock.now() + by;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty() || m_origin + (m_pending.nextDue() - TimePoint {}) > target)
                break;
            m_clock.advanceTo(m_origin + std::chrono::duration_cast<Clock::Duration>(m_pending.nextDue() - TimePoint {}));
            task = m_pending.takeNext().second;
        }
        task();
    }
    m_clock.advanceTo(target);
}

std::size_t ManualScheduler::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

} // namespace kiv::base
