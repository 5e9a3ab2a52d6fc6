#pragma once

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Transport/MeshFrameTransport.h"
#include "KivMesh/Transport/MeshHandshake.h"
#include "KivMesh/Transport/MeshIO.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::mesh {

// A mutually authenticated, encrypted and sequenced channel to one peer over
// a framed pipe it owns. It exists only once its three-message handshake has
// verified the peer and derived a key per direction. Sends may come from
// several threads (each is numbered and written in turn); one receiver at a
// time.
class MeshAuthenticatedChannel {
public:
    enum class Role {
        initiator,
        responder,
    };

    static constexpr std::size_t maxFrameSize = MeshFrameTransport::maxFrameSize;
    static constexpr std::size_t maxPayloadSize = 2 * 1024 * 1024;
    // A handshake frame is its type byte and a body within the body limit.
    static constexpr std::size_t maxHandshakeFrameSize = kMaxHandshakeBodySize + 1;
    static constexpr std::uint64_t maxFramesPerSessionKey = 0x10000000;
    // Connecting and the whole handshake of an outbound dial, so a silent
    // responder cannot hold a dial forever.
    static constexpr std::chrono::seconds dialDeadline { 15 };

    // Dials host:port and runs the initiator's handshake within `deadline`.
    static MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> connect(std::shared_ptr<MeshIO> io, const std::string& host, std::uint16_t port,
        MeshIdentity& identity, std::string ownerLabel, std::vector<std::string> capabilities,
        std::chrono::milliseconds deadline = dialDeadline);
    // The handshake over a pipe that is already up, in either role; a failed
    // handshake closes the pipe.
    static MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> connectOver(
        std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel, std::vector<std::string> capabilities);
    // With a deadline, a handshake not done in time closes the pipe and fails
    // with `timeout`.
    static MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> wrapInboundOver(std::unique_ptr<MeshFrameTransport> framer,
        MeshIdentity& identity, std::string ownerLabel, std::vector<std::string> capabilities,
        std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    ~MeshAuthenticatedChannel();
    MeshAuthenticatedChannel(const MeshAuthenticatedChannel&) = delete;
    MeshAuthenticatedChannel& operator=(const MeshAuthenticatedChannel&) = delete;

    Role role() const { return m_role; }
    // When the handshake finished.
    std::chrono::steady_clock::time_point establishedAt() const { return m_establishedAt; }
    const std::optional<MeshNodeIdentityDocument>& peerIdentity() const { return m_peerIdentity; }
    std::optional<std::string> peerNodeID() const;
    std::optional<std::string> peerPublicKey() const;
    // Where the peer's connection comes from; empty over a relay.
    std::string remoteAddress() const { return m_framer->remoteAddress(); }
    // Whether the peer has sent anything since the handshake, read or still
    // waiting to be: a node that speaks at once has, within a moment of it.
    bool peerHasSpoken() const { return m_framer->receivedBytes() > m_receivedAtHandshake || m_framer->hasWaitingInput(); }

    // One payload of at most 2,097,152 bytes, signed, sealed and written.
    MeshExpected<void> sendSigned(std::string_view payload);
    // The next payload. A frame that fails to open, is out of sequence or
    // carries a bad signature closes the channel: its counter has moved on,
    // so it could not receive again anyway.
    MeshExpected<std::string> receiveSigned();
    // The same without a thread waiting: where the pipe can wait on the
    // event loop, the next sealed frame goes to `done` on the loop's thread,
    // and `openSealed` (off that thread, by the same one receiver) gives its
    // payload or closes the channel as `receiveSigned` would.
    bool receivesAsynchronously() const { return m_framer->receivesAsynchronously(); }
    void receiveSealedAsync(MeshFrameTransport::FrameHandler done);
    MeshExpected<std::string> openSealed(std::string_view sealed);
    void close();
    // Sends nothing more, as when another channel to the peer takes this
    // one's place, and goes on receiving until the peer ends its side.
    void closeSending();
    // True once nothing more can be sent on it; it may still receive.
    bool isClosed() const;

    // Frame number, big-endian, then the sending direction's byte.
    static std::string sessionAAD(std::uint64_t sequence, MeshSessionDirection direction);
    static std::string generateNonceHex();

private:
    MeshAuthenticatedChannel(std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity, std::string ownerLabel,
        std::vector<std::string> capabilities, Role role);

    static MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> establish(std::unique_ptr<MeshFrameTransport> framer, MeshIdentity& identity,
        std::string ownerLabel, std::vector<std::string> capabilities, Role role, std::optional<std::chrono::milliseconds> deadline);
    MeshExpected<void> performHandshake();
    MeshExpected<void> runInitiatorHandshake(const MeshNodeIdentityDocument& myDocument);
    MeshExpected<void> runResponderHandshake(const MeshNodeIdentityDocument& myDocument);
    MeshExpected<void> deriveSessionKeys(std::string_view peerEphemeralPublicKey, std::string_view transcript);
    MeshExpected<void> writeFrame(MeshTransportMessageType type, std::string_view body);
    MeshSessionDirection sendDirection() const;
    MeshSessionDirection receiveDirection() const;
    void closeAfterRefusal();
    MeshExpected<void> readyToReceive() const;

    std::unique_ptr<MeshFrameTransport> m_framer;
    MeshIdentity& m_identity;
    const std::string m_ownerLabel;
    const std::vector<std::string> m_capabilities;
    const Role m_role;

    // Set by the handshake before anyone else holds the channel; read-only after.
    std::string m_localNonceHex;
    std::string m_peerNonceHex;
    std::optional<MeshNodeIdentityDocument> m_peerIdentity;
    std::optional<std::string> m_ephemeralPrivate;
    std::string m_localEphemeralPublicHex;
    std::string m_sendKey;
    std::string m_receiveKey;
    std::chrono::steady_clock::time_point m_establishedAt;
    std::uint64_t m_receivedAtHandshake { 0 };

    // Held across a send from numbering to write, so frames reach the pipe in
    // the order of their numbers.
    std::mutex m_sendMutex;
    std::mutex m_receiveMutex;
    mutable std::mutex m_stateMutex;
    std::uint64_t m_sendSequence { 0 };
    std::uint64_t m_receiveSequence { 0 };
    bool m_closed { false };
    bool m_sendingClosed { false };
};

} // namespace kiv::mesh
