#pragma once

#include "KivMesh/Relay/RelaySession.h"
#include "KivMesh/Transport/MeshFrameTransport.h"

#include <atomic>
#include <memory>
#include <string>

namespace kiv::mesh {

// The framed pipe an authenticated channel runs over through a relay: each
// frame goes to the peer as one sealed payload on the session, and each
// payload the peer seals to this node comes back as one frame. The relay's
// message boundaries keep the frames apart, so no length is added.
class WSFrameTransport final : public MeshFrameTransport {
public:
    // Subscribes to the peer on the session, replacing an earlier subscriber.
    WSFrameTransport(std::shared_ptr<RelaySession> session, std::string_view peerNodeID, std::string recipientKeyAgreementPublicKeyHex);
    ~WSFrameTransport() override;
    WSFrameTransport(const WSFrameTransport&) = delete;
    WSFrameTransport& operator=(const WSFrameTransport&) = delete;

    MeshExpected<void> sendFrame(std::string_view frame) override;
    MeshExpected<std::string> receiveFrame() override;
    void close() override;

    // Ending it ends a waiting receive with `connectionLost`, as cancelling
    // a dial or a responder does.
    const std::shared_ptr<RelaySession::PeerPayloads>& inbound() const { return m_inbound; }

private:
    const std::shared_ptr<RelaySession> m_session;
    const std::string m_peerNodeID;
    const std::string m_recipientKeyAgreementPublicKeyHex;
    const std::shared_ptr<RelaySession::PeerPayloads> m_inbound;
    std::atomic<bool> m_closed { false };
};

} // namespace kiv::mesh
