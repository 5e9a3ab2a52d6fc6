#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <memory>

namespace kiv::autonomy {
class TaskQueue;
}

namespace kiv::brain {

class AgentRegistry;

// create_task, list_tasks and complete_task over the brain's one task queue,
// acting as the chat turn's agent. The family the tool bootstrap registers
// under "tasks". A task is queued only for an agent that exists: one of
// `agents`, a built-in one, one the goal planner assigns to, or the caller.
ToolFamily taskToolFamily(std::shared_ptr<autonomy::TaskQueue> queue, std::shared_ptr<const AgentRegistry> agents);

} // namespace kiv::brain
