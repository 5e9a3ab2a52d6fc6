#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Shaping untrusted text for a log line: bounded, one line, and unable to
// steer a terminal. Both run in time linear in what they keep.
namespace kiv::text {

// The first `maxBytes` of `text` or fewer, ending on a UTF-8 character
// boundary.
std::string_view prefixForLog(std::string_view text, std::size_t maxBytes);

// At most `maxBytes` of `text`, cut on a UTF-8 character boundary; a cut text
// ends with " …(N bytes)" naming the full size.
std::string boundedForLog(std::string_view text, std::size_t maxBytes);

// Line breaks, tabs and every other C0 or C1 control character (escape
// included), DEL and the line and paragraph separators written as visible
// escapes ("\n", "\r", "\t", "\x1b", "\u0085", "\u2028"); a backslash stays
// as it is. Malformed UTF-8 becomes U+FFFD.
std::string escapedForLog(std::string_view text);

} // namespace kiv::text
