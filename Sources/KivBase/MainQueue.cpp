#include "KivBase/MainQueue.h"

namespace kiv {

void ManualMainQueue::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_queued.notify_all();
}

int ManualMainQueue::drain()
{
    int ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

void ManualMainQueue::runOne()
{
    Task task;
    {
        std::unique_lock lock(m_mutex);
        m_queued.wait(lock, [&] { return !m_tasks.empty(); });
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
}

std::size_t ManualMainQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

ThreadMainQueue::ThreadMainQueue()
    : m_thread([state = m_state](std::stop_token stop) { run(*state, stop); })
{
}

ThreadMainQueue::~ThreadMainQueue()
{
    m_thread.request_stop();
    m_state->queued.notify_all();
    // The worker cannot wait for itself; it touches only the shared state and
    // ends once the task destroying the queue returns.
    if (isMainThread())
        m_thread.detach();
}

void ThreadMainQueue::post(Task task)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back(std::move(task));
    }
    m_state->queued.notify_all();
}

void ThreadMainQueue::run(State& state, std::stop_token stop)
{
    std::unique_lock lock(state.mutex);
    while (state.queued.wait(lock, stop, [&state] { return !state.tasks.empty(); })) {
        auto task = std::move(state.tasks.front());
        state.tasks.pop_front();
        lock.unlock();
        task();
        // What the task captured goes before the lock is taken again: its
        // destructors may post to this queue.
        task = nullptr;
        lock.lock();
    }
}

} // namespace kiv
