/*
 * Escapes text byte by byte for a URL and decodes it again, either strictly or with the raw text
 * as the fallback.
 */
#include "KivText/PercentEncoding.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

namespace kiv::text {

std::string percentEncodedSegment(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Only a text that is exactly one or two dots has them escaped; "a.b" keeps its dot.
    const bool dotSegment = text == "." || text == "..";
    std::string encoded;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up, so 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        bool unreserved = base::isAsciiLetterOrDigit(static_cast<char>(c)) || c == '-' || c == '_' || c == '~'
            || (c == '.' && !dotSegment);
        if (unreserved) {
            encoded += static_cast<char>(c);
            continue;
        }
        encoded += '%';
        encoded += hex[c >> 4];
        encoded += hex[c & 0x0F];
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two digits must follow the sign: for "%4", i + 2 equals the size and decoding fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = base::hexDigitValue(text[i + 1]);
        int low = base::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, because one character may span several escapes, as in "%C3%A9".
    if (!isValidUtf8(decoded))
        return std::nullopt;
    return decoded;
}

std::string percentDecodedOrRaw(std::string_view text)
{
    auto decoded = percentDecode(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

} // namespace kiv::text
