/*
 * Runs one mesh node: start() brings up the identity, the event loop and the LAN transport, and
 * two threads then drain the transport's queues of inbound channels and discovery events. Accepted
 * and dialled channels both go through m_pool and then keep(), which gives each its own reader
 * thread. A reader passes payloads to dispatch() and the payload handler until receiving fails,
 * then takes the channel out of the pool. stop() undoes this in a fixed order: transport, queue
 * threads, channels and their readers, and the event loop last.
 */
#include "KivMesh/MeshNode.h"

#include "KivMesh/Discovery/AvahiServiceDirectory.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshConnectFallback.h"
#include "KivBase/Uuid.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <unistd.h>

#include <array>
#include <atomic>

namespace kiv::mesh {

namespace {

// The callbacks hold the keychain by reference, so it must outlive the identity that uses them.
// MeshNode declares m_keychain before m_identity for this: members are destroyed in reverse order.
MeshIdentity::KeyAccess keyAccessOf(MeshKeychain& keychain)
{
    return {
        [&keychain](std::string_view account) { return keychain.get(account); },
        [&keychain](std::string_view value, std::string_view account) { return keychain.set(value, account); },
        [&keychain](std::string_view account) { return keychain.remove(account); },
    };
}

// What peers see this node called: the computer's host name.
std::string hostLabel()
{
    // The buffer starts zeroed and its last byte is never offered to gethostname, so the name
    // stays terminated even when it is cut short.
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "this Mac";
    return name.data();
}

// The gateway's bind host may be a name; the listener takes an address.
std::string listenAddress(const std::string& host)
{
    // An empty host means loopback, so a node given no host can be reached from this machine only.
    if (host.empty() || host == "localhost")
        return "127.0.0.1";
    return host;
}

} // namespace

// Member order matters: reader is declared last, so it is destroyed, and thereby joined, before
// the flag and the channel its thread uses. Destroying a HeldChannel therefore waits until its
// reader has finished.
struct MeshNode::HeldChannel {
    std::shared_ptr<MeshAuthenticatedChannel> channel;
    std::atomic<bool> ended { false };
    std::jthread reader;
};

// The later members are handed m_log and not the parameter, which has been moved from by then;
// m_log must stay declared ahead of them.
MeshNode::MeshNode(keychain::Keychain& keychain, const std::string& meshDirectory, Log log, PayloadHandler onPayload)
    : m_keychain(keychain)
    , m_log(std::move(log))
    , m_onPayload(std::move(onPayload))
    , m_identity(keyAccessOf(m_keychain), MeshIdentity::AccountNames {}, m_log)
    , m_knownPeers(meshDirectory, m_log)
    , m_consumedInvites(meshDirectory, m_log)
    , m_sameOwnerPeers(meshDirectory, m_log)
    , m_ownerLabel(hostLabel())
{
}

// The threads use the pool, the logs and the registries, so they have to be finished before any
// member is destroyed.
MeshNode::~MeshNode() { stop(); }

void MeshNode::start(std::optional<Listening> listening)
{
    m_identity.initialize();
    if (!m_io)
        m_io = MeshIO::start();
    // The identity and event loop are up even when the node does not listen. A repeated call with
    // a transport in place changes nothing further, and without a node ID there is nothing to
    // announce.
    if (!listening || m_lan || m_identity.nodeID().empty())
        return;
    LANTransport::Settings settings;
    settings.host = listenAddress(listening->host);
    settings.port = listening->port;
    settings.handshakeTimeout = listening->handshakeTimeout;
    // The callback owns a copy of the log function, so it does not reach back into this node.
    settings.log = [log = m_log](const std::string& line) {
        if (log)
            log(MeshIdentityLogLevel::info, line);
    };
    auto directory = listening->discovery ? listening->discovery : std::make_shared<AvahiServiceDirectory>();
    auto lan = std::make_unique<LANTransport>(m_io, m_identity, m_ownerLabel, std::move(directory), settings);
    // The queues are fetched while lan is still local; each thread below then shares ownership of
    // its queue and needs no access to m_lan to drain it.
    auto inbound = lan->incoming();
    auto discovered = lan->discoveryEvents();
    // On failure m_lan is still empty, so a later start() can try again.
    if (auto started = lan->start(); !started) {
        if (m_log)
            m_log(MeshIdentityLogLevel::error, "mesh listener did not start: " + started.error().message);
        return;
    }
    const auto port = lan->listenPort().value_or(0);
    // A discovery problem is only a warning: the node goes on listening.
    if (auto problem = lan->discoveryProblem(); !problem.empty() && m_log)
        m_log(MeshIdentityLogLevel::warn, "discovery unavailable: " + problem);
    m_lan = std::move(lan);
    m_preferences.start();
    if (m_log)
        m_log(MeshIdentityLogLevel::info, "Mesh listening on " + settings.host + ":" + std::to_string(port));
    // The threads start last, since a channel may arrive at once and its reader uses the
    // preferences, and the payload handler may call connect(), which looks at m_lan.
    m_inbound = std::jthread([this, inbound] { holdInboundChannels(inbound); });
    m_discoveryLog = std::jthread([this, discovered] { logDiscovery(discovered); });
}

void MeshNode::logDiscovery(std::shared_ptr<LANTransport::DiscoveryEvents> events)
{
    const auto self = m_identity.nodeID();
    while (auto event = events->pop()) {
        // Browsing can report this node's own announcement, which is skipped; lowercasing the
        // service name keeps its letter case from hiding the match.
        if (!m_log || text::asciiLowercased(event->serviceName) == self)
            continue;
        if (event->kind == LANTransport::DiscoveryEvent::Kind::appeared)
            m_log(MeshIdentityLogLevel::info, "discovered mesh node " + event->serviceName);
        else
            m_log(MeshIdentityLogLevel::info, "mesh node " + event->serviceName + " went away");
    }
}

void MeshNode::holdInboundChannels(std::shared_ptr<InboundChannels> inbound)
{
    // pop() returning nothing ends the loop; stop() counts on that when it joins this thread after
    // stopping the transport.
    while (auto channel = inbound->pop()) {
        auto accepted = *channel;
        const auto peer = accepted->peerNodeID().value_or("");
        if (m_log)
            m_log(MeshIdentityLogLevel::info, "inbound channel from " + (peer.empty() ? std::string("?") : peer));
        // The channel is already open, so the dial step merely hands it over. The last callback
        // closes an earlier channel to the same peer that this one displaces.
        m_pool.connect(
            peer, [accepted]() -> MeshExpected<Pool::Pointer> { return accepted; }, [](const Pool::Pointer& prior) { prior->close(); });
        keep(accepted);
    }
}

std::expected<std::shared_ptr<MeshAuthenticatedChannel>, MeshConnectError> MeshNode::connect(const PeerEndpoint& peer)
{
    // A pooled channel that has closed but is not yet dropped by its reader does not count, so the
    // peer is dialled again.
    if (auto held = m_pool.current(peer.nodeID); held && !held->isClosed())
        return held;
    std::vector<MeshTransportAttempt<Pool::Pointer>> attempts;
    // The LAN can be tried with a known address or a discovery entry. A peer with neither leaves
    // attempts empty and gets noTransportAvailable, without any dial.
    const bool discovered = m_lan && m_lan->discoveredSnapshot().contains(peer.nodeID);
    if (m_lan && (peer.lanHostPort || discovered)) {
        attempts.push_back({ std::string(LANTransport::id), [this, peer](std::stop_token) { return m_lan->connect(peer, m_identity, m_ownerLabel); } });
    }
    if (attempts.empty())
        return std::unexpected(MeshConnectError::noTransportAvailable(peer.nodeID));
    std::vector<std::string> allIDs;
    for (const auto& attempt : attempts)
        allIDs.push_back(attempt.transportID);

    // Starts as the full list and is narrowed only when the race itself reports which transports
    // it tried.
    std::vector<std::string> attempted = allIDs;
    // Tells whether this call's own dial step ran; the pool may answer with a channel it already
    // has, and then the step is skipped.
    bool dialled = false;
    auto pooled = m_pool.connect(
        peer.nodeID,
        [&]() -> MeshExpected<Pool::Pointer> {
            dialled = true;
            // The transport that last worked for this peer is given as the preferred one. An
            // attempt that succeeds after another has won is closed, so no spare channel lingers.
            auto won = MeshConnectFallback::race<Pool::Pointer>(
                attempts, m_preferences.preferredTransport(peer.nodeID), [](Pool::Pointer late) { late->close(); });
            if (!won) {
                if (won.error().kind == MeshConnectFallbackError::Case::allTransportsFailed)
                    attempted = won.error().attempted;
                // The pool's error says only that the connection was lost; the transports tried
                // reach the caller through the attempted list captured by reference.
                return meshFail(MeshTransportError::connectionLost);
            }
            m_preferences.recordSuccess(peer.nodeID, won->transportID);
            return won->result;
        },
        [](const Pool::Pointer& prior) { prior->close(); });
    if (!pooled)
        return std::unexpected(MeshConnectError::allTransportsFailed(peer.nodeID, dialled ? attempted : allIDs));
    // Only the call that dialled starts a reader. A channel taken from the pool already has one,
    // and a second would compete with it for payloads.
    if (dialled)
        keep(*pooled);
    return *pooled;
}

void MeshNode::keep(const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    auto held = std::make_unique<HeldChannel>();
    held->channel = channel;
    // The pointer stays valid when held moves into m_channels, because the object itself stays on
    // the heap and joins its reader before the flag goes.
    auto* ended = &held->ended;
    held->reader = std::jthread([this, channel, ended] {
        readChannel(channel);
        *ended = true;
    });
    // Declared before the lock, so it is destroyed after the lock is released and the joins happen
    // outside m_mutex. With A ended and B live, keeping C leaves B and C in m_channels, and A is
    // joined on return. A reader that gets here through the payload handler cannot join itself, as
    // its flag is still false.
    std::vector<std::unique_ptr<HeldChannel>> finished;
    std::lock_guard lock(m_mutex);
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if ((*it)->ended) {
            finished.push_back(std::move(*it));
            it = m_channels.erase(it);
        } else {
            ++it;
        }
    }
    m_channels.push_back(std::move(held));
}

