/*
 * Runs ICU regular expressions over UTF-8 text and reports matches as byte ranges. Searching
 * converts the text to UTF-16 along with a table of byte offsets, through which ICU's positions
 * are mapped back. The plain searches and the replacement share one matching loop, while the
 * bounded search has its own with a step limit and a starting offset. For text that arrives in
 * pieces, a context character can be put in front, and end checks tell whether later text could
 * still matter.
 */
#include "KivText/Regex.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kiv::text {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

constexpr UChar32 kReplacementCharacter = 0xFFFD;
constexpr UChar32 kContextCharacter = u' ';

// A UTF-8 text as ICU's UTF-16 together with the byte offset of every UTF-16
// unit (and one past the end), so match ranges map back exactly.
struct Utf16Text {
    icu::UnicodeString units;
    std::vector<std::size_t> byteOffsets;
    // Units in front that do not belong to the text: 1 for a continuation, otherwise 0.
    std::int32_t contextLength { 0 };
};

// For "aé" the offsets are 0, 1 and 3. A character that needs two UTF-16 units has its starting
// byte recorded for both, so the table stays indexable by any unit.
Utf16Text toUtf16(std::string_view text, TextPosition position)
{
    Utf16Text result;
    result.byteOffsets.reserve(text.size() + 2);
    // The space keeps ^ from matching at the start of a continuation. It shares byte offset 0 with
    // the first real character, so mapped ranges are not shifted.
    if (position == TextPosition::continuation) {
        result.units.append(kContextCharacter);
        result.byteOffsets.push_back(0);
        result.contextLength = 1;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = static_cast<std::size_t>(index);
        UChar32 codePoint = 0;
        U8_NEXT(bytes, index, length, codePoint);
        // A malformed sequence is matched as one U+FFFD but keeps its own byte offset, so ranges
        // after it stay exact.
        if (codePoint < 0)
            codePoint = kReplacementCharacter;
        const std::int32_t before = result.units.length();
        result.units.append(codePoint);
        for (std::int32_t unit = before; unit < result.units.length(); ++unit)
            result.byteOffsets.push_back(start);
    }
    result.byteOffsets.push_back(text.size());
    return result;
}

// The first offset from `from` on where an anchored attempt runs into the
// end of the text, i.e. where a match could still begin once more text
// arrives; a failed attempt counts as one that does.
std::optional<std::int32_t> firstAttemptReachingEnd(icu::RegexMatcher& matcher, std::int32_t from, std::int32_t length)
{
    UErrorCode status = U_ZERO_ERROR;
    for (std::int32_t start = from; start < length; ++start) {
        matcher.region(start, length, status);
        // The region only moves the starting point. With these bounds ^ and lookbehind still see
        // the text before it, so a later start is not taken for the beginning of the text.
        matcher.useAnchoringBounds(false);
        matcher.useTransparentBounds(true);
        matcher.lookingAt(status);
        if (U_FAILURE(status) || matcher.hitEnd())
            return start;
    }
    return std::nullopt;
}

bool attemptReachesEnd(icu::RegexMatcher& matcher, std::int32_t from, std::int32_t length)
{
    return firstAttemptReachingEnd(matcher, from, length).has_value();
}

