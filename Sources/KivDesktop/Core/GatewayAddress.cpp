#include "KivDesktop/Core/GatewayAddress.h"

#include "KivBrain/BrainConfig.h"

#include <fmt/format.h>

namespace kiv::desktop {

std::string GatewayAddress::baseURL() const
{
    return fmt::format("http://{}:{}", brain::BrainConfig::host, port());
}

std::string GatewayAddress::listenHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_listenHost;
}

void GatewayAddress::setListenHost(std::string host)
{
    std::lock_guard lock(m_hostLock);
    m_listenHost = std::move(host);
}

} // namespace kiv::desktop
