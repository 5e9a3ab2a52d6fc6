#pragma once

#include "KivBase/Error.h"

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::skills {

// Where a node's signing identity is kept: text values under text keys.
class SkillIntegrityKeyStorage {
public:
    virtual ~SkillIntegrityKeyStorage() = default;
    virtual std::optional<std::string> get(const std::string& key) const = 0;
    virtual void set(const std::string& value, const std::string& key) = 0;
};

// Lives as long as the object; safe to share between threads.
class InMemorySkillIntegrityKeyStorage final : public SkillIntegrityKeyStorage {
public:
    std::optional<std::string> get(const std::string& key) const override;
    void set(const std::string& value, const std::string& key) override;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_values;
};

// A node's Ed25519 signing identity, signatures over bytes, and SHA-256
// fingerprints. Keys, signatures and digests are lower-case hexadecimal.
class SkillIntegrityVerifier {
public:
    struct Configuration {
        SkillIntegrityKeyStorage& storage;
        std::string privateKeyKey;
        std::string publicKeyKey;
        std::string nodeIDKey;
    };

    struct KeyPair {
        std::string publicKey;
        std::string nodeID;
        bool operator==(const KeyPair&) const = default;
    };

    enum class VerifierError {
        cryptoUnavailable,
        noPrivateKey,
        invalidPrivateKey,
        invalidPublicKey,
        invalidSignature,
        signingFailed,
        verificationFailed,
    };

    // The stored identity, or a new one stored in its place when the public
    // key or the node id is missing.
    static std::expected<KeyPair, VerifierError> ensureKeyPair(const Configuration& configuration);

    static std::expected<std::string, VerifierError> sign(std::string_view bytes, const Configuration& configuration);
    // Every problem with the inputs is simply "not valid".
    static bool verify(std::string_view bytes, std::string_view signatureHex, std::string_view publicKeyHex);

    static std::string sha256Hash(std::string_view bytes);
    // The digest of one file's bytes.
    static Expected<std::string> hashPackage(const std::filesystem::path& file);
};

} // namespace kiv::skills
