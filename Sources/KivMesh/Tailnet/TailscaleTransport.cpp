/*
 * Dials peers at their tailnet host and port and hands out a channel only when the node that
 * answers is the one asked for. connect gets its address from dialTarget, runs the authenticated
 * handshake there and then compares node ids. Nothing arrives here, so incoming returns a channel
 * that is already closed.
 */
#include "KivMesh/Tailnet/TailscaleTransport.h"

#include "KivMesh/Transport/LANTransport.h"
#include "KivText/Text.h"

namespace kiv::mesh {

TailscaleTransport::TailscaleTransport(std::shared_ptr<MeshIO> io)
    : m_io(std::move(io))
{
}

std::optional<ServiceAddress> TailscaleTransport::dialTarget(const PeerEndpoint& endpoint)
{
    if (!endpoint.tailscaleHostPort)
        return std::nullopt;
    return LANTransport::parseHostPort(*endpoint.tailscaleHostPort);
}

MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> TailscaleTransport::connect(
    const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel)
{
    if (m_stopped)
        return meshFail(MeshTransportError::closed);
    auto target = dialTarget(endpoint);
    // An endpoint without a tailnet address that parses as host and port ends here; its LAN
    // address is not tried instead.
    if (!target)
        return meshFail(MeshTransportError::notStarted);
    std::shared_ptr<MeshAuthenticatedChannel> channel = KIV_TRY(MeshAuthenticatedChannel::connect(m_io, target->host, target->port, identity, ownerLabel, ownMeshCapabilities()));
    // A tailnet address can be handed to another device later: whoever
    // answers must be the node that was asked for.
    if (text::asciiLowercased(channel->peerNodeID().value_or("")) != text::asciiLowercased(endpoint.nodeID)) {
        channel->close();
        return meshFail(MeshTransportError::identityDocumentInvalid);
    }
    return channel;
}

std::shared_ptr<InboundChannels> TailscaleTransport::incoming()
{
    auto finished = std::make_shared<InboundChannels>();
    finished->close();
    return finished;
}

} // namespace kiv::mesh
