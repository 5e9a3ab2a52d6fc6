#pragma once

#include "KivBase/Ascii.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

// SHA-256 of the bytes, raw and as 64 lower-case hexadecimal digits.
Sha256Digest sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Lower-case hexadecimal, two digits a byte.
std::string hexEncode(std::string_view bytes);
// Either letter case; nothing on an odd length or a character that is not a
// hexadecimal digit.
std::optional<std::string> hexDecode(std::string_view text);

} // namespace kiv::base
