/*
 * Makes random identifiers and reads them from text, with both ways ending in the same upper-case
 * form, so comparing or hashing the text compares the identifiers.
 */
#include "KivBase/Uuid.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <openssl/rand.h>

namespace kiv {

namespace {

constexpr std::array<size_t, 4> kHyphenPositions { 8, 13, 18, 23 };

bool isHyphenPosition(size_t index)
{
    for (size_t position : kHyphenPositions) {
        if (position == index)
            return true;
    }
    return false;
}

} // namespace

Uuid Uuid::random()
{
    std::array<uint8_t, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        std::abort(); // no randomness source: no identifier may be handed out
    // The top four bits become the version, 4, so 0xAB turns into 0x4B; the next line sets the top
    // two bits to the variant, 10.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kTextLength);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, the ones parse()
        // checks.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return Uuid(std::move(text));
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != kTextLength)
        return std::nullopt;
    std::string canonical(text);
    for (size_t i = 0; i < canonical.size(); ++i) {
        // The <cctype> functions are undefined for negative values, which a plain char can hold.
        auto c = static_cast<unsigned char>(canonical[i]);
        if (isHyphenPosition(i)) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        if (!std::isxdigit(c))
            return std::nullopt;
        canonical[i] = static_cast<char>(std::toupper(c));
    }
    return Uuid(std::move(canonical));
}

} // namespace kiv
