/*
 * Implements the Unicode text operations in two ways. Case mapping and work on user-perceived
 * characters convert the UTF-8 to an ICU UTF-16 string, compute there and convert back, with
 * forEachCharacterEnd supplying the character ends. Trimming, validation and repair decode the
 * UTF-8 bytes in place with ICU's macros, where a negative code point means a malformed sequence.
 * Offsets from the two ways must not be mixed, since one counts UTF-16 units and the other bytes.
 */
#include "KivText/Text.h"

#include "KivBase/Ascii.h"
#include "KivText/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace kiv::text {

icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

void forEachCharacterEnd(const icu::UnicodeString& text, const std::function<bool(int32_t)>& onBoundary)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (int32_t offset = 0; offset < text.length();) {
            // Moves by a whole code point, so a surrogate pair is never split; a combining mark
            // does count as a character of its own here.
            offset = text.moveIndex32(offset, 1);
            if (!onBoundary(offset))
                return;
        }
        return;
    }
    breaks->setText(text);
    // Iteration starts at offset 0, so the first next() already gives the end of the first
    // character. For "e", U+0301, "x" the callback gets 2 and then 3; for empty text it is not
    // called.
    for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) {
        if (!onBoundary(position))
            return;
    }
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    // The result can differ from the input in byte length, so offsets into one do not fit the
    // other.
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string asciiLowercased(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), base::asciiLowered);
    return lower;
}

std::string asciiUppercased(std::string_view text)
{
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), [](char c) { return base::isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

std::string caseFolded(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(unicode);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string capitalizedWords(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    // With no break iterator passed, ICU finds the word starts by itself.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string_view trimmed(std::string_view text, std::string_view bytes)
{
    const auto first = text.find_first_not_of(bytes);
    // Empty text, or text made up of the given bytes alone, ends here; past this point a last kept
    // byte must exist. For "  ab " the first is at 2 and the last at 3, which gives a length of 2.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(bytes) - first + 1);
}

namespace {

// `text` without the code points `isBlank` accepts at either end; a malformed
// sequence ends the trimming.
template <typename IsBlank>
std::string_view trimmedCodePoints(std::string_view text, IsBlank isBlank)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 character = 0;
        // Advances a copy of the offset, so a code point that is not blank, or is malformed, stays
        // in the result.
        U8_NEXT(bytes, next, length, character);
        if (character < 0 || !isBlank(character))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 character = 0;
        // Reads backwards but not past start, so the two scans cannot cross; text that is all
        // blank leaves start equal to end and gives an empty view.
        U8_PREV(bytes, start, previous, character);
        if (character < 0 || !isBlank(character))
            break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

} // namespace

std::string trimmedWhitespace(std::string_view text)
{
    return std::string(trimmedCodePoints(text, [](UChar32 character) { return u_isUWhiteSpace(character) != 0; }));
}

std::string_view trimmedHorizontalSpace(std::string_view text)
{
    // The tab is named separately because its category is control character, not space separator;
    // line feeds are control characters too and so stay.
    return trimmedCodePoints(text, [](UChar32 character) { return character == '\t' || u_charType(character) == U_SPACE_SEPARATOR; });
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    forEachCharacterEnd(toUnicode(text), [&](int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> normalizedCharacters(std::string_view text)
{
    const icu::UnicodeString unicode = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::vector<std::string> characters;
    int32_t start = 0;
    forEachCharacterEnd(unicode, [&](int32_t end) {
        // A read-only alias into unicode, not a copy, which is valid because unicode outlives the
        // loop.
        icu::UnicodeString character = unicode.tempSubString(start, end - start);
        UErrorCode normalizing = U_ZERO_ERROR;
        // If the normalizer is missing or fails, the character is still added, just not
        // normalized, so the number of entries stays the same.
        if (nfc != nullptr && U_SUCCESS(status)) {
            icu::UnicodeString normal = nfc->normalize(character, normalizing);
            if (U_SUCCESS(normalizing))
                character = normal;
        }
        characters.push_back(toUtf8(character));
        start = end;
        return true;
    });
    return characters;
}

std::string characterPrefix(std::string_view text, std::size_t count)
{
    const icu::UnicodeString unicode = toUnicode(text);
    int32_t end = 0;
    std::size_t taken = 0;
    // The callback records an end before it checks the count, so a count of zero has to skip the
    // walk to give an empty prefix.
    if (count > 0) {
        forEachCharacterEnd(unicode, [&](int32_t position) {
            end = position;
            // Returning false stops the walk at the last wanted character, so the rest of a long
            // text is not segmented.
            return ++taken < count;
        });
    }
    return toUtf8(unicode.tempSubString(0, end));
}

std::string characterSuffix(std::string_view text, std::size_t count)
{
    const icu::UnicodeString unicode = toUnicode(text);
    std::vector<int32_t> ends;
    forEachCharacterEnd(unicode, [&](int32_t position) {
        ends.push_back(position);
        return true;
    });
    // Besides returning short text whole, this keeps the unsigned index below from wrapping.
    if (count >= ends.size())
        return std::string(text);
    // The suffix starts where the character before it ends. For "hello" and a count of 2, ends is
    // 1 to 5, ends[2] is 3, and the result is "lo".
    auto start = count == 0 ? unicode.length() : ends[ends.size() - count - 1];
    return toUtf8(unicode.tempSubString(start));
}

std::string shortID(std::string_view id)
{
    constexpr std::size_t shownCharacters = 8;
    return characterPrefix(id, shownCharacters);
}

namespace {

// Whether `text` is well-formed UTF-8 whose every code point `accepts`.
template <typename Accepts>
bool everyCodePoint(std::string_view text, Accepts accepts)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    // Empty text never enters the loop and counts as accepted, which is why isAllNumeric tests for
    // it separately.
    while (offset < length) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0 || !accepts(character))
            return false;
    }
    return true;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    return everyCodePoint(text, [](UChar32) { return true; });
}

bool isAllNumeric(std::string_view text)
{
    return !text.empty() && everyCodePoint(text, [](UChar32 character) { return (U_GET_GC_MASK(character) & U_GC_N_MASK) != 0; });
}

std::string validUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::string repaired;
    repaired.reserve(text.size() + replacementCharacter.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // The macro has moved offset past the malformed bytes, so the loop goes on after them;
        // well-formed sequences are copied byte for byte.
        if (character < 0)
            repaired += replacementCharacter;
        else
            repaired.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return repaired;
}

std::string firstCodePoints(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Continuation bytes have the form 10xxxxxx and do not start a code point, so they are not
        // counted.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        // Cuts at the start of the first code point beyond the count. For "aéb" and a count of 2,
        // "b" at offset 3 finds seen equal to 2, and the first three bytes are returned.
        if (seen++ == count)
            return std::string(text.substr(0, at));
    }
    return std::string(text);
}

std::string escapedHTML(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Each input byte is looked at once, so the ampersands written here are not escaped again,
    // while "&lt;" in the input becomes "&amp;lt;".
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace kiv::text
