#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>

namespace kiv::autonomy {
class TaskQueue;
}

namespace kiv::brain {

// The agents' background work the brain keeps: the one task queue, on
// tasks.json in the data folder. The desktop's proactive loop claims and
// runs its tasks; the task tools and the goal engine add to it.
class AutonomyAssembly {
public:
    explicit AutonomyAssembly(BrainShared& shared);
    ~AutonomyAssembly();
    AutonomyAssembly(const AutonomyAssembly&) = delete;
    AutonomyAssembly& operator=(const AutonomyAssembly&) = delete;

    std::shared_ptr<autonomy::TaskQueue> taskQueue;
};

} // namespace kiv::brain
