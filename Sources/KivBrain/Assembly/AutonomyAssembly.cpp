#include "KivBrain/Assembly/AutonomyAssembly.h"

#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivAutonomy/Research/ToolForge.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBrain/Assembly/ToolLearning.h"

namespace kiv::brain {

AutonomyAssembly::AutonomyAssembly(BrainShared& shared)
    : taskQueue(std::make_shared<autonomy::TaskQueue>(shared.layout.data + "/" + std::string(autonomy::TaskQueue::kFileName)))
    , shutdown(std::make_shared<autonomy::ShutdownCoordinator>())
    , toolChains(openToolChainLearner(shared.layout.data))
    , wishlist(openCapabilityWishlist(shared.layout.data, *shutdown))
    , toolForge(openToolForge(shared.layout.data, shared.endpoints.ollamaBaseURL, toolChains))
{
}

AutonomyAssembly::~AutonomyAssembly() = default;

} // namespace kiv::brain
