/*
 * Derives keys and authentication codes from SHA-256 through OpenSSL. The HKDF path fetches the
 * algorithm, makes a context for it and hands over all inputs in one parameter array; the HMAC
 * path is a single one-shot call, whose raw result the hexadecimal form re-encodes. A refusal by
 * OpenSSL comes back as an empty optional, and no state is carried from one call to the next.
 */
#include "KivCrypto/KeyDerivation.h"

#include "KivBase/Hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <memory>

namespace kiv::crypto {

namespace {

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextDeleter {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// OpenSSL's parameters take non-const pointers to what they only read, and
// refuse a null one even for no bytes (an empty salt is a valid salt).
void* mutableBytes(std::string_view bytes)
{
    // Static, because the returned pointer is read after this function has returned. With a size
    // of 0 beside it, the byte itself is not part of the input.
    static char none = 0;
    return bytes.empty() ? &none : const_cast<char*>(bytes.data());
}

} // namespace

std::optional<std::string> hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info, std::size_t length)
{
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf)
        return std::nullopt;
    std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return std::nullopt;
    char digest[] = "SHA256";
    // The entries hold pointers, not copies, so `digest` and the three views must stay alive until
    // EVP_KDF_derive returns. The size 0 for the digest name makes OpenSSL measure the string
    // itself, and the end entry closes the list.
    std::array<OSSL_PARAM, 5> params {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableBytes(inputKey), inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableBytes(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableBytes(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string output(length, '\0');
    // The size of `output` tells OpenSSL how much to expand: a length of 42 takes one whole
    // 32-byte block and 10 bytes of a second.
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()), output.size(), params.data()) != 1)
        return std::nullopt;
    return output;
}

std::optional<std::string> hmacSha256(std::string_view key, std::string_view message)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    std::size_t digestLength = 0;
    char digestName[] = "SHA256";
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const char noKey = 0;
    const void* keyBytes = key.empty() ? &noKey : key.data();
    // The buffer has room for OpenSSL's largest digest, so the length written is checked too: a
    // result other than 32 bytes counts as a failure.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName, nullptr, keyBytes, key.size(),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), digest.size(), &digestLength)
        || digestLength != kHmacSha256Bytes)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest.data()), digestLength);
}

std::optional<std::string> hmacSha256Hex(std::string_view key, std::string_view message)
{
    auto mac = hmacSha256(key, message);
    if (!mac)
        return std::nullopt;
    return base::hexEncode(*mac);
}

} // namespace kiv::crypto
