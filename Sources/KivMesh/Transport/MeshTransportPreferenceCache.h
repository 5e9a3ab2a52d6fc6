#pragma once

#include "KivMesh/Transport/MeshPathMonitor.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::mesh {

// Which transport last won the race to each peer (node ids in any case name
// one peer), so the next race starts with it. Kept in memory only, and
// forgotten whenever the network path changes: what was best on one
// network says nothing about the next.
class MeshTransportPreferenceCache {
public:
    MeshTransportPreferenceCache();
    ~MeshTransportPreferenceCache();

    // Watches the network path; a second start keeps the one monitor. The
    // monitor's first report empties the cache.
    void start();
    // Stops watching; the preferences stay.
    void stop();

    void recordSuccess(const std::string& peerNodeID, const std::string& transportID);
    void clear(const std::string& peerNodeID);
    void invalidateAll();
    std::optional<std::string> preferredTransport(const std::string& peerNodeID) const;
    std::size_t size() const;
    bool isMonitoring() const;

private:
    std::mutex m_startMutex;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_preferred;
    std::unique_ptr<MeshPathMonitor> m_pathMonitor;
};

} // namespace kiv::mesh
