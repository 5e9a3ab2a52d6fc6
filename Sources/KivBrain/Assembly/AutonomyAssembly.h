#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>

namespace kiv::autonomy {
class GoalEngine;
class ShutdownCoordinator;
class TaskQueue;
}
namespace kiv::memory {
class MemoryIndexPorts;
}

namespace kiv::brain {

// The agents' background work the brain keeps: the one task queue, on
// tasks.json in the data folder. The desktop's proactive loop claims and
// runs its tasks; the task tools and the goal engine add to it. The goal
// engine, on goals.json, plans goals into the queue with the local model,
// recalls and records them in the memory index and reports to the activity
// feed. And the brain's ordered shutdown, which its components register
// their clean-up with and Brain::stop runs before the gateway closes.
class AutonomyAssembly {
public:
    AutonomyAssembly(BrainShared& shared, std::shared_ptr<memory::MemoryIndexPorts> memoryIndex);
    ~AutonomyAssembly();
    AutonomyAssembly(const AutonomyAssembly&) = delete;
    AutonomyAssembly& operator=(const AutonomyAssembly&) = delete;

    std::shared_ptr<autonomy::TaskQueue> taskQueue;
    std::shared_ptr<autonomy::ShutdownCoordinator> shutdown;
    std::shared_ptr<autonomy::GoalEngine> goalEngine;
};

} // namespace kiv::brain
