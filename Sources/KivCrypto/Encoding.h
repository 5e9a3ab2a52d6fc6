#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::crypto {

// Base64 with the URL-safe alphabet ("-" and "_") and no padding, as tokens
// and invite texts carry bytes.
std::string base64UrlEncode(std::string_view bytes);
// Accepts the text with or without its padding; nothing for any character
// outside the URL-safe alphabet or a length no encoding produces.
std::optional<std::string> base64UrlDecode(std::string_view text);

// Whether two secrets are equal, in a time that depends on neither where
// they differ nor whether their lengths do.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace kiv::crypto
