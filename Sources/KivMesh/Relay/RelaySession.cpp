/*
 * Keeps one signed-in relay connection alive and routes what arrives on it. The first sign-in runs
 * on the thread that calls start; a receive thread then reads frames, reassembles and opens them,
 * and pushes each payload to its sender's channel. When the connection is lost, that same thread
 * waits, reconnects and reads on. m_mutex guards the state, connection, back-off count and
 * subscriber map and is not held while signing in, receiving or sending. Where both mutexes are
 * needed, m_lifecycleMutex is taken first.
 */
#include "KivMesh/Relay/RelaySession.h"

#include "KivBase/Hash.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>

namespace kiv::mesh {

namespace {

// Written as hex, a nonce is 64 characters long.
constexpr std::size_t kRelayNonceBytes = 32;

double secureUnitRandom()
{
    const auto bytes = base::secureRandomBytes(sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // largest result is 1 - 2^-53, so 1 itself never comes out.
    return static_cast<double>(value >> 11) * 0x1.0p-53;
}

std::int64_t relayNowEpochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

std::uint64_t RelayBackoff::delayNanoseconds(int attempt, double unit)
{
    // Attempt 1 has a base of 2 s and waits 1.5 to 2.5 s; attempt 6 would have 64 s, is cut to 60
    // and waits 45 to 75 s. The cap also covers attempts so high that pow gives infinity.
    const double base = std::min(std::pow(2.0, attempt), maxBaseSeconds);
    const double seconds = base * (0.75 + 0.5 * std::clamp(unit, 0.0, 1.0));
    return static_cast<std::uint64_t>(seconds * 1e9);
}

std::string_view relaySessionStateName(RelaySession::State state)
{
    switch (state) {
    case RelaySession::State::failed: return "failed";
    case RelaySession::State::idle: return "idle";
    case RelaySession::State::connecting: return "connecting";
    case RelaySession::State::authenticated: return "authenticated";
    case RelaySession::State::backingOff: return "backingOff";
    case RelaySession::State::stopped: return "stopped";
    }
    return "unknown";
}

void RelaySession::defaultBackoffSleep(std::uint64_t nanoseconds, std::stop_token stop)
{
    // Nothing notifies this condition, and the predicate is always false, so spurious wake-ups do
    // not shorten the wait. Only the time running out or the stop token ends it.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::nanoseconds(nanoseconds), [] { return false; });
}

// The reassembler reads m_settings, since the argument has been moved from by then. m_settings
// must therefore stay declared before m_reassembler.
RelaySession::RelaySession(std::shared_ptr<MeshIO> io, std::string url, MeshIdentity& identity, Settings settings)
    : m_io(std::move(io))
    , m_url(std::move(url))
    , m_identity(identity)
    , m_settings(std::move(settings))
    , m_reassembler(m_settings.reassembly, [] { return std::chrono::steady_clock::now(); })
{
}

RelaySession::RelaySession(std::shared_ptr<MeshIO> io, std::string url, MeshIdentity& identity)
    : RelaySession(std::move(io), std::move(url), identity, Settings {})
{
}

RelaySession::~RelaySession() { stop(); }

RelaySession::State RelaySession::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string RelaySession::failureReason() const
{
    std::lock_guard lock(m_mutex);
    return m_failureReason;
}

std::string RelaySession::makeNonceHex() { return base::hexEncode(base::secureRandomBytes(kRelayNonceBytes)); }

RelayExpected<void> RelaySession::start()
{
    // Held through the whole sign-in, which can take long. stop changes the state before it asks
    // for this mutex, so it can still interrupt.
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_mutex);
        // Returns without an error here even when the state is failed; such a session connects
        // again only after a stop has moved it to stopped.
        if (m_state != State::idle && m_state != State::backingOff && m_state != State::stopped)
            return {};
        m_state = State::connecting;
        m_failureReason.clear();
    }
    // A reconnection under way gives way to this start.
    stopReceiveThread();
    // The old receive thread must be gone by now, as it would also open connections and write
    // m_connection.
    auto connected = openAndAuthenticate();
    // Declared before the lock so that it is destroyed after it: the refused connection is torn
    // down with m_mutex already released.
    std::shared_ptr<RelayConnection> refused;
    std::lock_guard lock(m_mutex);
    if (!connected) {
        refused = std::move(m_connection);
        // A stop during the sign-in made it fail, so the stopped state stands and no failure is
        // recorded.
        if (m_state == State::stopped)
            return relayFail(RelayClientError::alreadyClosed());
        m_state = State::failed;
        const bool skew = connected.error().kind == RelayClientError::Case::clockSkewAfterResync;
        m_failureReason = skew ? std::string(RelayAuthResultFrame::Reason::timestampSkew) : connected.error().description();
        return std::unexpected(connected.error());
    }
    if (m_state == State::stopped)
        return relayFail(RelayClientError::alreadyClosed());
    // Set before the thread starts, because receiveLoop returns at once in any other state.
    m_state = State::authenticated;
    m_backoff.attempt = 0;
    // The previous thread has been joined by now. Assigning over a running jthread would join it
    // here while m_mutex is held, and that thread may be waiting for the same mutex.
    m_receiveThread = std::jthread([this](std::stop_token stop) { receiveLoop(stop); });
    return {};
}

// The caller holds m_lifecycleMutex, which guards m_receiveThread.
void RelaySession::stopReceiveThread()
{
    if (!m_receiveThread.joinable())
        return;
    // Requested before the connection is closed, so the receive loop takes the failing read as the
    // end and not as a loss to recover from.
    m_receiveThread.request_stop();
    std::shared_ptr<RelayConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        connection = m_connection;
    }
    if (connection)
        connection->close(RelayConnection::Ending::abort);
    m_receiveThread.join();
}

