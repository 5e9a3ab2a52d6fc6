/*
 * Carries a call's audio, video and screen packets over UDP, sealed with AES-GCM. Two worker
 * threads share the job: the processing thread owns the sockets and the receive state, the crypto
 * thread seals and opens. An outgoing packet is numbered on the caller's thread, sealed on the
 * crypto thread and sent from the processing thread; an incoming one is received, opened and then
 * checked and handed to a callback, crossing the same threads. Queued work holds the shared state
 * weakly, and a generation number retires handlers of replaced sockets. Keys must be set before
 * media flows, since packets are dropped in both directions without them.
 */
#include "KivMesh/Call/CallTransport.h"

#include "KivCrypto/AesGcm.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivMesh/Transport/MeshIO.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace kiv::mesh {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Labels that derive a separate key for each direction from one shared key. Both ends must use
// identical text, or neither can open the other's packets.
constexpr std::string_view kCallerToCallee = "kiv-call-v1|caller-to-callee";
constexpr std::string_view kCalleeToCaller = "kiv-call-v1|callee-to-caller";

// Packet types are numbered from 1, so type 1 uses slot 0. The replay array has four slots; a type
// numbered above 4 would index past its end.
std::size_t streamIndex(MediaPacketType type) { return static_cast<std::size_t>(type) - 1; }

// Uses the steady clock, so changes to the wall clock do not move timestamps. The value stops at
// the 32-bit maximum, reached after about 49.7 days, instead of wrapping.
std::uint32_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed, 0, UINT32_MAX));
}

} // namespace

// Held by shared_ptr so a queued handler can test whether it still exists. The two MeshIO pointers
// are borrowed from the transport, which owns the threads.
struct CallTransport::State {
    CallLogger logger;
    MeshIO* processing = nullptr;
    MeshIO* crypto = nullptr;
    // Zero point of the timestamps sent: the construction of the transport, not the moment of
    // connecting.
    const std::chrono::steady_clock::time_point callStart = std::chrono::steady_clock::now();

    // The processing thread's own.
    std::optional<udp::socket> listener;
    std::optional<udp::endpoint> listenerPeer; // the sender the listener answers
    std::optional<udp::socket> connection;
    // One number covers both sockets. It rises whenever a socket is opened or everything is
    // stopped, and a receive handler carrying an older number returns without acting.
    std::uint64_t generation = 0; // tells a stopped socket's late handlers apart
    JitterBuffer audioJitter { 3 };
    JitterBuffer videoJitter { 5 };
    // One window per packet type, because each stream counts on its own: audio 7 and video 7 are
    // different packets, and a shared window would take the second for a replay.
    std::array<MediaReplayWindow, 4> replay;
    // Zero means no audio yet, so the first packet reports no gap.
    std::uint32_t lastReceivedAudioSeq = 0;

    // Written on one thread and read by the public getters on others, hence atomic.
    std::atomic<int> port { 0 };
    std::atomic<std::uint64_t> totalSent { 0 };
    std::atomic<std::uint64_t> totalReceived { 0 };
    std::atomic<std::uint32_t> audioPacketsLost { 0 };
    std::atomic<std::uint32_t> audioPacketsReceived { 0 };

    // Guards both keys: they are set on the caller's thread and read by senders and by the
    // processing thread.
    mutable std::mutex keyMutex;
    std::optional<std::string> sendKey;
    std::optional<std::string> receiveKey;

    mutable std::mutex callbackMutex;
    AudioCallback onAudio;
    FrameCallback onVideo;
    FrameCallback onScreen;

    void log(CallLogLevel level, const std::string& text) const
    {
        if (logger)
            logger(level, text);
    }
    // Returns a copy, so the lock is not held during sealing or opening and a key change does not
    // disturb a packet already on its way.
    std::optional<std::string> key(bool sending) const
    {
        std::lock_guard lock(keyMutex);
        return sending ? sendKey : receiveKey;
    }
};

