// Who is around and whom this node trusts: discovery events, the peer list,
// dialing and the owner's trust operations.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/Uuid.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivMesh/Trust/MeshOwnerBeacon.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/Text.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kiv::mesh {

namespace {

constexpr std::string_view meshNodeLabel = "Mesh node";
constexpr std::string_view sameOwnerLabel = "Same owner";
constexpr std::size_t shortIDLength = 12;

std::string shortID(const std::string& nodeID) { return nodeID.substr(0, shortIDLength) + "\u2026"; }

std::optional<std::string> schemeOf(std::string_view url)
{
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || separator + 3 >= url.size())
        return std::nullopt;
    return text::asciiLowercased(std::string(url.substr(0, separator)));
}

bool reachedOverRelayOnly(MeshRuntime& runtime, const PeerEndpoint& endpoint)
{
    auto attempts = runtime.buildAttempts(endpoint);
    auto relay = runtime.relayTransport();
    return relay && attempts.size() == 1 && attempts.front().transportID == relay->transportID();
}

} // namespace

bool MeshRuntime::handleDiscoveryEvent(const LANTransport::DiscoveryEvent& event)
{
    const auto id = text::asciiLowercased(event.serviceName);
    if (event.kind == LANTransport::DiscoveryEvent::Kind::disappeared) {
        std::erase_if(m_discovered, [&](const DiscoveredPeer& peer) { return peer.serviceName == event.serviceName; });
        m_lanEndpointHints.erase(id);
        refreshPeerList();
        return false;
    }
    if (id.empty() || id == text::asciiLowercased(m_myNodeID))
        return false;
    m_lanEndpointHints[id] = event.endpointDescription;
    const bool known = std::any_of(m_discovered.begin(), m_discovered.end(), [&](const DiscoveredPeer& peer) { return peer.serviceName == event.serviceName; });
    if (!known)
        m_discovered.push_back({ event.serviceName, event.serviceName, event.endpointDescription });
    refreshPeerList();
    // Discovery alone trusts nobody: a matching owner beacon is shown as a
    // hint, and trust comes from the owner.
    if (m_knownPeers.contains(id))
        return true;
    if (m_knownPeers.isForgotten(id) || m_sameOwnerNodeIDs.contains(id))
        return false;
    auto beacon = event.txtRecord.find("owner_beacon");
    if (beacon == event.txtRecord.end() || !m_settings.pairing.localAppleSubProvider)
        return false;
    auto subject = m_settings.pairing.localAppleSubProvider();
    auto expected = MeshOwnerBeacon::compute(subject, event.serviceName);
    if (!expected || !MeshOwnerBeacon::matches(*expected, beacon->second))
        return false;
    logLine(MeshIdentityLogLevel::info, "same-owner beacon match peer=" + shortID(event.serviceName));
    markSameOwner(id);
    appendActivity(MeshActivityLog::EventKind::linkAccepted, event.serviceName, std::string(sameOwnerLabel), "Same-owner mesh node discovered");
    refreshPeerList();
    return false;
}

void MeshRuntime::refreshPeerList()
{
    std::map<std::string, PeerSnapshot> rows;
    for (const auto& known : m_knownPeers.all())
        rows[known.nodeID] = { known.nodeID, known.label, false, std::nullopt, std::nullopt, true, false };
    const auto me = text::asciiLowercased(m_myNodeID);
    for (const auto& peer : m_discovered) {
        const auto id = text::asciiLowercased(peer.serviceName);
        if (id != me && !rows.contains(id))
            rows[id] = { id, std::string(meshNodeLabel), false, std::nullopt, std::nullopt, false, false };
    }
    // A node the owner has not trusted is listed only as found on the
    // network, never online: its channel is its link request's only, and
    // the owner sees those among the requests.
    for (auto& [id, row] : rows) {
        auto channel = m_pool.current(id);
        row.isOnline = row.trusted && channel && !channel->isClosed();
        row.sameOwner = m_sameOwnerNodeIDs.contains(id);
        if (auto hint = m_lanEndpointHints.find(id); hint != m_lanEndpointHints.end())
            row.endpointDescription = hint->second;
    }
    for (const auto& ping : m_pings.entries()) {
        auto row = rows.find(text::asciiLowercased(ping.peerNodeID));
        if (row != rows.end() && (!row->second.lastMessageAt || row->second.lastMessageAt->sinceReference < ping.at.sinceReference))
            row->second.lastMessageAt = ping.at;
    }
    std::vector<PeerSnapshot> peers;
    peers.reserve(rows.size());
    for (auto& [id, row] : rows)
        peers.push_back(std::move(row));
    m_peers = std::move(peers);
}

