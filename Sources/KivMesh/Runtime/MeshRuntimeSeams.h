#pragma once

#include "KivBase/PairedPeerRecords.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Tailnet/TailnetPeer.h"
#include "KivMesh/Transport/MeshTransport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::mesh {

class MeshIO;

// The relay transport as the runtime drives it: a transport that also keeps
// sessions open at relay URLs for inbound traffic and accepts the relay
// channels of pre-registered paired peers. Both calls do nothing once the
// transport is stopped and report nothing.
class MeshRelayTransport : public MeshTransport {
public:
    // Answers why each relay that could not be signed in at failed.
    virtual std::vector<std::string> ensureInboundRegistration(const std::vector<std::string>& urls) = 0;
    virtual void registerPairedPeer(const std::string& nodeID, const std::string& keyAgreementPublicKeyHex) = 0;
    // Relays that paired devices named, screened before they are joined.
    virtual void ensurePeerRelayRegistration(const std::vector<std::string>& urls) = 0;
    virtual void unregisterPairedPeer(const std::string& nodeID) = 0;
    // "signedIn" once a session at one of this node's own relays is,
    // "signingIn" while one is trying, else "notSignedIn".
    virtual std::string signInState() const = 0;
};

// One peer the tailnet's own tool reports.
using MeshTailnetCandidate = TailnetPeer<MeshDate>;

// Polls the tailnet for peers while started and posts
// `didUpdateCandidates` on the runtime's notification centre when the list
// changes.
class MeshTailnetDiscovery {
public:
    static constexpr std::string_view didUpdateCandidates = "kiv.mesh.tailscale.didUpdateCandidates";

    virtual ~MeshTailnetDiscovery() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual std::vector<MeshTailnetCandidate> candidates() const = 0;
};

// Where the relay and tailnet pieces plug into the runtime. Each one left
// empty is a node without that way of reaching peers: no relay registration,
// no tailnet dialing, no tailnet candidates.
struct MeshRuntimeSeams {
    using RelayFactory
        = std::function<std::unique_ptr<MeshRelayTransport>(std::shared_ptr<MeshIO> io, MeshIdentity& identity, const std::string& ownerLabel)>;
    using TailnetFactory = std::function<std::unique_ptr<MeshTransport>(std::shared_ptr<MeshIO> io)>;

    RelayFactory relay;
    TailnetFactory tailnet;
    std::shared_ptr<MeshTailnetDiscovery> tailnetDiscovery;
    // Started at every start over the node's service directory; it watches
    // by itself whether the local network can be browsed.
    std::function<void(const std::shared_ptr<ServiceDirectory>& directory)> localNetworkProbe;
};

// What the pairing records tell the mesh, read at the moment of use. An
// empty function answers as having no pairing data.
struct MeshPairingHooks {
    using PairingMetadata = base::PairingMetadata;
    using PairedPeerMetadata = base::PairedPeerMetadata;

    std::function<std::optional<PairingMetadata>(const std::string& nodeID)> pairingMetadata;
    std::function<std::vector<PairedPeerMetadata>()> pairedPeerMetadataSnapshot;
    std::function<std::optional<std::string>()> localAppleSubProvider;
};

} // namespace kiv::mesh
