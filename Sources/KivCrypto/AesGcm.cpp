/*
 * Encrypts and authenticates byte strings with AES-256-GCM through OpenSSL's EVP interface,
 * packing nonce, ciphertext and tag into one string. The sealing and opening paths run the same
 * order of calls: key and nonce, additional data, text, then the final step. Each failure gives an
 * empty optional with no hint of its cause, and the context is freed on every return path.
 */
#include "KivCrypto/AesGcm.h"

#include "KivBase/Hash.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace kiv::crypto::aesgcm {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// EVP takes lengths as int; a larger size would be cut short by the casts below, so it is refused
// first.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

} // namespace

std::optional<std::string> seal(std::string_view key, std::string_view plaintext, std::string_view additionalData)
{
    return sealWithNonce(key, base::secureRandomBytes(kNonceBytes), plaintext, additionalData);
}

// Under one key, a nonce must not be used for two different messages: GCM would then lose both
// secrecy and protection against forgery.
std::optional<std::string> sealWithNonce(std::string_view key, std::string_view nonce, std::string_view plaintext, std::string_view additionalData)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || !fitsInt(plaintext.size()) || !fitsInt(additionalData.size()))
        return std::nullopt;
    Context context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    // A null output buffer marks the input as additional data, which is authenticated but not
    // encrypted. It must be fed in before any text, and the opener has to supply the same bytes.
    if (!additionalData.empty()
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData), static_cast<int>(additionalData.size())) != 1)
        return std::nullopt;
    // GCM ciphertext is as long as its plaintext, so the full size is known up front: 5 bytes of
    // text give 12 + 5 + 16 = 33.
    std::string combined(kNonceBytes + plaintext.size() + kTagBytes, '\0');
    combined.replace(0, kNonceBytes, nonce);
    unsigned char* out = bytesOf(combined) + kNonceBytes;
    if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), out, &length, bytesOf(plaintext), static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    // Writes no further bytes in GCM, but completes the tag, which can be fetched only afterwards.
    if (EVP_EncryptFinal_ex(context.get(), out + plaintext.size(), &length) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), out + plaintext.size()) != 1)
        return std::nullopt;
    return combined;
}

std::optional<std::string> open(std::string_view key, std::string_view combined, std::string_view additionalData)
{
    // The shortest valid box is 28 bytes, a nonce and a tag around an empty text. In a box of 33
    // bytes, the middle 5 are ciphertext.
    if (key.size() != kKeyBytes || combined.size() < kNonceBytes + kTagBytes || !fitsInt(combined.size()) || !fitsInt(additionalData.size()))
        return std::nullopt;
    const auto nonce = combined.substr(0, kNonceBytes);
    const auto ciphertext = combined.substr(kNonceBytes, combined.size() - kNonceBytes - kTagBytes);
    // Copied because the control call takes a pointer to non-const data.
    std::string tag(combined.substr(combined.size() - kTagBytes));
    Context context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return std::nullopt;
    int length = 0;
    if (!additionalData.empty()
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(additionalData), static_cast<int>(additionalData.size())) != 1)
        return std::nullopt;
    // These bytes are unverified until the final step has checked the tag, so they must not leave
    // this function earlier.
    std::string plaintext(ciphertext.size(), '\0');
    if (!ciphertext.empty()
        && EVP_DecryptUpdate(context.get(), bytesOf(plaintext), &length, bytesOf(ciphertext), static_cast<int>(ciphertext.size())) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + plaintext.size(), &length) != 1)
        return std::nullopt;
    return plaintext;
}

} // namespace kiv::crypto::aesgcm
