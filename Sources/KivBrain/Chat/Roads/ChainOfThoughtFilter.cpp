/*
 * Holds back the start of a streamed reply until its opening can be compared with a list of known
 * openings. The decision leaves pending once and never returns to it: from then on pieces are
 * passed straight through or dropped. One mutex guards the decision and the held text, and flush
 * must follow the last piece, or a short reply still being held would be lost.
 */
#include "KivBrain/Chat/Roads/ChainOfThoughtFilter.h"

#include "KivBase/KIVLog.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::brain::chat {

namespace {

// Openings of a reply that is thinking aloud instead of answering; lower case,
// blanks at the ends are part of the entries.
constexpr std::array<std::string_view, 55> kLeakPrefixes {
    "looking at the", "looking at this", "looking at our", "looking at the conversation", "wait, ",
    "wait \u2014 ", "wait\u2014", "actually, ", "actually\u2014", "actually \u2014 ", "the user wants",
    "the user is asking", "the user is brennan", "the user is brenn", "the user might", "the user is likely",
    "the user (brenn)", "the user said", "the user is trying", "the user is requesting", "the user explicitly",
    "let's try", "let me check", "let me search", "let me look", "let me see", "i'll search", "i'll check",
    "i'll look", "i'll start by", "i'll call", "i should ", "i need to ", "i have a ", "i have the ",
    "but i don't see", "but i don't have", "however, ", "as vello,", "as an agent,", "as the agent", "plan:",
    "plan: ", "step 1", "step 1:", "1. ", "1) ", "given the context", "given that", "based on the conversation",
    "based on this", "the instructions say", "the system prompt", "my instructions", "according to my",
};

// A head this long (in characters) is judged even without a line feed.
constexpr std::size_t kJudgeLength = 80;
constexpr std::size_t kLoggedPrefixLength = 60;

} // namespace

ChainOfThoughtFilter::ChainOfThoughtFilter(std::FILE* diagnostics)
    : m_diagnostics(diagnostics)
{
}

std::string ChainOfThoughtFilter::consume(std::string_view chunk)
{
    std::lock_guard lock(m_mutex);
    switch (m_decision) {
    case Decision::suppress:
        return {};
    case Decision::passThrough:
        return std::string(chunk);
    case Decision::pending:
        break;
    }

    m_accumulated.append(chunk);
    // A head that can no longer open like a leak is released now: waiting
    // for more would not change the verdict.
    const bool decided = !headMayStillLeak(m_accumulated);
    // Searching the new piece for a line feed is enough, since an earlier one would already have
    // forced a decision. "Sure" matches no entry and goes on at once, while "The user wants" is
    // held until a line feed or 80 characters.
    if (!decided && chunk.find('\n') == std::string_view::npos && text::characterCount(m_accumulated) < kJudgeLength)
        return {};

    if (!headIsLeak(m_accumulated)) {
        m_decision = Decision::passThrough;
        // The exchange empties the buffer, so released text cannot be sent a second time.
        return std::exchange(m_accumulated, {});
    }
    m_decision = Decision::suppress;
    // Runs with the mutex held and reads the held text, so reportSuppressed must not lock the
    // mutex itself.
    reportSuppressed();
    return {};
}

std::string ChainOfThoughtFilter::flush()
{
    std::lock_guard lock(m_mutex);
    if (m_decision != Decision::pending)
        return {};
    // Closes the decision, so a second flush returns nothing.
    m_decision = Decision::passThrough;
    return std::exchange(m_accumulated, {});
}

bool ChainOfThoughtFilter::wasSuppressed() const
{
    std::lock_guard lock(m_mutex);
    return m_decision == Decision::suppress;
}

bool ChainOfThoughtFilter::headIsLeak(std::string_view text)
{
    const std::string head = text::lowercased(text::trimmedWhitespace(text));
    if (head.empty())
        return false;
    return std::ranges::any_of(kLeakPrefixes, [&](std::string_view prefix) { return head.starts_with(prefix); });
}

bool ChainOfThoughtFilter::headMayStillLeak(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(text::kASCIIWhitespace);
    // Blank text has no opening yet, so it may still become a leak.
    if (start == std::string_view::npos)
        return true;
    // Blanks at the end stay, since they can settle the question: "plan" may still grow into
    // "plan:", but "plan " cannot.
    const std::string head = text::lowercased(text.substr(start));
    // The first test covers a head shorter than an entry, the second a head that already contains
    // one.
    return std::ranges::any_of(kLeakPrefixes, [&](std::string_view prefix) { return prefix.starts_with(head) || head.starts_with(prefix); });
}

void ChainOfThoughtFilter::reportSuppressed() const
{
    if (!m_diagnostics)
        return;
    std::string shown = text::characterPrefix(m_accumulated, kLoggedPrefixLength);
    // Keeps the report on one line even when the reply's opening spans several.
    std::ranges::replace(shown, '\n', ' ');
    // The program's own stream is its logger's.
    if (m_diagnostics == stderr) {
        base::KIVLog::info("suppressed leak: " + shown + "\u2026", "CoTFilter");
        return;
    }
    const std::string line = "[CoTFilter] suppressed leak: " + shown + "\u2026\n";
    std::fwrite(line.data(), 1, line.size(), m_diagnostics);
    std::fflush(m_diagnostics);
}

} // namespace kiv::brain::chat
