#pragma once

#include "KivText/Regex.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::text {

// The text in Unicode normalisation form C.
std::string nfc(std::string_view text);

// The byte range of the first occurrence of `needle` in `haystack`, where
// canonically equivalent forms count as equal (a precomposed "é" matches "e"
// and a combining accent). Case-sensitive. Only ranges that begin and end on
// whole characters of `haystack` count.
std::optional<MatchRange> findCanonicallyEquivalent(std::string_view haystack, std::string_view needle);

} // namespace kiv::text
