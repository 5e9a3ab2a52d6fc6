#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/Gateway/ConnectionLimits.h"
#include "KivBrain/Gateway/GatewayRequestHandler.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivNet/ConnectionBudget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace kiv::brain {

struct GatewayOptions {
    std::string host { "127.0.0.1" }; // the address callers dial; kept, not used to bind
    std::string bindHost { "0.0.0.0" };
    std::uint16_t port { 1984 }; // 0 lets the system choose
    ConnectionLimits limits;
    // Receives each request line as "[Brain.INFO] [Gateway] METHOD path from
    // address", bounded and with control characters escaped; standard output
    // when unset.
    std::function<void(std::string_view)> requestLog {};
    // Writes the lines of the desktop's own health polls too, as debug lines.
    bool logsOwnPolls { false };
};

class GatewayCore;

// The brain's HTTP/1.1 server: one request per connection, every answer
// closes it. It is transport only: what a request means is the handler's
// business. The listener and the reads run on a few network threads, each
// with its own loop; handlers run on worker threads so a slow one never
// stalls accepting or reading, except the cheap answers the handler names
// (health, the bare 404), which are written at once.
class GatewayServer {
public:
    GatewayServer(GatewayOptions options, std::shared_ptr<const GatewayRequestHandler> handler);
    ~GatewayServer();
    GatewayServer(const GatewayServer&) = delete;
    GatewayServer& operator=(const GatewayServer&) = delete;

    // Binds and listens; returns once the listener is ready. A second call
    // while listening does nothing.
    BrainExpected<void> start();
    // The two halves of `start`: the port is held from `bind` on, so
    // `boundPort` answers, but callers are refused until `open`.
    BrainExpected<void> bind();
    BrainExpected<void> open();

    // Stops listening. Connections already accepted finish on their own.
    void stop();

    bool isRunning() const;
    std::optional<std::uint16_t> boundPort() const;
    // Connections accepted and counted against the caps right now.
    std::size_t openConnections() const;
    // The one count of connections, which the pairing port's share.
    std::shared_ptr<net::ConnectionBudget> connectionBudget() const;

    const std::string& host() const { return m_options.host; }
    const std::string& bindHost() const { return m_options.bindHost; }
    std::uint16_t port() const { return m_options.port; }

    // A caller of the pairing port, whose TLS that port ended: its plain
    // bytes come over `plainEnd`, and are read, checked and answered as a
    // plain caller's are, except that no secret it sends travelled in the
    // clear. Dropped while the gateway does not listen. `hold` is the
    // caller's on the budget, which the relay shares.
    void serveOverTLS(base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller, net::SharedHold hold);

    // A peer's request carried over the mesh, answered by the route chain.
    RawHTTPResponse dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID) const;

private:
    const GatewayOptions m_options;
    mutable std::mutex m_mutex;
    std::optional<std::uint16_t> m_boundPort;
    std::unique_ptr<GatewayCore> m_core;
};

} // namespace kiv::brain
