#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::text {

enum class RegexCase { sensitive, insensitive };

// Where "^" and "$" match: at the ends of the whole text, or at every line's.
enum class RegexAnchors { wholeText, everyLine };

enum class MatchCount { first, all };

// Where the scanned text stands in a longer text. `startOfText` lets "^"
// match at its first character; `continuation` treats it as the middle of a
// text whose previous character was a space, so "^" never matches there and
// "\b" sees a boundary before a word character.
enum class TextPosition { startOfText, continuation };

// A byte range of a UTF-8 text.
struct MatchRange {
    std::size_t begin { 0 };
    std::size_t end { 0 };
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// One match: the whole match first, then each capturing group, none where
// a group took no part.
using GroupRanges = std::vector<std::optional<MatchRange>>;

// The matches a bounded search found, and whether one search step ran over
// its limit, which ended the search there.
struct BoundedMatches {
    std::vector<GroupRanges> matches;
    bool timedOut { false };
};

// Whether a replacement also finds out if text appended later could change
// its matches (a match running into the end, or one that could start
// before the end and go on past it). Costs one anchored attempt per
// character after the last match.
enum class EndCheck { skip, report };

// The result of replacing every match. `touchedEnd` (reported on request) is
// true when text appended later could change a match.
struct Replaced {
    std::string text;
    std::size_t count { 0 };
    bool touchedEnd { false };
};

// An ICU regular expression (the ICU dialect), compiled once and shareable
// between threads. Matching works on UTF-8: offsets in and out are byte
// offsets, and malformed bytes are matched as U+FFFD but kept as they are in
// the results.
class Regex {
public:
    static Expected<Regex> compile(std::string_view pattern, RegexCase letterCase, RegexAnchors anchors = RegexAnchors::wholeText);

    const std::string& pattern() const { return m_pattern; }

    std::optional<MatchRange> firstMatch(std::string_view text) const;
    bool hasMatch(std::string_view text) const { return firstMatch(text).has_value(); }
    // Every match, left to right, not overlapping.
    std::vector<MatchRange> allMatches(std::string_view text) const;
    // For every match, left to right, the range of its capturing group
    // `group`; none where that group took no part in the match.
    std::vector<std::optional<MatchRange>> allGroupMatches(std::string_view text, int group) const;
    // Matches from byte offset `from` on, with their groups, each search step
    // held to `stepLimit` steps of the engine (in the order of a millisecond
    // each), so text that makes the pattern backtrack without end costs a
    // bounded time.
    BoundedMatches boundedMatches(std::string_view text, MatchCount count, std::int32_t stepLimit, std::size_t from = 0) const;
    // Every match replaced by `replacement`, taken literally.
    Replaced replaceAll(std::string_view text, std::string_view replacement,
        TextPosition position = TextPosition::startOfText, EndCheck endCheck = EndCheck::skip) const;

    // The earliest byte offset at which an attempt at a match runs into the
    // end of `text`, i.e. where a match could still begin once more text
    // arrives; nothing when no attempt does. One anchored attempt per
    // character.
    std::optional<std::size_t> openAttemptStart(std::string_view text, TextPosition position = TextPosition::startOfText) const;

private:
    struct Compiled;
    Regex(std::string pattern, std::shared_ptr<const Compiled> compiled);

    std::string m_pattern;
    std::shared_ptr<const Compiled> m_compiled;
};

// A regular expression paired with the literal text that replaces its
// matches: one row of a pattern table.
struct RegexRow {
    Regex regex;
    std::string replacement;
};

struct PatternSource {
    std::string_view pattern;
    std::string_view replacement;
};

// Compiles a table, keeping the order; a pattern that does not compile is
// left out after `onFailure` (when given) has been told its text.
using CompileFailureReporter = void (*)(std::string_view pattern);
std::vector<RegexRow> compileTable(const std::vector<PatternSource>& sources, RegexCase letterCase,
    CompileFailureReporter onFailure = nullptr);

} // namespace kiv::text
