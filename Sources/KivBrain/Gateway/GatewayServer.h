#pragma once

#include "KivBrain/BrainError.h"
#include "KivBrain/Gateway/GatewayServices.h"
#include "KivBrain/Gateway/MeshDispatch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::brain {

// Bounds on what one peer can hold. A peer that stops sending its header
// block or its body is dropped, and connections beyond the cap are closed as
// soon as they are accepted. Streamed answers are not cut by the deadlines;
// they count against the cap for as long as they run.
struct ConnectionLimits {
    std::chrono::milliseconds headerDeadline { std::chrono::seconds(30) };
    std::chrono::milliseconds bodyIdleTimeout { std::chrono::seconds(30) };
    std::chrono::milliseconds writeTimeout { std::chrono::seconds(30) };
    std::size_t maxConnections { 256 };
    // Unsent output a stream may hold before its client counts as stalled.
    std::size_t maxQueuedStreamBytes { 1048576 };
    // How often an idle sync stream writes a comment to show it is alive.
    std::chrono::milliseconds syncHeartbeatInterval { std::chrono::seconds(15) };
};

struct GatewayOptions {
    std::string host { "127.0.0.1" }; // the address callers dial; kept, not used to bind
    std::string bindHost { "0.0.0.0" };
    std::uint16_t port { 1984 }; // 0 lets the system choose
    ConnectionLimits limits;
};

class GatewayCore;

// The brain's HTTP/1.1 server: one request per connection, every answer
// closes it. The listener and the reads run on a small pool of network
// threads; the route chain runs on worker threads so a slow handler never
// stalls accepting or reading.
class GatewayServer {
public:
    GatewayServer(GatewayOptions options, GatewayServices services);
    ~GatewayServer();
    GatewayServer(const GatewayServer&) = delete;
    GatewayServer& operator=(const GatewayServer&) = delete;

    // Binds and listens; returns once the listener is ready. A second call
    // while listening does nothing.
    BrainExpected<void> start();

    // Stops listening. Connections already accepted finish on their own.
    void stop();

    bool isRunning() const;
    std::optional<std::uint16_t> boundPort() const;

    const std::string& host() const { return m_options.host; }
    const std::string& bindHost() const { return m_options.bindHost; }
    std::uint16_t port() const { return m_options.port; }
    const GatewayServices& services() const;

    // A peer's request carried over the mesh, answered by the route chain.
    RawHTTPResponse dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID) const;

private:
    const GatewayOptions m_options;
    mutable std::mutex m_mutex;
    std::optional<std::uint16_t> m_boundPort;
    std::unique_ptr<GatewayCore> m_core;
};

} // namespace kiv::brain
