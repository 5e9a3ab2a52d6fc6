#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::safety {

// Replaces each key of `replacements` by its value, longest keys first, so a
// key that begins another ("_1" and "_10") never takes the front of it.
std::string replaceLongestFirst(std::string text, const std::map<std::string, std::string>& replacements);

} // namespace kiv::safety
