#pragma once

#include <optional>
#include <string>

namespace kiv::voice {

// Takes the first sentence off the front of `buffer`: up to and including
// the first full stop, exclamation or question mark that white space
// follows; the white-space run goes too. A mark followed directly by another
// character (3.5) does not end a sentence, nor does one at the very end,
// which waits for more text. Nothing when no sentence is complete yet.
std::optional<std::string> takeSentence(std::string& buffer);

} // namespace kiv::voice
