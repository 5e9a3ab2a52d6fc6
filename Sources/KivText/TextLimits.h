#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How long a text from outside may be, all in one place. Each cap is far past
// what a person writes or pastes in real use, and low enough that one text
// cannot make every list, search or export that meets it slow and huge. A
// caller's text over its cap is refused with overLimitMessage; text the
// program stores on its own (an extracted memory, a digest) is cut instead.
namespace kiv::text {

// Every text field a caller stores: a memory, a person's notes, a fact's
// value, an event's content, a category.
inline constexpr std::size_t maxStoredTextBytes = 64 * 1024;

// One chat message's text.
inline constexpr std::size_t maxChatMessageBytes = 1024 * 1024;

// The first `maxBytes` of `text` or fewer, ending on a UTF-8 character
// boundary.
std::string_view cutToLimit(std::string_view text, std::size_t maxBytes);

// "<field> exceeds <maxBytes>-byte cap (got <size>)".
std::string overLimitMessage(std::string_view field, std::size_t maxBytes, std::size_t size);

} // namespace kiv::text
