#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::text {

// One URL path segment or query value: everything but the unreserved
// characters is escaped, a slash included, and so are the dots of "." and
// "..", which a URL would otherwise resolve; a value can never reach a
// different route or add a query member.
std::string percentEncodedSegment(std::string_view text);

// %XX sequences decoded; nothing when a sequence is malformed or the result
// is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// The decoded text, or the text as it came when it does not decode. A plus
// sign stays a plus sign.
std::string percentDecodedOrRaw(std::string_view text);

} // namespace kiv::text
