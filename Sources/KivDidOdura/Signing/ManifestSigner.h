#pragma once

#include "KivBase/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kiv::didodura {

class PublishingIdentity;

// Signs a bundle manifest with this user's publishing key and checks signed
// manifests. The signature covers the manifest's canonical bytes without the
// three signature keys, so how the file is laid out on disk does not matter.
class ManifestSigner {
public:
    static constexpr std::string_view signatureField = "virUrodoSignature";
    static constexpr std::string_view signingKeyIdField = "virUrodoSigningKeyId";
    static constexpr std::string_view publicKeyField = "virUrodoPublicKey";

    explicit ManifestSigner(PublishingIdentity& identity);

    // The manifest without any old signature keys plus the three new ones.
    // Errors read "Publishing identity error: …" or
    // "Failed to canonicalize manifest for signing".
    Expected<nlohmann::json> sign(const nlohmann::json& manifest);

    // The bytes signed for `manifest`: its canonical form without the three
    // signature keys. Fails for a value that is not an object.
    static Expected<std::string> canonicalBytes(const nlohmann::json& manifest);

    // `virUrodoSigningKeyId` is informational and not checked.
    static bool verify(const nlohmann::json& manifest);

    // `virUrodoPublicKey` when it is a non-empty string.
    static std::optional<std::string> publisherKey(const nlohmann::json& manifest);
    // SHA-256 of the key's bytes as hex; nothing when the key is missing or
    // not hex.
    static std::optional<std::string> publisherFingerprint(const nlohmann::json& manifest);

private:
    PublishingIdentity& m_identity;
};

} // namespace kiv::didodura
