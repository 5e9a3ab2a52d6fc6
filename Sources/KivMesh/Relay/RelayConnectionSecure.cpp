/*
 * Opens a relay connection over TLS. The context with its authorities is built first, so a failure
 * to load them is reported before a connection is made. The finished context is then handed to the
 * connection, and openWith does the rest.
 */
#include "KivMesh/Relay/BeastRelayConnection.h"
#include "KivMesh/Relay/RelayConnectionOpeners.h"

#include "KivBase/Error.h"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace kiv::mesh::beast_relay {

namespace {

RelayExpected<std::unique_ptr<asio::ssl::context>> clientTLSContext(const RelayConnection::Options& options)
{
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code error;
    context->set_default_verify_paths(error);
    if (!options.extraCertificateAuthorityPem.empty())
        context->add_certificate_authority(asio::buffer(options.extraCertificateAuthorityPem), error);
    if (error)
        return relayFail(RelayClientError::connectionFailed("The certificate authorities for wss:// could not be loaded: " + error.message()));
    // Without verify_peer the client handshake would go on even when the relay's certificate leads
    // to no loaded authority.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

} // namespace

RelayExpected<std::unique_ptr<RelayConnection>> openSecure(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options)
{
    auto tls = KIV_TRY(clientTLSContext(options));
    return openWith(std::make_unique<BeastRelayConnection<beast::ssl_stream<beast::tcp_stream>>>(std::move(io), std::move(tls), options.maxMessageBytes),
        url, options);
}

} // namespace kiv::mesh::beast_relay