namespace {

// The inbound road and the socket sends run on the processing thread.
void receiveNext(const std::shared_ptr<CallTransport::State>& state, bool fromListener, std::uint64_t generation);

// Last inbound step, for packets that opened correctly. The order matters: header, length and
// replay checks come before the sender is adopted or anything is counted, so a rejected packet
// leaves the peer address and totals as they were.
void deliver(const std::shared_ptr<CallTransport::State>& state, const std::string& packet, std::size_t datagramSize,
    const udp::endpoint& sender, bool fromListener)
{
    auto header = MediaPacketHeader::deserialize(packet);
    if (!header)
        return;
    std::string payload = packet.substr(MediaPacketHeader::size);
    // The payload must fill the rest of the packet exactly; a shorter or longer one is dropped.
    if (payload.size() != header->payloadLength)
        return;
    // Runs after decryption, so a datagram that was not sealed with the key does not reach the
    // replay window.
    if (!state->replay[streamIndex(header->packetType)].accept(header->sequenceNumber))
        return;
    // Only a sender that holds the key becomes the one the listener answers.
    if (fromListener && state->listener && state->listenerPeer != sender)
        state->listenerPeer = sender;
    // Counts the sealed size as it came off the wire, whereas totalSent counts packets before
    // sealing; the two totals are not directly comparable.
    state->totalReceived += datagramSize;

    // Each media branch copies its callback under the lock and unlocks before calling it. A
    // callback can therefore install another one without deadlocking on this mutex.
    std::unique_lock lock(state->callbackMutex);
    switch (header->packetType) {
    case MediaPacketType::audio: {
        const auto seq = header->sequenceNumber;
        // Counts the numbers skipped since the last packet. After 5, packet 9 is 4 ahead, so 3 are
        // added for 6, 7 and 8; packet 6 would be 1 ahead and add nothing.
        if (state->lastReceivedAudioSeq != 0 && seq > state->lastReceivedAudioSeq && seq - state->lastReceivedAudioSeq >= 2)
            state->audioPacketsLost += seq - state->lastReceivedAudioSeq - 1;
        state->lastReceivedAudioSeq = seq;
        ++state->audioPacketsReceived;
        state->audioJitter.insert(seq, std::move(payload), header->timestamp);
        auto callback = state->onAudio;
        lock.unlock();
        // One arrival may release no packet or several. The buffer is drained even when no
        // callback is set.
        for (auto& [number, bytes] : state->audioJitter.drain())
            if (callback)
                callback(bytes);
        break;
    }
    case MediaPacketType::video: {
        state->videoJitter.insert(header->sequenceNumber, std::move(payload), header->timestamp);
        auto callback = state->onVideo;
        lock.unlock();
        for (auto& [number, bytes] : state->videoJitter.drain())
            if (callback)
                callback(bytes, header->isKeyframe());
        break;
    }
    // Bypasses any jitter buffer: screen data goes out in the order it arrives.
    case MediaPacketType::screen: {
        auto callback = state->onScreen;
        lock.unlock();
        if (callback)
            callback(payload, header->isKeyframe());
        break;
    }
    // Nothing is delivered for this type, though the packet has already passed the replay window
    // and been counted in the total.
    case MediaPacketType::keyframe:
        break;
    }
}

// Entry point for each raw datagram. It stays on the processing thread just long enough to check
// the size and copy the key, then leaves the decryption to the crypto thread.
void received(const std::shared_ptr<CallTransport::State>& state, std::string datagram, const udp::endpoint& sender, bool fromListener)
{
    if (datagram.empty() || datagram.size() > CallTransport::kMaxDatagram)
        return;
    auto key = state->key(false);
    if (!key) {
        state->log(CallLogLevel::warn,
            "received packet with no encryption key set — dropping " + std::to_string(datagram.size()) + " bytes of cleartext");
        return;
    }
    std::weak_ptr weak = state;
    // A datagram that fails to open is dropped without a log line.
    asio::post(state->crypto->context(), [weak, key = std::move(*key), datagram = std::move(datagram), sender, fromListener] {
        auto packet = crypto::aesgcm::open(key, datagram);
        auto alive = weak.lock();
        if (!packet || !alive)
            return;
        // Goes back to the processing thread because deliver touches the replay windows, the
        // jitter buffers and the listener's peer, which no lock protects.
        asio::post(alive->processing->context(), [weak, packet = std::move(*packet), size = datagram.size(), sender, fromListener] {
            if (auto alive = weak.lock())
                deliver(alive, packet, size, sender, fromListener);
        });
    });
}

// Starts a single receive; its handler starts the next, which keeps the chain running. Must be
// called on the processing thread with the current generation, or it does nothing.
void receiveNext(const std::shared_ptr<CallTransport::State>& state, bool fromListener, std::uint64_t generation)
{
    auto& socket = fromListener ? state->listener : state->connection;
    if (!socket || state->generation != generation)
        return;
    // One byte larger than the limit: a datagram that is too long fills the extra byte and is
    // refused by size in received, instead of passing as a cut-off packet of legal length. The
    // handler's captures keep the buffer and the sender alive until the read ends.
    auto buffer = std::make_shared<std::array<char, CallTransport::kMaxDatagram + 1>>();
    auto sender = std::make_shared<udp::endpoint>();
    std::weak_ptr weak = state;
    socket->async_receive_from(asio::buffer(*buffer), *sender,
        [weak, buffer, sender, fromListener, generation](const boost::system::error_code& error, std::size_t size) {
            auto alive = weak.lock();
            if (!alive || alive->generation != generation)
                return;
            if (error) {
                // Closing a socket cancels its pending read with operation_aborted, which is
                // expected and not worth a warning.
                if (error != asio::error::operation_aborted)
                    alive->log(CallLogLevel::warn, "receive error: " + error.message());
                return;
            }
            received(alive, std::string(buffer->data(), size), *sender, fromListener);
            receiveNext(alive, fromListener, generation);
        });
}

// The connected socket takes priority; otherwise the listener replies to the peer it has learned.
// With neither, the packet is dropped. Send errors are ignored, as lost datagrams are normal for
// live media.
void sendSealed(const std::shared_ptr<CallTransport::State>& state, const std::string& datagram)
{
    boost::system::error_code ignored;
    if (state->connection)
        state->connection->send(asio::buffer(datagram), 0, ignored);
    else if (state->listener && state->listenerPeer)
        state->listener->send_to(asio::buffer(datagram), *state->listenerPeer, 0, ignored);
}

// Runs `work` on the processing thread and waits for it.
template <typename Work>
auto onProcessing(MeshIO& io, Work work) -> decltype(work())
{
    // Waiting for a task queued behind the current one would deadlock. Media callbacks run on this
    // thread, so a stop() made from one takes this path.
    if (io.runsOnThisThread())
        return work();
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto done = task.get_future();
    asio::post(io.context(), [&task] { task(); });
    // Blocks until the work is done and rethrows anything it threw. The processing thread must
    // still be running, or the wait would not end.
    return done.get();
}

} // namespace

