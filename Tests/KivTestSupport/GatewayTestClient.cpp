/*
 * Talks HTTP to a local server over a raw blocking socket, so tests control the exact bytes sent
 * and see the exact bytes returned. The marker-based reads gather raw bytes in m_received across
 * calls, and the decoded variants derive their view from that buffer without changing it. The free
 * functions below split an answer into head and body and undo chunked framing, also for answers
 * that have arrived only in part.
 */
#include "KivTestSupport/GatewayTestClient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace kiv::test {

namespace {

// A socket with a receive time-out fails its blocked read with EINTR when
// the process is stopped and continued (a throttled or paused machine),
// even without a signal handler: that is no answer from the server.
bool interrupted(const boost::system::error_code& error)
{
    return error == boost::asio::error::interrupted;
}

} // namespace

// The socket uses io, so io must be declared first: it is then built before the socket and
// destroyed after it.
struct GatewayTestClient::Connection {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket { io };
};

GatewayTestClient::GatewayTestClient(std::uint16_t port)
    : GatewayTestClient(port, "127.0.0.1")
{
}

GatewayTestClient::GatewayTestClient(std::uint16_t port, std::string_view from)
    : m_connection(std::make_unique<Connection>())
{
    auto& socket = m_connection->socket;
    socket.open(boost::asio::ip::tcp::v4());
    // Binding has to come between open and connect to fix the source address; port 0 lets the
    // system pick a free one.
    socket.bind({ boost::asio::ip::make_address(std::string(from)), 0 });
    socket.connect({ boost::asio::ip::make_address("127.0.0.1"), port });
    timeval timeout { static_cast<time_t>(readTimeout.count()), 0 };
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

GatewayTestClient::~GatewayTestClient() = default;

void GatewayTestClient::send(std::string_view bytes)
{
    boost::asio::write(m_connection->socket, boost::asio::buffer(bytes.data(), bytes.size()));
}

void GatewayTestClient::finishSending()
{
    // Closes just the sending half: the server sees end of input, while its answer can still be
    // read.
    m_connection->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
}

std::string GatewayTestClient::readAll()
{
    // Gathers into a local string, so bytes already taken by readUntil() are not repeated here,
    // and bytes read here do not reach m_received.
    std::string received;
    char chunk[4096];
    while (true) {
        boost::system::error_code error;
        auto count = m_connection->socket.read_some(boost::asio::buffer(chunk), error);
        received.append(chunk, count);
        // An interrupted read is tried again; any other error, including the normal end of stream,
        // finishes the answer.
        if (error && !interrupted(error))
            return received;
    }
}

const std::string& GatewayTestClient::readUntil(std::string_view marker)
{
    char chunk[65536];
    std::size_t searchFrom = 0;
    while (m_received.find(marker, searchFrom) == std::string::npos) {
        // Only the new bytes and the marker's length before them can complete it.
        searchFrom = m_received.size() >= marker.size() ? m_received.size() - marker.size() : 0;
        boost::system::error_code error;
        auto count = m_connection->socket.read_some(boost::asio::buffer(chunk), error);
        m_received.append(chunk, count);
        if (error && !interrupted(error))
            break;
    }
    return m_received;
}

std::string GatewayTestClient::readDecodedUntil(std::string_view marker)
{
    char chunk[65536];
    auto seen = decoded(m_received);
    while (seen.find(marker) == std::string::npos) {
        boost::system::error_code error;
        auto count = m_connection->socket.read_some(boost::asio::buffer(chunk), error);
        m_received.append(chunk, count);
        // Decoded afresh from the raw bytes each time, because a chunk boundary can cut the
        // marker: "foo" and "bar" in two chunks match "foobar" only once joined. Done before the
        // error check so that the last bytes count too.
        seen = decoded(m_received);
        if (error && !interrupted(error))
            break;
    }
    return seen;
}

std::string GatewayTestClient::readDecodedToEnd()
{
    m_received += readAll();
    return decoded(m_received);
}

void GatewayTestClient::close()
{
    m_connection->socket.close();
}

std::string roundTrip(std::uint16_t port, std::string_view request, std::string_view from)
{
    GatewayTestClient client(port, from);
    client.send(request);
    // Returns only when the connection ends, so a request to a server that keeps connections open
    // should ask it to close.
    return client.readAll();
}

std::string getRequest(std::string_view target, std::string_view extraHeaders)
{
    // Each line in extraHeaders must bring its own CRLF, as in "Connection: close\r\n"; the final
    // CRLF here is the blank line that ends the head.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extraHeaders) + "\r\n";
}

bool isChunked(std::string_view response)
{
    auto head = response.substr(0, response.find("\r\n\r\n"));
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        // Starts past the CRLF at `at`, which also skips the status line. On the last header the
        // inner find gives npos, and substr cuts the huge length to what is left.
        auto line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        std::string name(line.substr(0, line.find(':')));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "transfer-encoding" && line.find("chunked") != std::string_view::npos)
            return true;
    }
    return false;
}

std::string dechunked(std::string_view chunks)
{
    std::string body;
    while (true) {
        auto lineEnd = chunks.find("\r\n");
        if (lineEnd == std::string_view::npos)
            return body;
        std::size_t size = 0;
        auto sizeText = chunks.substr(0, lineEnd);
        // Sizes are hexadecimal, so "1a" means 26 bytes. Parsing stops at the first other
        // character, which leaves out an extension after ';'.
        auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
        if (error != std::errc() || size == 0)
            return body;
        chunks.remove_prefix(lineEnd + 2);
        // The 2 is the CRLF after the data. For "5\r\nhello\r\n0\r\n\r\n", 3 bytes of size line
        // go, then 5 + 2, and the zero size ends the loop. A chunk still missing bytes is left out
        // whole.
        if (chunks.size() < size + 2)
            return body;
        body.append(chunks.substr(0, size));
        chunks.remove_prefix(size + 2);
    }
}

std::string decoded(const std::string& response)
{
    auto end = response.find("\r\n\r\n");
    if (end == std::string::npos)
        return response;
    // The head keeps its chunked header although the body is now plain, so the result must not be
    // decoded again.
    return response.substr(0, end + 4) + bodyOf(response);
}

std::string bodyOf(const std::string& response)
{
    auto end = response.find("\r\n\r\n");
    if (end == std::string::npos)
        return {};
    auto body = std::string_view(response).substr(end + 4);
    return isChunked(response) ? dechunked(body) : std::string(body);
}

std::string statusLineOf(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

} // namespace kiv::test
