#pragma once

#include <string>
#include <string_view>

namespace kiv::text {

// One URL path segment or query value: everything but the unreserved
// characters is escaped, a slash included, and so are the dots of "." and
// "..", which a URL would otherwise resolve; a value can never reach a
// different route or add a query member.
std::string percentEncodedSegment(std::string_view text);

} // namespace kiv::text
