#include "KivBase/Base64.h"

#include <array>
#include <cstdint>
#include <expected>

namespace kiv::base {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Any value with one of these bits set is no Base64 digit.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table {};
    table.fill(kInvalid);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

// The two digits of every 12-bit value, so a group of three bytes costs two
// lookups instead of four.
constexpr std::array<std::array<char, 2>, 4096> makePairTable()
{
    std::array<std::array<char, 2>, 4096> table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = { kAlphabet[i >> 6], kAlphabet[i & 63] };
    return table;
}

constexpr auto kPairTable = makePairTable();

std::uint8_t digit(char c)
{
    return kDecodeTable[static_cast<unsigned char>(c)];
}

// The group starting at `quad` holds an invalid character: the offset of the
// first.
size_t firstInvalid(std::string_view text, size_t quad)
{
    size_t offset = quad;
    while (offset < text.size() && digit(text[offset]) != kInvalid)
        ++offset;
    return offset;
}

} // namespace

size_t base64EncodedLength(size_t byteCount)
{
    return (byteCount + 2) / 3 * 4;
}

void base64EncodeInto(std::string_view bytes, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        const auto& high = kPairTable[n >> 12];
        const auto& low = kPairTable[n & 0xFFF];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
        out += 4;
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0)
        return;
    std::uint32_t n = std::uint32_t(in[i]) << 16;
    if (rest == 2)
        n |= std::uint32_t(in[i + 1]) << 8;
    out[0] = kAlphabet[(n >> 18) & 63];
    out[1] = kAlphabet[(n >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out[3] = '=';
}

std::string base64Encode(std::string_view bytes)
{
    // Written once, not zeroed first: the text runs to megabytes.
    const size_t length = base64EncodedLength(bytes.size());
    std::string out;
    out.resize_and_overwrite(length, [&](char* buffer, size_t size) {
        base64EncodeInto(bytes, buffer);
        return size;
    });
    // GCC 12's library can leave a short string at its whole capacity.
    if (out.size() > length)
        out.erase(length);
    return out;
}

namespace {

// Decodes whole groups of a text of such into `write`, which has room for
// three bytes a group: the count written, or the offset of the first
// invalid character.
std::expected<size_t, size_t> decodeInto(std::string_view text, unsigned char* write)
{
    unsigned char* const start = write;
    const size_t lastQuad = text.size() - 4;
    for (size_t i = 0; i < lastQuad; i += 4) {
        const std::uint32_t a = digit(text[i]), b = digit(text[i + 1]), c = digit(text[i + 2]), d = digit(text[i + 3]);
        if (((a | b | c | d) & 0xC0) != 0)
            return std::unexpected(firstInvalid(text, i));
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        write[0] = static_cast<unsigned char>(n >> 16);
        write[1] = static_cast<unsigned char>(n >> 8);
        write[2] = static_cast<unsigned char>(n);
        write += 3;
    }
    // Padding may only end the last group, and only in its last two places.
    int padding = 0;
    std::uint32_t n = 0;
    for (size_t j = 0; j < 4; ++j) {
        const char c = text[lastQuad + j];
        if (c == '=' && j >= 2) {
            ++padding;
            n <<= 6;
            continue;
        }
        const auto value = digit(c);
        if (value == kInvalid || padding > 0)
            return std::unexpected(lastQuad + j);
        n = (n << 6) | value;
    }
    write[0] = static_cast<unsigned char>(n >> 16);
    if (padding < 2)
        write[1] = static_cast<unsigned char>(n >> 8);
    if (padding < 1)
        write[2] = static_cast<unsigned char>(n);
    return static_cast<size_t>(write - start) + 3 - static_cast<size_t>(padding);
}

} // namespace

Expected<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return fail("Base64 text has a length that is not a multiple of 4.");
    if (text.empty())
        return std::string();
    // Written once, not zeroed first: the bytes run to megabytes.
    std::string out;
    std::expected<size_t, size_t> written;
    out.resize_and_overwrite(text.size() / 4 * 3, [&](char* buffer, size_t) {
        written = decodeInto(text, reinterpret_cast<unsigned char*>(buffer));
        return written.value_or(0);
    });
    if (written && out.size() > *written)
        out.erase(*written);
    if (!written) {
        std::string message = "Base64 text holds an invalid character at offset ";
        message += std::to_string(written.error());
        message += '.';
        return fail(std::move(message));
    }
    return out;
}

} // namespace kiv::base