// Must not run on the receive thread, which it joins.
void RelaySession::stop()
{
    std::shared_ptr<RelayConnection> connection;
    std::map<std::string, std::shared_ptr<PeerPayloads>> demux;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::stopped)
            return;
        // Changed before the lifecycle mutex is taken: a start or reconnection in progress finds
        // it after its sign-in and gives up, instead of setting the state to authenticated.
        m_state = State::stopped;
        connection = std::move(m_connection);
        demux = std::move(m_demux);
        m_demux.clear();
    }
    // Closed outside the lock. This wakes the receive thread, or a start still waiting for its
    // sign-in answer.
    if (connection)
        connection->close(RelayConnection::Ending::goingAway);
    for (auto& [peer, stream] : demux)
        stream->close();
    m_reassembler.reset();
    // Waits for a running start to return. Taking this mutex at the top would make stop sit
    // through the whole sign-in.
    std::lock_guard lifecycle(m_lifecycleMutex);
    m_receiveThread.request_stop();
    if (m_receiveThread.joinable())
        m_receiveThread.join();
}

std::shared_ptr<RelaySession::PeerPayloads> RelaySession::subscribe(std::string_view peerNodeID)
{
    auto stream = std::make_shared<PeerPayloads>();
    std::shared_ptr<PeerPayloads> replaced;
    {
        std::lock_guard lock(m_mutex);
        // A stopped session answers with a stream that has already ended, so a reader does not
        // wait on it for ever.
        if (m_state == State::stopped) {
            stream->close();
            return stream;
        }
        // Keyed in lower case, as dispatchInbound looks it up, so the spelling of the node ID does
        // not matter.
        auto& slot = m_demux[text::asciiLowercased(peerNodeID)];
        replaced = std::exchange(slot, stream);
    }
    // Its reader must not wait for payloads that now go elsewhere.
    if (replaced)
        replaced->close();
    return stream;
}

void RelaySession::unsubscribe(std::string_view peerNodeID, const std::shared_ptr<PeerPayloads>& stream)
{
    // Only the routing goes; the stream is not closed here.
    std::lock_guard lock(m_mutex);
    auto found = m_demux.find(text::asciiLowercased(peerNodeID));
    if (found != m_demux.end() && found->second == stream)
        m_demux.erase(found);
}

RelayExpected<void> RelaySession::openAndAuthenticate()
{
    auto url = RelayURL::parse(m_url);
    if (!url)
        return relayFail(RelayClientError::connectionFailed(url.error().message));
    std::shared_ptr<RelayConnection> connection = KIV_TRY(RelayConnection::open(m_io, *url, m_settings.connection));
    {
        // Published before signing in, so a stop can cut the wait short.
        std::lock_guard lock(m_mutex);
        // The stop may have come while the connection was opening, when m_connection did not hold
        // it yet, so it has to be closed here.
        if (m_state == State::stopped) {
            connection->close(RelayConnection::Ending::abort);
            return relayFail(RelayClientError::alreadyClosed());
        }
        // If the sign-in fails, the connection stays here for the caller to take out and close or
        // drop.
        m_connection = connection;
    }
    KIV_TRY(sendAuth(*connection));
    auto result = KIV_TRY(receiveAuthResult(*connection));
    if (!result.ok && result.reason == RelayAuthResultFrame::Reason::timestampSkew) {
        // sendAuth reads the clock and draws a nonce again, so the second try is a fresh frame on
        // the same connection. A second skew answer ends the attempt.
        KIV_TRY(sendAuth(*connection));
        result = KIV_TRY(receiveAuthResult(*connection));
        if (!result.ok && result.reason == RelayAuthResultFrame::Reason::timestampSkew)
            return relayFail(RelayClientError::clockSkewAfterResync());
    }
    if (!result.ok)
        return relayFail(RelayClientError::authRejected(result.reason.value_or("unknown")));
    return {};
}

