/*
 * Reaches peers through relays, with one shared session for each relay URL. For every registered
 * peer, a pump thread on a signed-in session waits for that peer's handshake and puts the
 * resulting channel into the inbound queue. Outgoing calls try the endpoint's relays in turn and
 * run the handshake over the same sessions. m_mutex guards the maps of sessions, pumps and peers;
 * sign-ins, handshakes and screening run outside it because they can block.
 */
#include "KivMesh/Relay/RelayTransport.h"

#include "KivMesh/Transport/MeshDeadline.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

// Every relay failure becomes connectionLost for the mesh; the particular cause survives only in
// the message.
MeshError relayError(const RelayClientError& error)
{
    MeshError failure(MeshTransportError::connectionLost);
    failure.message = error.description();
    return failure;
}

} // namespace

RelayTransport::RelayTransport(std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel, Settings settings)
    : m_io(std::move(io))
    , m_identity(identity)
    , m_ownerLabel(std::move(ownerLabel))
    , m_settings(std::move(settings))
    , m_inbound(std::make_shared<InboundChannels>())
{
}

RelayTransport::RelayTransport(std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel)
    : RelayTransport(std::move(io), identity, std::move(ownerLabel), Settings {})
{
}

RelayTransport::~RelayTransport() { stop(); }

MeshExpected<void> RelayTransport::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return meshFail(MeshTransportError::closed);
    }
    // Opens no connection. Sessions come into being later, through the registration calls or a
    // dial.
    m_identity.initialize();
    return {};
}

void RelayTransport::stop()
{
    std::map<std::string, Pump> responders;
    std::map<std::string, std::shared_ptr<RelaySession>> sessions;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // Set in the same locked step that empties the maps, so no session or pump can be added
        // afterwards.
        m_stopped = true;
        responders = std::move(m_responders);
        m_responders.clear();
        m_preRegisteredPeers.clear();
        sessions = std::move(m_sessions);
        m_sessions.clear();
    }
    // Ends the wait for a hello, without which the joins below could last as long as a peer stays
    // silent.
    for (auto& [key, pump] : responders)
        pump.inbound->close();
    for (auto& [url, session] : sessions)
        session->stop();
    // Destroying a pump joins its thread. The threads use m_inbound and m_identity, so none may
    // outlive this call.
    responders.clear();
    m_inbound->close();
}

// The live queue goes out once, to the first caller. Later callers, and any caller after stop, get
// a queue that has already ended.
std::shared_ptr<InboundChannels> RelayTransport::incoming()
{
    std::lock_guard lock(m_mutex);
    if (!m_incomingTaken && !m_stopped) {
        m_incomingTaken = true;
        return m_inbound;
    }
    auto finished = std::make_shared<InboundChannels>();
    finished->close();
    return finished;
}

std::string RelayTransport::pumpKey(std::string_view nodeID, std::string_view url) { return text::asciiLowercased(nodeID) + "@" + std::string(url); }

RelayExpected<std::shared_ptr<RelaySession>> RelayTransport::ensureSession(const std::string& url, std::vector<std::string> addresses)
{
    std::shared_ptr<RelaySession> session;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return relayFail(RelayClientError::alreadyClosed());
        // A session found here may still be signing in on another thread or be backing off, and
        // the addresses passed in go unused.
        if (auto found = m_sessions.find(url); found != m_sessions.end())
            return found->second;
        auto settings = m_settings.session;
        settings.connection.addresses = std::move(addresses);
        session = std::make_shared<RelaySession>(m_io, url, m_identity, std::move(settings));
        // Entered before the sign-in, so a second caller for this URL shares the session instead
        // of opening another. The sign-in itself runs without the lock.
        m_sessions[url] = session;
    }
    auto started = session->start();
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(url);
    // The lock was released during the sign-in, so stop may have emptied the map meanwhile. Only
    // an entry that is still this session may be removed.
    const bool current = found != m_sessions.end() && found->second == session;
    if (!started) {
        // Removing the failed session lets the next call for this URL try again with a new one.
        if (current)
            m_sessions.erase(found);
        return std::unexpected(started.error());
    }
    if (!current)
        return relayFail(RelayClientError::alreadyClosed());
    // registerPairedPeer passes over a session that is still signing in, so peers registered in
    // the meantime get their pumps here.
    for (const auto& [nodeID, peer] : m_preRegisteredPeers)
        ensureResponderPumpLocked(peer, session, url);
    return session;
}

std::vector<std::string> RelayTransport::ensureInboundRegistration(const std::vector<std::string>& urls)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return {};
        // Remembered even if connecting fails below. These URLs are exempt from the screening that
        // peers' URLs go through.
        m_ownURLs.insert(urls.begin(), urls.end());
    }
    std::vector<std::string> failures;
    for (const auto& url : urls) {
        // With no addresses given, the connection resolves the host itself. A session closed by
        // stop is not reported as a failure.
        if (auto session = ensureSession(url, {}); !session && session.error().kind != RelayClientError::Case::alreadyClosed)
            failures.push_back(url + ": " + session.error().description());
    }
    return failures;
}

