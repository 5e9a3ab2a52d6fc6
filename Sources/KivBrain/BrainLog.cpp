#include "KivBrain/BrainLog.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/ActivityFeed.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>
#include <array>
#include <cctype>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

namespace kiv::brain {

namespace {

// What one log message may hold; the rest is cut before it is scrubbed, so
// neither the scrubbing nor the line grows with what a caller sent.
constexpr std::size_t maxLogMessageBytes = 8192;

// Applied in this order; each sees the output of the ones before it. A JSON
// string body is written in the unrolled form "[^"\\]*(?:\\.[^"\\]*)*", which
// matches exactly what "(?:[^"\\]|\\.)*" does, but ICU runs it without a
// backtracking entry per character; the plain form gives up (stack overflow)
// on a prompt of about a megabyte and would leave it unscrubbed.
//
// Every pattern also matches a value that the end of the text cuts short (a
// prompt whose closing quote was cut off, a key cut in half), so a message cut
// to its bound is still scrubbed. That is also what keeps them linear: once a
// string or list pattern has begun, it matches wherever its scan stops, so no
// stretch of text is scanned by more than one attempt.
constexpr std::array<RedactionRule, 6> redactions { {
    { R"("system"\s*:\s*"[^"\\]*(?:\\[\s\S][^"\\]*)*(?:"|\\?\z))", R"("system":"<redacted>")" },
    { R"("messages"\s*:\s*\[[^\]]*(?:\]|\z))", R"("messages":[<redacted>])" },
    { R"("prompt"\s*:\s*"[^"\\]*(?:\\[\s\S][^"\\]*)*(?:"|\\?\z))", R"("prompt":"<redacted>")" },
    { R"("content"\s*:\s*"[^"\\]*(?:\\[\s\S][^"\\]*)*(?:"|\\?\z))", R"("content":"<redacted>")" },
    { R"((?i:Bearer)\s+(?:[A-Za-z0-9_\-.]{8,}|[A-Za-z0-9_\-.]{1,7}\z))", "Bearer <redacted>" },
    { R"(\b(?:sk|pk|api)-(?:[A-Za-z0-9_\-]{20,}|[A-Za-z0-9_\-]{1,19}\z))", "<key-redacted>" },
} };

struct CompiledRedaction {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

Expected<std::vector<CompiledRedaction>> compileRedactions(std::span<const RedactionRule> rules)
{
    std::vector<CompiledRedaction> compiled;
    for (const auto& rule : rules) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(rule.pattern.data(), static_cast<int32_t>(rule.pattern.size()))), 0,
            parseError, status));
        if (U_FAILURE(status) || !pattern)
            return fail(fmt::format("the log redaction pattern {} does not compile ({} at offset {}); fix the pattern, "
                                    "the brain does not start with a secret left unscrubbed",
                rule.pattern, u_errorName(status), parseError.offset));
        compiled.push_back({ std::move(pattern), icu::UnicodeString::fromUTF8(rule.replacement) });
    }
    return compiled;
}

const Expected<std::vector<CompiledRedaction>>& compiledRedactions()
{
    static const Expected<std::vector<CompiledRedaction>> list = compileRedactions(redactions);
    return list;
}

// What a line becomes when a pattern cannot be applied to it: printing it
// unscrubbed could leak a secret.
const icu::UnicodeString unscrubbableText = icu::UnicodeString::fromUTF8("<unredactable line withheld>");

// ICU's replaceAll reads '$' and '\' in the replacement as group references and
// escapes; ours are literal text, so each piece is appended by hand.
icu::UnicodeString replaceAllLiterally(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
    const icu::UnicodeString& replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return unscrubbableText;
    icu::UnicodeString result;
    int32_t copiedUpTo = 0;
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return unscrubbableText;
        result.append(text, copiedUpTo, start - copiedUpTo);
        result.append(replacement);
        copiedUpTo = end;
    }
    if (U_FAILURE(status))
        return unscrubbableText;
    result.append(text, copiedUpTo, text.length() - copiedUpTo);
    return result;
}

base::LogLevel logLevelOf(Severity severity)
{
    switch (severity) {
    case Severity::debug:
        return base::LogLevel::debug;
    case Severity::info:
        return base::LogLevel::info;
    case Severity::warn:
        return base::LogLevel::warn;
    case Severity::error:
        break;
    }
    return base::LogLevel::error;
}

} // namespace

BrainLog::BrainLog(ActivityFeed& feed, std::FILE* output, Verbosity verbosity)
    : m_feed(feed)
    , m_output(output)
    , m_verbosity(verbosity)
{
}

BrainLog& BrainLog::shared()
{
    static BrainLog log(ActivityFeed::shared(), stdout, verbosityFromEnvironment());
    return log;
}

Expected<void> checkRedactionRules(std::span<const RedactionRule> rules)
{
    KIV_TRY(compileRedactions(rules));
    return {};
}

