/*
 * Takes one status snapshot through the bridge and turns it into a JSON answer, with a fixed body
 * in reserve for when serializing fails.
 */
#include "KivBrain/Routes/MeshStatusRoutes.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::brain {

namespace {

// Must stay valid JSON by hand and keep the keys the normal body always has, since clients parse
// both alike.
constexpr std::string_view fallbackMeshStatusBody = R"({"running":false,"nodeID":"","fingerprint":"","peerCount":0,"discoveredCount":0,"status":"stopped","tailscaleCandidates":0,"relay":"notSignedIn"})";

} // namespace

ResponseBytes meshStatusResponse(const MeshStatusBridge& bridge)
{
    auto status = bridge.status();
    nlohmann::json body {
        { "running", status.running },
        { "nodeID", status.nodeID },
        { "fingerprint", status.fingerprint },
        { "peerCount", status.peerCount },
        { "discoveredCount", status.discoveredCount },
        { "status", status.status },
    };
    // The port, local network and firewall keys are left out when unknown, not sent as null.
    if (status.listenPort)
        body["listenPort"] = *status.listenPort;
    if (!status.localNetwork.is_null())
        body["localNetwork"] = status.localNetwork;
    if (!status.firewall.is_null())
        body["firewall"] = status.firewall;
    body["tailscaleCandidates"] = status.tailscaleCandidates;
    body["relay"] = status.relay;
    auto serialized = jsonSerialize(body);
    if (!serialized)
        return jsonResponse(fallbackMeshStatusBody);
    return jsonResponse(*serialized);
}

} // namespace kiv::brain
