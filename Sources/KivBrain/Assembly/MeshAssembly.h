#pragma once

#include "KivBrain/Assembly/BrainShared.h"

#include <memory>
#include <string_view>

namespace kiv::mesh {
class MeshNode;
}

namespace kiv::brain {

class FederationTrustStore;
class MeshStatusBridge;

// This brain's mesh node over its own keychain, logging to the brain log.
// While "kiv.mesh.runtimeEnabled" is on, start() brings the identity up,
// listens for peers on the gateway's bind host and lends the gateway's
// status route a view of the node, and lets federation pushes in from the
// nodes it trusts; off, no key is made, nothing listens and no push is let in.
class MeshAssembly {
public:
    static constexpr std::string_view runtimeEnabledKey = "kiv.mesh.runtimeEnabled";
    // The port peers dial; 0 or absent lets the system choose.
    static constexpr std::string_view portKey = "kiv.mesh.port";

    MeshAssembly(BrainShared& shared, MeshStatusBridge& status, FederationTrustStore& federationTrust);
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
};

} // namespace kiv::brain
