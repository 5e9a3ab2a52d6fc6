#pragma once

#include "KivBase/Ascii.h"
#include "KivBase/Error.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::base {

// Standard Base64 with padding, as JSON carries raw bytes.
std::string base64Encode(std::string_view bytes);
Expected<std::string> base64Decode(std::string_view text);

// A character of the standard alphabet, its padding included.
constexpr bool isBase64Character(char c) { return isAsciiLetterOrDigit(c) || c == '+' || c == '/' || c == '='; }

// For writers that place the text straight into a larger buffer: `out` has
// room for base64EncodedLength(bytes.size()) characters.
std::size_t base64EncodedLength(std::size_t byteCount);
void base64EncodeInto(std::string_view bytes, char* out);

} // namespace kiv::base
