/*
 * Tests a message against fixed word lists after lowercasing it and smoothing its punctuation.
 * Direct phrases settle the answer by themselves; the weaker signs count in pairs. The lists are
 * compared with lowercased text, so an entry with a capital letter would never match.
 */
#include "KivBrain/Chat/Prompt/VerbatimRecallQuery.h"

#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace kiv::brain::chat {

namespace {

constexpr std::size_t maximumQueryCharacters = 600;

// Found inside longer words too: "ode" also occurs in "model". A noun therefore proves nothing
// until a second sign joins it.
constexpr std::array<std::string_view, 27> textNouns {
    "poem", "poems", "song", "songs", "lyric", "lyrics", "speech", "speeches", "address", "addresses",
    "passage", "verse", "verses", "chapter", "stanza", "psalm", "haiku", "sonnet", "prayer", "monologue",
    "soliloquy", "ode", "anthem", "scripture", "incantation", "pledge", "oath",
};

constexpr std::array<std::string_view, 20> requestPhrases {
    "read me ", "read it ", "read out ", "recite ", "recital of ", "quote ", "quote me ", "sing me ",
    "sing the ", "say the ", "say me the ", "perform the ", "deliver the ", "the words to ", "the lyrics to ",
    "give me the lyrics", "give me the words", "give me the poem", "give me the song", "give me the speech",
};

constexpr std::array<std::string_view, 6> directPhrases {
    "recite ", "recital ", "give me the words to ", "give me the lyrics to ", "the words to the ", "the lyrics to the ",
};

constexpr std::array<std::string_view, 3> titleMarkers { " called ", " titled ", " named " };
constexpr std::array<std::string_view, 1> possessiveMarker { "'s " };

} // namespace

bool isVerbatimRecallQuery(std::string_view text)
{
    std::string normalized = text::lowercased(text);
    // Phrases that end in a blank would miss a word followed by punctuation. "Recite, please"
    // becomes "recite please", which then contains "recite ".
    normalized = text::replacingEvery(normalized, ". ", " ");
    normalized = text::replacingEvery(normalized, ", ", " ");
    normalized = text::replacingEvery(normalized, "  ", " ");
    if (normalized.empty())
        return false;
    // A character is at least one byte, so only long texts need counting.
    if (normalized.size() > maximumQueryCharacters && text::characterCount(normalized) > maximumQueryCharacters)
        return false;
    if (text::containsAny(normalized, directPhrases))
        return true;
    const bool noun = text::containsAny(normalized, textNouns);
    const bool request = text::containsAny(normalized, requestPhrases);
    const bool title = text::containsAny(normalized, titleMarkers);
    const bool possessive = text::containsAny(normalized, possessiveMarker);
    // "The poem called Trees" passes as noun and title, "Lincoln's address" as noun and
    // possessive. "Write a poem" has the noun alone and fails.
    return (noun && request) || (noun && title) || ((noun || request) && possessive);
}

} // namespace kiv::brain::chat
