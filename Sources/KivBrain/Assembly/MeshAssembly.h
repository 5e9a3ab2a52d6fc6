#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>
#include <string_view>

namespace kiv::mesh {
class MeshNode;
class ServiceDirectory;
}

namespace kiv::brain {

class FederationTrustStore;
class MeshStatusBridge;

// This brain's mesh node over its own keychain, logging to the brain log.
// While "kiv.mesh.runtimeEnabled" is on, start() brings the identity up,
// listens for peers on the gateway's bind host, announces the node and
// browses for the others (through `discovery`), lends the gateway's
// status route a view of the node, and lets federation pushes in from the
// nodes it trusts; off, no key is made, nothing listens and no push is let in.
class MeshAssembly {
public:
    static constexpr std::string_view runtimeEnabledKey = "kiv.mesh.runtimeEnabled";
    // The port peers dial; 0 or absent lets the system choose.
    static constexpr std::string_view portKey = "kiv.mesh.port";

    // `discovery`: where the node is announced and finds the others; none
    // picks KIV_MESH_DISCOVERY_DIR's folder, else avahi-daemon.
    MeshAssembly(BrainShared& shared, MeshStatusBridge& status, FederationTrustStore& federationTrust,
        std::shared_ptr<mesh::ServiceDirectory> discovery = nullptr);
    ~MeshAssembly();
    MeshAssembly(const MeshAssembly&) = delete;
    MeshAssembly& operator=(const MeshAssembly&) = delete;

    void start();
    void stop();

    std::unique_ptr<mesh::MeshNode> node;

private:
    BrainShared& m_shared;
    MeshStatusBridge& m_status;
    FederationTrustStore& m_federationTrust;
    std::shared_ptr<mesh::ServiceDirectory> m_discovery;
};

} // namespace kiv::brain
