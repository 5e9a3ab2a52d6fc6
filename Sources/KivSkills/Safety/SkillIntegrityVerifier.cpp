/*
 * Creates and stores a node's signing identity and turns keys, signatures and digests to and from
 * hexadecimal around the KivBase crypto calls. The storage and key names come in with each
 * Configuration, so the class itself holds no state. ensureKeyPair has to have run on a storage
 * before sign can find a private key there; verify and the hashes need no storage.
 */
#include "KivSkills/Safety/SkillIntegrityVerifier.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"

namespace kiv::skills {

std::optional<std::string> InMemorySkillIntegrityKeyStorage::get(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    // Returns a copy made under the lock, so a later set cannot change what the caller holds.
    return found->second;
}

// The value comes first and the key second; both are strings, so swapped arguments would still
// compile. An existing value is replaced.
void InMemorySkillIntegrityKeyStorage::set(const std::string& value, const std::string& key)
{
    std::lock_guard lock(m_lock);
    m_values[key] = value;
}

std::expected<SkillIntegrityVerifier::KeyPair, SkillIntegrityVerifier::VerifierError> SkillIntegrityVerifier::ensureKeyPair(
    const Configuration& configuration)
{
    auto publicKey = configuration.storage.get(configuration.publicKeyKey);
    auto nodeID = configuration.storage.get(configuration.nodeIDKey);
    // An empty text counts as missing. The private key is not looked at here; its absence shows up
    // in sign as noPrivateKey.
    if (publicKey && nodeID && !publicKey->empty() && !nodeID->empty())
        return KeyPair { *publicKey, *nodeID };

    auto generated = base::ed25519::generate();
    if (!generated)
        return std::unexpected(VerifierError::cryptoUnavailable);
    KeyPair pair { base::hexEncode(generated->publicKey), Uuid::random().text() };
    // The private key goes in first. If the run stops right after it, the field that was missing
    // is still missing and the next call starts over.
    configuration.storage.set(base::hexEncode(generated->privateKey), configuration.privateKeyKey);
    configuration.storage.set(pair.publicKey, configuration.publicKeyKey);
    configuration.storage.set(pair.nodeID, configuration.nodeIDKey);
    return pair;
}

std::expected<std::string, SkillIntegrityVerifier::VerifierError> SkillIntegrityVerifier::sign(std::string_view bytes,
    const Configuration& configuration)
{
    auto stored = configuration.storage.get(configuration.privateKeyKey);
    if (!stored || stored->empty())
        return std::unexpected(VerifierError::noPrivateKey);
    auto raw = base::hexDecode(*stored);
    if (!raw)
        return std::unexpected(VerifierError::invalidPrivateKey);
    auto signature = base::ed25519::sign(*raw, bytes);
    if (!signature)
        return std::unexpected(VerifierError::signingFailed);
    return base::hexEncode(*signature);
}

bool SkillIntegrityVerifier::verify(std::string_view bytes, std::string_view signatureHex, std::string_view publicKeyHex)
{
    auto signature = base::hexDecode(signatureHex);
    auto publicKey = base::hexDecode(publicKeyHex);
    // Text that is not hexadecimal ends here, before the crypto call.
    if (!signature || !publicKey)
        return false;
    return base::ed25519::verify(*publicKey, *signature, bytes);
}

std::string SkillIntegrityVerifier::sha256Hash(std::string_view bytes)
{
    return base::sha256Hex(bytes);
}

Expected<std::string> SkillIntegrityVerifier::hashPackage(const std::filesystem::path& file)
{
    // Reads the whole file into memory before hashing.
    auto bytes = KIV_TRY(base::readFile(file.string()));
    return sha256Hash(bytes);
}

} // namespace kiv::skills
