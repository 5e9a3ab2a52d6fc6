/*
 * Keeps a map from lower-cased peer id to transport id and owns the monitor whose reports empty
 * it. m_startMutex puts start() and stop() in sequence and is taken before m_mutex, which guards
 * the map and the monitor pointer.
 */
#include "KivMesh/Transport/MeshTransportPreferenceCache.h"

#include "KivText/Text.h"

namespace kiv::mesh {

MeshTransportPreferenceCache::MeshTransportPreferenceCache() = default;

MeshTransportPreferenceCache::~MeshTransportPreferenceCache() { stop(); }

void MeshTransportPreferenceCache::start()
{
    std::lock_guard starting(m_startMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_pathMonitor)
            return;
    }
    // The monitor's reports take m_mutex, so it is made and ended outside it.
    auto monitor = std::make_unique<MeshPathMonitor>([this] { invalidateAll(); });
    // The first report may already have run by now; it touches only the map, so it does not need
    // the pointer stored here.
    std::lock_guard lock(m_mutex);
    m_pathMonitor = std::move(monitor);
}

void MeshTransportPreferenceCache::stop()
{
    std::lock_guard starting(m_startMutex);
    // Declared outside the inner block, so the monitor ends after m_mutex is released: its end
    // joins a thread that may be waiting for that mutex in invalidateAll(). m_startMutex is still
    // held, so a concurrent start() waits.
    std::unique_ptr<MeshPathMonitor> monitor;
    {
        std::lock_guard lock(m_mutex);
        monitor = std::move(m_pathMonitor);
    }
}

void MeshTransportPreferenceCache::recordSuccess(const std::string& peerNodeID, const std::string& transportID)
{
    std::lock_guard lock(m_mutex);
    m_preferred[text::asciiLowercased(peerNodeID)] = transportID;
}

void MeshTransportPreferenceCache::clear(const std::string& peerNodeID)
{
    std::lock_guard lock(m_mutex);
    m_preferred.erase(text::asciiLowercased(peerNodeID));
}

void MeshTransportPreferenceCache::invalidateAll()
{
    std::lock_guard lock(m_mutex);
    m_preferred.clear();
}

std::optional<std::string> MeshTransportPreferenceCache::preferredTransport(const std::string& peerNodeID) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_preferred.find(text::asciiLowercased(peerNodeID));
    if (found == m_preferred.end())
        return std::nullopt;
    return found->second;
}

std::size_t MeshTransportPreferenceCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_preferred.size();
}

bool MeshTransportPreferenceCache::isMonitoring() const
{
    std::lock_guard lock(m_mutex);
    return m_pathMonitor != nullptr;
}

} // namespace kiv::mesh
