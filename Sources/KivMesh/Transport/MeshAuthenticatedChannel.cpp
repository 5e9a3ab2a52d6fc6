/*
 * Turns a frame transport into an authenticated, encrypted channel between two mesh nodes.
 * establish runs a handshake of three messages, hello, helloAck and complete, in which both sides
 * sign a joint transcript of node ids, nonces and ephemeral keys; the X25519 secret, salted with
 * that transcript's hash, then yields one AES-GCM key per direction. From there sendSigned and
 * openSealed carry payloads that are signed first and sealed second, numbered from 1 in each
 * direction. A frame that fails to decrypt, parse or verify closes the channel, because the two
 * counters could no longer be trusted to agree.
 */
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivCrypto/AesGcm.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivCrypto/X25519.h"
#include "KivMesh/Transport/MeshDeadline.h"
#include "KivMesh/Transport/NWFrameTransport.h"

namespace kiv::mesh {

namespace {

constexpr std::size_t kSessionKeyBytes = 32;
// Both ends derive both keys from the same secret and salt, so only these labels make the keys
// differ. Changing either text cuts this node off from peers that still use the old one.
constexpr std::string_view initiatorToResponderLabel = "kiv-mesh-frame-v1|init-to-resp";
constexpr std::string_view responderToInitiatorLabel = "kiv-mesh-frame-v1|resp-to-init";

using ChannelResult = MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>>;

} // namespace

MeshAuthenticatedChannel::MeshAuthenticatedChannel(std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel,
    std::vector<std::string> capabilities, Role role)
    : m_framer(std::move(framer))
    , m_identity(identity)
    , m_ownerLabel(std::move(ownerLabel))
    , m_capabilities(std::move(capabilities))
    , m_role(role)
{
}

MeshAuthenticatedChannel::~MeshAuthenticatedChannel() { close(); }

// The channel is built privately and returned only after a complete handshake, so callers never
// hold a half-established one. Without a deadline no watch is set up.
ChannelResult MeshAuthenticatedChannel::establish(std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel,
    std::vector<std::string> capabilities, Role role, std::optional<std::chrono::milliseconds> deadline)
{
    std::unique_ptr<MeshAuthenticatedChannel> channel(
        new MeshAuthenticatedChannel(std::move(framer), identity, std::move(ownerLabel), std::move(capabilities), role));
    MeshExpected<void> handshake;
    bool timedOut = false;
    {
        // The callback holds a raw pointer to the framer, so the watch lives in this inner block
        // and is gone before the channel is returned. Closing the framer is how the deadline
        // interrupts the handshake.
        std::optional<MeshDeadline> watch;
        if (deadline)
            watch.emplace(*deadline, [pipe = channel->m_framer.get()] { pipe->close(); });
        handshake = channel->performHandshake();
        timedOut = watch && watch->expired();
    }
    if (!handshake) {
        channel->close();
        // The expired watch closed the pipe, so the handshake's own error would only describe the
        // consequence; the cause is reported instead.
        if (timedOut)
            return meshFail(MeshTransportError::timeout);
        return std::unexpected(std::move(handshake).error());
    }
    channel->m_establishedAt = std::chrono::steady_clock::now();
    channel->m_receivedAtHandshake = channel->m_framer->receivedBytes();
    return channel;
}

ChannelResult MeshAuthenticatedChannel::connect(std::shared_ptr<MeshIO> io, const std::string& host, std::uint16_t port, MeshIdentity& identity,
    std::string ownerLabel, std::vector<std::string> capabilities, std::chrono::milliseconds deadline)
{
    // One deadline covers connecting and handshake together: with 10 s given and 3 s spent
    // connecting, the handshake gets 7 s. The connect step is also capped by the framer's own
    // limit.
    const auto started = std::chrono::steady_clock::now();
    auto framer = KIV_TRY(NWFrameTransport::connect(io, host, port, std::min(deadline, std::chrono::milliseconds(NWFrameTransport::connectDeadline))));
    auto left = deadline - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (left <= std::chrono::milliseconds::zero())
        return meshFail(MeshTransportError::timeout);
    return establish(std::move(framer), identity, std::move(ownerLabel), std::move(capabilities), Role::initiator, left);
}

ChannelResult MeshAuthenticatedChannel::connectOver(
    std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel, std::vector<std::string> capabilities)
{
    return establish(std::move(framer), identity, std::move(ownerLabel), std::move(capabilities), Role::initiator, std::nullopt);
}

ChannelResult MeshAuthenticatedChannel::wrapInboundOver(std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel,
    std::vector<std::string> capabilities, std::optional<std::chrono::milliseconds> deadline)
{
    return establish(std::move(framer), identity, std::move(ownerLabel), std::move(capabilities), Role::responder, deadline);
}

std::optional<std::string> MeshAuthenticatedChannel::peerNodeID() const
{
    if (!m_peerIdentity)
        return std::nullopt;
    return m_peerIdentity->nodeID;
}

std::optional<std::string> MeshAuthenticatedChannel::peerPublicKey() const
{
    if (!m_peerIdentity)
        return std::nullopt;
    return m_peerIdentity->publicKey;
}

// Nine bytes: the sequence number with its high byte first, then the direction; 258 ends in 01 02
// before the direction byte. Sender and receiver each build this from their own counter, so a
// repeated, reordered or reflected frame does not decrypt.
std::string MeshAuthenticatedChannel::sessionAAD(std::uint64_t sequence, MeshSessionDirection direction)
{
    std::string aad;
    for (int shift = 56; shift >= 0; shift -= 8)
        aad.push_back(static_cast<char>((sequence >> shift) & 0xff));
    aad.push_back(static_cast<char>(direction));
    return aad;
}

std::string MeshAuthenticatedChannel::generateNonceHex() { return base::hexEncode(base::secureRandomBytes(32)); }

// Has to stay the mirror image of receiveDirection: what one role sends under, the other must
// receive under, or no frame opens.
MeshSessionDirection MeshAuthenticatedChannel::sendDirection() const
{
    return m_role == Role::initiator ? MeshSessionDirection::initiatorToResponder : MeshSessionDirection::responderToInitiator;
}

MeshSessionDirection MeshAuthenticatedChannel::receiveDirection() const
{
    return m_role == Role::initiator ? MeshSessionDirection::responderToInitiator : MeshSessionDirection::initiatorToResponder;
}

MeshExpected<void> MeshAuthenticatedChannel::writeFrame(MeshTransportMessageType type, std::string_view body)
{
    // One byte is held back for the message type that is sent along with the body.
    if (body.size() > maxFrameSize - 1)
        return meshFail(MeshTransportError::payloadTooLarge);
    return m_framer->sendFrame(encodeMeshMessage(type, body));
}

MeshExpected<void> MeshAuthenticatedChannel::performHandshake()
{
    // The nonce and the ephemeral key pair are made anew for each handshake, so two sessions
    // between the same nodes do not share keys.
    m_localNonceHex = generateNonceHex();
    auto ephemeral = crypto::x25519::generate();
    if (!ephemeral)
        return meshFail(MeshTransportError::keyDerivationFailed);
    m_ephemeralPrivate = std::move(ephemeral->privateKey);
    m_localEphemeralPublicHex = base::hexEncode(ephemeral->publicKey);
    auto myDocument = m_identity.generateIdentityDocument(m_ownerLabel, m_capabilities);
    // An empty signature means that the identity could not sign; the later signing steps treat it
    // the same way.
    if (myDocument.signature.empty())
        return meshFail(MeshTransportError::identityNotInitialized);
    if (m_role == Role::responder)
        return runResponderHandshake(myDocument);
    return runInitiatorHandshake(myDocument);
}

MeshExpected<void> MeshAuthenticatedChannel::runInitiatorHandshake(const MeshNodeIdentityDocument& myDocument)
{
    // The responder's values are not known yet, so this signature covers only our own node id,
    // nonce and ephemeral key. The joint signature in complete later binds both sides.
    MeshHandshakeHello hello { myDocument, m_localNonceHex, m_localEphemeralPublicHex,
        m_identity.sign(MeshHandshakeHello::canonicalBytes(myDocument.nodeID, m_localNonceHex, m_localEphemeralPublicHex)) };
    if (hello.helloSignature.empty())
        return meshFail(MeshTransportError::identityNotInitialized);
    KIV_TRY(writeFrame(MeshTransportMessageType::hello, hello.toJSON().dump()));
    auto payload = KIV_TRY(m_framer->receiveFrameWithin(maxHandshakeFrameSize));
    auto ack = KIV_TRY(MeshHandshakeAck::fromJSON(KIV_TRY(readHandshakeBody(payload, MeshTransportMessageType::helloAck))));
    // The ack is checked against the values we sent, before anything from it is stored or used for
    // keys.
    auto peerEphemeral = KIV_TRY(verifyAck(ack, myDocument.nodeID, m_localNonceHex, m_localEphemeralPublicHex));
    // Initiator values come before responder values in each pair, and runResponderHandshake uses
    // the same order. The bytes are both signed and hashed into the key salt, so any difference
    // breaks the handshake.
    const auto joint = MeshHandshakeAck::canonicalBytes(
        myDocument.nodeID, ack.identityDocument.nodeID, m_localNonceHex, ack.nonceHex, m_localEphemeralPublicHex, ack.ephemeralPublicKeyHex);
    m_peerIdentity = ack.identityDocument;
    m_peerNonceHex = ack.nonceHex;
    // Derived before complete is sent: if this fails, the responder never gets the message that
    // would finish its side.
    KIV_TRY(deriveSessionKeys(peerEphemeral, joint));
    MeshHandshakeComplete complete { m_identity.sign(joint) };
    if (complete.jointSignature.empty())
        return meshFail(MeshTransportError::identityNotInitialized);
    return writeFrame(MeshTransportMessageType::complete, complete.toJSON().dump());
}

MeshExpected<void> MeshAuthenticatedChannel::runResponderHandshake(const MeshNodeIdentityDocument& myDocument)
{
    auto payload = KIV_TRY(m_framer->receiveFrameWithin(maxHandshakeFrameSize));
    auto hello = KIV_TRY(MeshHandshakeHello::fromJSON(KIV_TRY(readHandshakeBody(payload, MeshTransportMessageType::hello))));
    // Nothing from the hello is stored or signed until it has been verified.
    auto peerEphemeral = KIV_TRY(verifyHello(hello));
    m_peerIdentity = hello.identityDocument;
    m_peerNonceHex = hello.nonceHex;
    const auto joint = MeshHandshakeAck::canonicalBytes(
        hello.identityDocument.nodeID, myDocument.nodeID, hello.nonceHex, m_localNonceHex, hello.ephemeralPublicKeyHex, m_localEphemeralPublicHex);
    MeshHandshakeAck ack { myDocument, m_localNonceHex, m_localEphemeralPublicHex, m_identity.sign(joint) };
    if (ack.jointSignature.empty())
        return meshFail(MeshTransportError::identityNotInitialized);
    KIV_TRY(writeFrame(MeshTransportMessageType::helloAck, ack.toJSON().dump()));
    KIV_TRY(deriveSessionKeys(peerEphemeral, joint));
    auto completePayload = KIV_TRY(m_framer->receiveFrameWithin(maxHandshakeFrameSize));
    auto complete = KIV_TRY(MeshHandshakeComplete::fromJSON(KIV_TRY(readHandshakeBody(completePayload, MeshTransportMessageType::complete))));
    // The hello could be a recording of an earlier one. Only this signature, over a transcript
    // containing our fresh nonce, shows that the initiator holds its key now. On failure the
    // identity is cleared, so peerNodeID does not name a node that proved nothing.
    if (!MeshIdentity::verify(joint, complete.jointSignature, hello.identityDocument.publicKey)) {
        m_peerIdentity.reset();
        return meshFail(MeshTransportError::handshakeSignatureInvalid);
    }
    return {};
}

MeshExpected<void> MeshAuthenticatedChannel::deriveSessionKeys(std::string_view peerEphemeralPublicKey, std::string_view transcript)
{
    if (!m_ephemeralPrivate)
        return meshFail(MeshTransportError::notStarted);
    if (peerEphemeralPublicKey.size() != crypto::x25519::kKeyBytes)
        return meshFail(MeshTransportError::ephemeralKeyInvalid);
    auto secret = crypto::x25519::sharedSecret(*m_ephemeralPrivate, peerEphemeralPublicKey);
    // The private key is dropped as soon as it has been used, even when the exchange failed, so
    // the session keys cannot be derived again later. A second call fails with notStarted.
    m_ephemeralPrivate.reset();
    if (!secret)
        return meshFail(MeshTransportError::keyDerivationFailed);
    // Salting with the transcript hash ties the keys to this handshake: ends that saw different
    // ids, nonces or ephemeral keys would get different keys.
    const auto digest = base::sha256(transcript);
    const std::string salt(reinterpret_cast<const char*>(digest.data()), digest.size());
    auto initiatorToResponder = crypto::hkdfSha256(*secret, salt, initiatorToResponderLabel, kSessionKeyBytes);
    auto responderToInitiator = crypto::hkdfSha256(*secret, salt, responderToInitiatorLabel, kSessionKeyBytes);
    if (!initiatorToResponder || !responderToInitiator)
        return meshFail(MeshTransportError::keyDerivationFailed);
    const bool initiator = m_role == Role::initiator;
    // The assignment is crossed by role, so one side's send key is the other side's receive key.
    m_sendKey = initiator ? *initiatorToResponder : *responderToInitiator;
    m_receiveKey = initiator ? *responderToInitiator : *initiatorToResponder;
    return {};
}

bool MeshAuthenticatedChannel::isClosed() const
{
    std::lock_guard lock(m_stateMutex);
    // Also true after closeSending, although frames can still be received then; readyToReceive
    // looks at m_closed alone.
    return m_closed || m_sendingClosed;
}

void MeshAuthenticatedChannel::closeSending()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_closed || m_sendingClosed)
            return;
        m_sendingClosed = true;
    }
    // The framer is called with m_stateMutex released, here and in close, so a frame handler it
    // might run can use this channel without deadlocking.
    m_framer->closeSending();
}

