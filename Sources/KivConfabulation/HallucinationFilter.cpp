/*
 * Cleans model output by running a table of case-insensitive regexes over it in a fixed order,
 * each on what the one before it left, then reducing runs of spaces to one. The free functions do
 * this to a whole text at once. The stream filter gathers pieces in m_held and lets them go by
 * three routes, tried in this order: up to a sentence end that no match touches, everything once
 * the hold has run out or a line feed is left, or the part before an opened marker. Each route
 * ends in release, which carries the space collapsing across pieces. The state covers one reply,
 * so another reply needs a new object.
 */
#include "KivConfabulation/HallucinationFilter.h"

#include "KivConfabulation/GuardTexts.h"
#include "KivConfabulation/SpaceRuns.h"
#include "KivText/Regex.h"
#include "KivBase/KIVLog.h"
#include "KivText/Split.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace kiv::confabulation {

namespace {

// Markup, status tags and invented excuses.
const std::vector<text::PatternSource>& markupPatterns()
{
    // Rows that remove a tag pair with its content stand before the row for the lone tag: were the
    // lone tags taken out first, the pair would no longer match and its content would stay in the
    // reply. The prose rows use [^.]*, which stops only at a period: "Canvas is locked right now.
    // Next step" becomes "Next step".
    static const std::vector<text::PatternSource> sources {
        { R"re(\[/?canvas\])re", "" },
        { R"re(\[canvas:[^\]]*\])re", "" },
        { R"re((Canvas|zen) is (still )?(locked|unavailable|not available|currently locked|currently unavailable|rejecting|not (accepting|cooperating|responding|working))[^.]*\.?\s*)re", "" },
        { R"re(I (can't|cannot|don't have access to|am unable to) (update|edit|modify|use|access|open|get anything to stick in) (the |a |my )?(canvas|zen)[^.]*\.?\s*)re", "" },
        { R"re(Base (isn't|is not|won't|will not) (cooperating|passing|forwarding|delivering|accepting|responding)[^.]*\.?\s*)re", "" },
        { R"re((the |this )?(payload|content|data) (isn't|is not) (getting|being|going) through[^.]*\.?\s*)re", "" },
        { R"re(I'(ve|ll) (flagged|flag) (this|it) for \w+[^.]*\.?\s*)re", "" },
        { R"re((It's|That's|This is) on the roadmap[^.]*\.?\s*)re", "" },
        { R"re(\w+ is (working on|investigating|looking into) (it|this|that|the)[^.]*\.?\s*)re", "" },
        { R"re(Same (issue|wall|problem|error) (as|we've been hitting|from) before[^.]*\.?\s*)re", "" },
        { R"re(\[(using|calling|invoking|running) \w+[^\]]*\])re", "" },
        { R"re(\[(writing|searching|reading|browsing|thinking|analyzing|executing|running|processing|creating|updating|editing|generating|fetching|loading|saving|downloading|uploading|rendering|compiling|building|deploying|installing|configuring|looking|checking|calculating|evaluating|reviewing|examining|inspecting|scanning|monitoring|preparing|formatting|converting|extracting|parsing|indexing|querying|requesting|connecting|initializing|starting|stopping|opening|closing)\s*:?\s*[^\]]*\])re", "" },
        { R"re(【[^】]*】)re", "" },
        { R"re(<antThinking>[\s\S]*?</antThinking>)re", "" },
        { R"re(</?antThinking>)re", "" },
        { R"re(<antArtifact[^>]*>[\s\S]*?</antArtifact>)re", "" },
        { R"re(</?antArtifact[^>]*>)re", "" },
        { R"re(<think>[\s\S]*?</think>)re", "" },
        { R"re(</?think>)re", "" },
    };
    return sources;
}

// Canned filler; most rows only at the very start of the text.
const std::vector<text::PatternSource>& fillerPatterns()
{
    static const std::vector<text::PatternSource> sources {
        { R"re(^Certainly!?\s*)re", "" },
        { R"re(^Of course!?\s*)re", "" },
        { R"re(^Absolutely!?\s*)re", "" },
        { R"re(^Great question!?\s*)re", "" },
        { R"re(^That's a (great|good|excellent|fantastic|wonderful) question!?\s*)re", "" },
        { R"re(^I'd be happy to help( with that)?!?\s*)re", "" },
        { R"re(^I'd love to help( with that)?!?\s*)re", "" },
        { R"re(^Sure thing!?\s*)re", "" },
        { R"re(^No problem!?\s*)re", "" },
        { R"re(^Happy to help!?\s*)re", "" },
        { R"re(As an AI( language model| assistant)?,?\s*)re", "" },
        { R"re(As a large language model,?\s*)re", "" },
        { R"re(I don't have (personal )?(feelings|emotions|experiences|opinions),?\s*(but|however)?\s*)re", "" },
        { R"re(I'm just an AI,?\s*)re", "" },
        { R"re(^I think (that )?(?=[A-Z]))re", "" },
        { R"re(^I believe (that )?(?=[A-Z]))re", "" },
        { R"re(^Let me help you with that\.?\s*)re", "" },
        { R"re(^Let me (just )?go ahead and\s+)re", "" },
        { R"re(^I'll go ahead and\s+)re", "" },
    };
    return sources;
}

void reportCompileFailure(std::string_view pattern)
{
    base::KIVLog::error("failed to compile pattern: " + std::string(pattern), "Gateway");
}

// The order of the three groups matters: markup goes first so that the anchored filler rows see
// the real start of the reply. "[canvas]Certainly! Yes." loses the marker, then the filler, and
// leaves "Yes."
const std::vector<text::RegexRow>& patterns()
{
    static const std::vector<text::RegexRow> table = [] {
        // A copy, so that appending the other rows leaves the shared static list as it is.
        std::vector<text::PatternSource> sources = markupPatterns();
        std::span<const text::PatternSource> strip = texts::streamingStripPatterns();
        sources.insert(sources.end(), strip.begin(), strip.end());
        sources.insert(sources.end(), fillerPatterns().begin(), fillerPatterns().end());
        return text::compileTable(sources, text::RegexCase::insensitive, reportCompileFailure);
    }();
    return table;
}

// Every pattern in order over the text; `touchedEnd` tells whether a match
// could still change if more text followed.
text::Replaced cleanSegment(std::string_view segment, text::TextPosition position, text::EndCheck endCheck)
{
    text::Replaced result { std::string(segment), 0, false };
    // Each row runs once. "Certainly! Of course! Yes" loses both phrases, but "Of course!
    // Certainly! Yes" keeps "Certainly! Yes", because that row has already had its turn.
    for (const text::RegexRow& row : patterns()) {
        text::Replaced step = row.regex.replaceAll(result.text, row.replacement, position, endCheck);
        result.touchedEnd = result.touchedEnd || step.touchedEnd;
        result.count += step.count;
        result.text = std::move(step.text);
    }
    // Removing a marker leaves the spaces on both sides of it: "a [canvas] b" has two in a row
    // until this step.
    collapseSpaceRuns(result.text);
    return result;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each candidate can cost a full pass of the table, so this bounds the work of one push.
constexpr std::size_t kCutAttempts = 4;

// Whether text begins as a tag or bracketed marker does: what only markup
// patterns start with, which no sentence of the reply does.
bool opensMarkup(std::string_view text)
{
    return text.starts_with('[') || text.starts_with('<') || text.starts_with("\u3010");
}

// Offsets just past the white space that follows a period or holds a line
// feed, where the next character is not white space: the only places a
// pattern's "[^.]*" cannot run across. Latest first.
std::vector<std::size_t> cutCandidates(std::string_view held)
{
    std::vector<std::size_t> candidates;
    for (std::size_t end = held.size(); end > 1 && candidates.size() < kCutAttempts; --end) {
        // Stops at the first character after white space. Held text that ends in white space
        // offers no cut there, since the next piece may bring more of it for a pattern's trailing
        // \s* to take.
        if (isSpace(held[end - 1]) || !isSpace(held[end - 2]))
            continue;
        // In "Hi. Yo" the Y at index 4 is met with end at 5; runStart moves back to 3, the period
        // sits at 2, and 4 is recorded, so "Hi. " can go out while "Yo" stays.
        std::size_t runStart = end - 1;
        bool hasLineFeed = false;
        while (runStart > 0 && isSpace(held[runStart - 1])) {
            hasLineFeed = hasLineFeed || held[runStart - 1] == '\n';
            --runStart;
        }
        if (hasLineFeed || (runStart > 0 && held[runStart - 1] == '.'))
            candidates.push_back(end - 1);
    }
    return candidates;
}

} // namespace

namespace hallucinationfilter {

std::string clean(std::string_view text)
{
    if (text.empty())
        return {};
    return cleanSegment(text, text::TextPosition::startOfText, text::EndCheck::skip).text;
}

std::string cleanFull(std::string_view text)
{
    const std::string cleaned = clean(text);
    std::string result;
    bool first = true;
    for (const std::string_view line : text::split(cleaned, '\n')) {
        // Empty lines stay as paragraph breaks, while a line of only spaces or tabs goes together
        // with its line feed. A carriage return counts as text here.
        const bool blankButNotEmpty = !line.empty() && line.find_first_not_of(" \t") == std::string_view::npos;
        if (!blankButNotEmpty) {
            if (!first)
                result += '\n';
            result += line;
            first = false;
        }
    }
    result.erase(0, result.find_first_not_of('\n') == std::string::npos ? result.size() : result.find_first_not_of('\n'));
    return result;
}

bool containsHallucination(std::string_view text)
{
    if (text.empty())
        return false;
    // Rows are tried on the text as given, up to the first hit, not on the output of earlier rows
    // as in clean.
    return std::ranges::any_of(patterns(), [&](const text::RegexRow& row) { return row.regex.hasMatch(text); });
}

std::size_t patternCount() { return patterns().size(); }

} // namespace hallucinationfilter

// An empty function is replaced, since calling an empty std::function throws.
HallucinationStreamFilter::HallucinationStreamFilter(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

std::string HallucinationStreamFilter::push(std::string_view piece)
{
    // The wait counts from the first piece held; later pieces do not extend it.
    if (m_held.empty())
        m_heldSince = m_clock();
    m_held.append(piece);
    // Asked anew for each step, because a release in between clears m_atStartOfText.
    const auto position = [this] { return m_atStartOfText ? text::TextPosition::startOfText : text::TextPosition::continuation; };
    std::string sent;
    if (auto sentence = releaseAtSentence(position()))
        sent = std::move(*sentence);
    // A cut leaves at least one character held, so this holds only for an empty piece with nothing
    // waiting.
    if (m_held.empty())
        return sent;
    // Comes before the search for an opened marker: text that is due goes out even if a marker in
    // it is incomplete.
    if (heldTooLong())
        return sent + finish();
    if (auto settled = releaseBeforeOpenMatch(position()))
        sent += *settled;
    return sent;
}

// Up to the latest sentence or line end no match runs across.
std::optional<std::string> HallucinationStreamFilter::releaseAtSentence(text::TextPosition position)
{
    for (std::size_t cut : cutCandidates(m_held)) {
        text::Replaced segment = cleanSegment(std::string_view(m_held).substr(0, cut), position, text::EndCheck::report);
        // A cut is only a proposal. If a match could still change at its end, an earlier cut is
        // tried.
        if (segment.touchedEnd)
            continue;
        m_held.erase(0, cut);
        // The remainder starts a fresh wait, even if part of it came with an earlier piece.
        m_heldSince = m_clock();
        m_atStartOfText = false;
        return release(std::move(segment.text));
    }
    return std::nullopt;
}

// Where the held text holds no match, everything before an opened tag or
// bracket a markup pattern could still complete is settled. Plain words are
// never held for a phrase they might begin: a reply's text reaches the
// reader as the model sends it, and a phrase cut across two pieces shows.
std::optional<std::string> HallucinationStreamFilter::releaseBeforeOpenMatch(text::TextPosition position)
{
    std::size_t open = m_held.size();
    for (const text::RegexRow& row : patterns()) {
        // A match already present may still grow with the next piece, so the text waits for a
        // sentence end or the time bound.
        if (row.regex.hasMatch(m_held))
            return std::nullopt;
        // The earliest marker wins: with "See [canv" and an attempt open at 4, "See " is sent and
        // "[canv" waits.
        if (auto start = row.regex.openAttemptStart(m_held, position); start && opensMarkup(std::string_view(m_held).substr(*start)))
            open = std::min(open, *start);
    }
    if (open == 0)
        return std::nullopt;
    std::string settled = m_held.substr(0, open);
    collapseSpaceRuns(settled);
    m_held.erase(0, open);
    m_heldSince = m_clock();
    m_atStartOfText = false;
    return release(std::move(settled));
}

std::optional<HallucinationStreamFilter::TimePoint> HallucinationStreamFilter::heldUntil() const
{
    if (m_held.empty())
        return std::nullopt;
    // Time alone counts here, because push leaves no line feed in the held text.
    return m_heldSince + holdBound;
}

std::string HallucinationStreamFilter::releaseOverdue()
{
    if (m_held.empty() || !heldTooLong())
        return {};
    return finish();
}

bool HallucinationStreamFilter::heldTooLong() const
{
    // The bound itself counts as due, in step with heldUntil: text held since 1000 ms is due at
    // 1250, and a reader waking exactly then gets it.
    return m_clock() - m_heldSince >= holdBound || m_held.find('\n') != std::string::npos;
}

std::string HallucinationStreamFilter::finish()
{
    if (m_held.empty())
        return {};
    const text::TextPosition position = m_atStartOfText ? text::TextPosition::startOfText : text::TextPosition::continuation;
    std::string cleaned = cleanSegment(m_held, position, text::EndCheck::skip).text;
    m_held.clear();
    // Later text is a continuation even if cleaning left nothing to send.
    m_atStartOfText = false;
    return release(std::move(cleaned));
}

// Runs of spaces collapse across the pieces too.
std::string HallucinationStreamFilter::release(std::string cleaned)
{
    // "a " followed by " b" goes out as "a " and "b".
    if (m_lastSentWasSpace)
        cleaned.erase(0, cleaned.find_first_not_of(' ') == std::string::npos ? cleaned.size() : cleaned.find_first_not_of(' '));
    // An empty result keeps the flag, since the last character sent is still the same.
    if (!cleaned.empty())
        m_lastSentWasSpace = cleaned.back() == ' ';
    return cleaned;
}

} // namespace kiv::confabulation
