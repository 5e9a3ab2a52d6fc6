#include "KivBase/Base64.h"

#include <array>
#include <cstdint>

namespace kiv::base {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> table {};
    table.fill(-1);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 0)
        return out;
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2)
        n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
    return out;
}

Expected<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return fail("Base64 text has a length that is not a multiple of 4.");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=' && last && j >= 2) {
                ++padding;
                n <<= 6;
                continue;
            }
            int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
            if (value < 0 || padding > 0)
                return fail("Base64 text holds an invalid character at offset " + std::to_string(i + j) + ".");
            n = (n << 6) | uint32_t(value);
        }
        out += char((n >> 16) & 0xFF);
        if (padding < 2)
            out += char((n >> 8) & 0xFF);
        if (padding < 1)
            out += char(n & 0xFF);
    }
    return out;
}

} // namespace kiv::base
