/*
 * Strips Markdown in three passes whose order matters: fences and inline marks go first, then
 * links shrink to their labels, then line-level marks, bracketed markers and spoken spellings are
 * handled in what remains. A final trim turns a text of nothing but marks into an empty string.
 * The two step tables are compiled once and shared by all calls.
 */
#include "KivVoice/SpeechCleaner.h"

#include "KivText/Regex.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kiv::voice {

namespace {

// The lower-case verbs of the tool-progress markers ("[reading: notes.md]").
constexpr std::array<std::string_view, 61> progressVerbs { "fetching", "searching", "reading", "writing", "running",
    "listing", "generating", "executing", "updating", "creating", "deleting", "processing", "analyzing", "scanning",
    "checking", "loading", "saving", "compiling", "building", "installing", "downloading", "uploading", "connecting",
    "querying", "parsing", "rendering", "encoding", "decoding", "converting", "extracting", "importing", "exporting",
    "cloning", "pushing", "pulling", "deploying", "testing", "validating", "verifying", "indexing", "embedding",
    "synthesizing", "transcribing", "translating", "summarizing", "scraping", "crawling", "resolving", "watching",
    "monitoring", "streaming", "buffering", "caching", "flushing", "cleaning", "pruning", "compressing", "encrypting",
    "decrypting", "signing", "hashing" };

// Joins the verbs into one alternation. A match needs the colon and is case-sensitive, so
// "[reading: notes.md]" goes while "[reading]" and "[Reading: notes.md]" stay.
std::string progressMarkerPattern()
{
    std::string pattern = "\\[(";
    for (std::size_t index = 0; index < progressVerbs.size(); ++index) {
        if (index > 0)
            pattern.append("|");
        pattern.append(progressVerbs[index]);
    }
    pattern.append("):[^\\]]*\\]");
    return pattern;
}

// One cleaning step: a regular expression or a literal text, and what replaces it.
struct Step {
    std::string pattern;
    std::string replacement;
    bool literal { false };
};

// Fences come before single backticks, or the language name after a fence would be left behind as
// a word. A single * or _ goes only at the edge of a word, so "2 * 3" and "snake_case" keep
// theirs, and the star of a "* item" bullet is left for the later table.
std::vector<Step> steps()
{
    return {
        { "```[A-Za-z]*\\n?", "" },
        { "```", "", true },
        { "`", "", true },
        { "***", "", true },
        { "**", "", true },
        { "__", "", true },
        { "(?<=\\s|^)\\*(?=\\S)|(?<=\\S)\\*(?=\\s|$|[.,!?;:])", "" },
        { "(?<=\\s|^)_(?=\\S)|(?<=\\S)_(?=\\s|$|[.,!?;:])", "" },
        { "~~", "", true },
        { "(?m)^#{1,4}\\s+", "" },
    };
}

// Running after the links lets "[✓ done](url)" become its label; the marker step would otherwise
// leave "(url)". Newline runs are shortened after the markers, since a removed marker line leaves
// its newlines behind. The literal spellings also match inside longer words.
std::vector<Step> stepsAfterLinks()
{
    return {
        { "(?m)^\\s*[\\-\\*]\\s+", "" },
        { "(?m)^\\s*\\d+\\.\\s+", "" },
        { "(?m)^[\\-\\*]{3,}$", "" },
        { "\\[\u2713[^\\]]*\\]", "" },
        { "\\[\u2717[^\\]]*\\]", "" },
        { progressMarkerPattern(), "" },
        { "\\n{3,}", "\n\n" },
        { "KIV", "Keev", true },
        { "Kiv", "Keev", true },
        { "kiv", "Keev", true },
        { "\\bVee\\b", "Vello" },
    };
}

struct CompiledStep {
    std::optional<text::Regex> regex;
    std::string literal;
    std::string replacement;
};

// Literals bypass the regex engine, where text such as "***" is not a valid pattern. A pattern
// that fails to compile throws rather than being passed over.
std::vector<CompiledStep> compile(const std::vector<Step>& table)
{
    std::vector<CompiledStep> compiled;
    for (const auto& step : table) {
        if (step.literal) {
            compiled.push_back({ std::nullopt, step.pattern, step.replacement });
            continue;
        }
        auto regex = text::Regex::compile(step.pattern, text::RegexCase::sensitive);
        if (!regex)
            throw std::logic_error(regex.error().message);
        compiled.push_back({ std::move(*regex), {}, step.replacement });
    }
    return compiled;
}

std::string apply(const std::vector<CompiledStep>& table, std::string text)
{
    for (const auto& step : table)
        text = step.regex ? step.regex->replaceAll(text, step.replacement).text : text::replacingEvery(text, step.literal, step.replacement);
    return text;
}

// "[label](target)" becomes "label".
std::string linksToLabels(const std::string& text)
{
    static const auto link = text::Regex::compile("\\[([^\\]]+)\\]\\([^)]+\\)", text::RegexCase::sensitive);
    std::string result;
    std::size_t copied = 0;
    for (auto match : link->allMatches(text)) {
        result.append(text, copied, match.begin - copied);
        // In "see [docs](x) now" the match spans 4 to 13 and this finds 9, so four characters from
        // 5 are kept. The first bracket is the right one because the pattern allows none inside a
        // label.
        auto labelEnd = text.find(']', match.begin);
        result.append(text, match.begin + 1, labelEnd - match.begin - 1);
        copied = match.end;
    }
    result.append(text, copied);
    return result;
}

} // namespace

std::string cleanForSpeech(std::string_view text)
{
    // Compiled on the first call; C++ makes other threads that arrive meanwhile wait for it.
    static const auto before = compile(steps());
    static const auto after = compile(stepsAfterLinks());
    auto cleaned = apply(before, std::string(text));
    cleaned = apply(after, linksToLabels(cleaned));
    return text::trimmedWhitespace(cleaned);
}

} // namespace kiv::voice
