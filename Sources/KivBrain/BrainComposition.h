#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/BrainContext.h"

#include <memory>

namespace kiv::modxpc {
class ModuleHosts;
}

namespace kiv::brain {

// The brain's composition root: every assembly made, in the order their
// services need one another, and wired together; nothing is started yet.
Expected<std::unique_ptr<BrainContext>> composeBrain(const BrainOptions& options);

// The module hosts a program hands its brain and its module loader:
// kiv-modhost beside the program (or KIV_MODHOST_BINARY), logs beside the
// desktop trace.
std::shared_ptr<modxpc::ModuleHosts> makeModuleHosts(const BrainEnvironment& environment);

} // namespace kiv::brain
