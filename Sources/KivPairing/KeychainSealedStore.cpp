/*
 * Seals small files under one key from the keychain and opens them again. Both write and read get
 * the key from fetchOrCreateKey, which makes it on first use. The prefix in front of the sealed
 * box tells read whether to decrypt or to treat the bytes as older plain JSON, which it passes
 * back through write.
 */
#include "KivPairing/KeychainSealedStore.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivCrypto/AesGcm.h"
#include "KivKeychain/Keychain.h"

#include <filesystem>
#include <sys/stat.h>

namespace kiv::pairing {

namespace {

constexpr mode_t sealedFileMode = 0600;
// An empty plaintext still seals to a nonce and a tag, so a shorter box cannot be whole.
constexpr std::size_t minimumBoxBytes = crypto::aesgcm::kNonceBytes + crypto::aesgcm::kTagBytes;

bool looksLikePlainJSON(std::string_view bytes) { return !bytes.empty() && (bytes.front() == '{' || bytes.front() == '['); }

} // namespace

KeychainSealedStore::KeychainSealedStore(keychain::Keychain& keychain)
    : m_keychain(keychain)
{
}

std::expected<std::string, KeychainSealError> KeychainSealedStore::fetchOrCreateKey()
{
    // Held from the lookup to the store, and released before sealing, so read can call write
    // without locking twice.
    std::lock_guard lock(m_keyMutex);
    auto stored = m_keychain.get(keyService, keyAccount);
    // A failed lookup is kept apart from an absent key. Making a new key here could replace the
    // one that existing files were sealed with and leave them unreadable; the same holds for a
    // stored key of the wrong form.
    if (!stored)
        return std::unexpected(KeychainSealError::keychainAccessDenied);
    if (*stored) {
        auto key = base::hexDecode(**stored);
        if (!key || key->size() != crypto::aesgcm::kKeyBytes)
            return std::unexpected(KeychainSealError::keychainAccessDenied);
        return *key;
    }
    auto key = base::secureRandomBytes(crypto::aesgcm::kKeyBytes);
    // The new key is handed out only once it is stored, so no file is sealed under a key that
    // would be lost.
    if (!m_keychain.set(keyService, keyAccount, base::hexEncode(key)))
        return std::unexpected(KeychainSealError::keychainCreateFailed);
    return key;
}

std::expected<void, KeychainSealError> KeychainSealedStore::write(std::string_view plaintext, const std::string& path)
{
    auto key = fetchOrCreateKey();
    if (!key)
        return std::unexpected(key.error());
    auto box = crypto::aesgcm::seal(*key, plaintext);
    if (!box)
        return std::unexpected(KeychainSealError::sealFailed);
    std::string bytes;
    bytes.reserve(magic.size() + box->size());
    bytes.append(magic);
    bytes.append(*box);
    if (!base::writeFileAtomically(path, bytes, sealedFileMode))
        return std::unexpected(KeychainSealError::writeFailed);
    // The temporary's mode may have been narrowed by the umask only; the
    // replaced file gets exactly owner read and write.
    ::chmod(path.c_str(), sealedFileMode);
    return {};
}

std::optional<std::string> KeychainSealedStore::read(const std::string& path)
{
    auto bytes = base::readRegularFile(path);
    if (!bytes || bytes->empty())
        return std::nullopt;
    if (std::string_view(*bytes).starts_with(magic)) {
        auto key = fetchOrCreateKey();
        if (!key)
            return std::nullopt;
        std::string_view box = std::string_view(*bytes).substr(magic.size());
        if (box.size() < minimumBoxBytes)
            return std::nullopt;
        return crypto::aesgcm::open(*key, box);
    }
    // Only the first byte is examined. The result of sealing is ignored: the caller gets the text
    // even if that fails, and the next read tries again.
    if (!looksLikePlainJSON(*bytes))
        return std::nullopt;
    (void)write(*bytes, path);
    return bytes;
}

void KeychainSealedStore::remove(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace kiv::pairing
