/*
 * Keeps one Ed25519 key pair in the keychain, with a memory cache in front, and signs with it.
 * Reads go through keychainGet, and a missing item leads to generateAndPersist, which writes both
 * halves through keychainSet and so empties the cache. Both callers of generateAndPersist hold
 * m_generationLock; m_cacheLock is taken inside it for short moments, never the other way round.
 * Keys are stored as hex and decoded just before use.
 */
#include "KivDidOdura/Signing/PublishingIdentity.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivKeychain/Keychain.h"

namespace kiv::didodura {

std::string_view PublishingIdentity::description(IdentityError error)
{
    switch (error) {
    case IdentityError::generationFailed: return "Failed to generate Ed25519 keypair";
    case IdentityError::keychainWriteFailed: return "Failed to persist publishing identity in the keychain";
    case IdentityError::keychainReadFailed: return "Failed to read publishing identity from the keychain";
    case IdentityError::keyDataInvalid: return "Stored publishing key bytes are invalid";
    case IdentityError::signFailed: return "Failed to sign manifest";
    }
    // Reached only by a value outside the enumerators.
    return "Failed to sign manifest";
}

PublishingIdentity::PublishingIdentity(keychain::Keychain& keychain)
    : m_keychain(keychain)
{
}

// Looks in the cache, then reads the keychain with no cache lock held, and caches the result if no
// write came between. If the miss was seen at epoch 4 and a write has since made it 5, the value
// read is returned but not cached.
std::optional<std::string> PublishingIdentity::keychainGet(std::string_view account)
{
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(m_cacheLock);
        if (auto found = m_cache.find(account); found != m_cache.end())
            return found->second;
        // Copied under the same lock as the failed lookup, so a write after that point shows as a
        // changed epoch.
        epoch = m_cacheEpoch;
    }
    auto stored = m_keychain.get(keychainService, account);
    if (!stored || !*stored)
        return std::nullopt;
    std::lock_guard lock(m_cacheLock);
    // A pair written while this read ran may have replaced what it read.
    if (epoch == m_cacheEpoch)
        m_cache.insert_or_assign(std::string(account), **stored);
    return **stored;
}

bool PublishingIdentity::keychainSet(std::string_view value, std::string_view account)
{
    (void)m_keychain.remove(keychainService, account);
    bool written = static_cast<bool>(m_keychain.set(keychainService, account, value));
    // A cached half of the previous pair would otherwise sign beside the new
    // public key, and every signature made from then on would fail to verify.
    std::lock_guard lock(m_cacheLock);
    m_cache.clear();
    // Clearing alone would not stop a read already under way from putting the old value back; the
    // new epoch does.
    ++m_cacheEpoch;
    return written;
}

// The caller must hold m_generationLock, which is not taken here. If the private half cannot be
// written, the public one is not touched.
PublishingIdentity::Result<void> PublishingIdentity::generateAndPersist()
{
    auto pair = base::ed25519::generate();
    if (!pair)
        return std::unexpected(IdentityError::generationFailed);
    if (!keychainSet(base::hexEncode(pair->privateKey), privateKeyName) || !keychainSet(base::hexEncode(pair->publicKey), publicKeyName))
        return std::unexpected(IdentityError::keychainWriteFailed);
    return {};
}

// The first read needs no generation lock, so the usual case, where the pair exists, does not wait
// for other callers.
PublishingIdentity::Result<std::string> PublishingIdentity::readCreatingOnDemand(std::string_view account)
{
    if (auto value = keychainGet(account))
        return *value;
    std::lock_guard generation(m_generationLock);
    // Another caller may have made the pair while this one waited.
    if (auto value = keychainGet(account))
        return *value;
    if (auto made = generateAndPersist(); !made)
        return std::unexpected(made.error());
    // The writes emptied the cache, so this also confirms that the keychain hands the item back.
    if (auto value = keychainGet(account))
        return *value;
    return std::unexpected(IdentityError::keychainReadFailed);
}

PublishingIdentity::Result<std::string> PublishingIdentity::publicKeyHex()
{
    return readCreatingOnDemand(publicKeyName);
}

PublishingIdentity::Result<std::string> PublishingIdentity::fingerprint()
{
    auto hex = publicKeyHex();
    if (!hex)
        return std::unexpected(hex.error());
    auto raw = base::hexDecode(*hex);
    if (!raw)
        return std::unexpected(IdentityError::keyDataInvalid);
    return base::sha256Hex(*raw);
}

PublishingIdentity::Result<std::string> PublishingIdentity::creatorNamespace()
{
    auto full = fingerprint();
    if (!full)
        return std::unexpected(full.error());
    return full->substr(0, kNamespaceLength);
}

// Reads the private half alone. A caller that also needs the matching public key should use
// signWithPublicKey, since the pair could change between two separate calls.
PublishingIdentity::Result<std::string> PublishingIdentity::sign(std::string_view data)
{
    auto hex = readCreatingOnDemand(privateKeyName);
    if (!hex)
        return std::unexpected(hex.error());
    auto raw = base::hexDecode(*hex);
    if (!raw)
        return std::unexpected(IdentityError::keychainReadFailed);
    auto signature = base::ed25519::sign(*raw, data);
    if (!signature)
        return std::unexpected(IdentityError::signFailed);
    return *signature;
}

PublishingIdentity::Result<PublishingIdentity::PairSignature> PublishingIdentity::signWithPublicKey(std::string_view data)
{
    // Held to the end so that both halves come from one pair. The mutex is not recursive, so
    // nothing below may call readCreatingOnDemand, which may lock it again.
    std::lock_guard generation(m_generationLock);
    auto publicHex = keychainGet(publicKeyName);
    auto privateHex = keychainGet(privateKeyName);
    if (!publicHex || !privateHex) {
        if (auto made = generateAndPersist(); !made)
            return std::unexpected(made.error());
        // Both are read again, even one that was found before, because that one belongs to the
        // replaced pair.
        publicHex = keychainGet(publicKeyName);
        privateHex = keychainGet(privateKeyName);
        if (!publicHex || !privateHex)
            return std::unexpected(IdentityError::keychainReadFailed);
    }
    auto raw = base::hexDecode(*privateHex);
    if (!raw)
        return std::unexpected(IdentityError::keychainReadFailed);
    auto signature = base::ed25519::sign(*raw, data);
    if (!signature)
        return std::unexpected(IdentityError::signFailed);
    return PairSignature { std::move(*signature), std::move(*publicHex) };
}

// The signature is taken as raw bytes and the key as hex; a key that does not decode gives false
// before any check is run.
bool PublishingIdentity::verify(std::string_view data, std::string_view signature, std::string_view publicKeyHex)
{
    auto key = base::hexDecode(publicKeyHex);
    return key && base::ed25519::verify(*key, signature, data);
}

} // namespace kiv::didodura
