#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivMesh/Transport/MeshConnectFallback.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

// Reaching a peer: the relay's responder armed for it, the nodes discovery
// finds dialled, a ping sent and a channel opened by the transports' order.
namespace kiv::mesh {

namespace {

bool isNodeIDText(std::string_view name)
{
    return name.size() == MeshIdentity::nodeIDLength
        && std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// A paired device's key, else the one the peer's accepted invite carried.
// Never while the peer has an open channel: the relay hands a peer's
// stream to one listener, and a new one would take it from that channel.
void MeshRuntime::rearmRelayResponderIfPossible(const std::string& peerID)
{
    if (!m_relay)
        return;
    if (auto channel = m_pool.current(peerID); channel && !channel->isClosed())
        return;
    auto metadata = m_settings.pairing.pairingMetadata ? m_settings.pairing.pairingMetadata(peerID) : std::nullopt;
    auto key = metadata ? metadata->keyAgreementPublicKeyHex : std::nullopt;
    if (!key || key->empty()) {
        auto known = m_knownPeers.get(peerID);
        key = known ? known->keyAgreementPublicKeyHex : std::nullopt;
    }
    if (!key || key->empty())
        return;
    m_relay->registerPairedPeer(peerID, *key);
}

void MeshRuntime::followDiscovery(const std::shared_ptr<LANTransport::DiscoveryEvents>& events)
{
    while (auto event = events->pop()) {
        // Any program on the network can announce a service: only a name
        // that is a node id stands for a node.
        if (!isNodeIDText(event->serviceName))
            continue;
        // Recorded before it is logged, so what the log says the status
        // already shows.
        const bool dial = m_main.run([&] { return handleDiscoveryEvent(*event); });
        const bool own = text::asciiLowercased(event->serviceName) == m_identity.nodeID();
        if (!own && event->kind == LANTransport::DiscoveryEvent::Kind::appeared)
            logLine(MeshIdentityLogLevel::info, "discovered mesh node " + event->serviceName);
        else if (!own)
            logLine(MeshIdentityLogLevel::info, "mesh node " + event->serviceName + " went away");
        if (dial)
            maybeDial(text::asciiLowercased(event->serviceName));
    }
}

Expected<void> MeshRuntime::sendPing(const std::string& nodeID, const std::string& body)
{
    std::optional<std::uint64_t> sequence;
    auto logSent = [&](std::string text) {
        m_main.run([&] {
            m_pings.append({ Uuid::random().text(), nodeID, PingLogEntry::Direction::sent, std::move(text), MeshDate::now(), sequence });
            refreshPeerList();
        });
    };
    struct Outgoing {
        Pool::Pointer channel;
        std::uint64_t sequence { 0 };
    };
    auto outgoing = m_main.run([&]() -> std::optional<Outgoing> {
        auto channel = m_pool.current(nodeID);
        if (!channel || channel->isClosed())
            return std::nullopt;
        return Outgoing { channel, m_pings.takeSequence(nodeID) };
    });
    if (!outgoing) {
        logSent("[unsent — peer offline] " + body);
        return fail("the node is not connected");
    }
    sequence = outgoing->sequence;
    MeshPingMessage ping;
    ping.id = text::asciiUppercased(Uuid::random().text());
    ping.sequence = outgoing->sequence;
    ping.sentAt = MeshDate::now();
    ping.body = body;
    auto encoded = ping.encode();
    if (!encoded) {
        logSent("[send failed: " + encoded.error().message + "] " + body);
        return fail("the ping could not be written: " + encoded.error().message);
    }
    using Kind = Delivery::Kind;
    const auto delivery = deliver(outgoing->channel, nodeID, ping.id, *encoded, std::chrono::milliseconds::zero());
    switch (delivery.kind) {
    case Kind::taken: logSent(body); return {};
    case Kind::sendFailed:
        logSent("[send failed: " + delivery.reason + "] " + body);
        return fail("the channel to the node failed: " + delivery.reason);
    case Kind::refused:
        logSent("[not taken: " + delivery.reason + "] " + body);
        return fail("the node did not take the ping; it answered: " + delivery.reason);
    case Kind::closed:
        logSent("[unsent — the channel closed] " + body);
        return fail("the node closed the channel before it took the ping");
    case Kind::silent:
        logSent("[unconfirmed] " + body);
        return fail("the node did not confirm the ping within " + std::to_string(receiptWait.count()) + " s");
    case Kind::unconfirmed: break;
    }
    logSent("[unconfirmed] " + body);
    return fail("the node runs an older Kiv, which does not confirm pings: the ping went out, but whether the node took it is not known");
}

std::expected<std::shared_ptr<MeshAuthenticatedChannel>, MeshConnectError> MeshRuntime::connect(const PeerEndpoint& peer)
{
    if (auto held = m_pool.current(peer.nodeID); held && !held->isClosed())
        return held;
    auto attempts = buildAttempts(peer);
    if (attempts.empty())
        return std::unexpected(MeshConnectError::noTransportAvailable(peer.nodeID));
    std::vector<std::string> allIDs;
    for (const auto& attempt : attempts)
        allIDs.push_back(attempt.transportID);

    std::vector<std::string> attempted = allIDs;
    bool dialled = false;
    Pool::Pointer produced;
    auto pooled = m_pool.connect(
        peer.nodeID,
        [&]() -> MeshExpected<Pool::Pointer> {
            dialled = true;
            auto won = MeshConnectFallback::race<Pool::Pointer>(
                attempts, m_preferences.preferredTransport(peer.nodeID), [](Pool::Pointer late) { late->close(); });
            if (!won) {
                if (won.error().kind == MeshConnectFallbackError::Case::allTransportsFailed)
                    attempted = won.error().attempted;
                return meshFail(MeshTransportError::connectionLost);
            }
            m_preferences.recordSuccess(peer.nodeID, won->transportID);
            produced = won->result;
            return won->result;
        },
        [this](const Pool::Pointer& loser) { setAside(loser); }, replacesHeld(peer.nodeID));
    if (!pooled)
        return std::unexpected(MeshConnectError::allTransportsFailed(peer.nodeID, dialled ? attempted : allIDs));
    // The channel may have lost its place since it was kept: its loop
    // then reads it beside the one that took it.
    if (produced)
        m_main.run([&] { startReceiveLoop(peer.nodeID, produced, LoopStart::fresh); });
    return *pooled;
}

} // namespace kiv::mesh
