#pragma once

#include "KivText/Regex.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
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

// The filter applied to a reply while it streams. Text is held back only as
// long as a pattern could still match it: what no pattern can reach any more
// is sent on as soon as it comes, and where nothing matched, only the tail
// from which a match could still begin waits. Held text is let go once it has
// waited `holdBound` or fills a line, at the cost of a pattern that would
// have run across it. Feed each piece to `push` and send on what it returns;
// `finish` releases the rest. A reader that waits for pieces asks `heldUntil`
// when held text comes due and takes it with `releaseOverdue` then, so held
// text goes out on time when no piece follows it.
class HallucinationStreamFilter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds holdBound { 250 };

    // The clock the hold is measured by; none, the steady clock.
    explicit HallucinationStreamFilter(Clock clock = {});

    std::string push(std::string_view piece);
    std::string finish();
    // When the text held now has waited its bound, by this filter's clock;
    // nothing while nothing is held.
    std::optional<TimePoint> heldUntil() const;
    // The held text once it has waited its bound, as `push` would let it go;
    // empty before.
    std::string releaseOverdue();

private:
    std::string release(std::string cleaned);
    std::optional<std::string> releaseAtSentence(text::TextPosition position);
    std::optional<std::string> releaseBeforeOpenMatch(text::TextPosition position);
    bool heldTooLong() const;

    Clock m_clock;
    std::string m_held;
    std::chrono::steady_clock::time_point m_heldSince {};
    bool m_atStartOfText { true };
    bool m_lastSentWasSpace { false };
};

} // namespace kiv::confabulation
