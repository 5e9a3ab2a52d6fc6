#pragma once

#include <cstddef>
#include <optional>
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

// The closing marker of a tool result cut to its cap, in the one shape every
// tool that caps its output uses (its result also says "truncated": true
// where it is an object): "[truncated: the first <kept> of <total> <unit>
// shown, <left> left out]", or "[truncated: the first <kept> <unit> shown,
// the rest left out]" when the whole was never counted.
std::string truncationMarker(std::size_t kept, std::optional<std::size_t> total, std::string_view unit);

} // namespace kiv::text
