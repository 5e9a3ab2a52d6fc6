#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>

namespace kiv::autonomy {
class ShutdownCoordinator;
class TaskQueue;
}
namespace kiv::autonomy::research {
class CapabilityWishlist;
class ToolChainLearner;
class ToolForge;
}

namespace kiv::brain {

// The agents' background work the brain keeps: the one task queue, on
// tasks.json in the data folder. The desktop's proactive loop claims and
// runs its tasks; the task tools and the goal engine add to it. And the
// brain's ordered shutdown, which its components register their clean-up
// with and Brain::stop runs before the gateway closes. And what the brain
// learns from its tool calls (see ToolLearning.h).
class AutonomyAssembly {
public:
    explicit AutonomyAssembly(BrainShared& shared);
    ~AutonomyAssembly();
    AutonomyAssembly(const AutonomyAssembly&) = delete;
    AutonomyAssembly& operator=(const AutonomyAssembly&) = delete;

    std::shared_ptr<autonomy::TaskQueue> taskQueue;
    std::shared_ptr<autonomy::ShutdownCoordinator> shutdown;
    std::shared_ptr<autonomy::research::ToolChainLearner> toolChains;
    std::shared_ptr<autonomy::research::CapabilityWishlist> wishlist;
    std::shared_ptr<autonomy::research::ToolForge> toolForge;
};

} // namespace kiv::brain
