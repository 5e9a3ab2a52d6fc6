/*
 * Hashes the bytes in one OpenSSL call and spells out the digest as text.
 */
#include "KivMemory/Vector/Sha256.h"

#include <openssl/evp.h>

#include <array>

namespace kiv::memory {

std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xa7 becomes "a7"; unsigned bytes keep the
        // table index within 0 to 15.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

} // namespace kiv::memory
