#pragma once

#include "KivBrain/Mesh/MeshInviteAcceptCoordinator.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::autonomy {
class GoalEngine;
class TaskQueue;
}
namespace kiv::conversation {
class TurnEventBus;
}
namespace kiv::imagegen {
class ImageGenStore;
}
namespace kiv::memory {
class MemoryIndexPorts;
class MemoryRouter;
class StreamStore;
}
namespace kiv::mesh {
class MeshRuntime;
}
namespace kiv::pairing {
class PairingHost;
class PairingManager;
}

namespace kiv::brain {

class ActivityFeed;
class AgentRegistry;
class BrainToolHost;
class CreativeProviderInstaller;
class DesktopModeBridge;
class HarnessTools;
class IMessageBridge;
class PendingPairConsent;
class ZuraziruLauncher;
class ZuraziruTaskQueue;

// What a program that hosts a brain asks of the brain's mesh node: the node
// itself, a start that reads the node's own setting, and the slot through
// which the mesh settings accept a verified invite.
class HostedMesh {
public:
    using InviteAcceptor = std::function<MeshInviteAcceptCoordinator::AcceptOutcome(const MeshInviteAcceptCoordinator::AcceptInput&)>;

    // Null when the brain was composed without a node.
    virtual mesh::MeshRuntime* node() const = 0;
    virtual void start() = 0;
    // Empty until the brain fills the slot.
    virtual InviteAcceptor inviteAcceptor() const = 0;
    // Why the node sees no one on the local network, while that is denied
    // or suspected; nothing otherwise.
    virtual std::optional<std::string> localNetworkBanner() const = 0;

protected:
    ~HostedMesh() = default;
};

// What a program that hosts a brain calls into while that brain runs, beside
// its routes: a struct of borrowed pieces, so the program never reaches into
// the brain's assemblies. Valid while the brain lives; a piece the brain was
// composed without is null.
struct HostedBrainServices {
    std::string dataDirectory;
    ActivityFeed* activityFeed { nullptr };
    std::shared_ptr<AgentRegistry> agentRegistry;
    conversation::TurnEventBus* turnEvents { nullptr };
    DesktopModeBridge* desktopMode { nullptr };
    memory::MemoryIndexPorts* memoryIndex { nullptr };
    memory::MemoryRouter* memoryRouter { nullptr };
    memory::StreamStore* continuityStream { nullptr };
    CreativeProviderInstaller* creativeInstaller { nullptr };
    // The tools offered to models; a removed module's are withdrawn here.
    BrainToolHost* toolHost { nullptr };
    std::shared_ptr<HarnessTools> harnessTools;
    std::shared_ptr<ZuraziruTaskQueue> codingTasks;
    // The agents' task queue (tasks.json), which the desktop's proactive loop runs.
    std::shared_ptr<autonomy::TaskQueue> taskQueue;
    // The goals planned into that queue; the proactive loop's passes drive it.
    std::shared_ptr<autonomy::GoalEngine> goalEngine;
    HostedMesh* mesh { nullptr };
    // The pairing host announces the code and publishes the paired devices;
    // the manager holds their records; the consents are the pairings that
    // wait for the owner's answer.
    pairing::PairingHost* pairingHost { nullptr };
    pairing::PairingManager* pairingManager { nullptr };
    PendingPairConsent* pairConsents { nullptr };
    // Starts the selected coding agent; its lookups find the agents' programs.
    std::shared_ptr<ZuraziruLauncher> codingAgentLauncher;
    IMessageBridge* iMessage { nullptr };
    // The generated images and the library they are filed in.
    imagegen::ImageGenStore* images { nullptr };
};

} // namespace kiv::brain
