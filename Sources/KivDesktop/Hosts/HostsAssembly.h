#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"

#include <chrono>
#include <memory>

namespace kiv::desktop {

class AutonomyHost;
struct AutonomyServices;
class BrainCodingAgentQueue;
class BrainHost;
class BrainStatusMonitor;
class ModuleDrafts;
class ServiceHosts;

// What the service hosts offer the other assemblies.
struct HostsParts {
    BrainHost& brainHost;
    BrainStatusMonitor& brainStatus;
    ServiceHosts& services;
    CodingAgentQueue& codingAgents;
};

// The service hosts: the brain host, made with the options the assemblies
// before it completed, its status monitor, the service hosts beside it
// (agents, model catalogue, model switch, subscriptions, creations sync),
// the autonomy loops, the coding-agent worker and the brain's
// coding-agent queue. At boot it launches the brain and starts the hosts; at
// quit it stops them.
class HostsAssembly {
public:
    static constexpr std::chrono::seconds kStatusPollInterval { 2 };

    // `appHost` and `registerApp` reach the shell's app host and registry,
    // `drafts` the forge's module drafts.
    HostsAssembly(DesktopCore& core, AppHostAccess appHost, BrainSubscriptionHolder::RegisterApp registerApp, ModuleDrafts& drafts);
    ~HostsAssembly();
    HostsAssembly(const HostsAssembly&) = delete;
    HostsAssembly& operator=(const HostsAssembly&) = delete;

    HostsParts parts();
    AutonomyHost& autonomy() { return *m_autonomy; }

private:
    void addResearch(AutonomyServices& autonomy);
    void boot();
    void quit();

    DesktopCore& m_core;
    std::unique_ptr<BrainHost> m_brainHost;
    std::unique_ptr<BrainStatusMonitor> m_brainStatus;
    std::unique_ptr<ServiceHosts> m_hosts;
    // The real host; its loops' own services arrive with their subsystems.
    std::unique_ptr<AutonomyHost> m_ownAutonomy;
    AutonomyHost* m_autonomy { nullptr };
    // The brain's coding-agent queue, while a brain runs.
    std::unique_ptr<BrainCodingAgentQueue> m_ownCodingAgents;
    CodingAgentQueue* m_codingAgents { nullptr };
};

} // namespace kiv::desktop