CallTransport::CallTransport(CallLogger logger)
    : m_state(std::make_shared<State>())
    , m_processing(MeshIO::start())
    , m_crypto(MeshIO::start())
{
    m_state->logger = std::move(logger);
    m_state->processing = m_processing.get();
    m_state->crypto = m_crypto.get();
}

// Closes the sockets on the thread that uses them and waits for that, while its context still
// exists. Raising the generation first silences handlers still queued.
CallTransport::~CallTransport()
{
    onProcessing(*m_processing, [state = m_state] {
        ++state->generation;
        state->listener.reset();
        state->connection.reset();
    });
}

// Derives both direction keys and picks by role: the caller sends with the forward key and
// receives with the backward one, the callee the reverse, so each side's send key is the other's
// receive key. An empty shared key clears both, after which sends are refused and arrivals
// dropped.
void CallTransport::setEncryptionKey(std::string_view sharedKey, CallRole role)
{
    std::optional<std::string> forward;
    std::optional<std::string> backward;
    if (!sharedKey.empty()) {
        forward = crypto::hkdfSha256(sharedKey, {}, kCallerToCallee, crypto::aesgcm::kKeyBytes);
        backward = crypto::hkdfSha256(sharedKey, {}, kCalleeToCaller, crypto::aesgcm::kKeyBytes);
    }
    // Taken after the derivation, so the lock covers just the two assignments.
    std::lock_guard lock(m_state->keyMutex);
    m_state->sendKey = role == CallRole::caller ? forward : backward;
    m_state->receiveKey = role == CallRole::caller ? backward : forward;
}

