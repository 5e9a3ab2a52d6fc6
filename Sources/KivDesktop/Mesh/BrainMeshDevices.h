#pragma once

#include "KivSettingsCore/DeviceSources.h"

namespace kiv::mesh {
class MeshRuntime;
}

namespace kiv::desktop {

class ServiceHosts;

// The Devices section's view of the running brain's mesh node: its peers,
// the nodes it found on the network, the tailnet machines it knows and the
// link requests awaiting the owner; and the owner's decisions, made by that
// node. Without a running brain, or with its mesh switched off, it knows
// nothing and every action fails saying so. Main thread.
class BrainMeshDevices final : public settings::MeshDevicesApi {
public:
    explicit BrainMeshDevices(ServiceHosts& services);

    settings::MeshDevices devices() override;
    void start() override;
    Expected<void> disconnectPeer(const std::string& nodeID) override;
    std::function<Expected<void>()> linkRequestTo(const std::string& nodeIDOrServiceName) override;
    Expected<void> acceptLinkRequest(const std::string& nodeID) override;
    Expected<void> rejectLinkRequest(const std::string& nodeID) override;
    std::string myNodeID() override;
    std::vector<settings::MeshActivity> activityEvents() override;
    std::optional<std::string> localNetworkBanner() override;

private:
    // Fails with the runtime's state when no running node is there to ask.
    Expected<mesh::MeshRuntime*> runningNode() const;

    ServiceHosts& m_services;
};

} // namespace kiv::desktop
