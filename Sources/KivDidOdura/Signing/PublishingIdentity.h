#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::didodura {

// This user's Ed25519 publishing key pair, kept in the keychain as two hex
// items and made on first use. Safe on any thread.
class PublishingIdentity {
public:
    static constexpr std::string_view keychainService = "ai.qavo.virurodo.publishing";
    static constexpr std::string_view privateKeyName = "publishing.ed25519.private";
    static constexpr std::string_view publicKeyName = "publishing.ed25519.public";
    static constexpr std::size_t kNamespaceLength = 16;

    enum class IdentityError {
        generationFailed,
        keychainWriteFailed,
        keychainReadFailed,
        keyDataInvalid,
        signFailed,
    };
    static std::string_view description(IdentityError error);

    template <typename T>
    using Result = std::expected<T, IdentityError>;

    explicit PublishingIdentity(keychain::Keychain& keychain);
    PublishingIdentity(const PublishingIdentity&) = delete;
    PublishingIdentity& operator=(const PublishingIdentity&) = delete;

    // 64 lowercase hex digits of the raw public key.
    Result<std::string> publicKeyHex();
    // SHA-256 of the 32 raw public key bytes (not of the hex), as hex.
    Result<std::string> fingerprint();
    // The first 16 digits of the fingerprint.
    Result<std::string> creatorNamespace();
    // The raw 64-byte signature of `data`.
    Result<std::string> sign(std::string_view data);

    struct PairSignature {
        std::string signature; // raw, 64 bytes
        std::string publicKeyHex;
    };
    // A signature together with the public key of the pair that made it,
    // read under the generation lock: when one half is missing a whole new
    // pair is made first, so the key handed out always verifies the
    // signature.
    Result<PairSignature> signWithPublicKey(std::string_view data);

    // False for every malformed input; never an error.
    static bool verify(std::string_view data, std::string_view signature, std::string_view publicKeyHex);

private:
    std::optional<std::string> keychainGet(std::string_view account);
    bool keychainSet(std::string_view value, std::string_view account);
    Result<void> generateAndPersist();
    Result<std::string> readCreatingOnDemand(std::string_view account);

    keychain::Keychain& m_keychain;
    // Guards only the cache; never held across a keychain call or signing.
    std::mutex m_cacheLock;
    std::map<std::string, std::string, std::less<>> m_cache;
    std::uint64_t m_cacheEpoch { 0 };
    // Held while a missing pair is made, so two first callers cannot store
    // halves of two different pairs.
    std::mutex m_generationLock;
};

} // namespace kiv::didodura
