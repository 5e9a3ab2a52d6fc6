#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Unicode-aware text operations on UTF-8, done with ICU in the root locale so
// results never depend on the user's language settings.
namespace kiv::text {

std::string lowercased(std::string_view text);
// Lower-cases A-Z only and keeps every other byte, so offsets into the result
// are offsets into the input; for matching ASCII keywords and identifiers.
std::string asciiLowercased(std::string_view text);
// The same for a-z.
std::string asciiUppercased(std::string_view text);
std::string uppercased(std::string_view text);
// Unicode full case folding ("Straße" and "STRASSE" both give "strasse"), the
// form for comparing names without regard to case.
std::string caseFolded(std::string_view text);
// Every word with its first letter upper-cased and the rest lower-cased.
std::string capitalizedWords(std::string_view text);

// Without Unicode white space and line breaks at either end.
std::string trimmedWhitespace(std::string_view text);

// Byte sets for `trimmed`, for formats that define their own blanks.
inline constexpr std::string_view kSpacesAndTabs = " \t";
inline constexpr std::string_view kASCIIWhitespace = " \t\n\r\v\f";
// The blanks around an HTTP header line as it comes off the wire.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

// The one-character ellipsis that marks shortened text.
inline constexpr std::string_view kEllipsis = "\u2026";

// Whether any of `needles` occurs in `text`, byte for byte.
inline bool containsAny(std::string_view text, std::span<const std::string_view> needles)
{
    return std::ranges::any_of(needles, [&](std::string_view needle) { return text.contains(needle); });
}

inline bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles)
{
    return containsAny(text, std::span<const std::string_view>(needles.begin(), needles.size()));
}

// Whether `text` starts with any of `prefixes`.
inline bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes)
{
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return text.starts_with(prefix); });
}

// Without any of the given bytes at either end; a view into `text`.
std::string_view trimmed(std::string_view text, std::string_view bytes);

// Without the tab and the Unicode space separators (category Zs) at either
// end; line breaks stay. A view into `text`.
std::string_view trimmedHorizontalSpace(std::string_view text);

// The number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);

// Each user-perceived character in order, in Unicode normal form C, so that
// canonically equivalent characters compare equal.
std::vector<std::string> normalizedCharacters(std::string_view text);

// The first `count` user-perceived characters, or the whole text when shorter.
std::string characterPrefix(std::string_view text, std::size_t count);

// The last `count` user-perceived characters, or the whole text when shorter.
std::string characterSuffix(std::string_view text, std::size_t count);

// The first eight characters of an id: how log lines name a task, an
// instance or a stored item.
std::string shortID(std::string_view id);

bool isValidUtf8(std::string_view text);

// Whether the text is not empty and every code point in it is a number
// (general category Nd, Nl or No), so "42" and "٤٢" qualify.
bool isAllNumeric(std::string_view text);

// The first `count` code points of UTF-8 text, never cutting one in half.
std::string firstCodePoints(std::string_view text, std::size_t count);

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// The text safe inside an HTML element or a double-quoted attribute:
// ampersand first, then less-than, greater-than and double quote; single
// quotes stay.
std::string escapedHTML(std::string_view text);

} // namespace kiv::text
