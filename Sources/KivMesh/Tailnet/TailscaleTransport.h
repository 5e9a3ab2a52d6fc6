#pragma once

#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Transport/MeshTransport.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kiv::mesh {

class MeshIO;

// The mesh over the user's tailnet ("tailscale"): it only dials, and only the
// peer's tailnet host and port, never another route. A peer dialling this
// node over the tailnet arrives at the LAN transport's listener.
class TailscaleTransport final : public MeshTransport {
public:
    static constexpr std::string_view id = "tailscale";

    explicit TailscaleTransport(std::shared_ptr<MeshIO> io);

    std::string_view transportID() const override { return id; }
    MeshExpected<void> start() override { return {}; }
    // Every later connect fails with `closed`; channels handed out stay open.
    void stop() override { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel) override;
    std::shared_ptr<InboundChannels> incoming() override;

    // Where a connect to `endpoint` dials: its tailnet host and port, or
    // nothing when it has none with a port.
    static std::optional<ServiceAddress> dialTarget(const PeerEndpoint& endpoint);

private:
    const std::shared_ptr<MeshIO> m_io;
    std::atomic<bool> m_stopped { false };
};

} // namespace kiv::mesh
