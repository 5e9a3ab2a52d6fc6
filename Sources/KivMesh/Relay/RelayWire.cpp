/*
 * Turns relay messages into JSON text and back, and words relay errors for people. Decoding passes
 * through one shared parse step, then reads the fields by key; the first field that cannot be read
 * ends it with that error, so no half-filled frame is returned. Encoding writes the fields as they
 * stand, and nothing here signs or verifies. No state is kept between calls.
 */
#include "KivMesh/Relay/RelayWire.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::mesh {

namespace {

// Signed ahead of the fields, so that a sign-in signature cannot pass for one over another kind of
// text. The closing bar is part of the tag, which is why the format string that uses it has none
// there.
constexpr std::string_view kAuthTag = "kiv-relay-auth-v1|";

// A relay message is small; anything far larger is not one.
constexpr json::ParseLimits kMessageLimits { 16, 1024 * 1024 };

Expected<json::Value> parseObject(std::string_view text)
{
    auto value = KIV_TRY(json::parse(text, kMessageLimits));
    // A bare number or an array is valid JSON too, so it gets past the parser and has to be
    // stopped before fields are looked up by key.
    if (!value.is_object())
        return fail("A relay message is not a JSON object.");
    return value;
}

} // namespace

RelayAuthFrame RelayAuthFrame::make(
    std::string nodeID, std::string signingPublicKeyHex, std::int64_t timestampEpoch, std::string nonceHex, std::string signatureHex)
{
    // Filled by position: the order must follow the member declarations. Swapping two strings,
    // such as the node id and the key, would still compile.
    return { std::string(RelayWireKind::auth), std::move(nodeID), std::move(signingPublicKeyHex), timestampEpoch, std::move(nonceHex),
        std::move(signatureHex) };
}

std::string RelayAuthFrame::canonicalBytes(std::string_view nodeID, std::int64_t timestampEpoch, std::string_view nonceHex)
{
    // Node id n1, time 1700000000 and nonce ab give "kiv-relay-auth-v1|n1|1700000000|ab". Signer
    // and verifier must build the same bytes, so a changed separator or order invalidates
    // signatures.
    return fmt::format("{}{}|{}|{}", kAuthTag, nodeID, timestampEpoch, nonceHex);
}

std::string RelayAuthFrame::encoded() const
{
    return json::dump({ { "kind", kind }, { "node_id", nodeID }, { "sign_pub", signingPublicKeyHex }, { "ts", timestampEpoch },
        { "nonce", nonceHex }, { "sig", signatureHex } });
}

Expected<RelayAuthFrame> RelayAuthFrame::decode(std::string_view text)
{
    const auto value = KIV_TRY(parseObject(text));
    RelayAuthFrame frame;
    frame.kind = KIV_TRY(json::string(value, "kind"));
    frame.nodeID = KIV_TRY(json::string(value, "node_id"));
    frame.signingPublicKeyHex = KIV_TRY(json::string(value, "sign_pub"));
    frame.timestampEpoch = KIV_TRY(json::integer(value, "ts"));
    frame.nonceHex = KIV_TRY(json::string(value, "nonce"));
    frame.signatureHex = KIV_TRY(json::string(value, "sig"));
    return frame;
}

RelayAuthResultFrame RelayAuthResultFrame::make(bool ok, std::optional<std::string> reason)
{
    return { std::string(RelayWireKind::authResult), ok, std::move(reason) };
}

std::string RelayAuthResultFrame::encoded() const
{
    json::Value value { { "kind", kind }, { "ok", ok } };
    // Without a reason the key is left out rather than written as null.
    if (reason)
        value["reason"] = *reason;
    return json::dump(value);
}

Expected<RelayAuthResultFrame> RelayAuthResultFrame::decode(std::string_view text)
{
    const auto value = KIV_TRY(parseObject(text));
    RelayAuthResultFrame frame;
    frame.kind = KIV_TRY(json::string(value, "kind"));
    frame.ok = KIV_TRY(json::boolean(value, "ok"));
    frame.reason = KIV_TRY(json::optionalString(value, "reason"));
    return frame;
}

RelayForwardFrame RelayForwardFrame::make(std::string to, std::string ciphertext, std::optional<std::string> chunkID,
    std::optional<std::int64_t> chunkIndex, std::optional<std::int64_t> chunkTotal)
{
    return { std::string(RelayWireKind::forward), std::move(to), std::move(ciphertext), std::move(chunkID), chunkIndex, chunkTotal };
}

std::string RelayForwardFrame::encoded() const
{
    json::Value value { { "kind", kind }, { "to", to }, { "ciphertext", ciphertext } };
    // This test is what makes the three dereferences valid. With an id and an index but no total,
    // the frame is written as a whole envelope.
    if (isChunk()) {
        value["chunk_id"] = *chunkID;
        value["chunk_index"] = *chunkIndex;
        value["chunk_total"] = *chunkTotal;
    }
    return json::dump(value);
}

Expected<RelayForwardFrame> RelayForwardFrame::decode(std::string_view text)
{
    const auto value = KIV_TRY(parseObject(text));
    RelayForwardFrame frame;
    frame.kind = KIV_TRY(json::string(value, "kind"));
    frame.to = KIV_TRY(json::string(value, "to"));
    frame.ciphertext = KIV_TRY(json::string(value, "ciphertext"));
    // Each chunk field is read by itself, so a frame with just a chunk_id still decodes; isChunk()
    // is then false for it.
    frame.chunkID = KIV_TRY(json::optionalString(value, "chunk_id"));
    frame.chunkIndex = KIV_TRY(json::optionalInteger(value, "chunk_index"));
    frame.chunkTotal = KIV_TRY(json::optionalInteger(value, "chunk_total"));
    return frame;
}

std::string RelayClientError::description() const
{
    // There is no default label, so a compiler can warn when a new case lacks its sentence; the
    // return below the switch covers values outside the enumeration.
    switch (kind) {
    case Case::authRejected: return "The relay refused the sign-in: " + text;
    case Case::connectionFailed: return "The relay connection failed: " + text;
    case Case::clockSkewAfterResync: return "The relay refused this node's clock again after a fresh sign-in; check the system time.";
    case Case::malformedResponse: return "The relay answered with a message that is not a relay message.";
    case Case::sealingFailed: return "A payload could not be sealed to the peer, or the sign-in could not be signed.";
    case Case::alreadyClosed: return "The relay session is not signed in.";
    }
    return "The relay failed.";
}

} // namespace kiv::mesh
