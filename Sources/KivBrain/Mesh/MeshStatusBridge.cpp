#include "KivBrain/Mesh/MeshStatusBridge.h"

#include <utility>

namespace kiv::brain {

void MeshStatusBridge::setStatusProvider(StatusProvider provider)
{
    std::lock_guard lock(m_mutex);
    m_statusProvider = std::move(provider);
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
    return provider();
}

} // namespace kiv::brain
