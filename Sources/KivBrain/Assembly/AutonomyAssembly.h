#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/WebResearchPorts.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv {
class Scheduler;
}
namespace kiv::autonomy {
class GoalEngine;
class ShutdownCoordinator;
class TaskQueue;
}
namespace kiv::autonomy::research {
class CapabilityWishlist;
class ToolChainLearner;
class ToolForge;
class KivResearcher;
class ResearchProposalStore;
}
namespace kiv::memory {
class MemoryIndexPorts;
class RoDIzuduzUverur;
}

namespace kiv::brain {

// What the web researcher is made from besides the shared pieces.
struct WebResearchInputs {
    WebResearchPorts ports;
    // The goals it researches are the fact engine's latest facts.
    memory::RoDIzuduzUverur* facts { nullptr };
    // The local model to ask; the researcher's own default when none.
    std::optional<std::string> activeModel;
    std::string ollamaBaseURL;
    // Where its timer waits; a thread of its own when none.
    std::shared_ptr<Scheduler> scheduler;
};

// The agents' background work the brain keeps: the one task queue, on
// tasks.json in the data folder. The desktop's proactive loop claims and
// runs its tasks; the task tools and the goal engine add to it. The goal
// engine, on goals.json, plans goals into the queue with the local model,
// recalls and records them in the memory index and reports to the activity
// feed. And the brain's ordered shutdown, which its components register
// their clean-up with and Brain::stop runs before the gateway closes. And
// the web researcher, with a proposal store of its own on research.db, and
// what the brain learns from its tool calls (see ToolLearning.h).
class AutonomyAssembly {
public:
    AutonomyAssembly(BrainShared& shared, std::shared_ptr<memory::MemoryIndexPorts> memoryIndex);
    ~AutonomyAssembly();
    AutonomyAssembly(const AutonomyAssembly&) = delete;
    AutonomyAssembly& operator=(const AutonomyAssembly&) = delete;

    void addWebResearcher(BrainShared& shared, WebResearchInputs inputs);
    // Opens its store, starts its timer and says so in the brain log.
    void startWebResearcher(BrainShared& shared);
    void stopWebResearcher();

    std::shared_ptr<autonomy::TaskQueue> taskQueue;
    std::shared_ptr<autonomy::ShutdownCoordinator> shutdown;
    std::shared_ptr<autonomy::GoalEngine> goalEngine;
    std::shared_ptr<autonomy::research::ResearchProposalStore> webResearchStore;
    std::unique_ptr<autonomy::research::KivResearcher> webResearcher;
    std::shared_ptr<autonomy::research::ToolChainLearner> toolChains;
    std::shared_ptr<autonomy::research::CapabilityWishlist> wishlist;
    std::shared_ptr<autonomy::research::ToolForge> toolForge;
};

} // namespace kiv::brain
