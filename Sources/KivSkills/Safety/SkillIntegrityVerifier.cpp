#include "KivSkills/Safety/SkillIntegrityVerifier.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"

#include <openssl/evp.h>

#include <memory>

namespace kiv::skills {

namespace {

constexpr std::size_t kEd25519KeyBytes = 32;
constexpr std::size_t kEd25519SignatureBytes = 64;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::optional<std::string> rawKey(EVP_PKEY* key, int (*get)(const EVP_PKEY*, unsigned char*, size_t*))
{
    std::string raw(kEd25519KeyBytes, '\0');
    size_t length = raw.size();
    if (get(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 || length != kEd25519KeyBytes)
        return std::nullopt;
    return raw;
}

} // namespace

std::optional<std::string> InMemorySkillIntegrityKeyStorage::get(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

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
    if (publicKey && nodeID && !publicKey->empty() && !nodeID->empty())
        return KeyPair { *publicKey, *nodeID };

    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return std::unexpected(VerifierError::cryptoUnavailable);
    auto rawPrivate = rawKey(key.get(), EVP_PKEY_get_raw_private_key);
    auto rawPublic = rawKey(key.get(), EVP_PKEY_get_raw_public_key);
    if (!rawPrivate || !rawPublic)
        return std::unexpected(VerifierError::cryptoUnavailable);
    KeyPair pair { base::hexEncode(*rawPublic), Uuid::random().text() };
    configuration.storage.set(base::hexEncode(*rawPrivate), configuration.privateKeyKey);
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
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(*raw), raw->size()));
    DigestContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::unexpected(VerifierError::signingFailed);
    std::string signature(kEd25519SignatureBytes, '\0');
    size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(bytes), bytes.size()) != 1)
        return std::unexpected(VerifierError::signingFailed);
    signature.resize(length);
    return base::hexEncode(signature);
}

bool SkillIntegrityVerifier::verify(std::string_view bytes, std::string_view signatureHex, std::string_view publicKeyHex)
{
    auto signature = base::hexDecode(signatureHex);
    auto publicKey = base::hexDecode(publicKeyHex);
    if (!signature || !publicKey || publicKey->size() != kEd25519KeyBytes)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(*publicKey), publicKey->size()));
    DigestContext context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytesOf(*signature), signature->size(), bytesOf(bytes), bytes.size()) == 1;
}

std::string SkillIntegrityVerifier::sha256Hash(std::string_view bytes)
{
    return base::sha256Hex(bytes);
}

Expected<std::string> SkillIntegrityVerifier::hashPackage(const std::filesystem::path& file)
{
    auto bytes = KIV_TRY(base::readFile(file.string()));
    return sha256Hash(bytes);
}

} // namespace kiv::skills