RelayExpected<void> RelaySession::sendAuth(RelayConnection& connection)
{
    m_identity.initialize();
    const auto nodeID = m_identity.nodeID();
    const auto timestamp = relayNowEpochSeconds();
    auto nonce = makeNonceHex();
    // The signature covers the same node ID, timestamp and nonce that go into the frame, so they
    // are read once and the nonce is moved only after signing.
    auto signature = m_identity.sign(RelayAuthFrame::canonicalBytes(nodeID, timestamp, nonce));
    if (signature.empty())
        return relayFail(RelayClientError::sealingFailed());
    const auto frame = RelayAuthFrame::make(nodeID, m_identity.publicKeyHex(), timestamp, std::move(nonce), std::move(signature));
    return connection.send(frame.encoded());
}

RelayExpected<RelayAuthResultFrame> RelaySession::receiveAuthResult(RelayConnection& connection)
{
    auto message = KIV_TRY(connection.receive(m_settings.signInTimeout));
    auto result = RelayAuthResultFrame::decode(message.data);
    if (!result)
        return relayFail(RelayClientError::malformedResponse());
    return std::move(*result);
}

void RelaySession::receiveLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::shared_ptr<RelayConnection> connection;
        {
            std::lock_guard lock(m_mutex);
            if (m_state != State::authenticated)
                return;
            // The shared copy keeps the connection alive during the blocking read, even if stop
            // takes m_connection away. It is fetched anew on each round because a reconnection
            // replaces it.
            connection = m_connection;
        }
        if (!connection)
            return;
        // Waits without a timeout: a relay with nothing to deliver is not a lost one.
        auto message = connection->receive(std::nullopt);
        if (message) {
            dispatchInbound(message->data);
            continue;
        }
        if (stop.stop_requested() || !handleConnectionLoss(stop))
            return;
    }
}

// Whatever cannot be decoded, completed, opened or matched to a subscriber is dropped without an
// error, so one bad frame does not end the connection.
void RelaySession::dispatchInbound(const std::string& bytes)
{
    auto frame = RelayForwardFrame::decode(bytes);
    if (!frame || frame->kind != RelayWireKind::forward)
        return;
    auto ciphertext = m_reassembler.feed(*frame);
    if (!ciphertext)
        return;
    // The sender is taken from the opened envelope and not from the frame around it, and it
    // decides which subscriber gets the payload.
    auto opened = m_identity.openSealedEnvelope(SealedEnvelope { frame->to, std::move(*ciphertext) });
    if (!opened)
        return;
    std::shared_ptr<PeerPayloads> stream;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_demux.find(text::asciiLowercased(opened->senderNodeID));
        if (found == m_demux.end())
            return;
        // Copied so that the push runs without m_mutex and the channel survives an unsubscribe in
        // between.
        stream = found->second;
    }
    stream->push(std::move(opened->payload));
}

bool RelaySession::handleConnectionLoss(std::stop_token stop)
{
    std::shared_ptr<RelayConnection> lost;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::authenticated && m_state != State::connecting)
            return false;
        // Stays backingOff through all the attempts below, so sendSealedPayload refuses until a
        // sign-in succeeds.
        m_state = State::backingOff;
        lost = std::move(m_connection);
    }
    while (true) {
        int attempt = 0;
        {
            std::lock_guard lock(m_mutex);
            // Raised before use, so the first wait after a loss is that of attempt 1. It is back
            // at 0 after every successful sign-in.
            attempt = ++m_backoff.attempt;
        }
        m_settings.backoffSleep(RelayBackoff::delayNanoseconds(attempt, secureUnitRandom()), stop);
        if (stop.stop_requested() || state() == State::stopped)
            return false;
        if (lost)
            lost->close(RelayConnection::Ending::abort);
        lost.reset();
        // Pieces of a message cut off with the old connection must not mix with what the new one
        // brings.
        m_reassembler.reset();
        auto connected = openAndAuthenticate();
        std::lock_guard lock(m_mutex);
        if (m_state == State::stopped || stop.stop_requested())
            return false;
        if (connected) {
            m_state = State::authenticated;
            m_backoff.attempt = 0;
            // receiveLoop then picks up the new m_connection on its next round.
            return true;
        }
        // Takes the connection of the failed attempt, if it got that far, to be closed after the
        // next wait.
        lost = std::move(m_connection);
    }
}

RelayExpected<void> RelaySession::sendSealedPayload(std::string_view payload, std::string_view peerNodeID, std::string_view recipientKeyAgreementPublicKeyHex)
{
    std::shared_ptr<RelayConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        // Nothing is queued: while the session reconnects, a payload fails at once and the caller
        // must send it again.
        if (m_state != State::authenticated || !m_connection)
            return relayFail(RelayClientError::alreadyClosed());
        connection = m_connection;
    }
    auto envelope = m_identity.sealEnvelope(payload, peerNodeID, recipientKeyAgreementPublicKeyHex);
    if (!envelope)
        return relayFail(RelayClientError::sealingFailed());
    // Stops at the first frame that fails, when earlier ones may already be sent. No lock spans
    // the loop, so frames of payloads sent at the same time can interleave.
    for (const auto& frame : RelayChunker::split(*envelope))
        KIV_TRY(connection->send(frame.encoded()));
    return {};
}

} // namespace kiv::mesh