void MeshAuthenticatedChannel::close()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    m_framer->close();
}

void MeshAuthenticatedChannel::closeAfterRefusal() { close(); }

MeshExpected<void> MeshAuthenticatedChannel::sendSigned(std::string_view payload)
{
    // Held until the frame is written, so frames leave in the order of their numbers. Otherwise
    // frame 2 could overtake frame 1, and the peer, which counts arrivals, would fail to decrypt
    // it.
    std::lock_guard sending(m_sendMutex);
    std::uint64_t sequence = 0;
    {
        std::unique_lock lock(m_stateMutex);
        if (m_closed || m_sendingClosed)
            return meshFail(MeshTransportError::closed);
        if (!m_peerIdentity || m_sendKey.empty())
            return meshFail(MeshTransportError::notStarted);
        if (payload.size() > maxPayloadSize)
            return meshFail(MeshTransportError::payloadTooLarge);
        // Keys are not renewed within a channel: after maxFramesPerSessionKey frames the next send
        // closes it. The lock is released first because close takes the same mutex.
        if (m_sendSequence >= maxFramesPerSessionKey) {
            lock.unlock();
            close();
            return meshFail(MeshTransportError::closed);
        }
        sequence = ++m_sendSequence;
    }
    const auto text = MeshSignedFrame::canonicalBytes(m_localNonceHex, m_peerNonceHex, sequence, base::sha256Hex(payload));
    // The signature travels inside the sealed text, so it is not visible on the wire.
    MeshSignedFrame frame { sequence, std::string(payload), m_identity.sign(text) };
    if (frame.signature.empty())
        return meshFail(MeshTransportError::identityNotInitialized);
    auto sealed = crypto::aesgcm::seal(m_sendKey, frame.toJSON().dump(), sessionAAD(sequence, sendDirection()));
    if (!sealed)
        return meshFail(MeshTransportError::keyDerivationFailed);
    return writeFrame(MeshTransportMessageType::signedFrame, *sealed);
}

