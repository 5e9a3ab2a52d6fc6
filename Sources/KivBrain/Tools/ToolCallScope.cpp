#include "KivBrain/Tools/ToolCallScope.h"

#include <utility>

namespace kiv::brain {

namespace {

thread_local std::optional<TaskCaller> currentCaller;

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

} // namespace kiv::brain
