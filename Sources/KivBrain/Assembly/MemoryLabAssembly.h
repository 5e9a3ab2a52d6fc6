#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {
class Scheduler;
}
namespace kiv::autonomy {
class ShutdownCoordinator;
}

namespace kiv::brain {

struct BrainShared;
class MemoryAssembly;

// The retrieval lab over this brain's own memory: its evaluation files under
// the support folder, its knob search (stopped with the brain) and the
// "memory_research" tool family that offers them to the models.
class MemoryLabAssembly {
public:
    // The lab's model choice, the one every local road makes: the local
    // model in use when a call names none, checked against the server's models.
    struct Models {
        std::function<std::string()> localModelInUse;
        std::function<std::optional<std::vector<std::string>>()> installed;
    };

    // `timing` paces the knob search's pauses; a scheduler thread of its own when none.
    static ToolFamily toolFamily(const BrainShared& shared, MemoryAssembly& memory, autonomy::ShutdownCoordinator& shutdown,
        std::shared_ptr<Scheduler> timing, Models models);
};

} // namespace kiv::brain
