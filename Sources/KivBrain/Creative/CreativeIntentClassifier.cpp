/*
 * Guesses from the wording of a chat message which kind of media the user wants made, or nothing.
 * The lowercased message must first pass two vetoes, for single words and for phrases about
 * software; after that the first media rule with both a verb and a noun in the text decides. The
 * order of the steps matters, since "make a music app with a beat" would otherwise count as a
 * music request.
 */
#include "KivBrain/Creative/CreativeProvider.h"

#include "KivText/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace kiv::brain {

namespace {

// Words that make a message about building software, not about making media.
const std::set<std::string, std::less<>>& buildWords()
{
    static const std::set<std::string, std::less<>> words {
        "app", "apps", "application", "applications", "mod", "mods", "module", "modules", "tool", "tools", "website",
        "webpage", "site", "instrument", "synth", "synthesizer", "synthesiser", "machine", "sequencer", "page",
        "dashboard", "ui", "interface", "plugin", "plug-in", "addon", "add-on", "extension", "build", "builds",
        "rebuild", "refactor",
    };
    return words;
}

constexpr std::array<std::string_view, 8> kSoftwarePhrases { "that builds", "that makes", "that creates", "that plays", "that runs", "that opens",
    "that lets me", "that does" };

// A rule needs one verb and one noun, anywhere in the message and in either order.
struct MediaRule {
    CreativeCapability capability;
    std::vector<std::string_view> verbs;
    std::vector<std::string_view> nouns;
};

// Tested in this order: the first rule that matches wins.
const std::vector<MediaRule>& mediaRules()
{
    static const std::vector<MediaRule> rules {
        { CreativeCapability::imageGeneration,
            { "generate", "make me", "make a", "draw me", "draw a", "render", "paint me", "paint a", "visualize" },
            { "image", "picture", "photo", "illustration", "artwork", "art piece", "drawing", "graphic" } },
        { CreativeCapability::musicGeneration,
            { "generate", "make me", "make a", "compose", "produce me", "produce a", "write me", "write a" },
            { "song", "track", "beat", "melody", "instrumental" } },
        { CreativeCapability::videoGeneration, { "generate", "make me", "make a", "produce me", "produce a", "animate" },
            { "video", "movie", "clip", "animation", "film", "footage" } },
    };
    return rules;
}

bool isLetterOrNumber(UChar32 character)
{
    // Combining marks are neither letters nor numbers, so an accent stored as its own character
    // splits a word.
    return (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Splits at every character that is neither a letter nor a number; with
// `keepHyphens`, hyphens stay inside words so "plug-in" and "add-on" stop
// the classifier as "plugin" and "addon" do.
std::vector<std::string> words(const icu::UnicodeString& text, bool keepHyphens)
{
    std::vector<std::string> tokens;
    icu::UnicodeString current;
    const auto flush = [&] {
        if (!current.isEmpty()) {
            std::string token;
            current.toUTF8String(token);
            tokens.push_back(std::move(token));
        }
        current.remove();
    };
    for (int32_t index = 0; index < text.length();) {
        const UChar32 character = text.char32At(index);
        // Moves by whole code points, so a character stored as two UTF-16 units is not cut in
        // half.
        index = text.moveIndex32(index, 1);
        if (isLetterOrNumber(character) || (keepHyphens && character == '-'))
            current.append(character);
        else
            flush();
    }
    // The last word has no separator after it to flush it.
    flush();
    return tokens;
}

} // namespace

std::optional<CreativeCapability> CreativeIntentClassifier::capability(std::string_view userMessage)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(userMessage.data(), static_cast<int32_t>(userMessage.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn the "I" of "IMAGE" into a dotless letter and the noun would be missed.
    unicode.toLower(icu::Locale::getRoot());
    std::string lower;
    unicode.toUTF8String(lower);

    // Both splits are needed: "app-like" gives "app" when hyphens separate words, while "plug-in"
    // matches its entry when they are kept.
    for (const bool keepHyphens : { false, true }) {
        const auto tokens = words(unicode, keepHyphens);
        if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) { return buildWords().contains(token); }))
            return std::nullopt;
    }
    if (text::containsAny(lower, kSoftwarePhrases))
        return std::nullopt;
    // "Make me a song about a picture" gives imageGeneration, because the image rule comes first
    // and finds "make me" and "picture".
    for (const auto& rule : mediaRules()) {
        if (text::containsAny(lower, rule.verbs) && text::containsAny(lower, rule.nouns))
            return rule.capability;
    }
    return std::nullopt;
}

} // namespace kiv::brain
