#pragma once

#include "KivBase/MainQueue.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Tools/CanvasArtifactHooks.h"

#include <memory>

namespace kiv::canvas {
class CanvasStore;
}

namespace kiv::brain {

// The canvas the brain serves: the program's store when it gives one, else
// one opened on the data folder with its history loaded. The store lives on
// the program's main queue (a thread of the brain's own when the program
// lends none); everything the brain does to it is posted there.
class CanvasAssembly {
public:
    CanvasAssembly(BrainShared& shared, const BrainOptions& options);
    ~CanvasAssembly();
    CanvasAssembly(const CanvasAssembly&) = delete;
    CanvasAssembly& operator=(const CanvasAssembly&) = delete;

    // Declared first so it goes last: a task it is running may still hold the store.
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<canvas::CanvasStore> store;
    // Where the tool bootstrap installs the canvas's indexer and creations
    // hook: the program's slots when it gives them, else the store's own.
    std::shared_ptr<CanvasHookSlots> hooks;
};

} // namespace kiv::brain
