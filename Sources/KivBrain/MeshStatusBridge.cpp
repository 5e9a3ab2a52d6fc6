/*
 * Holds a replaceable status callback behind a mutex and answers status queries through it.
 */
#include "KivBrain/MeshStatusBridge.h"

#include <utility>

namespace kiv::brain {

void MeshStatusBridge::setStatusProvider(StatusProvider provider)
{
    std::lock_guard lock(m_mutex);
    m_statusProvider = std::move(provider);
}

bool MeshStatusBridge::hasStatusProvider() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_statusProvider);
}

MeshStatusBridge::Status MeshStatusBridge::status() const
{
    StatusProvider provider;
    {
        std::lock_guard lock(m_mutex);
        provider = m_statusProvider;
    }
    if (!provider)
        return Status::empty();
    // Runs on the copy with the mutex released, so a provider may call back into this bridge
    // without deadlocking.
    return provider();
}

} // namespace kiv::brain
