#include "KivText/Encoding.h"

#include "KivText/Text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kiv::text {

namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view utf16BigEndianMark = "\xFE\xFF";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Strict: a byte sequence the encoding cannot hold fails the whole text,
// rather than turning into replacement characters the reader cannot tell
// from the file's own.
std::optional<std::string> fromUtf16(std::string_view bytes, const char* encoding)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::vector<UChar> units(bytes.size() / 2 + 1);
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string text;
    icu::UnicodeString(units.data(), length).toUTF8String(text);
    return text;
}

// The opening bytes of binary formats that are valid UTF-8 as far as they go.
constexpr std::array<std::string_view, 4> binaryMagic { std::string_view("PK\x03\x04", 4), std::string_view("PK\x05\x06", 4),
    std::string_view("Rar!\x1A\x07", 6), std::string_view("\x7F" "ELF", 4) };

std::optional<std::string> decodedText(std::string_view bytes)
{
    if (bytes.starts_with(utf8Mark))
        bytes.remove_prefix(utf8Mark.size());
    else if (bytes.starts_with(utf16LittleEndianMark))
        return fromUtf16(bytes.substr(utf16LittleEndianMark.size()), "UTF-16LE");
    else if (bytes.starts_with(utf16BigEndianMark))
        return fromUtf16(bytes.substr(utf16BigEndianMark.size()), "UTF-16BE");
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

} // namespace

std::optional<std::string> decodedFileText(std::string_view bytes)
{
    if (std::ranges::any_of(binaryMagic, [bytes](std::string_view magic) { return bytes.starts_with(magic); }))
        return std::nullopt;
    auto text = decodedText(bytes);
    // No text file holds a NUL character; a binary file's bytes often pass
    // as UTF-8 everywhere else.
    if (!text || std::ranges::find(*text, '\0') != text->end())
        return std::nullopt;
    return text;
}

} // namespace kiv::text
