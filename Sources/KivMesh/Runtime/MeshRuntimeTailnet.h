#pragma once

#include "KivBase/ThreadScheduler.h"
#include "KivMesh/Runtime/MeshRuntimeSeams.h"
#include "KivMesh/Tailnet/TailscaleDiscoveryProvider.h"
#include "KivNotifications/NotificationCenter.h"

namespace kiv::mesh {

// The tailnet's peer list as the runtime follows it. Each poll may hold its
// thread for the tool's whole run limit, so the provider has a scheduler no
// other work waits behind.
class TailscaleCandidateFeed final : public MeshTailnetDiscovery {
public:
    TailscaleCandidateFeed(notify::NotificationCenter& notifications, TailscaleDiscoveryProvider::Settings settings);

    void start() override { m_provider.start(); }
    void stop() override { m_provider.stop(); }
    std::vector<MeshTailnetCandidate> candidates() const override;

private:
    // Before the provider, so it outlives the polls the provider cancels.
    ThreadScheduler m_scheduler;
    TailscaleDiscoveryProvider m_provider;
};

// The runtime's tailnet seams: dialing through TailscaleTransport and the
// candidates of `tailscale status`, found at `toolLocations`.
MeshRuntimeSeams::TailnetFactory tailscaleTransportFactory();
std::shared_ptr<MeshTailnetDiscovery> tailscaleCandidateFeed(notify::NotificationCenter& notifications, std::vector<std::string> toolLocations);

} // namespace kiv::mesh
