#include "KivBrain/BrainLog.h"

#include "KivBase/Environment.h"
#include "KivBrain/ActivityFeed.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace kiv::brain {

namespace {

struct Redaction {
    std::string_view pattern;
    std::string_view replacement;
};

// Applied in this order; each sees the output of the ones before it. A JSON
// string body is written in the unrolled form "[^"\\]*(?:\\.[^"\\]*)*", which
// matches exactly what "(?:[^"\\]|\\.)*" does, but ICU runs it without a
// backtracking entry per character; the plain form gives up (stack overflow)
// on a prompt of about a megabyte and would leave it unscrubbed.
constexpr std::array<Redaction, 6> redactions { {
    { R"("system"\s*:\s*"[^"\\]*(?:\\.[^"\\]*)*")", R"("system":"<redacted>")" },
    { R"("messages"\s*:\s*\[[^\]]*\])", R"("messages":[<redacted>])" },
    { R"("prompt"\s*:\s*"[^"\\]*(?:\\.[^"\\]*)*")", R"("prompt":"<redacted>")" },
    { R"("content"\s*:\s*"[^"\\]*(?:\\.[^"\\]*)*")", R"("content":"<redacted>")" },
    { R"(Bearer\s+[A-Za-z0-9_\-.]{8,})", "Bearer <redacted>" },
    { R"(\b(sk|pk|api)-[A-Za-z0-9_\-]{20,})", "<key-redacted>" },
} };

struct CompiledRedaction {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

std::vector<CompiledRedaction> compileRedactions()
{
    std::vector<CompiledRedaction> compiled;
    for (const auto& redaction : redactions) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(redaction.pattern), 0, parseError, status));
        if (U_FAILURE(status) || !pattern)
            continue;
        compiled.push_back({ std::move(pattern), icu::UnicodeString::fromUTF8(redaction.replacement) });
    }
    return compiled;
}

const std::vector<CompiledRedaction>& compiledRedactions()
{
    static const std::vector<CompiledRedaction> list = compileRedactions();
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

std::string BrainLog::redact(std::string_view text)
{
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& redaction : compiledRedactions())
        current = replaceAllLiterally(*redaction.pattern, current, redaction.replacement);
    std::string result;
    current.toUTF8String(result);
    return result;
}

Verbosity BrainLog::verbosityFromEnvironment()
{
    const auto value = base::environmentValue("KIV_LOG_VERBOSE");
    if (!value)
        return Verbosity::quiet;
    if (*value == "1")
        return Verbosity::verbose;
    std::string lowered = *value;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered == "true" ? Verbosity::verbose : Verbosity::quiet;
}

void BrainLog::emit(Severity severity, std::string_view message)
{
    std::string scrubbed = redact(message);
    {
        std::lock_guard lock(m_outputMutex);
        std::string line = "[Brain.";
        line += severityRawValue(severity);
        line += "] ";
        line += scrubbed;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), m_output);
        std::fflush(m_output);
    }
    m_feed.append(BrainEvent(severity, std::move(scrubbed), std::chrono::system_clock::now()));
}

} // namespace kiv::brain
