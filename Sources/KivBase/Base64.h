#pragma once

#include "KivBase/Ascii.h"
#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::base {

// Standard Base64 with padding, as JSON carries raw bytes.
std::string base64Encode(std::string_view bytes);
Expected<std::string> base64Decode(std::string_view text);

// A character of the standard alphabet, its padding included.
constexpr bool isBase64Character(char c) { return isAsciiLetterOrDigit(c) || c == '+' || c == '/' || c == '='; }

} // namespace kiv::base
