/*
 * Makes invites and checks them on arrival. mint() fills a payload and signs its canonical text,
 * and encode() wraps both as base64url JSON; decode() then checks only form and size, and verify()
 * decides whether the content holds. The signature covers the canonical text and not the JSON, so
 * JSON key order is free, but both ends must build that text byte for byte alike.
 */
#include "KivMesh/Trust/InviteCodec.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"
#include "KivCrypto/Encoding.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>

namespace kiv::mesh {

namespace {

// Opens the signed text, so a signature the same key made over text with another beginning does
// not pass for an invite.
constexpr std::string_view domainTag = "kiv-invite-v1|";

// A missing key and a value of another type both come back as nothing, so callers need a single
// test.
std::optional<std::string> stringField(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<InvitePayload> payloadFrom(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    InvitePayload payload;
    auto nodeID = stringField(object, "node_id");
    auto signPub = stringField(object, "sign_pub");
    auto label = stringField(object, "label");
    auto iid = stringField(object, "iid");
    auto relays = object.find("relays");
    auto exp = object.find("exp");
    // Any JSON number will do for the expiry: 1700000000 and 1700000000.0 become the same double,
    // and so the same canonical text.
    if (!nodeID || !signPub || !label || !iid || relays == object.end() || !relays->is_array() || exp == object.end() || !exp->is_number())
        return std::nullopt;
    if (relays->size() > InviteCodec::maxRelayEndpoints)
        return std::nullopt;
    for (const auto& relay : *relays) {
        // The type test has to come first, as get_ref throws on a value that is not a string. The
        // limit counts bytes, and a URL of exactly that size passes.
        if (!relay.is_string() || relay.get_ref<const std::string&>().size() > InviteCodec::maxRelayURLBytes)
            return std::nullopt;
        payload.relayEndpoints.push_back(relay.get<std::string>());
    }
    // A missing key and a null both mean that there is no key-agreement key; any other non-string
    // value refuses the whole payload.
    if (auto ka = object.find("ka_pub"); ka != object.end() && !ka->is_null()) {
        if (!ka->is_string())
            return std::nullopt;
        payload.keyAgreementPublicKeyHex = ka->get<std::string>();
    }
    payload.nodeID = std::move(*nodeID);
    payload.signingPublicKeyHex = std::move(*signPub);
    payload.label = std::move(*label);
    payload.expiresAtEpoch = exp->get<double>();
    payload.invitationID = std::move(*iid);
    return payload;
}

nlohmann::json payloadJSON(const InvitePayload& payload)
{
    nlohmann::json object { { "node_id", payload.nodeID }, { "sign_pub", payload.signingPublicKeyHex }, { "label", payload.label },
        { "relays", payload.relayEndpoints }, { "exp", payload.expiresAtEpoch }, { "iid", payload.invitationID } };
    // Left out when absent, which payloadFrom() reads back as absent.
    if (payload.keyAgreementPublicKeyHex)
        object["ka_pub"] = *payload.keyAgreementPublicKeyHex;
    return object;
}

} // namespace

// Part of the signed text, so its form must stay fixed: 1700000000 gives "1700000000.0" and
// 1700000000.25 stays as it is. A value too long for the buffer in fixed notation, such as 1e300,
// takes fmt's form "1e+300".
std::string InviteCodec::expiryText(double expiresAtEpoch)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, expiresAtEpoch, std::chars_format::fixed);
    if (error != std::errc())
        return fmt::format("{}", expiresAtEpoch);
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// Field order and separators are the signed format; changing them breaks the signatures of invites
// already handed out. An absent key leaves its place empty: node ab, key cd, label Pi, relays r1
// and r2, expiry 1700000000 and id x give "kiv-invite-v1|ab|cd||Pi|r1,r2|1700000000.0|x".
std::string InvitePayload::canonicalBytes() const
{
    return fmt::format("{}{}|{}|{}|{}|{}|{}|{}", domainTag, nodeID, signingPublicKeyHex, keyAgreementPublicKeyHex.value_or(""), label,
        fmt::join(relayEndpoints, ","), InviteCodec::expiryText(expiresAtEpoch), invitationID);
}

// Cleans the label again, since a decoded one is whatever the sender wrote. The stored label stays
// untouched because the signature covers it.
std::string InvitePayload::displayLabel() const { return MeshLabelSanitizer::safeDisplay(label, MeshKnownPeersRegistry::unnamedPeer); }

// Wall-clock time, because the expiry is compared on another machine, where a steady clock's
// readings would mean nothing.
double InviteCodec::nowEpochSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

InviteExpected<std::string> InviteCodec::sign(std::string_view canonical, std::string_view ed25519PrivHex)
{
    auto privateKey = MeshIdentity::hexToData(ed25519PrivHex);
    if (!privateKey)
        return std::unexpected(InviteCodeError::malformedKey);
    // Text that is not hex is malformedKey above; hex of the wrong length, such as 31 bytes, is
    // signFailed.
    if (privateKey->size() != 32)
        return std::unexpected(InviteCodeError::signFailed);
    auto signature = base::ed25519::sign(*privateKey, canonical);
    if (!signature)
        return std::unexpected(InviteCodeError::signFailed);
    return base::hexEncode(*signature);
}

// The node id and public key must belong to the private key, or verify() turns the invite down.
// All changes to the fields come before signing, since the signature covers them as stored.
InviteExpected<InviteCode> InviteCodec::mint(std::string_view nodeID, std::string_view signingPublicKeyHex, std::string_view signingPrivateKeyHex,
    std::optional<std::string_view> keyAgreementPublicKeyHex, std::string_view label, std::vector<std::string> relayEndpoints, double expiresInSeconds,
    double now)
{
    InviteCode code;
    auto& payload = code.payload;
    payload.nodeID = text::asciiLowercased(nodeID);
    payload.signingPublicKeyHex = text::asciiLowercased(signingPublicKeyHex);
    if (keyAgreementPublicKeyHex)
        payload.keyAgreementPublicKeyHex = text::asciiLowercased(*keyAgreementPublicKeyHex);
    payload.label = MeshLabelSanitizer::safeDisplay(label, MeshKnownPeersRegistry::unnamedPeer);
    payload.relayEndpoints = std::move(relayEndpoints);
    // With now at 1000 and 600 seconds to run, the expiry is 1600: verify() still accepts at 1600
    // and refuses at 1601.
    payload.expiresAtEpoch = now + expiresInSeconds;
    payload.invitationID = Uuid::random().text();
    auto signature = sign(payload.canonicalBytes(), signingPrivateKeyHex);
    if (!signature)
        return std::unexpected(signature.error());
    code.signatureHex = std::move(*signature);
    return code;
}

InviteExpected<InviteCode> InviteCodec::mint(std::string_view nodeID, std::string_view signingPublicKeyHex, std::string_view signingPrivateKeyHex,
    std::optional<std::string_view> keyAgreementPublicKeyHex, std::string_view label, std::vector<std::string> relayEndpoints, double expiresInSeconds)
{
    return mint(nodeID, signingPublicKeyHex, signingPrivateKeyHex, keyAgreementPublicKeyHex, label, std::move(relayEndpoints), expiresInSeconds,
        nowEpochSeconds());
}

InviteExpected<InvitePayload> InviteCodec::verify(const InviteCode& code, double now)
{
    const auto& payload = code.payload;
    // The key comes from the invite itself, so this proves only that the holder of that key signed
    // these fields. The node id check below ties the key to the claimed node.
    if (!MeshIdentity::verify(payload.canonicalBytes(), code.signatureHex, payload.signingPublicKeyHex))
        return std::unexpected(InviteCodeError::signatureInvalid);
    auto key = MeshIdentity::hexToData(payload.signingPublicKeyHex);
    if (!key)
        return std::unexpected(InviteCodeError::malformedKey);
    // A node id is the leading hex digits of the SHA-256 of the key's raw bytes, not of its hex
    // text, so the case of the key's hex does not matter.
    if (base::sha256Hex(*key).substr(0, MeshIdentity::nodeIDLength) != text::asciiLowercased(payload.nodeID))
        return std::unexpected(InviteCodeError::nodeIDMismatch);
    if (now > payload.expiresAtEpoch)
        return std::unexpected(InviteCodeError::expired);
    return payload;
}

// Asks the ledger last, so a used invite that has also run out reports `expired`. Nothing is
// recorded here; marking the invite as consumed is left to the caller.
InviteExpected<InvitePayload> InviteCodec::verify(const InviteCode& code, MeshConsumedInvitesRegistry& consumedLedger, double now)
{
    auto payload = verify(code, now);
    if (!payload)
        return payload;
    if (consumedLedger.has(payload->invitationID, payload->nodeID))
        return std::unexpected(InviteCodeError::alreadyConsumed);
    return payload;
}

std::string InviteCodec::encode(const InviteCode& code)
{
    nlohmann::json object { { "payload", payloadJSON(code.payload) }, { "sig", code.signatureHex }, { "v", code.wireVersion } };
    // With the default handler dump() throws on bytes that are not UTF-8; `replace` writes the
    // replacement character instead.
    return crypto::base64UrlEncode(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

InviteExpected<InviteCode> InviteCodec::decode(std::string_view text)
{
    // Tested before decoding, so overlong text costs no decoding or parsing.
    if (text.size() > maxTextBytes)
        return std::unexpected(InviteCodeError::malformedString);
    auto bytes = crypto::base64UrlDecode(text);
    if (!bytes)
        return std::unexpected(InviteCodeError::malformedString);
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
    // the next test. That test also ensures the key exists before operator[], which would
    // otherwise insert a null.
    auto object = nlohmann::json::parse(*bytes, nullptr, false);
    if (!object.is_object() || !object.contains("payload"))
        return std::unexpected(InviteCodeError::malformedString);
    auto payload = payloadFrom(object["payload"]);
    auto signature = stringField(object, "sig");
    auto version = stringField(object, "v");
    if (!payload || !signature || !version)
        return std::unexpected(InviteCodeError::malformedString);
    return InviteCode { std::move(*payload), std::move(*signature), std::move(*version) };
}

std::string_view InviteCodec::message(InviteCodeError error)
{
    switch (error) {
    case InviteCodeError::malformedString: return "Invite is malformed (not a valid base64url JSON).";
    case InviteCodeError::signatureInvalid: return "Invite signature is invalid — refusing to accept.";
    case InviteCodeError::nodeIDMismatch: return "Invite node ID doesn't match its embedded public key.";
    case InviteCodeError::expired: return "Invite has expired. Ask the inviter to re-mint.";
    case InviteCodeError::malformedKey: return "Invite contains a malformed public key.";
    case InviteCodeError::signFailed: return "Could not verify the invite (crypto failure).";
    case InviteCodeError::alreadyConsumed: return "This invite has already been accepted on this device. Ask the inviter to mint a fresh one.";
    }
    return "Could not decode invite.";
}

} // namespace kiv::mesh
