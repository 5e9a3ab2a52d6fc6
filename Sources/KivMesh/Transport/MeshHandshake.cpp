/*
 * Builds, parses and checks the messages of a signed handshake, and the JSON form of signed
 * frames. readHandshakeBody turns a payload into JSON, a fromJSON turns that into a message, and
 * verifyHello or verifyAck then decides whether the peer's values hold. The fromJSON functions
 * check no signature and no nonce format, so a parsed message proves nothing yet. Each
 * canonicalBytes builds the exact text a signature covers, so both ends must agree on its field
 * order and separators. No state is kept between calls.
 */
#include "KivMesh/Transport/MeshHandshake.h"

#include "KivBase/Base64.h"
#include "KivBase/Json.h"
#include "KivMesh/MeshIdentity.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::mesh {

namespace {

// Empty text passes too, so the caller checks the length as well.
bool isLowercaseHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Expected<MeshNodeIdentityDocument> documentMember(const nlohmann::json& value)
{
    const auto* document = KIV_TRY(json::object(value, "identityDocument"));
    return MeshNodeIdentityDocument::fromJSON(*document);
}

Expected<void> requireObject(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_object())
        return fail(fmt::format("the {} is not a JSON object", what));
    return {};
}

} // namespace

std::optional<MeshSessionDirection> meshSessionDirection(std::uint8_t raw)
{
    // A cast alone would accept 0 or 3 and yield a value that names no direction.
    if (raw == 1 || raw == 2)
        return static_cast<MeshSessionDirection>(raw);
    return std::nullopt;
}

std::string MeshHandshakeHello::canonicalBytes(std::string_view nodeID, std::string_view nonceHex, std::string_view ephemeralPublicKeyHex)
{
    // The "hello" tag, against "joint" in the ack, keeps a signature over one text from passing
    // for the other.
    return fmt::format("{}|hello|{}|{}|{}", MeshTransportProtocolID::handshake, nodeID, nonceHex, ephemeralPublicKeyHex);
}

nlohmann::json MeshHandshakeHello::toJSON() const
{
    return { { "identityDocument", identityDocument.toJSON() }, { "nonceHex", nonceHex }, { "ephemeralPublicKeyHex", ephemeralPublicKeyHex },
        { "helloSignature", helloSignature } };
}

Expected<MeshHandshakeHello> MeshHandshakeHello::fromJSON(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "hello"));
    MeshHandshakeHello hello;
    hello.identityDocument = KIV_TRY(documentMember(value));
    hello.nonceHex = KIV_TRY(json::string(value, "nonceHex"));
    hello.ephemeralPublicKeyHex = KIV_TRY(json::string(value, "ephemeralPublicKeyHex"));
    hello.helloSignature = KIV_TRY(json::string(value, "helloSignature"));
    return hello;
}

std::string MeshHandshakeAck::canonicalBytes(std::string_view initiatorNodeID, std::string_view responderNodeID, std::string_view initiatorNonceHex,
    std::string_view responderNonceHex, std::string_view initiatorEphemeralPublicKeyHex, std::string_view responderEphemeralPublicKeyHex)
{
    // Arguments go by role, not by who is calling: the initiator's value comes first in each pair,
    // also when the initiator itself checks the text.
    return fmt::format("{}|joint|{}|{}|{}|{}|{}|{}", MeshTransportProtocolID::handshake, initiatorNodeID, responderNodeID, initiatorNonceHex,
        responderNonceHex, initiatorEphemeralPublicKeyHex, responderEphemeralPublicKeyHex);
}

nlohmann::json MeshHandshakeAck::toJSON() const
{
    return { { "identityDocument", identityDocument.toJSON() }, { "nonceHex", nonceHex }, { "ephemeralPublicKeyHex", ephemeralPublicKeyHex },
        { "jointSignature", jointSignature } };
}

Expected<MeshHandshakeAck> MeshHandshakeAck::fromJSON(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "helloAck"));
    MeshHandshakeAck ack;
    ack.identityDocument = KIV_TRY(documentMember(value));
    ack.nonceHex = KIV_TRY(json::string(value, "nonceHex"));
    ack.ephemeralPublicKeyHex = KIV_TRY(json::string(value, "ephemeralPublicKeyHex"));
    ack.jointSignature = KIV_TRY(json::string(value, "jointSignature"));
    return ack;
}

nlohmann::json MeshHandshakeComplete::toJSON() const { return { { "jointSignature", jointSignature } }; }

Expected<MeshHandshakeComplete> MeshHandshakeComplete::fromJSON(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "complete"));
    auto jointSignature = KIV_TRY(json::string(value, "jointSignature"));
    return MeshHandshakeComplete { std::move(jointSignature) };
}

std::string MeshSignedFrame::canonicalBytes(std::string_view nonceAHex, std::string_view nonceBHex, std::uint64_t sequence, std::string_view payloadHashHex)
{
    // Ordered by plain text comparison, so nonces starting "b2" and "0f" give the "0f" one first
    // whichever is passed as A. The views refer to the caller's strings, which outlive the
    // formatting.
    const auto [first, second] = std::minmax(nonceAHex, nonceBHex);
    return fmt::format("{}|{}|{}|{}|{}", MeshTransportProtocolID::frame, first, second, sequence, payloadHashHex);
}

nlohmann::json MeshSignedFrame::toJSON() const
{
    // The payload may hold arbitrary bytes, while a JSON string must be valid UTF-8, hence Base64.
    return { { "sequence", sequence }, { "payload", base::base64Encode(payload) }, { "signature", signature } };
}

