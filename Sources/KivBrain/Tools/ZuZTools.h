#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <memory>

namespace kiv::memory {
class ZuZMemoryIndex;
}

namespace kiv::brain {

// The five memory tools (zuz_recall, zuz_teach, zuz_forget, zuz_entities,
// zuz_timeline) as the "zuz" family of the tool catalogue, each bound to one
// executor over `index`. Without an index they answer as a memory that is
// not ready: nothing found, nothing added.
ToolFamily zuzToolFamily(std::shared_ptr<memory::ZuZMemoryIndex> index);

} // namespace kiv::brain
