#pragma once

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::test {

// A plain blocking client on 127.0.0.1 for talking to a gateway byte by byte.
class GatewayTestClient {
public:
    static constexpr auto readTimeout = std::chrono::seconds(10);

    explicit GatewayTestClient(std::uint16_t port)
        : GatewayTestClient(port, "127.0.0.1")
    {
    }

    // Dials 127.0.0.1 from the local address `from` (any 127.x works on Linux).
    GatewayTestClient(std::uint16_t port, std::string_view from)
        : m_socket(m_io)
    {
        m_socket.open(boost::asio::ip::tcp::v4());
        m_socket.bind({ boost::asio::ip::make_address(std::string(from)), 0 });
        m_socket.connect({ boost::asio::ip::make_address("127.0.0.1"), port });
        timeval timeout { static_cast<time_t>(readTimeout.count()), 0 };
        setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    void send(std::string_view bytes) { boost::asio::write(m_socket, boost::asio::buffer(bytes.data(), bytes.size())); }

    void finishSending() { m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send); }

    // Everything the server writes until it closes; empty when it closed
    // without answering.
    std::string readAll()
    {
        std::string received;
        char chunk[4096];
        while (true) {
            boost::system::error_code error;
            auto count = m_socket.read_some(boost::asio::buffer(chunk), error);
            received.append(chunk, count);
            if (error && !interrupted(error))
                return received;
        }
    }

    // Reads until `marker` is among the bytes received so far by this call
    // and earlier ones, or the server closes or the read times out; answers
    // all of them.
    const std::string& readUntil(std::string_view marker)
    {
        char chunk[65536];
        std::size_t searchFrom = 0;
        while (m_received.find(marker, searchFrom) == std::string::npos) {
            // Only the new bytes and the marker's length before them can complete it.
            searchFrom = m_received.size() >= marker.size() ? m_received.size() - marker.size() : 0;
            boost::system::error_code error;
            auto count = m_socket.read_some(boost::asio::buffer(chunk), error);
            m_received.append(chunk, count);
            if (error && !interrupted(error))
                break;
        }
        return m_received;
    }

    void close() { m_socket.close(); }

private:
    // A socket with a receive time-out fails its blocked read with EINTR when
    // the process is stopped and continued (a throttled or paused machine),
    // even without a signal handler: that is no answer from the server.
    static bool interrupted(const boost::system::error_code& error) { return error == boost::asio::error::interrupted; }

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket;
    std::string m_received;
};

// One request, its whole answer.
inline std::string roundTrip(std::uint16_t port, std::string_view request, std::string_view from = "127.0.0.1")
{
    GatewayTestClient client(port, from);
    client.send(request);
    return client.readAll();
}

inline std::string getRequest(std::string_view target, std::string_view extraHeaders = {})
{
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extraHeaders) + "\r\n";
}

// The body of a complete answer.
inline std::string bodyOf(const std::string& response)
{
    auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string {} : response.substr(end + 4);
}

inline std::string statusLineOf(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

} // namespace kiv::test
