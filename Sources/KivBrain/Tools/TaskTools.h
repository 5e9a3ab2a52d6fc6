#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <memory>

namespace kiv::autonomy {
class TaskQueue;
}

namespace kiv::brain {

// create_task, list_tasks and complete_task over the brain's one task queue,
// acting as the chat turn's agent. The family the tool bootstrap registers
// under "tasks".
ToolFamily taskToolFamily(std::shared_ptr<autonomy::TaskQueue> queue);

} // namespace kiv::brain
