/*
 * Makes X25519 key pairs and agrees on shared secrets over raw byte strings. Pair generation and
 * the public half are passed on to the shared raw-curve helpers, while the agreement itself runs
 * here on OpenSSL key objects. Those objects are held by owning pointers, so an early return frees
 * whatever was already made.
 */
#include "KivCrypto/X25519.h"

#include <openssl/evp.h>

#include <memory>

namespace kiv::crypto::x25519 {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Gives null both for a wrong length and for a key OpenSSL refuses, so the caller has one check to
// make.
Key privateKeyFrom(std::string_view raw)
{
    if (raw.size() != kKeyBytes)
        return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(raw), raw.size()));
}

} // namespace

std::optional<KeyPair> generate()
{
    return base::generateRawKeyPair(base::Curve::x25519);
}

std::optional<std::string> publicKeyOf(std::string_view privateKey)
{
    return base::rawPublicKeyOf(base::Curve::x25519, privateKey);
}

std::optional<std::string> sharedSecret(std::string_view privateKey, std::string_view peerPublicKey)
{
    auto key = privateKeyFrom(privateKey);
    if (!key || peerPublicKey.size() != kKeyBytes)
        return std::nullopt;
    Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey), peerPublicKey.size()));
    Context context(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The order matters: null objects are ruled out first, then the derivation is initialised, and
    // a peer can be set on an initialised context alone.
    if (!peer || !context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        return std::nullopt;
    std::string secret(kKeyBytes, '\0');
    // Goes in as the room available and comes back as the bytes written, which is why it is
    // compared with 32 again after the call.
    size_t length = secret.size();
    // OpenSSL refuses an all-zero result, so a small-order peer key fails here.
    if (EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1 || length != kKeyBytes)
        return std::nullopt;
    return secret;
}

} // namespace kiv::crypto::x25519
