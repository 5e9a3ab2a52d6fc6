/*
 * Signs JSON manifests and checks them, with the signature stored in the manifest itself. Signing
 * and verifying both pass through canonicalBytes, which drops the signature fields first, so the
 * bytes checked later equal the bytes signed. Verifying needs no identity: it uses the public key
 * found in the manifest, so success shows that the content matches that key and does not say whose
 * key it is.
 */
#include "KivDidOdura/Signing/ManifestSigner.h"

#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/CanonicalJson.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"

namespace kiv::didodura {

namespace {

constexpr std::string_view kCanonicalizeFailed = "Failed to canonicalize manifest for signing";

// Works on its own copy, so the caller's manifest keeps its fields. The value must be an object,
// since erasing by key throws on other types; both callers have established that first.
nlohmann::json stripSignatureFields(nlohmann::json manifest)
{
    manifest.erase(std::string(ManifestSigner::signatureField));
    manifest.erase(std::string(ManifestSigner::signingKeyIdField));
    manifest.erase(std::string(ManifestSigner::publicKeyField));
    return manifest;
}

// An empty string counts as absent, so callers have one case to handle.
std::optional<std::string> nonEmptyString(const nlohmann::json& manifest, std::string_view key)
{
    auto value = json::stringIfPresent(manifest, key);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

Error identityFailure(PublishingIdentity::IdentityError error)
{
    return Error { "Publishing identity error: " + std::string(PublishingIdentity::description(error)) };
}

} // namespace

// Only a reference is kept, so the identity must outlive the signer.
ManifestSigner::ManifestSigner(PublishingIdentity& identity)
    : m_identity(identity)
{
}

Expected<std::string> ManifestSigner::canonicalBytes(const nlohmann::json& manifest)
{
    if (!manifest.is_object())
        return fail(std::string(kCanonicalizeFailed));
    auto bytes = canonicalJsonBytes(stripSignatureFields(manifest));
    // The detailed cause is replaced by the fixed text that callers are promised.
    if (!bytes)
        return fail(std::string(kCanonicalizeFailed));
    return bytes;
}

Expected<nlohmann::json> ManifestSigner::sign(const nlohmann::json& manifest)
{
    auto bytes = KIV_TRY(canonicalBytes(manifest));
    // The key id comes from the key that signed, not from a second read of
    // the identity that a new pair could have replaced meanwhile.
    auto signature = m_identity.signWithPublicKey(bytes);
    if (!signature)
        return std::unexpected(identityFailure(signature.error()));
    auto rawKey = base::hexDecode(signature->publicKeyHex);
    if (!rawKey)
        return std::unexpected(identityFailure(PublishingIdentity::IdentityError::keyDataInvalid));
    // Stripped again so that old values cannot remain, and filled in after the bytes were made, so
    // the new fields are not covered by the signature.
    auto signedManifest = stripSignatureFields(manifest);
    signedManifest[std::string(signatureField)] = base::hexEncode(signature->signature);
    // The hash is taken over the decoded key bytes, and the first 16 of its 64 hex digits are
    // kept, as creatorNamespace does.
    signedManifest[std::string(signingKeyIdField)] = base::sha256Hex(*rawKey).substr(0, PublishingIdentity::kNamespaceLength);
    signedManifest[std::string(publicKeyField)] = signature->publicKeyHex;
    return signedManifest;
}

bool ManifestSigner::verify(const nlohmann::json& manifest)
{
    if (!manifest.is_object())
        return false;
    auto signatureHex = nonEmptyString(manifest, signatureField);
    auto publicKey = nonEmptyString(manifest, publicKeyField);
    if (!signatureHex || !publicKey)
        return false;
    auto signature = base::hexDecode(*signatureHex);
    if (!signature)
        return false;
    auto bytes = canonicalBytes(manifest);
    return bytes && PublishingIdentity::verify(*bytes, *signature, *publicKey);
}

std::optional<std::string> ManifestSigner::publisherKey(const nlohmann::json& manifest)
{
    return nonEmptyString(manifest, publicKeyField);
}

// This is the key the manifest claims; it is tied to the content once verify has returned true.
std::optional<std::string> ManifestSigner::publisherFingerprint(const nlohmann::json& manifest)
{
    auto key = publisherKey(manifest);
    if (!key)
        return std::nullopt;
    auto raw = base::hexDecode(*key);
    if (!raw)
        return std::nullopt;
    return base::sha256Hex(*raw);
}

} // namespace kiv::didodura
