#pragma once

#include "KivDesktop/Hosts/CreationsSyncEngine.h"

#include <QMetaObject>

#include <memory>
#include <mutex>

namespace kiv::brain {
class Brain;
}

namespace kiv::desktop {

class BrainHost;

// The creations sync's way to the mesh: the same-owner peers of the running
// brain's node, and requests to their gateways through that node. Without a
// running brain there is nobody to ask and every request ends with nothing.
class RuntimeMeshRequests final : public MeshRequests {
public:
    explicit RuntimeMeshRequests(BrainHost& brainHost);
    ~RuntimeMeshRequests() override;
    RuntimeMeshRequests(const RuntimeMeshRequests&) = delete;
    RuntimeMeshRequests& operator=(const RuntimeMeshRequests&) = delete;

    std::set<std::string> sameOwnerNodeIDs() override;
    std::optional<Reply> requestOverMesh(const std::string& nodeID, const std::string& method, const std::string& path,
        const std::map<std::string, std::string>& headers, const std::optional<std::string>& body, std::chrono::seconds timeout) override;

private:
    std::shared_ptr<brain::Brain> runningBrain() const;

    // The host is read on the main thread only; requests come from the
    // sync's own thread, so the brain it published is kept here too.
    mutable std::mutex m_mutex;
    std::weak_ptr<brain::Brain> m_brain;
    QMetaObject::Connection m_followBrain;
};

} // namespace kiv::desktop
