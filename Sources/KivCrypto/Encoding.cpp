/*
 * Converts between bytes and unpadded URL-style Base64, and compares secrets without revealing
 * through timing where they differ.
 */
#include "KivCrypto/Encoding.h"

#include "KivBase/Base64.h"
#include "KivBase/Hash.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace kiv::crypto {

std::string base64UrlEncode(std::string_view bytes)
{
    auto text = base::base64Encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One leftover character carries only 6 bits, too few for a byte, so no valid text has this
    // length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        // Refuses the standard alphabet, so + and - can't both be accepted for the same value.
        if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // Restores the padding to a multiple of four: 6 characters get two signs, 8 get none.
    standard.append((4 - standard.size() % 4) % 4, '=');
    auto decoded = base::base64Decode(standard);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Comparing digests keeps the time independent of where, and whether in
    // length, the texts differ.
    const auto digestA = base::sha256(a);
    const auto digestB = base::sha256(b);
    return CRYPTO_memcmp(digestA.data(), digestB.data(), digestA.size()) == 0;
}

} // namespace kiv::crypto
