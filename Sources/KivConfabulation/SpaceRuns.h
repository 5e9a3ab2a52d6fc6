#pragma once

#include <algorithm>
#include <string>

namespace kiv::confabulation {

// Shrinks every run of spaces in `text` to a single space.
inline void collapseSpaceRuns(std::string& text)
{
    auto repeats = std::ranges::unique(text, [](char a, char b) { return a == ' ' && b == ' '; });
    text.erase(repeats.begin(), repeats.end());
}

} // namespace kiv::confabulation
