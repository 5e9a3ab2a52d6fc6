#pragma once

#include "KivBrain/Mesh/MeshInviteAcceptCoordinator.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The paired devices as accepting an invite needs them.
class PairingDevices {
public:
    virtual ~PairingDevices() = default;
    // The id of the device bound to the mesh node, if any.
    virtual std::optional<std::string> deviceForMeshNodeID(const std::string& nodeID) = 0;
    virtual bool setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints)
        = 0;
};

// The mesh runtime's peer links and its record of consumed invitations.
class MeshPeerLinks {
public:
    virtual ~MeshPeerLinks() = default;
    // Trusts the node, keeping the relays and key its invite offered, and
    // dials it.
    virtual void trustInvitedPeer(const std::string& nodeID, const std::string& label, const std::vector<std::string>& relayEndpoints,
        const std::optional<std::string>& keyAgreementPublicKeyHex)
        = 0;
    virtual bool isTrusted(const std::string& nodeID) = 0;
    // True when a relay pump was registered for the peer.
    virtual bool registerInvitedPeer(const std::string& nodeID, const std::optional<std::string>& keyAgreementPublicKeyHex) = 0;
    virtual void recordConsumedInvite(const std::string& invitationID, const std::string& signerNodeID) = 0;
};

// Trusts the inviting node (the caller verified the invite), applies its
// metadata to a paired device of that node, connects to it and records the
// invitation as consumed; `trusted` is what the registry then holds.
// Without pairing devices no device is touched.
MeshInviteAcceptCoordinator::AcceptOutcome acceptInvite(
    PairingDevices* pairing, MeshPeerLinks& mesh, const MeshInviteAcceptCoordinator::AcceptInput& input);

} // namespace kiv::brain
