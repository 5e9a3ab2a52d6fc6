#pragma once

#include "KivBrain/Tools/TaskCaller.h"

#include <optional>

namespace kiv::brain {

// The task whose coding agent a tool call on this thread runs for, set by
// the MCP endpoint around the call. The tools that queue coding work read it,
// so what they queue inherits that task's origin and limits; a call made for
// no task (the program's own chat) sees nothing.
class ToolCallScope {
public:
    explicit ToolCallScope(std::optional<TaskCaller> caller);
    ~ToolCallScope();
    ToolCallScope(const ToolCallScope&) = delete;
    ToolCallScope& operator=(const ToolCallScope&) = delete;

    static std::optional<TaskCaller> currentTask();

private:
    std::optional<TaskCaller> m_previous;
};

} // namespace kiv::brain
