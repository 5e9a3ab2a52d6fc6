#pragma once

#include "KivBrain/Assembly/ArtAssembly.h"
#include "KivBrain/Assembly/AutonomyAssembly.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/Assembly/ContinuityAssembly.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/Assembly/GatewayAssembly.h"
#include "KivBrain/Assembly/MediaAssembly.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Assembly/ModelAssembly.h"
#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"

#include <memory>

namespace kiv::modxpc {
class ModuleHosts;
}

namespace kiv::brain {

// What one brain is made of: the shared pieces and one assembly per
// subsystem, composed in this order by Brain::create and handed down by
// reference, so two brains in one process share nothing. Each assembly goes
// before the ones it borrows from: the gateway first, the shared pieces last.
struct BrainContext {
    // Shared with the program that hosts the brain, when it brought them.
    std::shared_ptr<BrainShared> shared;
    std::unique_ptr<ModelAssembly> models;
    std::unique_ptr<MemoryAssembly> memory;
    std::unique_ptr<ForemanAssembly> foreman;
    std::unique_ptr<ContinuityAssembly> continuity;
    std::unique_ptr<ChatAssembly> chat;
    std::unique_ptr<CanvasAssembly> canvas;
    std::unique_ptr<AutonomyAssembly> autonomy;
    std::unique_ptr<MediaAssembly> media;
    std::unique_ptr<ArtAssembly> art;
    std::unique_ptr<ToolsAssembly> tools;
    std::unique_ptr<PeripheryAssembly> periphery;
    // Lends the periphery's status bridge a view of the node.
    std::unique_ptr<MeshAssembly> mesh;
    std::unique_ptr<PairingAssembly> pairing;
    // Module host processes; stopped before the assemblies they talk to.
    std::shared_ptr<modxpc::ModuleHosts> moduleHosts;
    std::unique_ptr<GatewayAssembly> gateway;
};

} // namespace kiv::brain