Expected<void> BrainLog::checkRedactions()
{
    if (const auto& compiled = compiledRedactions(); !compiled)
        return std::unexpected(compiled.error());
    return {};
}

namespace {

std::string redactedStretch(const std::vector<CompiledRedaction>& compiled, std::string_view text)
{
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& redaction : compiled)
        current = replaceAllLiterally(*redaction.pattern, current, redaction.replacement);
    std::string result;
    current.toUTF8String(result);
    return result;
}

// Whether `at` lies inside a quoted value: an example there is someone's
// text that holds it, not Kiv's own.
bool insideQuotes(std::string_view text, std::size_t at)
{
    bool inside = false;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\\' && inside)
            ++i;
        else if (text[i] == '"')
            inside = !inside;
    }
    return inside;
}

// Where the first of Kiv's own examples stands in `text` from `from`, and
// which; the body before the message it holds.
std::pair<std::size_t, std::string_view> nextOwnExample(std::string_view text, std::size_t from)
{
    std::pair<std::size_t, std::string_view> first { std::string_view::npos, {} };
    for (auto example : { BrainLog::exampleChatBody, BrainLog::exampleChatMessage }) {
        for (auto at = text.find(example, from); at != std::string_view::npos; at = text.find(example, at + 1)) {
            if (insideQuotes(text, at))
                continue;
            if (at < first.first)
                first = { at, example };
            break;
        }
    }
    return first;
}

} // namespace

std::string BrainLog::redact(std::string_view text)
{
    const auto& compiled = compiledRedactions();
    if (!compiled) {
        std::string withheld;
        unscrubbableText.toUTF8String(withheld);
        return withheld;
    }
    std::string result;
    std::size_t from = 0;
    for (auto [at, example] = nextOwnExample(text, 0); at != std::string_view::npos; std::tie(at, example) = nextOwnExample(text, from)) {
        result += redactedStretch(*compiled, text.substr(from, at - from));
        result += example;
        from = at + example.size();
    }
    result += redactedStretch(*compiled, text.substr(from));
    return result;
}

Verbosity BrainLog::verbosityFromEnvironment() { return base::verboseLogRequested() ? Verbosity::verbose : Verbosity::quiet; }

std::string BrainLog::loggable(std::string_view message)
{
    const std::string_view kept = text::prefixForLog(message, maxLogMessageBytes);
    std::string scrubbed = redact(kept);
    if (kept.size() < message.size())
        scrubbed += fmt::format(" …({} bytes)", message.size());
    return text::escapedForLog(scrubbed);
}

namespace {

// A held count is told once this much has passed since its first held line.
constexpr auto foldTellAfter = std::chrono::seconds(3);

} // namespace

void BrainLog::emitFolded(Severity severity, std::string_view sort, std::string_view area, std::string_view message)
{
    if (severity == Severity::debug && m_verbosity != Verbosity::verbose)
        return;
    const auto now = LineBudget::Clock::now();
    {
        std::lock_guard lock(m_foldsMutex);
        auto fold = m_folds.find(sort);
        if (fold == m_folds.end())
            fold = m_folds.emplace(std::string(sort), Fold { .budget = LineBudget {}, .area = std::string(area), .severity = severity }).first;
        if (!fold->second.budget.take(now)) {
            if (fold->second.held++ == 0)
                fold->second.firstHeld = now;
            return;
        }
    }
    tellHeldFolds(now, sort);
    write(severity, message);
}

void BrainLog::tellHeldFolds(LineBudget::Clock::time_point now, std::string_view before)
{
    std::vector<std::pair<Severity, std::string>> told;
    {
        std::lock_guard lock(m_foldsMutex);
        for (auto& [sort, fold] : m_folds) {
            if (fold.held == 0 || (sort != before && now - fold.firstHeld < foldTellAfter))
                continue;
            told.emplace_back(fold.severity,
                fmt::format("[{}] {} more {} of {} not written one by one", fold.area, fold.held, fold.held == 1 ? "line" : "lines", sort));
            fold.held = 0;
        }
    }
    for (const auto& [severity, line] : told)
        write(severity, line);
}

void BrainLog::emit(Severity severity, std::string_view message)
{
    // Whoever passes a level along (a library's own log, a child's line)
    // cannot bring a debug line to a quiet log.
    if (severity == Severity::debug && m_verbosity != Verbosity::verbose)
        return;
    tellHeldFolds(LineBudget::Clock::now());
    write(severity, message);
}

void BrainLog::write(Severity severity, std::string_view message)
{
    std::string scrubbed = loggable(message);
    base::HeldLinesScope::flushAll();
    {
        std::lock_guard lock(m_outputMutex);
        std::string line = base::logLinePrefix(logLevelOf(severity));
        line += scrubbed;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), m_output);
        std::fflush(m_output);
    }
    m_feed.append(BrainEvent(severity, std::move(scrubbed), std::chrono::system_clock::now()));
}

} // namespace kiv::brain
