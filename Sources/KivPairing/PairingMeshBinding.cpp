// PUT /pair/mesh-id: a paired device names the mesh node it runs and
// proves it holds that node's signing key.

#include "KivPairing/PairingRouter.h"
#include "KivBase/TokenRefusal.h"

#include "KivBase/Hash.h"
#include "KivPairing/PairingSignatures.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv::pairing {

namespace {

constexpr std::string_view path = "/pair/mesh-id";
constexpr std::size_t nodeIDLength = 32;
constexpr std::size_t keyHexLength = 64;
constexpr std::size_t signatureHexLength = 128;
constexpr std::size_t shortDeviceIDLength = 8;
constexpr std::size_t maxRememberedSignatures = 4096;

// Looks under `key` first and turns to `fallback` when that entry is missing or isn't a string. An
// empty string under `key` is still a string, so it is returned and `fallback` is not tried. With
// neither present, or a body that is not a JSON object, the result is empty, which callers treat
// as absent.
std::string textField(const nlohmann::json& body, std::string_view key, std::string_view fallback)
{
    for (auto name : { key, fallback }) {
        if (name.empty())
            continue;
        auto found = body.find(name);
        if (found != body.end() && found->is_string())
            return found->get<std::string>();
    }
    return {};
}

// The length must match exactly, so an empty text fails for every length used here. With
// `lowerOnly`, "AB" is refused and "ab" passes.
bool isHex(std::string_view text, std::size_t length, bool lowerOnly)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [lowerOnly](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowerOnly && c >= 'A' && c <= 'F');
    });
}

// Whole seconds of a skew, held to what the message can print.
std::int64_t wholeSeconds(double skew)
{
    // The largest int64 has no exact double and rounds up to 2^63. Comparing with >= therefore
    // catches every value the cast could not hold.
    constexpr auto largest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    return skew >= largest ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(skew);
}

// The issue time as it appears in the signed text: the fraction is dropped toward zero, so
// 1700000000.9 gives "1700000000". A signer has to write it the same way or the signature will not
// verify.
std::string truncatedIat(double iat)
{
    constexpr auto largest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    const double whole = std::trunc(iat);
    if (std::fabs(whole) >= largest)
        return fmt::format("{:.0f}", whole);
    return std::to_string(static_cast<std::int64_t>(whole));
}

std::string shortID(std::string_view id) { return std::string(id.substr(0, std::min(shortDeviceIDLength, id.size()))); }

} // namespace

// Returns true the first time a signature is seen and false while it is still remembered. Lookup
// and insertion share one lock, so two simultaneous requests with the same signature cannot both
// be admitted.
bool PairingRouter::admitMeshBindingSignature(const std::string& signatureHex, time::TimePoint now)
{
    // Hex decodes alike in either case, so without lowercasing, the same signature respelled with
    // capitals would count as new.
    const auto key = text::asciiLowercased(signatureHex);
    std::lock_guard lock(m_bindingsMutex);
    std::erase_if(m_seenBindingSignatures, [now](const auto& entry) { return entry.second <= now; });
    if (m_seenBindingSignatures.contains(key))
        return false;
    // A flood of distinct valid signatures needs a paired device's key: the
    // oldest is let go rather than memory growing without end.
    if (m_seenBindingSignatures.size() >= maxRememberedSignatures) {
        // Every entry gets the same lifetime, so the earliest expiry belongs to the earliest
        // admitted signature.
        auto oldest = std::min_element(m_seenBindingSignatures.begin(), m_seenBindingSignatures.end(),
            [](const auto& left, const auto& right) { return left.second < right.second; });
        m_seenBindingSignatures.erase(oldest);
    }
    // Twice the window: an issue time up to the skew ahead of now stays
    // acceptable until the skew after it.
    m_seenBindingSignatures.emplace(key, now + 2 * meshBindingSkew);
    return true;
}

namespace {

// The refusal of a device token the binding cannot take, in its own words,
// with the token the route takes and where it is set.
PairingHTTPResponse deviceTokenRefused(std::string_view message, bool sent)
{
    const auto taken = base::tokenRefusal(base::RouteToken::pairedDevice, sent);
    return PairingHTTPResponse::json({ { "error", message }, { "token", taken.token }, { "fix", taken.fix } }, 401);
}

} // namespace

