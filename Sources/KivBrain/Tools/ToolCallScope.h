#pragma once

#include "KivBrain/Tools/TaskCaller.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// The coding task a tool call queued, kept for its caller: a call answered
// past its deadline names the task whose state to ask for.
struct StartedTask {
    std::mutex mutex;
    std::optional<std::string> taskID;
};

// Set by the MCP endpoint around a call; the queue notes each task it
// enqueues on this thread, the last one standing.
class StartedTaskScope {
public:
    explicit StartedTaskScope(std::shared_ptr<StartedTask> started);
    ~StartedTaskScope();
    StartedTaskScope(const StartedTaskScope&) = delete;
    StartedTaskScope& operator=(const StartedTaskScope&) = delete;

    // Does nothing where no call is under way.
    static void note(const std::string& taskID);

private:
    std::shared_ptr<StartedTask> m_previous;
};

} // namespace kiv::brain
