#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::brain {

// Without Unicode white space and line breaks at either end.
std::string trimmedWhitespace(std::string_view text);

// The number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

// The first `count` user-perceived characters, or the whole text when shorter.
std::string characterPrefix(std::string_view text, std::size_t count);

} // namespace kiv::brain
