/*
 * Builds a peer's address record in one normal form, and the error value and text for a peer that
 * could not be reached.
 */
#include "KivMesh/Transport/MeshTransport.h"

#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::mesh {

PeerEndpoint PeerEndpoint::make(std::string_view nodeID, std::optional<std::string> label, std::optional<std::string> lanHostPort,
    std::optional<std::string> tailscaleHostPort, std::vector<std::string> relayURLs, std::optional<std::string> keyAgreementPublicKeyHex)
{
    PeerEndpoint endpoint;
    // Only make() folds case: "AB12" and "ab12" give equal endpoints here, while one filled in
    // field by field keeps its case and can differ.
    endpoint.nodeID = text::asciiLowercased(nodeID);
    endpoint.label = std::move(label);
    endpoint.lanHostPort = std::move(lanHostPort);
    endpoint.tailscaleHostPort = std::move(tailscaleHostPort);
    endpoint.relayURLs = std::move(relayURLs);
    // An absent key stays absent rather than becoming an empty string, which operator== would
    // count as different.
    if (keyAgreementPublicKeyHex)
        endpoint.keyAgreementPublicKeyHex = text::asciiLowercased(*keyAgreementPublicKeyHex);
    return endpoint;
}

MeshConnectError MeshConnectError::noTransportAvailable(std::string nodeID) { return { Case::noTransportAvailable, std::move(nodeID), {} }; }

MeshConnectError MeshConnectError::allTransportsFailed(std::string nodeID, std::vector<std::string> attempted)
{
    return { Case::allTransportsFailed, std::move(nodeID), std::move(attempted) };
}

std::string MeshConnectError::description() const
{
    if (kind == Case::noTransportAvailable)
        return "No mesh transport available for peer " + nodeID;
    // For peer ab12 with lan and relay attempted, this ends in "ab12: lan, relay".
    return fmt::format("All transports failed for peer {}: {}", nodeID, fmt::join(attempted, ", "));
}

} // namespace kiv::mesh
