/*
 * Prepares text for log lines in two independent ways: cutting it to a byte limit, and rewriting
 * control characters as visible escapes in one pass. Escaping can lengthen a text, since one
 * newline byte becomes two characters, so a limit applied beforehand does not bound the escaped
 * result.
 */
#include "KivText/LogText.h"

#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>

namespace kiv::text {

namespace {

constexpr unsigned char c1Lead = 0xC2;
constexpr unsigned char c1First = 0x80;
constexpr unsigned char c1Last = 0x9F;
constexpr unsigned char deleteCharacter = 0x7F;
constexpr unsigned char firstPrintable = 0x20;
// U+2028 and U+2029 as UTF-8: line breaks to many terminals and viewers.
constexpr std::string_view lineSeparator = "\xE2\x80\xA8";
constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";

} // namespace

std::string_view prefixForLog(std::string_view text, std::size_t maxBytes)
{
    return cutToLimit(text, maxBytes);
}

std::string boundedForLog(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // The limit covers only the kept text; the size note comes on top of it.
    return fmt::format("{} …({} bytes)", prefixForLog(text, maxBytes), text.size());
}

std::string escapedForLog(std::string_view text)
{
    // The loop below compares byte sequences and copies bytes singly, so malformed input is
    // repaired first.
    const std::string valid = isValidUtf8(text) ? std::string(text) : validUtf8(text);
    std::string escaped;
    escaped.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        const auto rest = std::string_view(valid).substr(i);
        if (rest.starts_with(lineSeparator) || rest.starts_with(paragraphSeparator)) {
            escaped += rest.starts_with(lineSeparator) ? "\\u2028" : "\\u2029";
            // Both separators are three bytes long; this skips two and the loop's increment the
            // third.
            i += lineSeparator.size() - 1;
            continue;
        }
        if (c == c1Lead && i + 1 < valid.size()) {
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            if (next >= c1First && next <= c1Last) {
                escaped += fmt::format("\\u{:04x}", next);
                ++i;
                continue;
            }
        }
        if (c >= firstPrintable && c != deleteCharacter) {
            escaped += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped += fmt::format("\\x{:02x}", c);
            break;
        }
    }
    return escaped;
}

} // namespace kiv::text