std::string MeshNode::peerLabel(const std::string& peer, const MeshAuthenticatedChannel& channel)
{
    // The label in the registry wins over the one the peer sends about itself, which is shown only
    // after sanitizing.
    if (auto known = m_knownPeers.get(peer))
        return known->label;
    const auto& document = channel.peerIdentity();
    return MeshLabelSanitizer::safeDisplay(document ? document->ownerLabel : std::string(), MeshKnownPeersRegistry::unnamedPeer);
}

void MeshNode::readChannel(const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    const auto peer = channel->peerNodeID().value_or("");
    m_activity.record(MeshActivityLog::EventKind::connection, peer, peerLabel(peer, *channel), "Connected to " + peerLabel(peer, *channel));
    bool refusalLogged = false;
    while (true) {
        // Waits for the next payload; an error here is the loop's only way out, and closing the
        // channel from another thread is how stop() brings it about.
        auto payload = channel->receiveSigned();
        if (!payload) {
            channel->close();
            // Removes the pool's entry only if it is still this channel, so a newer channel to the
            // same peer survives the old one's end.
            m_pool.dropIfCurrent(peer, channel);
            m_preferences.clear(peer);
            // Looked up again because the peer may have entered the registry while the channel was
            // open.
            const auto label = peerLabel(peer, *channel);
            m_activity.record(MeshActivityLog::EventKind::disconnection, peer, label, "Disconnected from " + label);
            if (m_log)
                m_log(MeshIdentityLogLevel::info, "channel from " + peer + " ended: " + payload.error().message);
            return;
        }
        // The handler below receives every payload, including those dispatch() ignores or drops,
        // so it has to make its own trust decision.
        dispatch(peer, *payload, refusalLogged);
        if (m_onPayload)
            m_onPayload(peer, *payload);
    }
}

