#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::pairing {

enum class KeychainSealError {
    keychainCreateFailed, // no key existed and storing a new one failed
    sealFailed,
    keychainAccessDenied, // the key item cannot be read, or is not 32 bytes
    writeFailed, // the file could not be replaced
};

// Small files readable only with this user's sealing key: "KIV1", then an
// AES-256-GCM box (nonce, ciphertext, tag) under a 32-byte key kept in the
// keychain. A JSON file from before sealing ("{" or "[" first) is still read,
// and sealed in place on that read.
//
// Without a Secret Service the key sits in the keychain's 0600 file store
// beside the data, so sealing then adds little beyond the files' modes.
class KeychainSealedStore {
public:
    static constexpr std::string_view keyService = "ai.qavo.Kiv.pairing.sealing-key";
    // The keychain layer names every item by service and account, and keeps
    // text: the key is stored as 64 hexadecimal digits.
    static constexpr std::string_view keyAccount = "key";
    static constexpr std::string_view magic = "KIV1";

    explicit KeychainSealedStore(keychain::Keychain& keychain);

    // Replaces the file atomically with the sealed bytes, then sets mode 0600.
    // On any failure the previous file stays as it was.
    std::expected<void, KeychainSealError> write(std::string_view plaintext, const std::string& path);
    // The plaintext; nothing for a missing, empty, altered, truncated or
    // foreign file, or when the key cannot be had. Never deletes the file.
    std::optional<std::string> read(const std::string& path);
    void remove(const std::string& path);

private:
    std::expected<std::string, KeychainSealError> fetchOrCreateKey();

    keychain::Keychain& m_keychain;
    // Two first uses at once would otherwise each make a key.
    std::mutex m_keyMutex;
};

} // namespace kiv::pairing