// The trusted label, else the one the peer's own document names, else the
// row's, else a short form of the id.
std::string MeshRuntime::labelOnMain(const std::string& peerID)
{
    if (auto known = m_knownPeers.get(peerID))
        return known->label;
    auto channel = m_pool.current(peerID);
    if (auto running = m_receiveTasks.find(peerID); !channel && running != m_receiveTasks.end())
        channel = running->second->channel;
    if (channel && channel->peerIdentity())
        return MeshLabelSanitizer::safeDisplay(channel->peerIdentity()->ownerLabel, MeshKnownPeersRegistry::unnamedPeer);
    auto row = std::find_if(m_peers.begin(), m_peers.end(), [&](const PeerSnapshot& peer) { return peer.id == peerID; });
    if (row != m_peers.end())
        return row->label;
    return shortID(peerID);
}

std::string MeshRuntime::peerLabel(const std::string& nodeID)
{
    return m_main.run([&] { return labelOnMain(nodeID); });
}

void MeshRuntime::markSameOwner(const std::string& nodeID)
{
    const auto id = text::asciiLowercased(nodeID);
    m_sameOwnerPeers.add(id);
    m_sameOwnerNodeIDs.insert(id);
}

PeerEndpoint MeshRuntime::buildPeerEndpoint(const std::string& nodeID)
{
    PeerEndpoint endpoint;
    endpoint.nodeID = text::asciiLowercased(nodeID);
    m_main.run([&] {
        auto row = std::find_if(m_peers.begin(), m_peers.end(), [&](const PeerSnapshot& peer) { return peer.id == endpoint.nodeID; });
        if (row != m_peers.end())
            endpoint.label = row->label;
        if (auto hint = m_lanEndpointHints.find(endpoint.nodeID); hint != m_lanEndpointHints.end())
            endpoint.lanHostPort = hint->second;
    });
    std::vector<std::string> offeredRelays;
    auto metadata = m_settings.pairing.pairingMetadata ? m_settings.pairing.pairingMetadata(endpoint.nodeID) : std::nullopt;
    if (metadata) {
        endpoint.tailscaleHostPort = metadata->tailscaleHostPort;
        if (metadata->keyAgreementPublicKeyHex)
            endpoint.keyAgreementPublicKeyHex = text::asciiLowercased(*metadata->keyAgreementPublicKeyHex);
        offeredRelays = metadata->relayEndpoints;
    }
    // A node trusted by invite, paired or not, is reached over the relays
    // its invite offered, sealed for the key it carried.
    if (auto known = m_knownPeers.get(endpoint.nodeID)) {
        if (!endpoint.keyAgreementPublicKeyHex && known->keyAgreementPublicKeyHex)
            endpoint.keyAgreementPublicKeyHex = text::asciiLowercased(*known->keyAgreementPublicKeyHex);
        if (offeredRelays.empty())
            offeredRelays = known->relayEndpoints;
    }
    const auto& ownRelays = m_settings.relayURLs;
    for (const auto& url : offeredRelays) {
        // The owner's own relays are the owner's choice, not the peer's.
        if (std::find(ownRelays.begin(), ownRelays.end(), url) != ownRelays.end()) {
            endpoint.relayURLs.push_back(url);
            continue;
        }
        auto scheme = schemeOf(url);
        if (!scheme) {
            logLine(MeshIdentityLogLevel::info, "relayEndpoint REJECTED — malformed URL: " + url);
            continue;
        }
        if (*scheme != "ws" && *scheme != "wss") {
            logLine(MeshIdentityLogLevel::info, "relayEndpoint REJECTED — scheme " + *scheme + " not in {ws,wss}: " + url);
            continue;
        }
        const auto checked = (*scheme == "ws" ? "http" + url.substr(2) : "https" + url.substr(3));
        if (auto blocked = ssrf::validateURLForSSRF(checked)) {
            logLine(MeshIdentityLogLevel::info, "relayEndpoint REJECTED — SSRF guard: " + url + " (" + *blocked + ")");
            continue;
        }
        endpoint.relayURLs.push_back(url);
    }
    if (!offeredRelays.empty() && endpoint.relayURLs.empty())
        logLine(MeshIdentityLogLevel::warn, "WARN: invite for " + endpoint.nodeID + " had " + std::to_string(offeredRelays.size())
                + " relayEndpoints, all rejected — relay leg disabled");
    return endpoint;
}

