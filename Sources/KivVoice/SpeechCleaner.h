#pragma once

#include <string>
#include <string_view>

namespace kiv::voice {

// The text a voice should say for `text`: Markdown marks, code fences,
// links, list markers, rules and bracketed tool-progress markers removed,
// blank-line runs shortened, and the product's name spelled as it is said.
// Empty when nothing speakable is left. Pure; safe from any thread.
std::string cleanForSpeech(std::string_view text);

} // namespace kiv::voice
