#pragma once

#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"
#include "KivDesktop/Hosts/CreationsSyncEngine.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAppControl/AppHooks.h"
#include "KivBase/DataLayout.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivDesktop/Hosts/LLMCatalog.h"
#include "KivDesktop/Hosts/ModelSwitchCoordinator.h"
#include "KivUserDefaults/UserDefaults.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::brain {
class CreationsImageLibrary;
class HostedMesh;
}

namespace kiv::desktop {

class ModuleDrafts;

// The desktop's long-lived service hosts beside the brain host: the agent
// registry client with the active agent, the model catalogue, the model
// switch coordinator, the brain subscription holder and the creations sync.
// The composition root makes one and calls its steps during the main
// window's first set-up. Main thread only.
class ServiceHosts {
public:
    static constexpr std::string_view kMeshRuntimeEnabledKey = "kiv.mesh.runtimeEnabled";

    struct Dependencies {
        const base::DataLayout& layout;
        defaults::UserDefaults settings;
        const DebugTrace& trace;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        notify::NotificationCenter& center;
        // The gateway's address and the local model server's base URL.
        const GatewayAddress& gateway;
        // The builder of the desktop's own requests to the gateway.
        const InAppGateway& inApp;
        std::string ollamaBaseURL;
        BrainHost& brainHost;
        BrainStatusMonitor& brainStatus;
        appcontrol::DockNavigationBridge& dock;
        // What the dock's draft removal deletes from.
        ModuleDrafts& drafts;
    };

    explicit ServiceHosts(Dependencies dependencies);
    ~ServiceHosts();
    ServiceHosts(const ServiceHosts&) = delete;
    ServiceHosts& operator=(const ServiceHosts&) = delete;

    // The model catalogue's probe, then the agent list following the status
    // and each running brain's changes of an agent's model.
    void startMonitors();
    void fillDockHooks();
    // Makes the creations sync over the mesh's requests, which it keeps,
    // its pictures read from and kept in `images`.
    void syncCreationsOver(std::shared_ptr<MeshRequests> mesh, std::shared_ptr<brain::CreationsImageLibrary> images);
    // The creations sync, when the mesh runtime is switched on.
    void startMeshWhenEnabled();
    void bindBrainSubscriptions(AutonomyHost& autonomy);

    agents::ActiveAgentState& activeAgent() { return m_activeAgent; }
    AgentRegistryClient& agentRegistry() { return *m_agentRegistry; }
    LLMCatalog& llmCatalog() { return *m_llmCatalog; }
    ModelSwitchCoordinator& modelSwitchCoordinator() { return *m_modelSwitch; }
    BrainSubscriptionHolder& brainSubscriptions() { return *m_brainSubscriptions; }
    CreationsSyncEngine& creationsSync() { return *m_creationsSync; }
    // The running brain's mesh, with its bridges; none while no brain runs.
    std::shared_ptr<brain::HostedMesh> mesh() const;

    // Filled by the composition root once the app host exists; empty slots
    // mean it is not wired.
    AppHostAccess appHost;
    // Registers an app in the app registry, once that exists.
    BrainSubscriptionHolder::RegisterApp registerApp;
    // Told the new id whenever the active agent changes (the voice follows it).
    std::function<void(const std::string&)> onActiveAgentChanged;

private:
    void followAgentModels();

    Dependencies m_deps;
    // Made before the active agent, whose observer reads it.
    std::unique_ptr<AgentRegistryClient> m_agentRegistry;
    agents::ActiveAgentState m_activeAgent;
    std::unique_ptr<LLMCatalog> m_llmCatalog;
    std::unique_ptr<ModelSwitchCoordinator> m_modelSwitch;
    std::unique_ptr<BrainSubscriptionHolder> m_brainSubscriptions;
    std::shared_ptr<MeshRequests> m_meshRequests;
    std::unique_ptr<CreationsSyncEngine> m_creationsSync;
    // The running brain's model changes, ended before the client they reach.
    Subscription m_agentModels;
};

} // namespace kiv::desktop
