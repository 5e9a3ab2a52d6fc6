#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/BrainContext.h"

#include <memory>

namespace kiv::brain {

// The brain's composition root: every assembly made, in the order their
// services need one another, and wired together; nothing is started yet.
Expected<std::unique_ptr<BrainContext>> composeBrain(const BrainOptions& options);

} // namespace kiv::brain
