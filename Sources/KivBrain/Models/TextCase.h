#pragma once

#include <string>
#include <string_view>

namespace kiv::brain {

// Every word with its first letter in upper case and the rest in lower case.
std::string capitalizedWords(std::string_view text);

// Full Unicode lower-casing.
std::string lowercased(std::string_view text);

// Upper-casing of the whole text.
std::string uppercased(std::string_view text);

bool isValidUtf8(std::string_view text);

} // namespace kiv::brain
