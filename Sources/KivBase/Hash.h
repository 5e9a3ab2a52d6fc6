#pragma once

#include "KivBase/Ascii.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

// SHA-256 of the bytes, raw and as 64 lower-case hexadecimal digits.
Sha256Digest sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// SHA-256 of bytes that arrive in pieces (a download written to disk), so
// the whole never has to be in memory.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::string_view bytes);
    // The digest of everything so far, as 64 lower-case hexadecimal digits;
    // the hasher then starts over.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// Bytes from OpenSSL's generator, for keys and tokens; aborts when the
// generator cannot be seeded, as a key of predictable bytes is worse.
std::string secureRandomBytes(std::size_t count);

// Lower-case hexadecimal, two digits a byte.
std::string hexEncode(std::string_view bytes);
// Either letter case; nothing on an odd length or a character that is not a
// hexadecimal digit.
std::optional<std::string> hexDecode(std::string_view text);

} // namespace kiv::base
