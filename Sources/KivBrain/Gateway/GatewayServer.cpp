/*
 * Guards the gateway's lifecycle and hands the work to GatewayCore. `start` is `bind` followed by
 * `open`; these two, `stop` and `boundPort` take the mutex, so the remembered port changes
 * together with the listener. Callers relayed from the TLS port go to the core, while mesh
 * requests skip connections and are answered by the handler in the calling thread.
 */
#include "KivBrain/Gateway/GatewayServer.h"

#include "KivBrain/Gateway/GatewayConnection.h"

namespace kiv::brain {

// The core is built from m_options, not from the parameter, which has been moved from by then;
// m_options must stay declared before m_core.
GatewayServer::GatewayServer(GatewayOptions options, std::shared_ptr<const GatewayRequestHandler> handler)
    : m_options(std::move(options))
    , m_core(std::make_unique<GatewayCore>(std::move(handler), m_options.limits, m_options.requestLog, m_options.logsOwnPolls))
{
}

// Defined here because the header only declares GatewayCore, and unique_ptr needs the whole type
// to delete it.
GatewayServer::~GatewayServer() = default;

// Takes no lock itself: both halves lock the same non-recursive mutex. If `open` fails, boundPort
// still answers.
BrainExpected<void> GatewayServer::start()
{
    if (auto bound = bind(); !bound)
        return bound;
    return open();
}

BrainExpected<void> GatewayServer::bind()
{
    std::lock_guard lock(m_mutex);
    if (m_core->isBound())
        return {};
    auto bound = m_core->bind(m_options.bindHost, m_options.port);
    if (!bound)
        return std::unexpected(bound.error());
    m_boundPort = *bound;
    return {};
}

BrainExpected<void> GatewayServer::open()
{
    std::lock_guard lock(m_mutex);
    if (m_core->isListening())
        return {};
    if (!m_core->isBound())
        return std::unexpected(BrainError::listenerFailed("the gateway's port is not bound"));
    return m_core->listen();
}

void GatewayServer::stop()
{
    std::lock_guard lock(m_mutex);
    m_core->stopListening();
    m_boundPort.reset();
}

bool GatewayServer::isRunning() const
{
    return m_core->isListening();
}

std::size_t GatewayServer::openConnections() const
{
    return m_core->openConnections();
}

std::optional<std::uint16_t> GatewayServer::boundPort() const
{
    std::lock_guard lock(m_mutex);
    return m_boundPort;
}

std::shared_ptr<net::ConnectionBudget> GatewayServer::connectionBudget() const
{
    return m_core->sharedBudget();
}

void GatewayServer::serveOverTLS(base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller, net::SharedHold hold)
{
    if (m_core->isListening())
        m_core->serveRelayed(std::move(plainEnd), caller, std::move(hold));
}

RawHTTPResponse GatewayServer::dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID) const
{
    // A peer's call is a caller's like any other: its line is written.
    m_core->logRequestLine(request.method, request.path, "mesh node " + meshAuthenticatedNodeID);
    auto routeRequest = makeRouteRequest(request.method, request.path, request.body, headerBlockText(request), meshAuthenticatedNodeID, false);
    auto handler = m_core->handler();
    // Without a handler the peer gets a 503, and its request line has already been logged.
    if (!handler)
        return meshAnswer(jsonErrorResponse(503, "gateway is stopping"));
    // The node ID stands in for the client address too.
    return meshAnswer(handler->respond(std::move(routeRequest), meshAuthenticatedNodeID));
}

} // namespace kiv::brain
