#pragma once

#include "KivBrain/Creative/CreationsStore.h"

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivNotifications/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kiv::desktop {

// What the sync needs of the mesh runtime, which fills it when it arrives;
// until then there is nobody to sync with.
class MeshRequests {
public:
    struct Reply {
        int statusCode { 0 };
        std::map<std::string, std::string> headers;
        std::string body;
    };
    virtual ~MeshRequests() = default;
    // Peers known to share this machine's owner. Main thread.
    virtual std::set<std::string> sameOwnerNodeIDs() { return {}; }
    // One request to a peer's gateway over the mesh; nothing when the peer
    // cannot be reached or does not answer in time. Any thread; blocks.
    virtual std::optional<Reply> requestOverMesh(const std::string& nodeID, const std::string& method, const std::string& path,
        const std::map<std::string, std::string>& headers, const std::optional<std::string>& body, std::chrono::seconds timeout)
    {
        (void)nodeID, (void)method, (void)path, (void)headers, (void)body, (void)timeout;
        return std::nullopt;
    }
};

// Pulls the creations (images and the folder creations "spawner" and
// "intersector") that same-owner peers hold and this machine lacks, at start,
// 120 s after each sweep and when the gallery asks ("kiv.creations.forceSync");
// posts "kiv.creations.synced" once per peer from which something was stored.
// A sweep requested during another is dropped. Main thread; a sweep's
// network and disk work runs on a thread of its own.
class CreationsSyncEngine {
public:
    static constexpr std::string_view kForceSyncNotification = "kiv.creations.forceSync";
    static constexpr std::string_view kDidSyncNotification = "kiv.creations.synced";
    static constexpr std::chrono::seconds kInterval { 120 };
    static constexpr std::chrono::seconds kManifestTimeout { 30 };
    static constexpr std::chrono::seconds kItemTimeout { 60 };
    static constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxItemBytes = 64 * 1024 * 1024;

    // The kinds asked of a peer; other entries of its manifest are skipped.
    static bool isRequestedKind(std::string_view kind);
    // "/v1/creations/item?kind=<kind>&uuid=<uuid>", both percent-encoded.
    static std::string itemPath(std::string_view kind, std::string_view uuid);

    CreationsSyncEngine(MeshRequests& mesh, std::shared_ptr<brain::CreationsStore> store, Scheduler& scheduler, MainQueue& mainQueue,
        notify::NotificationCenter& center);
    ~CreationsSyncEngine();
    CreationsSyncEngine(const CreationsSyncEngine&) = delete;
    CreationsSyncEngine& operator=(const CreationsSyncEngine&) = delete;

    // Once: observes the force-sync request and sweeps now and periodically.
    void start();
    // One sweep now, unless one runs.
    void poke();
    bool isRunning() const { return m_running; }
    bool isSweeping() const { return m_sweeping; }

private:
    void loopSweep();
    void sweep(std::function<void()> after);
    // One peer; true when at least one creation was stored.
    bool reconcile(const std::string& peer, const std::set<std::string>& localKeys);

    MeshRequests& m_mesh;
    std::shared_ptr<brain::CreationsStore> m_store;
    Scheduler& m_scheduler;
    MainQueue& m_mainQueue;
    notify::NotificationCenter& m_center;
    bool m_running { false };
    bool m_sweeping { false };
    notify::ObserverToken m_forceSyncObserver;
    ScheduledCall m_nextSweep;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    std::shared_ptr<CreationsSyncEngine*> m_self;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