Expected<MeshSignedFrame> MeshSignedFrame::fromJSON(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "signed frame"));
    const auto* sequence = json::find(value, "sequence");
    // The parser stores non-negative integers as unsigned, so 7 passes while -1, 7.0 and "7" are
    // refused. Without the test, get() would convert -1 to a huge sequence number.
    if (!sequence || !sequence->is_number_unsigned())
        return fail("the signed frame's \"sequence\" is missing or not an unsigned integer");
    MeshSignedFrame frame;
    frame.sequence = sequence->get<std::uint64_t>();
    frame.payload = KIV_TRY(base::base64Decode(KIV_TRY(json::string(value, "payload"))));
    frame.signature = KIV_TRY(json::string(value, "signature"));
    return frame;
}

bool meshVerifySelfSigned(const MeshNodeIdentityDocument& document)
{
    auto key = MeshIdentity::hexToData(document.publicKey);
    if (!key)
        return false;
    // The digest covers the decoded key bytes, not their hex text, and the node id is its leading
    // nodeIDLength characters. The signature below shows only that this key signed the document;
    // without the comparison a document could pair its own key with any node id.
    const auto digest = MeshIdentity::sha256Hex(*key);
    if (document.fingerprint != digest || document.nodeID != digest.substr(0, MeshIdentity::nodeIDLength))
        return false;
    return MeshIdentity::verify(document.canonicalText(), document.signature, document.publicKey);
}

std::string encodeMeshMessage(MeshTransportMessageType type, std::string_view body)
{
    std::string payload;
    payload.reserve(body.size() + 1);
    payload.push_back(static_cast<char>(type));
    payload.append(body);
    return payload;
}

MeshExpected<MeshMessage> decodeMeshMessage(std::string_view payload)
{
    // Must come first, as front() on an empty view is undefined. A payload of the single byte 0x01
    // is accepted as a hello with an empty body.
    if (payload.empty())
        return meshFail(MeshTransportError::malformedFrame);
    auto type = meshTransportMessageType(static_cast<std::uint8_t>(payload.front()));
    if (!type)
        return meshFail(MeshTransportError::malformedFrame);
    return MeshMessage { *type, std::string(payload.substr(1)) };
}

MeshExpected<nlohmann::json> readHandshakeBody(std::string_view payload, MeshTransportMessageType expected)
{
    auto message = KIV_TRY(decodeMeshMessage(payload));
    if (message.type != expected)
        return meshFail(MeshTransportError::malformedHandshake);
    // The type byte is not counted: a payload of 16385 bytes has a body of 16384 and passes, one
    // more byte fails. An oversized message of the wrong type has already been reported as
    // malformedHandshake.
    if (message.body.size() > kMaxHandshakeBodySize)
        return meshFail(MeshTransportError::payloadTooLarge);
    return KIV_TRY(json::parse(message.body));
}

MeshExpected<std::string> checkPeerHandshakeFields(
    const MeshNodeIdentityDocument& document, std::string_view nonceHex, std::string_view ephemeralPublicKeyHex)
{
    // The document goes first because its public key is what the callers verify the message
    // signature with.
    if (!meshVerifySelfSigned(document))
        return meshFail(MeshTransportError::identityDocumentInvalid);
    auto ephemeralKey = MeshIdentity::hexToData(ephemeralPublicKeyHex);
    // The length counts hex digits: 64 digits stand for 32 bytes.
    if (ephemeralPublicKeyHex.size() != kNonceHexLength || !ephemeralKey)
        return meshFail(MeshTransportError::ephemeralKeyInvalid);
    if (nonceHex.size() != kNonceHexLength || !isLowercaseHex(nonceHex))
        return std::unexpected(MeshError::malformedMessage("the peer's nonce is not 64 lower-case hexadecimal digits"));
    return std::move(*ephemeralKey);
}

MeshExpected<std::string> verifyHello(const MeshHandshakeHello& hello)
{
    auto ephemeralKey = KIV_TRY(checkPeerHandshakeFields(hello.identityDocument, hello.nonceHex, hello.ephemeralPublicKeyHex));
    // The document's own signature does not cover this nonce or ephemeral key. This second
    // signature ties both to the holder of the document's key, so a copied document is not enough
    // to pass.
    const auto text = MeshHandshakeHello::canonicalBytes(hello.identityDocument.nodeID, hello.nonceHex, hello.ephemeralPublicKeyHex);
    if (!MeshIdentity::verify(text, hello.helloSignature, hello.identityDocument.publicKey))
        return meshFail(MeshTransportError::handshakeSignatureInvalid);
    return ephemeralKey;
}

MeshExpected<std::string> verifyAck(
    const MeshHandshakeAck& ack, std::string_view initiatorNodeID, std::string_view initiatorNonceHex, std::string_view initiatorEphemeralPublicKeyHex)
{
    auto ephemeralKey = KIV_TRY(checkPeerHandshakeFields(ack.identityDocument, ack.nonceHex, ack.ephemeralPublicKeyHex));
    // The initiator's values come from the caller rather than from the ack. An ack signed for a
    // different hello, with another nonce for instance, therefore yields another text and fails as
    // handshakeSignatureInvalid.
    const auto text = MeshHandshakeAck::canonicalBytes(
        initiatorNodeID, ack.identityDocument.nodeID, initiatorNonceHex, ack.nonceHex, initiatorEphemeralPublicKeyHex, ack.ephemeralPublicKeyHex);
    if (!MeshIdentity::verify(text, ack.jointSignature, ack.identityDocument.publicKey))
        return meshFail(MeshTransportError::handshakeSignatureInvalid);
    return ephemeralKey;
}

} // namespace kiv::mesh
