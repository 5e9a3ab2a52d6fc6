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
    : m_thread([this](std::stop_token stop) { run(stop); })
{
}

ThreadMainQueue::~ThreadMainQueue()
{
    m_thread.request_stop();
    m_queued.notify_all();
}

void ThreadMainQueue::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_queued.notify_all();
}

void ThreadMainQueue::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (m_queued.wait(lock, stop, [this] { return !m_tasks.empty(); })) {
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace kiv
