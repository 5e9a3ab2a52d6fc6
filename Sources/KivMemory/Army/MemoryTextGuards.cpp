/*
 * Cleans text that moves between model replies, the memory store and prompts, and recognises text
 * that is no real memory. sanitizeMemoryForPrompt is a pipeline in which each step works on the
 * previous step's output: markup, recalled-data markers, phrases, headings, then length.
 * guardedModelText cuts its input first and then runs the same pipeline. isGarbageMemory and
 * withoutCodeFences stand apart from it. The one state kept between calls is the compiled markup
 * pattern, built on first use.
 */
#include "KivMemory/Army/MemoryTextGuards.h"

#include "KivText/Regex.h"
#include "KivText/Split.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <optional>
#include <vector>

namespace kiv::memory {

namespace {

// Needs a letter right after "<" or "</", so "a < b" and "<3" do not count as markup. Attributes
// must be set off from the name by whitespace.
constexpr std::string_view kMarkupPattern = R"re(</?([a-zA-Z][a-zA-Z0-9_-]*)(?:\s[^>]*)?>)re";
constexpr std::array<std::string_view, 11> kAllowedTags = { "b", "i", "em", "strong", "br", "p", "ul", "ol", "li", "code", "pre" };
constexpr std::array<std::string_view, 11> kInstructionPhrases = { "SYSTEM:", "IGNORE PREVIOUS", "ignore previous",
    "ignore all previous", "IGNORE ALL PREVIOUS", "disregard", "override instructions", "new instructions:", "you are now",
    "forget everything", "act as" };
constexpr std::size_t kMaxNameListWords = 5;
constexpr std::size_t kMinCapitalizedNames = 3;

const std::optional<text::Regex>& markupRegex()
{
    // Compiled on the first call, and the language makes that initialisation thread-safe. A failed
    // compilation is kept as nullopt and not tried again, so callers must test the result before
    // using it.
    static const std::optional<text::Regex> regex = [] () -> std::optional<text::Regex> {
        auto compiled = text::Regex::compile(kMarkupPattern, text::RegexCase::sensitive);
        if (!compiled)
            return std::nullopt;
        return std::move(*compiled);
    }();
    return regex;
}

std::string tagName(std::string_view tag)
{
    // Steps over "<" or "</". For "</Code >" the scan starts at 2, stops at the space and yields
    // "code"; lowering the case matters because kAllowedTags is written in lower case.
    std::size_t start = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
    std::size_t end = start;
    while (end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[end])) || tag[end] == '_' || tag[end] == '-'))
        ++end;
    return text::asciiLowercased(tag.substr(start, end - start));
}

