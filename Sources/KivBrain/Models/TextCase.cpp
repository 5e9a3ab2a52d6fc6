/*
 * Changes letter case and checks encoding for UTF-8 text through ICU. Input becomes a UTF-16
 * string, is mapped under the root locale, and is converted back, so results don't vary with the
 * machine's language setting.
 */
#include "KivBrain/Models/TextCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kiv::brain {

namespace {

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::string capitalizedWords(std::string_view text)
{
    icu::UnicodeString unicode = fromUtf8(text);
    // With no break iterator passed, ICU opens its own word iterator to find where each
    // title-cased word starts.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 character = 0;
        // U8_NEXT moves the offset past one sequence and yields a negative value for an ill-formed
        // one; empty text never enters the loop and counts as valid.
        U8_NEXT(bytes, offset, length, character);
        if (character < 0)
            return false;
    }
    return true;
}

} // namespace kiv::brain