int CallTransport::startListener(std::optional<std::string> peerHost)
{
    auto state = m_state;
    std::promise<int> answer;
    auto port = answer.get_future();
    asio::post(m_processing->context(), [state, peerHost, &answer] {
        boost::system::error_code error;
        // Tries the text as a literal address first. Without a peerHost the default literal
        // parses, so the lookup below, which dereferences peerHost, runs only when a host was
        // given.
        auto address = asio::ip::make_address(peerHost.value_or("127.0.0.1"), error);
        if (error) {
            udp::resolver resolver(state->processing->context());
            auto found = resolver.resolve(*peerHost, "0", error);
            if (!error && !found.empty())
                address = found.begin()->endpoint().address();
        }
        udp::socket socket(state->processing->context());
        if (!error)
            socket.open(address.is_v6() ? udp::v6() : udp::v4(), error);
        // Port 0 lets the system choose a free port; the real number is read back from
        // local_endpoint below.
        if (!error)
            socket.bind(udp::endpoint(address, 0), error);
        // Each step above is skipped once one has failed, so a single branch reports the first
        // error. Port 0 tells the caller that there is no listener.
        if (error) {
            state->log(CallLogLevel::error, "failed to start listener: " + error.message());
            answer.set_value(0);
            return;
        }
        ++state->generation;
        state->listener.emplace(std::move(socket));
        // A new listener has nobody to answer until a packet passes the checks in deliver.
        state->listenerPeer.reset();
        const int bound = state->listener->local_endpoint(error).port();
        state->port = error ? 0 : bound;
        state->log(CallLogLevel::info, "listening on UDP port " + std::to_string(state->port.load()));
        answer.set_value(state->port);
        receiveNext(state, true, state->generation);
    });
    if (port.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return 0;
    return port.get();
}

// Returns before the lookup or the socket is ready; failures show up only in the log.
void CallTransport::connect(const std::string& host, std::int64_t port)
{
    if (port < 0 || port > 65535) {
        m_state->log(CallLogLevel::error, "connect failed — invalid port " + std::to_string(port));
        return;
    }
    asio::post(m_processing->context(), [state = m_state, host, port] {
        boost::system::error_code error;
        udp::resolver resolver(state->processing->context());
        auto found = resolver.resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service, error);
        udp::socket socket(state->processing->context());
        if (!error && found.empty())
            error = asio::error::host_not_found;
        if (!error) {
            const auto remote = found.begin()->endpoint();
            socket.open(remote.protocol(), error);
            // Connecting a UDP socket sends nothing. It fixes the destination and makes the system
            // pass on datagrams from that address alone, so success does not show that the peer is
            // there.
            if (!error)
                socket.connect(remote, error);
        }
        if (error) {
            state->log(CallLogLevel::error, "connection failed: " + error.message());
            return;
        }
        // Reached once the new socket is ready: a failed attempt returns earlier and leaves the
        // previous connection in use.
        ++state->generation;
        state->connection.emplace(std::move(socket));
        state->log(CallLogLevel::info, "connected to " + host + ":" + std::to_string(port));
        receiveNext(state, false, state->generation);
        // Raising the generation also ended the listener's receive chain, so it is started again
        // under the new number.
        if (state->listener)
            receiveNext(state, true, state->generation);
    });
}

