#include "KivBrain/Gateway/GatewayServer.h"

#include "KivBrain/Gateway/GatewayConnection.h"

namespace kiv::brain {

GatewayServer::GatewayServer(GatewayOptions options, GatewayServices services)
    : m_options(std::move(options))
    , m_core(std::make_unique<GatewayCore>(std::move(services), m_options.limits))
{
}

GatewayServer::~GatewayServer() = default;

BrainExpected<void> GatewayServer::start()
{
    std::lock_guard lock(m_mutex);
    if (m_core->isListening())
        return {};
    auto bound = m_core->listen(m_options.bindHost, m_options.port);
    if (!bound)
        return std::unexpected(bound.error());
    m_boundPort = *bound;
    return {};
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

std::optional<std::uint16_t> GatewayServer::boundPort() const
{
    std::lock_guard lock(m_mutex);
    return m_boundPort;
}

const GatewayServices& GatewayServer::services() const
{
    return m_core->services();
}

RawHTTPResponse GatewayServer::dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID) const
{
    return kiv::brain::dispatchUnaryOverMesh(request, meshAuthenticatedNodeID, m_core->services());
}

} // namespace kiv::brain
