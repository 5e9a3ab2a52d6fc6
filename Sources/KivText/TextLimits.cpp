/*
 * Cuts text to a byte cap and words the messages that report a refused or shortened text.
 */
#include "KivText/TextLimits.h"

#include <fmt/format.h>

namespace kiv::text {

namespace {

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view cutToLimit(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Indexing is in range because the text is longer than maxBytes. For "aé" and a cap of 2, byte
    // 2 continues "é", so the cut moves back to 1.
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

std::string overLimitMessage(std::string_view field, std::size_t maxBytes, std::size_t size)
{
    return fmt::format("{} exceeds {}-byte cap (got {})", field, maxBytes, size);
}

std::string truncationMarker(std::size_t kept, std::optional<std::size_t> total, std::string_view unit)
{
    // A total below kept would make the unsigned subtraction wrap.
    if (!total || *total < kept)
        return fmt::format("\n[truncated: the first {} {} shown, the rest left out]", kept, unit);
    return fmt::format("\n[truncated: the first {} of {} {} shown, {} left out]", kept, *total, unit, *total - kept);
}

} // namespace kiv::text