// Runs `onMatch(begin, end)` (byte offsets) for every match; returns, when
// asked, whether text appended later could change the matches.
template <typename OnMatch>
bool forEachMatch(const icu::RegexPattern& pattern, std::string_view text, TextPosition position, bool firstOnly,
    EndCheck endCheck, OnMatch&& onMatch)
{
    Utf16Text converted = toUtf16(text, position);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(converted.units, status));
    // Without a matcher no match is reported, and a requested end check answers that later text
    // could matter.
    if (U_FAILURE(status) || !matcher)
        return endCheck == EndCheck::report;
    const std::int32_t length = converted.units.length();
    if (converted.contextLength > 0) {
        // Starting after the context unit keeps the space out of every match, while lookbehind and
        // \b can still see it.
        matcher->region(converted.contextLength, length, status);
        matcher->useAnchoringBounds(false);
        matcher->useTransparentBounds(true);
    }
    bool touchedEnd = false;
    std::int32_t lastEnd = converted.contextLength;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Collected for each match, since hitEnd describes only the latest attempt. "a+" on "ba"
        // touches the end, because another "a" would lengthen the match.
        touchedEnd = touchedEnd || matcher->hitEnd();
        const std::int32_t begin = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        lastEnd = end;
        // Reads from the matcher's current match, so the callback has to ask before it returns. A
        // group that took no part and a number the pattern lacks both give nothing; the separate
        // status keeps such a failure from ending the loop.
        auto group = [&](std::int32_t number) -> std::optional<MatchRange> {
            UErrorCode groupStatus = U_ZERO_ERROR;
            const std::int32_t groupBegin = matcher->start(number, groupStatus);
            const std::int32_t groupEnd = matcher->end(number, groupStatus);
            if (U_FAILURE(groupStatus) || groupBegin < 0 || groupEnd < groupBegin)
                return std::nullopt;
            return MatchRange { converted.byteOffsets[static_cast<std::size_t>(groupBegin)],
                converted.byteOffsets[static_cast<std::size_t>(groupEnd)] };
        };
        onMatch(converted.byteOffsets[static_cast<std::size_t>(begin)], converted.byteOffsets[static_cast<std::size_t>(end)], group);
        if (firstOnly)
            break;
    }
    if (endCheck == EndCheck::skip)
        return false;
    // The rest after the last match is tried as well, because a match may have begun there without
    // completing: "abc" on "xab" finds nothing and still reports true.
    return touchedEnd || attemptReachesEnd(*matcher, lastEnd, length);
}

} // namespace

Regex::Regex(std::string pattern, std::shared_ptr<const Compiled> compiled)
    : m_pattern(std::move(pattern))
    , m_compiled(std::move(compiled))
{
}

Expected<Regex> Regex::compile(std::string_view pattern, RegexCase letterCase, RegexAnchors anchors)
{
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    std::uint32_t flags = letterCase == RegexCase::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    // Without this flag ^ and $ refer to the whole text rather than to each line.
    if (anchors == RegexAnchors::everyLine)
        flags |= UREGEX_MULTILINE;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return fail("The regular expression \"" + std::string(pattern) + "\" does not compile (" + u_errorName(status)
            + " at offset " + std::to_string(parseError.offset) + "); fix its syntax.");
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    return Regex(std::string(pattern), std::move(holder));
}

std::optional<MatchRange> Regex::firstMatch(std::string_view text) const
{
    std::optional<MatchRange> found;
    forEachMatch(*m_compiled->pattern, text, TextPosition::startOfText, true, EndCheck::skip,
        [&](std::size_t begin, std::size_t end, auto&&) { found = MatchRange { begin, end }; });
    return found;
}

std::vector<MatchRange> Regex::allMatches(std::string_view text) const
{
    std::vector<MatchRange> matches;
    forEachMatch(*m_compiled->pattern, text, TextPosition::startOfText, false, EndCheck::skip,
        [&](std::size_t begin, std::size_t end, auto&&) { matches.push_back({ begin, end }); });
    return matches;
}

// Gives one entry per match in text order, so the entries line up with those of allMatches; an
// entry is empty where the group took no part.
std::vector<std::optional<MatchRange>> Regex::allGroupMatches(std::string_view text, int group) const
{
    std::vector<std::optional<MatchRange>> groups;
    forEachMatch(*m_compiled->pattern, text, TextPosition::startOfText, false, EndCheck::skip,
        [&](std::size_t, std::size_t, auto&& groupRange) { groups.push_back(groupRange(group)); });
    return groups;
}

