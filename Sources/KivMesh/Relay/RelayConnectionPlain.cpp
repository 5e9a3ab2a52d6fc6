/*
 * Opens a relay connection over a bare TCP stream, with null in place of a TLS context, and leaves
 * the connecting to openWith.
 */
#include "KivMesh/Relay/BeastRelayConnection.h"
#include "KivMesh/Relay/RelayConnectionOpeners.h"

namespace kiv::mesh::beast_relay {

RelayExpected<std::unique_ptr<RelayConnection>> openPlain(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options)
{
    return openWith(std::make_unique<BeastRelayConnection<beast::tcp_stream>>(std::move(io), nullptr, options.maxMessageBytes), url, options);
}

} // namespace kiv::mesh::beast_relay
