/*
 * Carries a channel's frames as sealed payloads on a relay session, narrowing relay errors to the
 * transport's own. The subscription made at construction feeds receives until close() ends it; the
 * session itself is not closed here.
 */
#include "KivMesh/Relay/WSFrameTransport.h"

#include "KivText/Text.h"

namespace kiv::mesh {

// The queue's initialiser reads the session and the lowercased id, so both must be declared before
// it. The session must not be null.
WSFrameTransport::WSFrameTransport(
    std::shared_ptr<RelaySession> session, std::string_view peerNodeID, std::string recipientKeyAgreementPublicKeyHex)
    : m_session(std::move(session))
    , m_peerNodeID(text::asciiLowercased(peerNodeID))
    , m_recipientKeyAgreementPublicKeyHex(std::move(recipientKeyAgreementPublicKeyHex))
    , m_inbound(m_session->subscribe(m_peerNodeID))
{
}

// Dropping the pipe ends its subscription, so the peer's later payloads are
// not queued for a reader that is gone.
WSFrameTransport::~WSFrameTransport() { close(); }

MeshExpected<void> WSFrameTransport::sendFrame(std::string_view frame)
{
    if (m_closed)
        return meshFail(MeshTransportError::closed);
    auto sent = m_session->sendSealedPayload(frame, m_peerNodeID, m_recipientKeyAgreementPublicKeyHex);
    if (sent)
        return {};
    switch (sent.error().kind) {
    case RelayClientError::Case::sealingFailed: return meshFail(MeshTransportError::identityNotInitialized);
    case RelayClientError::Case::alreadyClosed: return meshFail(MeshTransportError::closed);
    default: return meshFail(MeshTransportError::connectionLost);
    }
}

MeshExpected<std::string> WSFrameTransport::receiveFrame()
{
    if (m_closed)
        return meshFail(MeshTransportError::closed);
    auto payload = m_inbound->pop();
    if (!payload)
        return meshFail(MeshTransportError::connectionLost);
    // The pipe stays open after this error, which an empty payload gets too.
    if (payload->empty() || payload->size() > maxFrameSize)
        return meshFail(MeshTransportError::payloadTooLarge);
    return std::move(*payload);
}

void WSFrameTransport::close()
{
    // The exchange lets one caller do the teardown, so the destructor may follow an explicit
    // close.
    if (m_closed.exchange(true))
        return;
    m_session->unsubscribe(m_peerNodeID, m_inbound);
    m_inbound->close();
}

} // namespace kiv::mesh
