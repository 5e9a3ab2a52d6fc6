/*
 * Measures and normalizes UTF-8 text with ICU, using the root locale so that results don't depend
 * on the user's language settings.
 */
#include "KivModelAdvisor/AdvisorText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace kiv::modeladvisor::detail {

namespace {

icu::UnicodeString fromUtf8(std::string_view text)
{
    // ICU lengths are 32-bit, so the text must be shorter than 2 GiB. Ill-formed bytes become
    // U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string trimmed(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 character = 0;
        U8_NEXT(bytes, next, length, character);
        // A negative character marks ill-formed UTF-8; it ends the trimming and stays in the
        // result. Text that is all white space leaves `start` at `length`, so the result is empty.
        if (character < 0 || !u_isUWhiteSpace(character))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 character = 0;
        U8_PREV(bytes, 0, previous, character);
        if (character < 0 || !u_isUWhiteSpace(character))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::size_t characterCount(std::string_view text)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator this falls back to code points, where "e" plus a combining accent
    // counts 2 instead of 1.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    // The iterator refers to `unicode` without copying it, so the string must stay unchanged while
    // the loop runs.
    breaks->setText(unicode);
    std::size_t count = 0;
    for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next())
        ++count;
    return count;
}

} // namespace kiv::modeladvisor::detail
