#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The bridge between UTF-8 and ICU's strings, for modules that call ICU
// themselves. Malformed UTF-8 becomes U+FFFD on the way in.
namespace kiv::text {

icu::UnicodeString toUnicode(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

// Calls `onBoundary` with the UTF-16 offset after each user-perceived
// character until it returns false. Without a break iterator, code points
// stand in for characters.
void forEachCharacterEnd(const icu::UnicodeString& text, const std::function<bool(int32_t)>& onBoundary);

} // namespace kiv::text
