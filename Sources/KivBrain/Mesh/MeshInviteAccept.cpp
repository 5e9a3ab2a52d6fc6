#include "KivBrain/Mesh/MeshInviteAccept.h"

namespace kiv::brain {

MeshInviteAcceptCoordinator::AcceptOutcome acceptInvite(
    PairingDevices* pairing, MeshPeerLinks& mesh, const MeshInviteAcceptCoordinator::AcceptInput& input)
{
    MeshInviteAcceptCoordinator::AcceptOutcome outcome;
    outcome.trusted = true;
    if (auto device = pairing ? pairing->deviceForMeshNodeID(input.nodeID) : std::nullopt) {
        auto relays = input.relayEndpoints.empty() ? std::nullopt : std::optional(input.relayEndpoints);
        outcome.metadataAppliedToPairedDevice = pairing->setMeshInviteMetadata(*device, input.keyAgreementPublicKeyHex, relays);
    }
    mesh.connectPeer(input.nodeID, input.label);
    outcome.relayPumpRegistered = mesh.registerInvitedPeer(input.nodeID, input.keyAgreementPublicKeyHex);
    mesh.recordConsumedInvite(input.invitationID, input.nodeID);
    return outcome;
}

} // namespace kiv::brain