MeshExpected<std::string> MeshAuthenticatedChannel::receiveSigned()
{
    // Covers both reading and opening, so two callers cannot open frames in a different order from
    // the one they arrived in.
    std::lock_guard receiving(m_receiveMutex);
    KIV_TRY(readyToReceive());
    auto sealed = KIV_TRY(m_framer->receiveFrame());
    return openSealed(sealed);
}

// Delivers the frame still sealed and takes no receive lock. The caller must pass frames to
// openSealed one at a time in arrival order, because numbers are counted there and not read from
// the frame. When the channel is not ready, done runs on the calling thread before this returns.
void MeshAuthenticatedChannel::receiveSealedAsync(MeshFrameTransport::FrameHandler done)
{
    if (auto ready = readyToReceive(); !ready) {
        done(std::unexpected(std::move(ready).error()));
        return;
    }
    m_framer->receiveFrameAsync(std::move(done));
}

MeshExpected<void> MeshAuthenticatedChannel::readyToReceive() const
{
    std::lock_guard lock(m_stateMutex);
    if (m_closed)
        return meshFail(MeshTransportError::closed);
    if (!m_peerIdentity || m_receiveKey.empty())
        return meshFail(MeshTransportError::notStarted);
    return {};
}

MeshExpected<std::string> MeshAuthenticatedChannel::openSealed(std::string_view sealed)
{
    auto message = KIV_TRY(decodeMeshMessage(sealed));
    // Checked before counting, so a frame of another type uses up no sequence number.
    if (message.type != MeshTransportMessageType::signedFrame)
        return meshFail(MeshTransportError::malformedFrame);
    std::uint64_t expected = 0;
    {
        std::unique_lock lock(m_stateMutex);
        if (m_receiveSequence >= maxFramesPerSessionKey) {
            lock.unlock();
            close();
            return meshFail(MeshTransportError::closed);
        }
        // After four frames 5 is expected; a frame sealed as 4 or 6 then carries other associated
        // data and fails to open.
        expected = ++m_receiveSequence;
    }
    auto plaintext = crypto::aesgcm::open(m_receiveKey, message.body, sessionAAD(expected, receiveDirection()));
    if (!plaintext) {
        // The counter has already moved on and is not set back, so the channel ends here instead
        // of continuing out of step.
        closeAfterRefusal();
        return meshFail(MeshTransportError::decryptionFailed);
    }
    auto decoded = json::parse(*plaintext);
    Expected<MeshSignedFrame> frame = decoded ? MeshSignedFrame::fromJSON(*decoded) : Expected<MeshSignedFrame>(std::unexpected(decoded.error()));
    if (!frame) {
        closeAfterRefusal();
        return std::unexpected(MeshError(std::move(frame).error()));
    }
    // Decryption has confirmed the number in the associated data; this compares the separate copy
    // inside the sealed text, which the signature covers.
    if (frame->sequence != expected) {
        closeAfterRefusal();
        return meshFail(MeshTransportError::sequenceMismatch);
    }
    const auto text = MeshSignedFrame::canonicalBytes(m_localNonceHex, m_peerNonceHex, frame->sequence, base::sha256Hex(frame->payload));
    if (!MeshIdentity::verify(text, frame->signature, m_peerIdentity->publicKey)) {
        closeAfterRefusal();
        return meshFail(MeshTransportError::frameSignatureInvalid);
    }
    return std::move(frame->payload);
}

} // namespace kiv::mesh
