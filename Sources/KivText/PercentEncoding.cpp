#include "KivText/PercentEncoding.h"

#include "KivBase/Ascii.h"

namespace kiv::text {

std::string percentEncodedSegment(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool dotSegment = text == "." || text == "..";
    std::string encoded;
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

} // namespace kiv::text
