#include "KivBrain/Assembly/AutonomyAssembly.h"

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivAutonomy/TaskQueue.h"

namespace kiv::brain {

AutonomyAssembly::AutonomyAssembly(BrainShared& shared)
    : taskQueue(std::make_shared<autonomy::TaskQueue>(shared.layout.data + "/" + std::string(autonomy::TaskQueue::kFileName)))
    , shutdown(std::make_shared<autonomy::ShutdownCoordinator>())
{
}

AutonomyAssembly::~AutonomyAssembly() = default;

} // namespace kiv::brain