std::vector<MeshTransportAttempt<std::shared_ptr<MeshAuthenticatedChannel>>> MeshRuntime::buildAttempts(const PeerEndpoint& endpoint)
{
    // Each attempt holds its transport, so a stop meanwhile cannot free it.
    struct Transports {
        std::shared_ptr<LANTransport> lan;
        std::shared_ptr<MeshTransport> tailnet;
        std::shared_ptr<MeshRelayTransport> relay;
    };
    auto held = m_main.run([&] { return Transports { m_lan, m_tailnet, m_relay }; });
    std::vector<MeshTransportAttempt<Pool::Pointer>> attempts;
    auto& identity = m_identity;
    const auto owner = m_ownerLabel;
    const bool lanDiscovered = held.lan && held.lan->discoveredSnapshot().contains(endpoint.nodeID);
    if (held.lan && (endpoint.lanHostPort || lanDiscovered)) {
        attempts.push_back({ std::string(LANTransport::id),
            [lan = held.lan, endpoint, &identity, owner](std::stop_token) { return lan->connect(endpoint, identity, owner); } });
    }
    if (held.tailnet && endpoint.tailscaleHostPort) {
        attempts.push_back({ std::string(held.tailnet->transportID()),
            [tailnet = held.tailnet, endpoint, &identity, owner](std::stop_token) { return tailnet->connect(endpoint, identity, owner); } });
    }
    const bool hasKey = endpoint.keyAgreementPublicKeyHex && !endpoint.keyAgreementPublicKeyHex->empty();
    if (held.relay && !endpoint.relayURLs.empty() && hasKey) {
        attempts.push_back({ std::string(held.relay->transportID()),
            [relay = held.relay, endpoint, &identity, owner](std::stop_token) { return relay->connect(endpoint, identity, owner); } });
    }
    return attempts;
}

void MeshRuntime::maybeDial(const std::string& nodeID, std::stop_token stop)
{
    const auto decision = m_main.run([&]() -> std::optional<bool> {
        if (nodeID == m_myNodeID || m_status.kind != Status::Kind::running)
            return std::nullopt;
        if (auto channel = m_pool.current(nodeID); channel && !channel->isClosed())
            return std::nullopt;
        // Only a node the owner trusts is dialled; a forgotten one is not
        // trusted.
        if (!m_knownPeers.contains(nodeID))
            return std::nullopt;
        return nodeID < m_myNodeID;
    });
    if (!decision)
        return;
    auto endpoint = buildPeerEndpoint(nodeID);
    // The relay hands a peer's stream to one listener at a time, so dials
    // crossing through it end both. Where the relay is the only way, the
    // node with the smaller id dials and the other keeps listening.
    if (*decision && reachedOverRelayOnly(*this, endpoint)) {
        m_main.run([&] { rearmRelayResponderIfPossible(nodeID); });
        return;
    }
    if (*decision) {
        MeshConnectFallback::sleepFor(std::chrono::duration<double>(dialYield).count(), stop);
        if (stop.stop_requested())
            return;
        if (auto channel = m_pool.current(nodeID); channel && !channel->isClosed())
            return;
    }
    if (auto dialled = connect(endpoint); !dialled) {
        logLine(MeshIdentityLogLevel::info, "maybeDial failed peer=" + shortID(nodeID) + " error=" + dialled.error().description());
        // A relay dial takes the peer's stream from the relay responder; it
        // listens again for the peer's own dial.
        m_main.run([&] { rearmRelayResponderIfPossible(nodeID); });
    }
}

void MeshRuntime::reconnectStaleMeshPeers() { reconnectStaleMeshPeers({}); }

void MeshRuntime::reconnectStaleMeshPeers(std::stop_token stopping)
{
    if (m_reconnectRunning.exchange(true))
        return;
    auto due = m_main.run([&] {
        std::deque<std::string> stale;
        const auto connected = m_pool.nodeIDs();
        for (const auto& known : m_knownPeers.all()) {
            const auto id = text::asciiLowercased(known.nodeID);
            if (!connected.contains(id) && id != m_myNodeID) {
                stale.push_back(id);
                rearmRelayResponderIfPossible(id);
            }
        }
        return stale;
    });
    std::mutex mutex;
    auto next = [&]() -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        if (due.empty())
            return std::nullopt;
        auto id = std::move(due.front());
        due.pop_front();
        return id;
    };
    {
        std::vector<std::jthread> dialers;
        const auto count = std::min(maxConcurrentReconnects, due.size());
        for (std::size_t i = 0; i < count; ++i) {
            dialers.emplace_back([this, &next, stopping] {
                while (!stopping.stop_requested()) {
                    auto id = next();
                    if (!id)
                        return;
                    maybeDial(*id, stopping);
                }
            });
        }
    }
    m_reconnectRunning = false;
}

