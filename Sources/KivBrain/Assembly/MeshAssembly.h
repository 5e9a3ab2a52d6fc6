#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/HostedBrainServices.h"
#include "KivBrain/Mesh/MeshInviteAcceptCoordinator.h"
#include "KivBrain/Mesh/MeshTrustBridge.h"
#include "KivBrain/Mesh/PairedMeshTrust.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {
class MeshRuntime;
class MeshLocalNetworkPermission;
class ServiceDirectory;
}

namespace kiv::pairing {
class PairingManager;
}

namespace kiv::brain {

class FederationTrustStore;
class GatewayServer;
class MeshPeerLinks;
class PairingDevices;
class MeshStatusBridge;

// This brain's mesh node over its own keychain, logging to the brain log,
// with the bridges through which the program that hosts the brain answers
// for its pairing records and its invites; peers' gateway requests go to the
// brain's own gateway. While
// "kiv.mesh.runtimeEnabled" is on, start() brings the node up: it listens
// for peers on the gateway's bind host, announces the node and browses for
// the others (through `discovery`), lends the status route a view of the
// node, and lets federation pushes in from the nodes it trusts; off, no key
// is made, nothing listens and no push is let in.
class MeshAssembly final : public HostedMesh {
public:
    static constexpr std::string_view runtimeEnabledKey = "kiv.mesh.runtimeEnabled";
    // The port peers dial; 0 or absent lets the system choose.
    static constexpr std::string_view portKey = "kiv.mesh.port";

    struct Options {
        // Where the node is announced and finds the others; none picks
        // KIV_MESH_DISCOVERY_DIR's folder, else avahi-daemon.
        std::shared_ptr<mesh::ServiceDirectory> discovery;
        // Where the `tailscale` tool is looked for; none: its usual places.
        std::optional<std::vector<std::string>> tailscaleToolLocations;
    };

    MeshAssembly(BrainShared& shared, MeshStatusBridge& status, FederationTrustStore& federationTrust, Options options = {});
    ~MeshAssembly();
    MeshAssembly(const MeshAssembly&) = delete;
    MeshAssembly& operator=(const MeshAssembly&) = delete;

    // Starts the runtime, which reads the setting itself.
    void start() override;
    mesh::MeshRuntime* node() const override { return runtime.get(); }
    InviteAcceptor inviteAcceptor() const override { return invites.accept.get(); }
    std::optional<std::string> localNetworkBanner() const override;
    // Stops the runtime and waits for its loops.
    void stop();
    // Fills the invite slot: accepted invites trust and dial through the
    // runtime and land on the paired device of the inviting node, if any.
    void acceptInvitesOver(std::shared_ptr<pairing::PairingManager> manager);
    // Fills the pairing slots of the trust bridge from the pairing records
    // and the owner file, and keeps the trusted peers in step with the
    // devices' bindings: a node bound is trusted at once, a node whose device
    // goes is untrusted. Before start().
    void trustPairedDevicesOf(std::shared_ptr<pairing::PairingManager> manager, std::vector<std::filesystem::path> ownerFiles, SealedFileReader read);
    // Trusted peers' gateway requests are replayed on this gateway, which
    // outlives the runtime's loops.
    void answerPeersThrough(const GatewayServer& gateway);

    MeshTrustBridge trust;
    MeshInviteAcceptCoordinator invites;
    std::unique_ptr<mesh::MeshRuntime> runtime;

private:
    std::unique_ptr<MeshPeerLinks> m_links;
    std::unique_ptr<PairingDevices> m_devices;
    struct LocalNetwork;
    struct PairedPeerUpkeep;
    std::shared_ptr<PairedPeerUpkeep> m_pairedPeers;

    void probeLocalNetwork(const std::shared_ptr<mesh::ServiceDirectory>& directory);
    nlohmann::json localNetworkJSON() const;

    BrainShared& m_shared;
    MeshStatusBridge& m_status;
    FederationTrustStore& m_federationTrust;
    // Made at the first start, when the node's directory is known.
    mutable std::mutex m_localNetworkMutex;
    std::unique_ptr<LocalNetwork> m_localNetwork;
};

} // namespace kiv::brain
