#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Removes text that pretends progress or trouble that did not happen, stray
// protocol markup and canned filler from model output. One table of 43
// patterns, built once on first use and shared by every caller.
namespace kiv::confabulation::hallucinationfilter {

// Every match removed, then runs of spaces reduced to one; nothing trimmed.
std::string clean(std::string_view text);
// As `clean`, then lines of only spaces and tabs dropped and leading line
// feeds removed.
std::string cleanFull(std::string_view text);
bool containsHallucination(std::string_view text);

// The number of patterns that compiled.
std::size_t patternCount();

} // namespace kiv::confabulation::hallucinationfilter

namespace kiv::confabulation {

// The filter applied to a reply while it streams. Text is held back until a
// sentence or line ends at a point no pattern could still match across, so
// what is sent on is what `clean` of the whole reply would give. Feed each
// piece to `push` and send on what it returns; `finish` releases the rest.
class HallucinationStreamFilter {
public:
    std::string push(std::string_view piece);
    std::string finish();

private:
    std::string release(std::string cleaned);

    std::string m_held;
    bool m_atStartOfText { true };
    bool m_lastSentWasSpace { false };
};

} // namespace kiv::confabulation