// Checks run from token to body shape, issue time, key-to-node match and signature, and only then
// is state changed: first the remembered signatures, then the device's binding. An early return
// before that point leaves both untouched.
PairingHTTPResponse PairingRouter::handlePairMeshID(const PairingHTTPRequest& request)
{
    const auto& token = request.bearer;
    if (!token || token->empty())
        return deviceTokenRefused("Missing bearer token", false);
    // The whole token check, expiry and idle time included, before the id.
    if (!m_manager->verifyToken(*token))
        return deviceTokenRefused("Invalid or expired token", true);
    // This is a separate call from the token check, so the device can be unpaired or its token
    // renewed in between; hence the second test.
    auto deviceID = m_manager->deviceID(*token);
    if (!deviceID)
        return deviceTokenRefused("Invalid or expired token", true);
    if (request.body.size() > maxMeshBindingBodyBytes)
        return PairingHTTPResponse::error("Request body too large", 413);
    auto body = request.jsonBody();
    if (!body)
        return PairingHTTPResponse::error("Missing JSON body", 400);

    // Case and surrounding whitespace are normalized first, so the strict lowercase check judges
    // the form that is hashed against, signed and stored.
    const auto nodeID = text::trimmedWhitespace(text::asciiLowercased(textField(*body, "mesh_node_id", "meshNodeID")));
    if (!isHex(nodeID, nodeIDLength, true))
        return PairingHTTPResponse::error("'mesh_node_id' must be 32 lowercase hex chars", 400);
    const auto signingKey = textField(*body, "signing_pub_hex", "signingPubHex");
    if (!isHex(signingKey, keyHexLength, false))
        return PairingHTTPResponse::error("'signing_pub_hex' must be 64 lowercase hex chars (32-byte Ed25519 pubkey)", 400);
    const auto signature = textField(*body, "signature_hex", "signatureHex");
    if (!isHex(signature, signatureHexLength, false))
        return PairingHTTPResponse::error("'signature_hex' must be 128 lowercase hex chars (64-byte Ed25519 sig)", 400);
    // Lowercased because it goes into the signed text as written here. The field is optional, and
    // an absent one stays an empty string.
    const auto keyAgreement = text::asciiLowercased(textField(*body, "key_agreement_pub_hex", "keyAgreementPubHex"));
    if (!keyAgreement.empty() && !isHex(keyAgreement, keyHexLength, true))
        return PairingHTTPResponse::error("'key_agreement_pub_hex' must be 64 hex chars (32-byte X25519 pubkey) or absent", 400);
    auto iatField = body->find("iat");
    if (iatField == body->end() || !iatField->is_number() || !std::isfinite(iatField->get<double>()))
        return PairingHTTPResponse::error("'iat' (issued-at, seconds since 1970) required", 400);
    const double iat = iatField->get<double>();

    const auto now = m_providers.now();
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // The absolute value limits issue times in the past and the future alike; a skew exactly equal
    // to the limit passes.
    const double skew = std::fabs(nowSeconds - iat);
    if (skew > static_cast<double>(meshBindingSkew.count()))
        return PairingHTTPResponse::error(
            fmt::format("mesh-id binding rejected: iat skew {}s exceeds {}s", wholeSeconds(skew), meshBindingSkew.count()), 409);

    auto keyBytes = pairingHex(signingKey);
    if (!keyBytes || keyBytes->size() != keyHexLength / 2)
        return PairingHTTPResponse::error("'signing_pub_hex' is not valid hex bytes", 400);
    // The node id is the first 32 hex characters, or 16 bytes, of the SHA-256 of the decoded key.
    // This ties the claimed id to the key that the signature is checked with.
    if (base::sha256Hex(*keyBytes).substr(0, nodeIDLength) != nodeID)
        return PairingHTTPResponse::error("'mesh_node_id' does not match sha256(signing_pub).prefix(32)", 400);
    auto signatureBytes = pairingHex(signature);
    if (!signatureBytes || signatureBytes->size() != signatureHexLength / 2)
        return PairingHTTPResponse::error("'signature_hex' is not valid hex bytes", 400);

    // The second form names the device and this host, so no other device,
    // and no other host, can use the statement; the first stays for older
    // companions.
    const auto tail = fmt::format("{}|{}|{}", nodeID, keyAgreement, truncatedIat(iat));
    // The tail keeps both separators even without a key agreement key: for an `iat` of
    // 1700000000.9 it reads node id, "||", "1700000000".
    bool verified = false;
    // Without a local node id the second form cannot be built, so only the first is tried.
    if (auto host = m_providers.localMeshNodeID(); host && !host->empty()) {
        const auto second = fmt::format("{}{}|{}|{}", meshBindingTagV2, *deviceID, text::asciiLowercased(*host), tail);
        verified = pairingEd25519Verify(second, *signatureBytes, *keyBytes);
    }
    if (!verified)
        verified = pairingEd25519Verify(std::string(meshBindingTagV1) + tail, *signatureBytes, *keyBytes);
    if (!verified) {
        m_providers.audit(request.clientIP, "PUT", std::string(path), false, "mesh-id signature invalid for " + shortID(*deviceID));
        return PairingHTTPResponse::error("mesh-id binding signature did not verify", 401);
    }
    // Runs after verification, so signatures that fail never take up a remembered slot. Admission
    // spends the signature even if the binding is refused below. Ed25519 signing is deterministic,
    // so a retry needs an `iat` in another second to get a different signature.
    if (!admitMeshBindingSignature(signature, now)) {
        m_providers.audit(request.clientIP, "PUT", std::string(path), false, "mesh-id binding replayed for " + shortID(*deviceID));
        return PairingHTTPResponse::error("mesh-id binding replayed", 409);
    }
    // A device that already holds this node id passes and may bind it again.
    if (auto holder = m_manager->deviceForMeshNodeID(nodeID); holder && holder->id != *deviceID)
        return PairingHTTPResponse::error("mesh node id already bound to another device", 409);
    // False can mean that another device took the id since the lookup above, or that this device
    // is gone. Looking up the holder again tells the two apart and picks 409 or 401.
    if (!m_manager->setMeshNodeID(*deviceID, nodeID)) {
        if (auto holder = m_manager->deviceForMeshNodeID(nodeID); holder && holder->id != *deviceID)
            return PairingHTTPResponse::error("mesh node id already bound to another device", 409);
        return deviceTokenRefused("Device not found for token", true);
    }
    m_providers.audit(request.clientIP, "PUT", std::string(path), true, "Bound mesh node ID for " + shortID(*deviceID) + " with PoP");
    return PairingHTTPResponse { 204, {}, {} };
}

} // namespace kiv::pairing