void MeshNode::dispatch(const std::string& peer, const std::string& payload, bool& refusalLogged)
{
    auto message = MeshPingMessage::decode(payload);
    if (!message || message->kind != "ping")
        return;
    // Nothing from a node the owner has not trusted reaches the logs it
    // is shown; a link request is how such a node asks.
    if (!m_knownPeers.contains(peer)) {
        // The flag lives in readChannel(), so an untrusted peer causes one log line per channel,
        // however many pings it sends.
        if (!refusalLogged && m_log)
            m_log(MeshIdentityLogLevel::info, "dropping messages from untrusted node " + peer + " (only link requests are taken)");
        refusalLogged = true;
        return;
    }
    // The entry gets a fresh ID, while its time is the one the sender wrote into the message.
    m_pings.append({ Uuid::random().text(), peer, PingLogEntry::Direction::received, message->body, message->sentAt });
}

bool MeshNode::sendPing(const std::string& nodeID, const std::string& body)
{
    auto logSent = [&](std::string text) {
        m_pings.append({ Uuid::random().text(), nodeID, PingLogEntry::Direction::sent, std::move(text), MeshDate::now() });
    };
    auto channel = m_pool.current(nodeID);
    // A ping never dials: without an open channel the text is logged as unsent and the call
    // returns false.
    if (!channel || channel->isClosed()) {
        logSent("[unsent — peer offline] " + body);
        return false;
    }
    MeshPingMessage ping;
    ping.id = Uuid::random().text();
    ping.sequence = m_pings.takeSequence(nodeID);
    ping.sentAt = MeshDate::now();
    ping.body = body;
    auto encoded = ping.encode();
    if (!encoded) {
        logSent("[send failed: " + encoded.error().message + "] " + body);
        return false;
    }
    if (auto sent = channel->sendSigned(*encoded); !sent) {
        logSent("[send failed: " + sent.error().message + "] " + body);
        return false;
    }
    // Success means that the channel took the message. The peer may still drop it, as dispatch()
    // does for a sender it does not trust.
    logSent(body);
    return true;
}

