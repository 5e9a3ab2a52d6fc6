#pragma once

// The gateway's network machinery, shared by GatewayServer and its
// connections; not for use outside the gateway.

#include <utility>

#include "KivBrain/BrainError.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Gateway/GatewayRequestHandler.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/StreamRoutes.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kiv::brain {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

class GatewayCore {
public:
    GatewayCore(std::shared_ptr<const GatewayRequestHandler> handler, ConnectionLimits limits,
        std::function<void(std::string_view)> requestLog);
    ~GatewayCore();
    GatewayCore(const GatewayCore&) = delete;
    GatewayCore& operator=(const GatewayCore&) = delete;

    // Opens the listener; answers the bound port.
    BrainExpected<std::uint16_t> listen(const std::string& bindHost, std::uint16_t port);
    void stopListening();
    bool isListening() const { return m_listening.load(); }

    const GatewayRequestHandler& handler() const { return *m_handler; }
    const ConnectionLimits& limits() const { return m_limits; }
    asio::thread_pool& workers() { return m_workers; }

    // Counts a connection from `address` in, or answers false when a cap
    // leaves it no room.
    bool admit(const std::string& address, bool loopback);
    void release(const std::string& address, bool loopback);

    // Sets aside body bytes against the shared cap, or answers false.
    bool holdBodyBytes(std::size_t bytes);
    void releaseBodyBytes(std::size_t bytes);

    void logRequestLine(std::string_view method, std::string_view target, std::string_view client) const;

private:
    void acceptNext();
    void onAccepted(const boost::system::error_code& error, tcp::socket socket);
    void closeAcceptor();

    // Declared first so they outlive every connection that counts itself.
    std::mutex m_admissionMutex;
    std::size_t m_openConnections { 0 };
    std::unordered_map<std::string, std::size_t> m_connectionsPerAddress;
    std::atomic<std::size_t> m_heldBodyBytes { 0 };
    std::shared_ptr<const GatewayRequestHandler> m_handler;
    const ConnectionLimits m_limits;
    const std::function<void(std::string_view)> m_requestLog;
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_workGuard;
    asio::thread_pool m_workers;
    asio::strand<asio::io_context::executor_type> m_acceptorStrand;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    std::atomic<bool> m_listening { false };
    std::vector<std::thread> m_networkThreads;
};

// One accepted connection: reads one bounded request, hands it to the route
// chain on a worker thread, writes the answer and closes. A streaming route
// gets the live connection instead and writes for as long as it runs.
class GatewayConnection : public std::enable_shared_from_this<GatewayConnection> {
public:
    // The connection was admitted for `clientAddress` and is released from
    // the caps when it goes.
    GatewayConnection(tcp::socket socket, GatewayCore& core, std::string clientAddress, bool loopbackAddress);
    ~GatewayConnection();
    GatewayConnection(const GatewayConnection&) = delete;
    GatewayConnection& operator=(const GatewayConnection&) = delete;

    void start();

private:
    void armTimer(asio::steady_timer::time_point expiry);
    void onTimer(const boost::system::error_code& error);
    void readHead();
    void onHeadRead(const boost::system::error_code& error, std::size_t bytes);
    void onHeadComplete(std::size_t headEnd);
    void checkStream(StreamRoute route);
    void handOver(const StreamRoute& route, const StreamRequest& request);
    void readStreamBody(StreamRoute route, StreamRequest request);
    void checkCredentialsThenReadBody();
    void startBody();
    bool appendBody(std::string_view bytes);
    void readBody();
    void onBodyRead(const boost::system::error_code& error, std::size_t bytes);
    void answer();
    void respond(std::string response);
    void close();
    std::string takeBody();

    tcp::socket m_socket;
    asio::steady_timer m_timer;
    GatewayCore& m_core;
    std::string m_clientAddress;
    bool m_loopbackAddress { false };
    std::string m_buffer;
    std::array<char, 16384> m_chunk {};
    RequestHead m_head;
    // Grows as bytes arrive.
    std::string m_body;
    std::size_t m_bodyWanted { 0 };
    // Capacity set aside against the shared cap (what m_body may grow to).
    std::size_t m_bodyBytesCounted { 0 };
    asio::steady_timer::time_point m_bodyDeadline {};
    std::size_t m_headEnd { 0 };
    // Set while the body of a streaming route is read.
    std::optional<std::pair<StreamRoute, StreamRequest>> m_pendingStream;
    std::string m_response;
    bool m_timedOut { false };
};

} // namespace kiv::brain
