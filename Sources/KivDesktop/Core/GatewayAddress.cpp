/*
 * Guards both host strings with one mutex, while the port is a separate atomic read without it.
 */
#include "KivDesktop/Core/GatewayAddress.h"

#include "KivBrain/BrainConfig.h"

namespace kiv::desktop {

std::string GatewayAddress::baseURL() const
{
    // Never hold m_hostLock here: dialHost() takes it, and std::mutex is not recursive.
    return brain::BrainConfig::baseURL(dialHost(), port());
}

std::string GatewayAddress::dialHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_dialHost;
}

void GatewayAddress::setDialHost(std::string host)
{
    std::lock_guard lock(m_hostLock);
    m_dialHost = std::move(host);
}

std::string GatewayAddress::listenHost() const
{
    // The returned copy is made before the lock is released, so no setter can change it midway.
    std::lock_guard lock(m_hostLock);
    return m_listenHost;
}

void GatewayAddress::setListenHost(std::string host)
{
    std::lock_guard lock(m_hostLock);
    m_listenHost = std::move(host);
}

} // namespace kiv::desktop
