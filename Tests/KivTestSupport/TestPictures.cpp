/*
 * Writes picture files byte by byte. The PNG is a signature followed by header, data and end
 * chunks, each framed with its length and a CRC-32. Its pixel rows are wrapped in a zlib stream of
 * stored blocks that ends in an Adler-32 of the raw rows. The JPEG is just a fixed run of opening
 * bytes.
 */
#include "KivTestSupport/TestPictures.h"

#include <array>
#include <string_view>

namespace kiv::test {

namespace {

// A stored block gives its length in 16 bits, so longer data must be split.
constexpr std::size_t kLargestStoredBlock = 65535;

std::uint32_t crc32(std::string_view bytes)
{
    // Built on the first call and reused afterwards.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes)
{
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        // Reducing at every byte keeps both sums far from overflowing 32 bits.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void appendChunk(std::string& out, std::string_view type, std::string_view data)
{
    // The length counts the data alone, while the CRC covers the type and the data.
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type) + std::string(data);
    out += typed;
    appendBigEndian(out, crc32(typed));
}

std::string storedZlib(std::string_view raw)
{
    std::string out { "\x78\x01", 2 };
    std::size_t at = 0;
    // Runs at least once, so empty input still gets its final block. 70000 bytes become a block of
    // 65535 and a last one of 4465.
    do {
        auto length = std::min(kLargestStoredBlock, raw.size() - at);
        bool last = at + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        // The length is repeated with its bits inverted, low byte first, as the format's own
        // check.
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw.substr(at, length));
        at += length;
    } while (at < raw.size());
    appendBigEndian(out, adler32(raw));
    return out;
}

} // namespace

std::string testPNG(std::uint32_t width, std::uint32_t height)
{
    std::string png { "\x89PNG\r\n\x1a\n", 8 };
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    header += std::string { "\x08\x02\x00\x00\x00", 5 };
    appendChunk(png, "IHDR", header);
    std::string rows;
    rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts with filter type 0, meaning unfiltered, so a row of 2 pixels takes 7
        // bytes.
        rows += '\0';
        for (std::uint32_t x = 0; x < width; ++x) {
            rows += static_cast<char>(x * 255 / std::max(width, 1u));
            rows += static_cast<char>(y * 255 / std::max(height, 1u));
            rows += static_cast<char>(0x80);
        }
    }
    appendChunk(png, "IDAT", storedZlib(rows));
    appendChunk(png, "IEND", "");
    return png;
}

std::string testJPEGHead()
{
    static constexpr unsigned char head[] { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07 };
    return std::string(reinterpret_cast<const char*>(head), sizeof head);
}

} // namespace kiv::test