void RelayTransport::ensurePeerRelayRegistration(const std::vector<std::string>& urls)
{
    for (const auto& url : urls) {
        bool own = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            own = m_ownURLs.contains(url);
        }
        std::vector<std::string> addresses;
        // The screening callback runs without the lock. A URL it refuses is skipped silently, and
        // a failed connection is not reported either.
        if (!own && m_settings.screenPeerURL) {
            auto screened = m_settings.screenPeerURL(url);
            if (!screened)
                continue;
            // The connection goes to these checked addresses instead of resolving the name again,
            // when the answer could differ.
            addresses = std::move(*screened);
        }
        (void)ensureSession(url, std::move(addresses));
    }
}

void RelayTransport::registerPairedPeer(std::string_view nodeID, std::string_view keyAgreementPublicKeyHex)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    PreRegisteredPeer peer { text::asciiLowercased(nodeID), text::asciiLowercased(keyAgreementPublicKeyHex) };
    m_preRegisteredPeers[peer.nodeID] = peer;
    for (const auto& [url, session] : m_sessions) {
        // A session whose first sign-in is still running is left to ensureSession, which starts
        // the pumps once it succeeds.
        if (session->state() == RelaySession::State::authenticated)
            ensureResponderPumpLocked(peer, session, url);
    }
}

void RelayTransport::unregisterPairedPeer(std::string_view nodeID)
{
    const auto lowered = text::asciiLowercased(nodeID);
    // Declared outside the lock because destroying a pump joins its thread: that happens at the
    // end of the function, with the mutex free and the streams closed.
    std::vector<Pump> cancelled;
    {
        std::lock_guard lock(m_mutex);
        m_preRegisteredPeers.erase(lowered);
        for (const auto& [url, session] : m_sessions) {
            if (auto found = m_responders.find(pumpKey(lowered, url)); found != m_responders.end()) {
                cancelled.push_back(std::move(found->second));
                m_responders.erase(found);
            }
        }
    }
    for (auto& pump : cancelled)
        pump.inbound->close();
}

// The caller holds m_mutex. There is at most one pump for each pair of peer and URL.
void RelayTransport::ensureResponderPumpLocked(const PreRegisteredPeer& peer, const std::shared_ptr<RelaySession>& session, const std::string& url)
{
    const auto key = pumpKey(peer.nodeID, url);
    if (auto found = m_responders.find(key); found != m_responders.end()) {
        // The flag is the last thing a pump sets, so the join caused by the erase is short. It
        // happens under m_mutex, so runResponderPump must not take that mutex.
        if (!*found->second.finished)
            return;
        // It has served its one channel (or failed) and is leaving.
        m_responders.erase(found);
    }
    auto pipe = std::make_unique<WSFrameTransport>(session, peer.nodeID, peer.kaPubKey);
    // Keeps the stream's handle, because the pipe itself moves into the thread and closing this
    // handle is the way to end the pump from outside.
    Pump pump { pipe->inbound(), std::make_shared<std::atomic<bool>>(false), {} };
    pump.thread = std::jthread([this, pipe = std::move(pipe), peer, finished = pump.finished]() mutable {
        runResponderPump(std::move(pipe), std::move(peer), std::move(finished));
    });
    m_responders.emplace(key, std::move(pump));
}

// Serves one channel and ends. A further one from the same peer needs a new pump.
void RelayTransport::runResponderPump(std::unique_ptr<WSFrameTransport> pipe, PreRegisteredPeer peer, std::shared_ptr<std::atomic<bool>> finished)
{
    // The peer's hello may take as long as the peer does to dial.
    auto channel = MeshAuthenticatedChannel::wrapInboundOver(std::move(pipe), m_identity, m_ownerLabel, ownMeshCapabilities());
    if (channel) {
        std::shared_ptr<MeshAuthenticatedChannel> shared = std::move(*channel);
        // The ID proved in the handshake must be that of the peer this pump was started for. A
        // channel without an ID counts as the empty string and does not match a registered one.
        const bool expected = text::asciiLowercased(shared->peerNodeID().value_or("")) == peer.nodeID;
        if (!expected || !m_inbound->push(shared))
            shared->close();
    }
    *finished = true;
}

MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> RelayTransport::connect(
    const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel)
{
    return connect(endpoint, identity, ownerLabel, std::stop_token {});
}

MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> RelayTransport::connect(
    const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel, std::stop_token stop)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return meshFail(MeshTransportError::closed);
    }
    if (endpoint.relayURLs.empty())
        return meshFail(MeshTransportError::notStarted);
    // Checked before any dialing, since connectThrough dereferences the key without looking.
    if (!endpoint.keyAgreementPublicKeyHex || endpoint.keyAgreementPublicKeyHex->empty())
        return meshFail(MeshTransportError::identityDocumentInvalid);
    // The answer when a stop is requested before the first relay is tried.
    MeshError lastError(MeshTransportError::connectionLost);
    for (const auto& url : endpoint.relayURLs) {
        if (stop.stop_requested())
            break;
        auto channel = connectThrough(url, endpoint, identity, ownerLabel, stop);
        if (channel)
            return channel;
        // Only the last relay's error reaches the caller; those before it are dropped.
        lastError = std::move(channel).error();
    }
    return std::unexpected(std::move(lastError));
}

MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> RelayTransport::connectThrough(
    const std::string& url, const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel, std::stop_token stop)
{
    std::vector<std::string> addresses;
    bool own = false;
    {
        std::lock_guard lock(m_mutex);
        own = m_ownURLs.contains(url);
    }
    if (!own && m_settings.screenPeerURL) {
        auto screened = m_settings.screenPeerURL(url);
        // Unlike in ensurePeerRelayRegistration, a refusal is passed on, so connect can report it
        // or go on to the next relay.
        if (!screened)
            return std::unexpected(relayError(RelayClientError::connectionFailed(screened.error())));
        addresses = std::move(*screened);
    }
    auto session = ensureSession(url, std::move(addresses));
    if (!session)
        return std::unexpected(relayError(session.error()));

    auto pipe = std::make_unique<WSFrameTransport>(*session, endpoint.nodeID, *endpoint.keyAgreementPublicKeyHex);
    // Taken before the pipe is moved into the handshake, so that the two callbacks below can still
    // end its stream.
    auto inbound = pipe->inbound();
    MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> dialed = meshFail(MeshTransportError::connectionLost);
    bool late = false;
    bool cancelled = false;
    {
        std::stop_callback cancel(stop, [inbound] { inbound->close(); });
        // Closing the stream makes the blocked handshake fail. The deadline covers the handshake
        // alone, not the session's sign-in before it.
        MeshDeadline deadline(m_settings.dialDeadline, [inbound] { inbound->close(); });
        dialed = MeshAuthenticatedChannel::connectOver(std::move(pipe), identity, ownerLabel, ownMeshCapabilities());
        // Both flags are read inside the block, while the deadline still exists, and after the
        // handshake has returned.
        late = deadline.expired();
        cancelled = stop.stop_requested();
    }
    // The pipe's stream may have ended just after the handshake did, which
    // would leave the channel deaf.
    if (late || cancelled) {
        if (dialed)
            (*dialed)->close();
        // When both apply, the timeout is reported and not the cancellation.
        return meshFail(late ? MeshTransportError::timeout : MeshTransportError::connectionLost);
    }
    if (!dialed)
        return std::unexpected(std::move(dialed).error());
    std::shared_ptr<MeshAuthenticatedChannel> channel = std::move(*dialed);
    // The handshake shows who answered; this makes sure it is the peer that was dialed. Case is
    // ignored because node IDs may arrive in either.
    if (text::asciiLowercased(channel->peerNodeID().value_or("")) != text::asciiLowercased(endpoint.nodeID)) {
        channel->close();
        return meshFail(MeshTransportError::identityDocumentInvalid);
    }
    return channel;
}

std::map<std::string, RelayTransport::PreRegisteredPeer> RelayTransport::preRegisteredPeers() const
{
    std::lock_guard lock(m_mutex);
    return m_preRegisteredPeers;
}

std::set<std::string> RelayTransport::registeredPeerIDs() const
{
    std::set<std::string> ids;
    std::lock_guard lock(m_mutex);
    for (const auto& [nodeID, peer] : m_preRegisteredPeers)
        ids.insert(nodeID);
    return ids;
}

std::size_t RelayTransport::activePumpCount() const
{
    std::lock_guard lock(m_mutex);
    // Finished pumps stay in the map until they are replaced or removed, so they are left out of
    // the count.
    return static_cast<std::size_t>(std::count_if(m_responders.begin(), m_responders.end(), [](const auto& entry) { return !*entry.second.finished; }));
}

std::shared_ptr<RelaySession> RelayTransport::session(const std::string& url) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(url);
    // Null when the URL has no session. One that is returned may still be signing in or backing
    // off.
    return found == m_sessions.end() ? nullptr : found->second;
}

std::vector<std::string> RelayTransport::sessionURLs() const
{
    std::vector<std::string> urls;
    std::lock_guard lock(m_mutex);
    for (const auto& [url, session] : m_sessions)
        urls.push_back(url);
    return urls;
}

} // namespace kiv::mesh
