#include "KivDidOdura/Tools/ForgeWorkerPool.h"

namespace kiv::didodura {

ForgeWorkerPool::ForgeWorkerPool(std::size_t workers)
{
    m_workers.reserve(workers);
    for (std::size_t index = 0; index < workers; ++index)
        m_workers.emplace_back([this](std::stop_token token) { workerLoop(std::move(token)); });
}

ForgeWorkerPool::~ForgeWorkerPool()
{
    stop();
}

bool ForgeWorkerPool::submit(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
    return true;
}

void ForgeWorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_queue.clear();
    }
    for (auto& worker : m_workers)
        worker.request_stop();
    m_wake.notify_all();
    m_workers.clear();
}

void ForgeWorkerPool::workerLoop(std::stop_token token)
{
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, token, [this] { return !m_queue.empty(); }))
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

} // namespace kiv::didodura
