#pragma once

#include "KivMesh/MeshNodeIdentityDocument.h"
#include "KivMesh/Transport/MeshFrameTransport.h"
#include "KivMesh/Transport/MeshTransportError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

namespace MeshTransportProtocolID {
inline constexpr std::string_view handshake = "kiv-mesh-handshake-v1";
inline constexpr std::string_view frame = "kiv-mesh-frame-v1";
}

// The last byte of a frame's additional data: who sent it.
enum class MeshSessionDirection : std::uint8_t {
    initiatorToResponder = 1,
    responderToInitiator = 2,
};
std::optional<MeshSessionDirection> meshSessionDirection(std::uint8_t raw);

// A handshake body larger than this is refused before it is decoded.
inline constexpr std::size_t kMaxHandshakeBodySize = 16384;
// Nonces and ephemeral keys are 32 bytes, 64 hex digits.
inline constexpr std::size_t kNonceHexLength = 64;

struct MeshHandshakeHello {
    MeshNodeIdentityDocument identityDocument;
    std::string nonceHex;
    std::string ephemeralPublicKeyHex;
    std::string helloSignature;

    // "kiv-mesh-handshake-v1|hello|" node id | nonce | ephemeral key.
    static std::string canonicalBytes(std::string_view nodeID, std::string_view nonceHex, std::string_view ephemeralPublicKeyHex);

    nlohmann::json toJSON() const;
    static Expected<MeshHandshakeHello> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshHandshakeHello&) const = default;
};

struct MeshHandshakeAck {
    MeshNodeIdentityDocument identityDocument;
    std::string nonceHex;
    std::string ephemeralPublicKeyHex;
    std::string jointSignature;

    // "kiv-mesh-handshake-v1|joint|" and the six values in role order, so
    // both ends build the same text.
    static std::string canonicalBytes(std::string_view initiatorNodeID, std::string_view responderNodeID, std::string_view initiatorNonceHex,
        std::string_view responderNonceHex, std::string_view initiatorEphemeralPublicKeyHex, std::string_view responderEphemeralPublicKeyHex);

    nlohmann::json toJSON() const;
    static Expected<MeshHandshakeAck> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshHandshakeAck&) const = default;
};

struct MeshHandshakeComplete {
    std::string jointSignature;

    nlohmann::json toJSON() const;
    static Expected<MeshHandshakeComplete> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshHandshakeComplete&) const = default;
};

struct MeshSignedFrame {
    std::uint64_t sequence { 0 };
    std::string payload;
    std::string signature;

    // "kiv-mesh-frame-v1|" smaller nonce | larger nonce | sequence | payload
    // hash: the same text on both ends without knowing who is who.
    static std::string canonicalBytes(std::string_view nonceAHex, std::string_view nonceBHex, std::uint64_t sequence, std::string_view payloadHashHex);

    nlohmann::json toJSON() const;
    static Expected<MeshSignedFrame> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshSignedFrame&) const = default;
};

// The document is self-certifying: the node id and fingerprint come from its
// key (compared exactly, so upper-case digits fail), and the key signs it.
bool meshVerifySelfSigned(const MeshNodeIdentityDocument& document);

// One frame payload: the type byte, then the body.
std::string encodeMeshMessage(MeshTransportMessageType type, std::string_view body);

struct MeshMessage {
    MeshTransportMessageType type;
    std::string body;
};
// An empty payload or an unknown type byte is `malformedFrame`.
MeshExpected<MeshMessage> decodeMeshMessage(std::string_view payload);

// The body of a handshake message of the `expected` type: another type is
// `malformedHandshake`, a body over 16384 bytes `payloadTooLarge` (before any
// decoding), then the JSON decodes or the decoder's error is returned.
MeshExpected<nlohmann::json> readHandshakeBody(std::string_view payload, MeshTransportMessageType expected);

// What a received hello or helloAck must be before any text is built from
// it: a document that passes the document check, an ephemeral key of 32
// bytes in hex and a nonce of exactly 64 lower-case hex digits ("|" would
// shift the signed fields). Returns the decoded ephemeral key.
MeshExpected<std::string> checkPeerHandshakeFields(
    const MeshNodeIdentityDocument& document, std::string_view nonceHex, std::string_view ephemeralPublicKeyHex);

// The responder's check of a hello: its fields, then its signature over the
// hello text. Returns the initiator's decoded ephemeral key.
MeshExpected<std::string> verifyHello(const MeshHandshakeHello& hello);

// The initiator's check of an ack to its own hello values: its fields, then
// the joint signature over the text of this very handshake. Returns the
// responder's decoded ephemeral key.
MeshExpected<std::string> verifyAck(
    const MeshHandshakeAck& ack, std::string_view initiatorNodeID, std::string_view initiatorNonceHex, std::string_view initiatorEphemeralPublicKeyHex);

} // namespace kiv::mesh