void MeshRuntime::runReconnectLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        MeshConnectFallback::sleepFor(std::chrono::duration<double>(reconnectPeriod).count(), stop);
        if (stop.stop_requested())
            return;
        closeIdleUntrustedChannels();
        reconnectStaleMeshPeers(stop);
    }
}

void MeshRuntime::connectPeer(const std::string& nodeID, const std::string& label)
{
    const auto id = text::asciiLowercased(nodeID);
    m_main.run([&] {
        m_knownPeers.add(id, label);
        refreshPeerList();
    });
    maybeDial(id);
}

void MeshRuntime::trustInvitedPeer(
    const std::string& nodeID, const std::string& label, std::vector<std::string> relayEndpoints, std::optional<std::string> keyAgreementPublicKeyHex)
{
    const auto id = text::asciiLowercased(nodeID);
    m_main.run([&] {
        m_knownPeers.add(id, label);
        m_knownPeers.setInviteEndpoints(id, std::move(relayEndpoints), std::move(keyAgreementPublicKeyHex));
        refreshPeerList();
    });
    maybeDial(id);
}

void MeshRuntime::removePeer(const std::string& nodeID, MeshKnownPeersRegistry::Forget forget)
{
    const auto id = text::asciiLowercased(nodeID);
    auto channels = m_main.run([&] {
        m_knownPeers.remove(id, forget);
        m_sameOwnerPeers.remove(id);
        m_sameOwnerNodeIDs.erase(id);
        std::vector<Pool::Pointer> held;
        if (auto current = m_pool.current(id)) {
            held.push_back(current);
            m_pool.drop(id);
        }
        if (auto running = m_receiveTasks.find(id); running != m_receiveTasks.end()) {
            running->second->requestStop();
            m_retiredTasks.push_back(std::move(running->second));
            m_receiveTasks.erase(running);
        }
        // Channels set aside and still read go too.
        for (const auto& task : m_retiredTasks) {
            if (text::asciiLowercased(task->channel->peerNodeID().value_or("")) == id)
                held.push_back(task->channel);
        }
        refreshPeerList();
        return held;
    });
    for (const auto& channel : channels)
        channel->close();
}

void MeshRuntime::disconnectPeer(const std::string& nodeID) { removePeer(nodeID, MeshKnownPeersRegistry::Forget::yes); }

void MeshRuntime::relabel(const std::string& nodeID, const std::string& label)
{
    m_main.run([&] {
        m_knownPeers.relabel(text::asciiLowercased(nodeID), label);
        refreshPeerList();
    });
}

bool MeshRuntime::trustDiscoveredPeer(const std::string& nodeID, const std::string& label)
{
    const auto id = text::asciiLowercased(nodeID);
    enum class Start { absent, connected, trusted };
    const auto start = m_main.run([&] {
        const bool seen = std::any_of(m_discovered.begin(), m_discovered.end(),
            [&](const DiscoveredPeer& peer) { return text::asciiLowercased(peer.serviceName) == id; });
        if (!seen)
            return Start::absent;
        if (auto channel = m_pool.current(id); channel && !channel->isClosed())
            return Start::connected;
        m_knownPeers.add(id, label);
        refreshPeerList();
        return Start::trusted;
    });
    if (start != Start::trusted)
        return start == Start::connected;
    auto connected = connect(buildPeerEndpoint(id));
    if (connected) {
        m_main.run([&] { appendActivity(MeshActivityLog::EventKind::connection, id, label, "Connected LAN mesh node"); });
        return true;
    }
    maybeDial(id);
    if (auto channel = m_pool.current(id); channel && !channel->isClosed())
        return true;
    const auto failure = connected.error().description();
    m_main.run([&] {
        appendActivity(MeshActivityLog::EventKind::linkRejected, id, label, "LAN mesh node discovered, but connect failed: " + failure);
    });
    logLine(MeshIdentityLogLevel::info, "discovered peer connect failed peer=" + shortID(id) + " error=" + failure);
    return false;
}

InviteExpected<InviteCode> MeshRuntime::mintInvite(const std::string& label, std::vector<std::string> relayEndpoints, double expiresInSeconds)
{
    return m_identity.mintInvite(label, std::move(relayEndpoints), expiresInSeconds);
}

} // namespace kiv::mesh
