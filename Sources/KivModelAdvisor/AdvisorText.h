#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode-aware text measures the advisor's rules are written in.
namespace kiv::modeladvisor::detail {

// Full Unicode lower-casing.
std::string lowercased(std::string_view text);

// Without white space and line breaks at either end.
std::string trimmed(std::string_view text);

// The number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

} // namespace kiv::modeladvisor::detail
