#pragma once

#include <algorithm>
#include <string_view>

// The ASCII character classes that wire formats, identifiers and file names
// are defined by. Unlike <cctype> they ignore the locale and take any char,
// a byte of UTF-8 above 0x7F included (it is in no class).
namespace kiv::base {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
constexpr bool isAsciiLetterOrDigit(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
constexpr bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

constexpr char asciiLowered(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether `text` is one or more ASCII digits and nothing else.
constexpr bool isAsciiDigits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, isAsciiDigit); }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return asciiLowered(x) == asciiLowered(y); });
}

} // namespace kiv::base
