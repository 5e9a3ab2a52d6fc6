/*
 * Runs a blocking TLS client on one Boost.Asio stream. The constructor does all the connecting,
 * each step running only if the one before succeeded, and records the fingerprint of the
 * certificate it was shown. Received bytes gather in one buffer that is never cleared, so later
 * reads add to what earlier ones returned. Failures raise no exception from the socket steps: they
 * show as an unconnected client or as a shorter answer.
 */
#include "KivTestSupport/TLSTestClient.h"

#include "KivBase/Hash.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace kiv::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// Members are destroyed in reverse order, so the stream goes before the context and the io_context
// it was built on. Keep it declared after both.
struct TLSTestClient::Connection {
    asio::io_context io;
    ssl::context tls { ssl::context::tls_client };
    std::unique_ptr<ssl::stream<tcp::socket>> stream;
    bool connected { false };
};

TLSTestClient::TLSTestClient(std::uint16_t port, std::string_view from, std::string_view to, int receiveBuffer)
    : m_connection(std::make_unique<Connection>())
{
    auto& connection = *m_connection;
    connection.tls.set_verify_mode(ssl::verify_none);
    connection.stream = std::make_unique<ssl::stream<tcp::socket>>(connection.io, connection.tls);
    auto& socket = connection.stream->next_layer();
    boost::system::error_code error;
    socket.open(tcp::v4(), error);
    // Port 0 lets the system choose the local port; only the address the server sees as its caller
    // is fixed.
    if (!error)
        socket.bind(tcp::endpoint(asio::ip::make_address(std::string(from)), 0), error);
    timeval timeout { static_cast<time_t>(readTimeout.count()), 0 };
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Set before connecting, because TCP settles its window scaling in the opening handshake.
    if (receiveBuffer > 0)
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!error)
        socket.connect(tcp::endpoint(asio::ip::make_address(std::string(to)), port), error);
    if (!error)
        connection.stream->handshake(ssl::stream_base::client, error);
    if (error)
        return;
    connection.connected = true;
    // The get1 call hands over a reference, which X509_free below gives back. Given a null
    // pointer, i2d_X509 allocates the DER buffer itself, so that one is released with
    // OPENSSL_free.
    if (X509* certificate = SSL_get1_peer_certificate(connection.stream->native_handle())) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate, &der);
        if (length > 0) {
            m_fingerprint = base::sha256Hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
            OPENSSL_free(der);
        }
        X509_free(certificate);
    }
}

// Defined here because the unique_ptr can only delete Connection where the type is complete.
TLSTestClient::~TLSTestClient() = default;

bool TLSTestClient::connected() const { return m_connection->connected; }

void TLSTestClient::send(std::string_view bytes)
{
    if (!connected())
        return;
    // A failed write is dropped here; the caller notices it only by what it then reads.
    boost::system::error_code error;
    asio::write(*m_connection->stream, asio::buffer(bytes.data(), bytes.size()), error);
}

std::string TLSTestClient::readAll()
{
    // An empty marker never ends the loop by a match, so reading goes on until the stream reports
    // an error, a close by the server included.
    readUntil({});
    return m_received;
}

const std::string& TLSTestClient::readUntil(std::string_view marker)
{
    if (!connected())
        return m_received;
    char chunk[16384];
    // The search covers everything received so far: a marker that came in earlier returns at once,
    // without reading.
    while (marker.empty() || m_received.find(marker) == std::string::npos) {
        boost::system::error_code error;
        const auto bytes = m_connection->stream->read_some(asio::buffer(chunk), error);
        // Appended before the error is looked at, so bytes delivered along with it are kept. The
        // result may therefore lack the marker.
        m_received.append(chunk, bytes);
        if (error)
            break;
    }
    return m_received;
}

std::string tlsRoundTrip(std::uint16_t port, std::string_view request, std::string_view from)
{
    TLSTestClient client(port, from);
    if (!client.connected())
        return {};
    client.send(request);
    return client.readAll();
}

} // namespace kiv::test
