#include "KivBrain/Mesh/MeshInviteAccept.h"

namespace kiv::brain {

MeshInviteAcceptCoordinator::AcceptOutcome acceptInvite(
    PairingDevices* pairing, MeshPeerLinks& mesh, const MeshInviteAcceptCoordinator::AcceptInput& input)
{
    MeshInviteAcceptCoordinator::AcceptOutcome outcome;
    if (auto device = pairing ? pairing->deviceForMeshNodeID(input.nodeID) : std::nullopt) {
        auto relays = input.relayEndpoints.empty() ? std::nullopt : std::optional(input.relayEndpoints);
        outcome.metadataAppliedToPairedDevice = pairing->setMeshInviteMetadata(*device, input.keyAgreementPublicKeyHex, relays);
    }
    mesh.trustInvitedPeer(input.nodeID, input.label, input.relayEndpoints, input.keyAgreementPublicKeyHex);
    outcome.trusted = mesh.isTrusted(input.nodeID);
    outcome.relayPumpRegistered = mesh.registerInvitedPeer(input.nodeID, input.keyAgreementPublicKeyHex);
    mesh.recordConsumedInvite(input.invitationID, input.nodeID);
    return outcome;
}

} // namespace kiv::brain