void MeshNode::stop()
{
    // The transport stops first, so that no new channel comes in and both queue threads run out
    // and can be joined; m_lan is released only after that.
    if (m_lan)
        m_lan->stop();
    if (m_inbound.joinable())
        m_inbound.join();
    if (m_discoveryLog.joinable())
        m_discoveryLog.join();
    m_lan.reset();
    m_preferences.stop();
    m_pool.drainAll([](const Pool::Pointer& channel) { channel->close(); });
    // Channels are moved out under the lock and joined without it, because a reader in the payload
    // handler may need m_mutex in keep(). This list also covers channels that a newer one has
    // displaced from the pool.
    std::vector<std::unique_ptr<HeldChannel>> channels;
    {
        std::lock_guard lock(m_mutex);
        channels.swap(m_channels);
    }
    // Closing ends each reader's wait; the readers are joined as they go.
    for (auto& held : channels)
        held->channel->close();
    channels.clear();
    // Released after the readers are joined, since the channels they read run on this event loop.
    m_io.reset();
}

MeshNode::Status MeshNode::status() const
{
    Status status;
    status.nodeID = m_identity.nodeID();
    status.fingerprint = m_identity.humanFingerprint();
    status.peerCount = static_cast<std::int64_t>(m_pool.count());
    if (m_lan) {
        status.listenPort = m_lan->listenPort();
        // Needs status.nodeID filled in above to leave out this node: a snapshot with its own
        // entry and two others counts 2.
        for (const auto& [nodeID, description] : m_lan->discoveredSnapshot())
            status.discoveredCount += nodeID == status.nodeID ? 0 : 1;
    }
    return status;
}

// Counts all held channels, dialled ones as well, and ended ones until the next keep() sweeps them
// out.
std::size_t MeshNode::inboundChannelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_channels.size();
}

} // namespace kiv::mesh
