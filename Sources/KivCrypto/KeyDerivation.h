#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::crypto {

inline constexpr std::size_t kHmacSha256Bytes = 32;

// HKDF-SHA256 (extract, then expand to `length` bytes); nothing when OpenSSL
// refuses, as for a length over 255 × 32.
std::optional<std::string> hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info, std::size_t length);

// HMAC-SHA256: the 32 raw bytes, or them as lower-case hexadecimal.
std::optional<std::string> hmacSha256(std::string_view key, std::string_view message);
std::optional<std::string> hmacSha256Hex(std::string_view key, std::string_view message);

} // namespace kiv::crypto
