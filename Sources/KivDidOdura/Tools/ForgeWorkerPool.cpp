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
    return m_queue.push(std::move(work));
}

void ForgeWorkerPool::stop()
{
    // Closed first, so nothing new is queued while the waiting work is
    // dropped; the workers then find the queue closed and empty, and end.
    m_queue.close();
    while (m_queue.tryPop()) {
    }
    m_workers.clear();
}

void ForgeWorkerPool::workerLoop(std::stop_token token)
{
    while (auto work = m_queue.pop(token))
        (*work)();
}

} // namespace kiv::didodura
