/*
 * Classifies code points by Unicode general category to pull words out of text, filter it, or find
 * a phrase that stands on its own. The first two operations walk the text through
 * forEachCodePoint; the phrase search works on bytes and looks only at the code points next to
 * each hit. Both rely on inCategories, which places a negative value, meaning a malformed sequence
 * or no character, in no category.
 */
#include "KivText/Words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kiv::text {

namespace {

bool inCategories(UChar32 character, uint32_t mask)
{
    return character >= 0 && (U_GET_GC_MASK(character) & mask) != 0;
}

// Calls `visit` with each code point's bytes and value; a malformed
// sequence comes as one byte with a negative value.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)), character);
    }
}

} // namespace

std::vector<std::string> letterMarkNumberRuns(std::string_view text)
{
    std::vector<std::string> runs;
    std::string current;
    forEachCodePoint(text, [&](std::string_view bytes, UChar32 character) {
        // Marks count as part of a run, so a letter followed by a combining accent does not break
        // the word.
        if (inCategories(character, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            current += bytes;
            return;
        }
        if (!current.empty())
            runs.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next run is
        // collected.
        current.clear();
    });
    if (!current.empty())
        runs.push_back(std::move(current));
    return runs;
}

std::string keepingLettersAndNumbers(std::string_view text, std::string_view alsoKept)
{
    std::string kept;
    forEachCodePoint(text, [&](std::string_view bytes, UChar32 character) {
        // alsoKept is searched by single bytes, so the ASCII test comes first; without it the cast
        // to char could turn a larger code point into an unrelated byte.
        const bool extra = character >= 0 && character < 0x80 && alsoKept.find(static_cast<char>(character)) != std::string_view::npos;
        if (extra || inCategories(character, U_GC_L_MASK | U_GC_N_MASK))
            kept += bytes;
    });
    return kept;
}

} // namespace kiv::text

namespace kiv::text {

namespace {

constexpr uint32_t kWordCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;

bool isWordCodePoint(UChar32 character)
{
    return inCategories(character, kWordCategories);
}

UChar32 codePointBefore(std::string_view text, std::size_t offset)
{
    // At the start of the text there is no character, and the sentinel makes that edge count as a
    // word boundary.
    if (offset == 0)
        return U_SENTINEL;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto at = static_cast<int32_t>(offset);
    UChar32 character = 0;
    U8_PREV(bytes, 0, at, character);
    return character;
}

UChar32 codePointAt(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return U_SENTINEL;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto at = static_cast<int32_t>(offset);
    UChar32 character = 0;
    U8_NEXT(bytes, at, static_cast<int32_t>(text.size()), character);
    return character;
}

} // namespace

bool containsWholePhrase(std::string_view text, std::string_view phrase)
{
    if (phrase.empty())
        return false;
    // An edge of the phrase needs a boundary only if it is itself a word character: "c++" is found
    // in "c++11", but "cat" is not found in "cats".
    const bool wordAtStart = isWordCodePoint(codePointAt(phrase, 0));
    const bool wordAtEnd = isWordCodePoint(codePointBefore(phrase, phrase.size()));
    // A rejected hit moves the search on by one byte, so overlapping occurrences are tried too. In
    // "concat cat", "cat" at 3 fails because "n" precedes it, and the one at 7 succeeds.
    for (auto found = text.find(phrase); found != std::string_view::npos; found = text.find(phrase, found + 1)) {
        if (wordAtStart && isWordCodePoint(codePointBefore(text, found)))
            continue;
        if (wordAtEnd && isWordCodePoint(codePointAt(text, found + phrase.size())))
            continue;
        return true;
    }
    return false;
}

} // namespace kiv::text
