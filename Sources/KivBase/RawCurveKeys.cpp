/*
 * Makes and derives raw curve keys through OpenSSL's EVP_PKEY, which lives only within one call:
 * both public functions build a key object, read its bytes through the same helper and return
 * plain strings. A refusal by OpenSSL comes back as an empty optional, without its reason.
 */
#include "KivBase/RawCurveKeys.h"

#include <openssl/evp.h>

#include <memory>

namespace kiv::base {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Whatever is not ed25519 counts as X25519, here and in keyName, so a new curve needs a case in
// both.
int keyType(Curve curve) { return curve == Curve::ed25519 ? EVP_PKEY_ED25519 : EVP_PKEY_X25519; }

const char* keyName(Curve curve) { return curve == Curve::ed25519 ? "ED25519" : "X25519"; }

std::optional<std::string> rawKey(EVP_PKEY* key, int (*get)(const EVP_PKEY*, unsigned char*, size_t*))
{
    std::string raw(kRawCurveKeyBytes, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // second check against 32.
    size_t length = raw.size();
    if (get(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 || length != kRawCurveKeyBytes)
        return std::nullopt;
    return raw;
}

} // namespace

std::optional<RawKeyPair> generateRawKeyPair(Curve curve)
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, keyName(curve)));
    if (!key)
        return std::nullopt;
    auto privateKey = rawKey(key.get(), EVP_PKEY_get_raw_private_key);
    auto publicKey = rawKey(key.get(), EVP_PKEY_get_raw_public_key);
    if (!privateKey || !publicKey)
        return std::nullopt;
    return RawKeyPair { std::move(*privateKey), std::move(*publicKey) };
}

std::optional<std::string> rawPublicKeyOf(Curve curve, std::string_view privateKey)
{
    if (privateKey.size() != kRawCurveKeyBytes)
        return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(keyType(curve), nullptr, reinterpret_cast<const unsigned char*>(privateKey.data()), privateKey.size()));
    if (!key)
        return std::nullopt;
    return rawKey(key.get(), EVP_PKEY_get_raw_public_key);
}

} // namespace kiv::base