void CallTransport::sendAudio(std::string_view data) { send(MediaPacketType::audio, m_audioSeq, data, false); }
void CallTransport::sendVideo(std::string_view data, bool isKeyframe) { send(MediaPacketType::video, m_videoSeq, data, isKeyframe); }
void CallTransport::sendScreen(std::string_view data, bool isKeyframe) { send(MediaPacketType::screen, m_screenSeq, data, isKeyframe); }

// Runs on the caller's thread up to the post. The counter is a plain integer, so sends on one
// stream must not overlap across threads.
void CallTransport::send(MediaPacketType type, std::uint32_t& counter, std::string_view data, bool isKeyframe)
{
    MediaPacketHeader header;
    header.packetType = type;
    // The number is used up even if the send is then refused for want of a key, so the next packet
    // carries the following one.
    header.sequenceNumber = counter++;
    header.timestamp = millisecondsSince(m_state->callStart);
    header.flags = isKeyframe ? MediaPacketHeader::keyframeFlag : 0;
    header.payloadLength = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 65535));
    auto key = m_state->key(true);
    if (!key) {
        m_state->log(CallLogLevel::error, "no encryption key — refusing to send cleartext media");
        return;
    }
    std::string packet = header.serialize();
    packet.append(data);
    // Counts header and payload when the packet is queued, whether or not a socket is there to
    // send it later.
    m_state->totalSent += packet.size();
    std::weak_ptr weak = m_state;
    asio::post(m_crypto->context(), [weak, key = std::move(*key), packet = std::move(packet)] {
        auto sealed = crypto::aesgcm::seal(key, packet);
        auto alive = weak.lock();
        if (!alive)
            return;
        if (!sealed) {
            alive->log(CallLogLevel::error, "encryption failed — the packet could not be sealed");
            return;
        }
        asio::post(alive->processing->context(), [weak, sealed = std::move(*sealed)] {
            if (auto alive = weak.lock())
                sendSealed(alive, sealed);
        });
    });
}

// Waits until the sockets are closed. Keys, callbacks, totals, sequence counters and replay
// windows are kept, and the threads go on running, so a listener or connection can be opened again
// and numbering continues.
void CallTransport::stop()
{
    onProcessing(*m_processing, [state = m_state] {
        ++state->generation;
        state->listener.reset();
        state->listenerPeer.reset();
        state->connection.reset();
        state->port = 0;
        state->audioJitter.reset();
        state->videoJitter.reset();
        state->log(CallLogLevel::info, "stopped");
    });
}

// Zero before a listener has started and after stop.
int CallTransport::localPort() const { return m_state->port; }

// Covers audio alone: 3 lost and 97 received give 0.03. With no packets at all it returns 0
// instead of dividing zero by zero.
double CallTransport::packetLossRatio() const
{
    const double lost = m_state->audioPacketsLost;
    const double received = m_state->audioPacketsReceived;
    return lost + received == 0 ? 0.0 : lost / (lost + received);
}

std::uint64_t CallTransport::bytesSent() const { return m_state->totalSent; }
std::uint64_t CallTransport::bytesReceived() const { return m_state->totalReceived; }

// The callback runs on the processing thread, so a slow one delays both receiving and sending.
// Because deliver works on a copy, the previous callback may still be running when this returns.
// An empty callback discards the media.
void CallTransport::setOnAudioReceived(AudioCallback callback)
{
    std::lock_guard lock(m_state->callbackMutex);
    m_state->onAudio = std::move(callback);
}

void CallTransport::setOnVideoReceived(FrameCallback callback)
{
    std::lock_guard lock(m_state->callbackMutex);
    m_state->onVideo = std::move(callback);
}

void CallTransport::setOnScreenReceived(FrameCallback callback)
{
    std::lock_guard lock(m_state->callbackMutex);
    m_state->onScreen = std::move(callback);
}

} // namespace kiv::mesh