// Each match is a list with the whole match at index 0 and the pattern's groups after it. Matches
// found before an error or the limit are kept.
BoundedMatches Regex::boundedMatches(std::string_view text, MatchCount count, std::int32_t stepLimit, std::size_t from) const
{
    BoundedMatches result;
    Utf16Text converted = toUtf16(text, TextPosition::startOfText);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(converted.units, status));
    if (U_FAILURE(status) || !matcher)
        return result;
    // ICU counts this in steps of its match engine, and 0 means no limit.
    matcher->setTimeLimit(stepLimit, status);
    // Finds the first unit at or after a byte offset. An offset inside a character moves on to the
    // next one: in "aé", with offsets 0, 1 and 3, byte 2 gives unit 2.
    auto unitAt = [&](std::size_t byte) {
        auto found = std::lower_bound(converted.byteOffsets.begin(), converted.byteOffsets.end(), byte);
        return static_cast<std::int32_t>(found - converted.byteOffsets.begin());
    };
    auto bytes = [&](std::int32_t unit) { return converted.byteOffsets[static_cast<std::size_t>(unit)]; };
    const std::int32_t length = converted.units.length();
    // An offset beyond the text is brought back to its end, where an empty match is still
    // possible.
    std::int32_t start = std::min(unitAt(from), length);
    // An empty match at the very end sets start to length + 1, and the bound then ends the loop
    // before ICU is given an index out of range.
    while (start <= length && matcher->find(start, status)) {
        GroupRanges groups;
        for (std::int32_t group = 0; group <= matcher->groupCount(); ++group) {
            const std::int32_t begin = matcher->start(group, status);
            const std::int32_t end = matcher->end(group, status);
            if (U_FAILURE(status))
                break;
            groups.push_back(begin < 0 || end < begin ? std::nullopt : std::optional<MatchRange>(MatchRange { bytes(begin), bytes(end) }));
        }
        const std::int32_t matchEnd = matcher->end(status);
        if (U_FAILURE(status))
            break;
        result.matches.push_back(std::move(groups));
        if (count == MatchCount::first)
            return result;
        // An empty match moves on by one unit, as a plain search would.
        start = matchEnd > matcher->start(status) ? matchEnd : matchEnd + 1;
    }
    // Other errors also end the loop but leave this false.
    result.timedOut = status == U_REGEX_TIME_OUT;
    return result;
}

// Attempts begin at the start of the text and do not skip completed matches, so the offset may lie
// inside one. Nothing means that no attempt ran into the end.
std::optional<std::size_t> Regex::openAttemptStart(std::string_view text, TextPosition position) const
{
    Utf16Text converted = toUtf16(text, position);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(converted.units, status));
    // Without a matcher the whole text counts as open.
    if (U_FAILURE(status) || !matcher)
        return 0;
    auto start = firstAttemptReachingEnd(*matcher, converted.contextLength, converted.units.length());
    if (!start)
        return std::nullopt;
    return converted.byteOffsets[static_cast<std::size_t>(*start)];
}

// The replacement is inserted literally, so "$1" stays "$1". `copied` marks the end of the last
// match in the original: replacing "b" with "X" in "abc" appends "a", "X" and finally "c". With no
// match the text comes back unchanged and the count is 0.
Replaced Regex::replaceAll(std::string_view text, std::string_view replacement, TextPosition position, EndCheck endCheck) const
{
    Replaced result;
    std::size_t copied = 0;
    result.touchedEnd = forEachMatch(*m_compiled->pattern, text, position, false, endCheck, [&](std::size_t begin, std::size_t end, auto&&) {
        result.text.append(text.substr(copied, begin - copied));
        result.text.append(replacement);
        copied = end;
        ++result.count;
    });
    result.text.append(text.substr(copied));
    return result;
}

// Rows keep the order of the sources, but a pattern that does not compile is reported and left
// out, so a row's index may differ from its source's.
std::vector<RegexRow> compileTable(const std::vector<PatternSource>& sources, RegexCase letterCase,
    CompileFailureReporter onFailure)
{
    std::vector<RegexRow> rows;
    rows.reserve(sources.size());
    for (const PatternSource& source : sources) {
        Expected<Regex> compiled = Regex::compile(source.pattern, letterCase);
        if (!compiled) {
            if (onFailure)
                onFailure(source.pattern);
            continue;
        }
        rows.push_back({ std::move(*compiled), std::string(source.replacement) });
    }
    return rows;
}

} // namespace kiv::text
