#pragma once

#include <string>
#include <string_view>

namespace kiv::memory {

// The Porter stemming algorithm (1980) as its author's reference
// implementation has it, including the two step-2 rules that differ from the
// paper (bli -> ble, logi -> log). Works on characters, so a letter outside
// ASCII counts as one consonant.
struct PorterStemmer {
    // `word` lower-case UTF-8; returns its stem.
    static std::string stem(std::string_view word);
};

} // namespace kiv::memory
