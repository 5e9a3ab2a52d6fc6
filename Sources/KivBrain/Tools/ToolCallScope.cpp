/*
 * Each scope swaps its value into a thread-local slot and puts the previous one back when it ends,
 * so nested scopes must end in reverse order, on the thread that made them. Work handed to another
 * thread does not see these values.
 */
#include "KivBrain/Tools/ToolCallScope.h"

#include <utility>

namespace kiv::brain {

namespace {

thread_local std::optional<TaskCaller> currentCaller;
thread_local std::shared_ptr<StartedTask> currentStarted;

} // namespace

ToolCallScope::ToolCallScope(std::optional<TaskCaller> caller)
    : m_previous(std::exchange(currentCaller, std::move(caller)))
{
}

ToolCallScope::~ToolCallScope()
{
    currentCaller = std::move(m_previous);
}

std::optional<TaskCaller> ToolCallScope::currentTask()
{
    return currentCaller;
}

StartedTaskScope::StartedTaskScope(std::shared_ptr<StartedTask> started)
    : m_previous(std::exchange(currentStarted, std::move(started)))
{
}

StartedTaskScope::~StartedTaskScope()
{
    currentStarted = std::move(m_previous);
}

void StartedTaskScope::note(const std::string& taskID)
{
    if (!currentStarted)
        return;
    // The slot belongs to one thread, but the record is shared, so the write takes the record's
    // own lock.
    std::lock_guard lock(currentStarted->mutex);
    currentStarted->taskID = taskID;
}

} // namespace kiv::brain
