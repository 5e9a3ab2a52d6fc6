#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::voice {

// Where a sentence of streamed text ends: just after its full stop,
// exclamation or question mark, and after the white-space run that follows
// the mark.
struct SentenceEnd {
    std::size_t markEnd { 0 };
    std::size_t runEnd { 0 };
};

// The first sentence end in `text` whose mark is at or after `from`: a mark
// followed directly by another character (3.5) ends nothing, nor does one at
// the very end, which waits for the white space of later text.
std::optional<SentenceEnd> findSentenceEnd(std::string_view text, std::size_t from = 0);

// Takes the first sentence off the front of `buffer`: up to and including
// the first full stop, exclamation or question mark that white space
// follows; the white-space run goes too. A mark followed directly by another
// character (3.5) does not end a sentence, nor does one at the very end,
// which waits for more text. Nothing when no sentence is complete yet.
std::optional<std::string> takeSentence(std::string& buffer);

} // namespace kiv::voice
