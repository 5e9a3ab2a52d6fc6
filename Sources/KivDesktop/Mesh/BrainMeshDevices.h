#pragma once

#include "KivSettingsCore/DeviceSources.h"

namespace kiv::desktop {

class ServiceHosts;

// The Devices section's view of the running brain's mesh node: its peers,
// the nodes it found on the network, the tailnet machines it knows and the
// link requests awaiting the owner. Actions the node does not offer fail
// with a message that says so. Without a running brain, or with its mesh
// switched off, it knows nothing. Main thread.
class BrainMeshDevices final : public settings::MeshDevicesApi {
public:
    explicit BrainMeshDevices(ServiceHosts& services);

    settings::MeshDevices devices() override;
    void start() override;
    Expected<void> disconnectPeer(const std::string& nodeID) override;
    Expected<void> requestLink(const std::string& nodeIDOrServiceName) override;
    Expected<void> acceptLinkRequest(const std::string& nodeID) override;
    Expected<void> rejectLinkRequest(const std::string& nodeID) override;

private:
    // Fails with the runtime's state when no running node is there to ask.
    Expected<void> refusedByTheNode(std::string_view what) const;

    ServiceHosts& m_services;
};

} // namespace kiv::desktop