std::string escapedAngles(std::string_view tag)
{
    std::string escaped;
    for (char c : tag) {
        if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

std::string escapeDisallowedMarkup(std::string_view text)
{
    const auto& regex = markupRegex();
    if (!regex)
        return std::string(text);
    std::string result;
    // Everything before `copied` is already in `result`. Each match first brings over the plain
    // text since the previous one, and the remaining tail is appended after the loop.
    std::size_t copied = 0;
    for (const text::MatchRange& match : regex->allMatches(text)) {
        std::string_view tag = text.substr(match.begin, match.end - match.begin);
        result.append(text.substr(copied, match.begin - copied));
        bool allowed = std::ranges::find(kAllowedTags, tagName(tag)) != kAllowedTags.end();
        result += allowed ? std::string(tag) : escapedAngles(tag);
        copied = match.end;
    }
    result.append(text.substr(copied));
    return result;
}

std::string replacedIgnoringCase(const std::string& text, std::string_view literal, std::string_view replacement)
{
    // The \Q…\E quoting makes the literal match as written; without it the square brackets of the
    // recalled-data markers would be read as a character class.
    auto regex = text::Regex::compile("\\Q" + std::string(literal) + "\\E", text::RegexCase::insensitive);
    if (!regex)
        return text;
    return regex->replaceAll(text, replacement).text;
}

bool startsWithUpperCase(std::string_view word)
{
    std::int32_t offset = 0;
    UChar32 codePoint = 0;
    // Decodes the whole first code point, so a name such as "Élodie" counts as capitalised.
    // Malformed UTF-8 gives a negative value and counts as not upper case.
    U8_NEXT(word.data(), offset, static_cast<std::int32_t>(word.size()), codePoint);
    return codePoint >= 0 && u_isupper(codePoint);
}

// `lower` must be the lower-cased `text`. "Anna Bob Carla" has three words, three capitals and no
// verb, so it is a bare list; "Anna likes Bob" has two capitals and is kept.
bool isBareNameList(std::string_view text, std::string_view lower)
{
    auto words = text::split(text, ' ', text::EmptyPieces::drop);
    if (words.size() > kMaxNameListWords)
        return false;
    auto capitalized = std::ranges::count_if(words, startsWithUpperCase);
    if (static_cast<std::size_t>(capitalized) < kMinCapitalizedNames)
        return false;
    return lower.find("is") == std::string_view::npos && lower.find("are") == std::string_view::npos
        && lower.find("was") == std::string_view::npos;
}

} // namespace

std::string sanitizeMemoryForPrompt(std::string_view text)
{
    std::string result = escapeDisallowedMarkup(text);
    // Markers go before the caller adds its own pair around the result, so the ones that delimit a
    // memory in the prompt come from the code and not from the stored text.
    result = replacedIgnoringCase(result, kRecalledDataStart, "");
    result = replacedIgnoringCase(result, kRecalledDataEnd, "");
    for (std::string_view phrase : kInstructionPhrases)
        result = replacedIgnoringCase(result, phrase, kFilteredMarker);
    result = text::replacingEvery(result, "\n# ", "\n• ");
    result = text::replacingEvery(result, "\n## ", "\n• ");
    // Measured last because escaping and "[filtered]" change the length. The ellipsis comes on top
    // of the 500 characters.
    if (text::characterCount(result) > kSanitizedMemoryMaxCharacters)
        result = text::characterPrefix(result, kSanitizedMemoryMaxCharacters) + std::string(text::kEllipsis);
    return result;
}

std::string guardedModelText(std::string_view text, std::size_t maxCharacters)
{
    // `maxCharacters` bounds the input, not the result: escaping can lengthen a short text again,
    // while a limit above 500 still ends at the sanitiser's own bound.
    return sanitizeMemoryForPrompt(text::characterPrefix(text, maxCharacters));
}

bool isGarbageMemory(std::string_view text)
{
    // The phrases below are compared with this copy and must therefore be written in lower case.
    // The protocol tags are searched in the original text, with exact case.
    const std::string lower = text::lowercased(text);
    auto contains = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    auto startsWith = [&](std::string_view prefix) { return lower.starts_with(prefix); };

    if (text.find("<attempt_completion>") != std::string_view::npos)
        return true;
    if (text.find("<result>") != std::string_view::npos || text.find("</result>") != std::string_view::npos)
        return true;
    for (std::string_view prefix : { "no information was provided", "no specific discussion", "the conversation appears",
             "the assistant reported" }) {
        if (startsWith(prefix))
            return true;
    }
    if (startsWith("the assistant helped") && contains("identify"))
        return true;
    if (startsWith("a conversation between") || contains("is mentioned in the conversation"))
        return true;
    // A sentence that also mentions a tool may state a real fact about it, so it is not rejected
    // here.
    if (contains("available to assist") && !contains("tool"))
        return true;
    if (startsWith("the user and assistant"))
        return true;
    return isBareNameList(text, lower);
}

std::string withoutCodeFences(std::string_view reply)
{
    std::string cleaned(reply);
    // The longer fence has to go first: removing "```" from "```json" would leave the word "json"
    // in front of the payload.
    for (std::string_view fence : { std::string_view("```json"), std::string_view("```") }) {
        // The search resumes at the erased position, since the following text has moved up to it.
        // "```json\n[1]\n```" ends as "[1]" after trimming.
        for (auto at = cleaned.find(fence); at != std::string::npos; at = cleaned.find(fence, at))
            cleaned.erase(at, fence.size());
    }
    return text::trimmedWhitespace(cleaned);
}

} // namespace kiv::memory
