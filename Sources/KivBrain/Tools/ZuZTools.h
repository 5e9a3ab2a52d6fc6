#pragma once

#include <memory>

namespace kiv::memory {
class ZuZMemoryIndex;
}

namespace kiv::brain {

class BrainToolHost;

// Registers the five memory tools (zuz_recall, zuz_teach, zuz_forget,
// zuz_entities, zuz_timeline) under no module label, each bound to one
// executor over `index`. Without an index they answer as a memory that is
// not ready: nothing found, nothing added.
void registerZuZTools(BrainToolHost& host, std::shared_ptr<memory::ZuZMemoryIndex> index);

} // namespace kiv::brain
