#include "KivDesktop/Hosts/CreationsSyncEngine.h"

#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivText/PercentEncoding.h"

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

constexpr std::string_view kSyncLogSubsystem = "CreationsSync";
constexpr std::string_view kManifestPath = "/v1/creations/manifest";

std::string keyOf(std::string_view kind, std::string_view uuid)
{
    return fmt::format("{}/{}", kind, uuid);
}

std::optional<std::vector<brain::CreationsManifestEntry>> manifestEntries(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* entries = json::find(*parsed, "entries");
    if (!entries || !entries->is_array())
        return std::nullopt;
    std::vector<brain::CreationsManifestEntry> result;
    for (const auto& entry : *entries) {
        auto kind = json::string(entry, "kind");
        auto uuid = json::string(entry, "uuid");
        if (!kind || !uuid)
            return std::nullopt;
        result.push_back({ std::move(*kind), std::move(*uuid) });
    }
    return result;
}

} // namespace

bool CreationsSyncEngine::isRequestedKind(std::string_view kind)
{
    return kind == brain::CreationsStore::imageKind || brain::CreationsStore::dirKinds().contains(kind);
}

std::string CreationsSyncEngine::itemPath(std::string_view kind, std::string_view uuid)
{
    return fmt::format("/v1/creations/item?kind={}&uuid={}", text::percentEncodedSegment(kind), text::percentEncodedSegment(uuid));
}

CreationsSyncEngine::CreationsSyncEngine(MeshRequests& mesh, std::shared_ptr<brain::CreationsStore> store, Scheduler& scheduler,
    MainQueue& mainQueue, notify::NotificationCenter& center)
    : m_mesh(mesh)
    , m_store(std::move(store))
    , m_scheduler(scheduler)
    , m_mainQueue(mainQueue)
    , m_center(center)
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
    , m_self(std::make_shared<CreationsSyncEngine*>(this))
    , m_work(mainQueue)
{
}

CreationsSyncEngine::~CreationsSyncEngine()
{
    m_stopping->store(true);
    m_forceSyncObserver.reset();
    m_nextSweep.cancel();
}

void CreationsSyncEngine::start()
{
    if (m_running)
        return;
    m_running = true;
    m_forceSyncObserver = m_center.addObserver(
        std::string(kForceSyncNotification),
        [self = std::weak_ptr(m_self)](const notify::Notification&) {
            if (auto engine = self.lock())
                (*engine)->poke();
        },
        m_mainQueue);
    loopSweep();
}

void CreationsSyncEngine::loopSweep()
{
    sweep([this] { m_nextSweep = m_scheduler.schedule(kInterval, [this] { loopSweep(); }); });
}

void CreationsSyncEngine::poke()
{
    sweep({});
}

void CreationsSyncEngine::sweep(std::function<void()> after)
{
    if (m_sweeping) {
        if (after)
            after();
        return;
    }
    m_sweeping = true;
    auto peers = m_mesh.sameOwnerNodeIDs();
    if (peers.empty()) {
        m_sweeping = false;
        if (after)
            after();
        return;
    }
    m_work.run(
        [this, peers = std::move(peers)] {
            std::set<std::string> localKeys;
            for (const auto& entry : m_store->manifest().entries)
                localKeys.insert(keyOf(entry.kind, entry.uuid));
            for (const auto& peer : peers) {
                if (m_stopping->load())
                    break;
                if (reconcile(peer, localKeys))
                    m_mainQueue.post([center = &m_center, self = std::weak_ptr(m_self)] {
                        if (self.lock())
                            center->post(std::string(kDidSyncNotification));
                    });
            }
            return true;
        },
        [this, after = std::move(after)](bool) {
            m_sweeping = false;
            if (after)
                after();
        });
}

bool CreationsSyncEngine::reconcile(const std::string& peer, const std::set<std::string>& localKeys)
{
    auto manifest = m_mesh.requestOverMesh(peer, "GET", std::string(kManifestPath), {}, std::nullopt, kManifestTimeout);
    if (!manifest || manifest->statusCode != 200)
        return false;
    if (manifest->body.size() > kMaxManifestBytes) {
        base::KIVLog::warn(fmt::format("Manifest of peer {} is {} bytes, over the {} byte limit; skipping the peer", peer,
                               manifest->body.size(), kMaxManifestBytes),
            kSyncLogSubsystem);
        return false;
    }
    auto entries = manifestEntries(manifest->body);
    if (!entries)
        return false;
    int stored = 0;
    for (const auto& entry : *entries) {
        if (m_stopping->load())
            break;
        if (localKeys.contains(keyOf(entry.kind, entry.uuid)) || !isRequestedKind(entry.kind))
            continue;
        auto reply = m_mesh.requestOverMesh(peer, "GET", itemPath(entry.kind, entry.uuid), {}, std::nullopt, kItemTimeout);
        if (!reply || reply->statusCode != 200)
            continue;
        if (reply->body.size() > kMaxItemBytes) {
            base::KIVLog::warn(fmt::format("Creation {} from peer {} is {} bytes, over the {} byte limit; skipping it",
                                   keyOf(entry.kind, entry.uuid), peer, reply->body.size(), kMaxItemBytes),
                kSyncLogSubsystem);
            continue;
        }
        auto body = json::parse(reply->body, { .maxDepth = json::ParseLimits {}.maxDepth, .maxBytes = kMaxItemBytes });
        auto item = body ? brain::creationItemFromJson(*body) : std::nullopt;
        if (item && m_store->applyItem(*item))
            ++stored;
    }
    return stored > 0;
}

} // namespace kiv::desktop
