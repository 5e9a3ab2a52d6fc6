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

} // namespace kiv
