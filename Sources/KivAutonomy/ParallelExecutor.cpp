#include "KivAutonomy/ParallelExecutor.h"

#include "KivBase/KIVLog.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::autonomy {

namespace {

constexpr std::string_view kExecutorSubsystem = "Executor";

} // namespace

ParallelExecutor::ParallelExecutor(int maxSlots)
    : m_maxSlots(maxSlots)
{
}

ParallelExecutor::~ParallelExecutor()
{
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers)
        worker.stop.request_stop();
    for (auto& worker : workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

bool ParallelExecutor::canAcceptTask() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_activeSlots.size()) < m_maxSlots;
}

int ParallelExecutor::activeCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_activeSlots.size());
}

std::vector<std::string> ParallelExecutor::activeTaskIDs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto& [id, stop] : m_activeSlots)
        ids.push_back(id);
    return ids;
}

bool ParallelExecutor::isExecuting(const std::string& taskID) const
{
    std::lock_guard lock(m_mutex);
    return m_activeSlots.contains(taskID);
}

int ParallelExecutor::maxSlots() const
{
    std::lock_guard lock(m_mutex);
    return m_maxSlots;
}

void ParallelExecutor::reapFinishedLocked()
{
    // A finished work's thread has left onTaskComplete, so joining it here
    // waits for nothing that needs the lock.
    for (auto worker = m_workers.begin(); worker != m_workers.end();) {
        if (worker->done->load()) {
            worker->thread.join();
            worker = m_workers.erase(worker);
        } else {
            ++worker;
        }
    }
}

void ParallelExecutor::execute(const std::string& taskID, Work work)
{
    std::lock_guard lock(m_mutex);
    reapFinishedLocked();
    if (static_cast<int>(m_activeSlots.size()) >= m_maxSlots) {
        base::KIVLog::warn(fmt::format("All {} slots full — cannot accept task {}", m_maxSlots, text::shortID(taskID)), kExecutorSubsystem);
        return;
    }
    auto& worker = m_workers.emplace_back();
    m_activeSlots.insert_or_assign(taskID, worker.stop);
    base::KIVLog::info(fmt::format("Task {} started — {}/{} slots active", text::shortID(taskID), m_activeSlots.size(), m_maxSlots), kExecutorSubsystem);
    // The slot is stored before the thread starts, so a work that ends at
    // once still finds and frees it.
    worker.thread = std::thread([this, taskID, work = std::move(work), token = worker.stop.get_token(), done = worker.done] {
        work(token);
        onTaskComplete(taskID);
        done->store(true);
    });
}

void ParallelExecutor::onTaskComplete(const std::string& taskID)
{
    std::lock_guard lock(m_mutex);
    m_activeSlots.erase(taskID);
    base::KIVLog::info(fmt::format("Task {} completed — {}/{} slots active", text::shortID(taskID), m_activeSlots.size(), m_maxSlots), kExecutorSubsystem);
}

void ParallelExecutor::cancel(const std::string& taskID)
{
    std::lock_guard lock(m_mutex);
    auto found = m_activeSlots.find(taskID);
    if (found == m_activeSlots.end())
        return;
    found->second.request_stop();
    m_activeSlots.erase(found);
    base::KIVLog::info(fmt::format("Task {} cancelled", text::shortID(taskID)), kExecutorSubsystem);
}

void ParallelExecutor::cancelAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, stop] : m_activeSlots) {
        stop.request_stop();
        base::KIVLog::info(fmt::format("Cancelled task {}", text::shortID(id)), kExecutorSubsystem);
    }
    m_activeSlots.clear();
}

void ParallelExecutor::updateMaxSlots(int slots)
{
    std::lock_guard lock(m_mutex);
    m_maxSlots = std::clamp(slots, 1, 10);
    base::KIVLog::info(fmt::format("Max slots updated to {}", m_maxSlots), kExecutorSubsystem);
}

} // namespace kiv::autonomy
