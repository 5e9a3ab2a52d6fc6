/*
 * Lays out a stereo bar as a float WAVE file in memory: the sizes are worked out first, then the
 * header fields are appended in file order, then the samples are copied in behind them.
 */
#include "KivMusicGen/Studio/StudioWave.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kiv::musicgen {

namespace {

constexpr std::uint16_t kFormatIEEEFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 32;
// Bytes in one frame, both channels together: 2 * 32 / 8 = 8.
constexpr std::uint32_t kBlockAlign = kChannels * kBitsPerSample / 8;
// The format chunk of a non-PCM format ends in an empty extension size.
constexpr std::uint32_t kFormatChunkSize = 18;
constexpr std::uint32_t kFactChunkSize = 4;

static_assert(std::endian::native == std::endian::little, "the samples are copied as they lie in memory");

void put16(std::string& out, std::uint16_t value)
{
    // WAVE fields are little-endian, so the low byte goes first.
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

} // namespace

std::string floatWAVFile(const StudioBar& bar)
{
    auto frames = static_cast<std::uint32_t>(bar.frames());
    std::uint32_t dataSize = frames * kBlockAlign;
    // Counts what follows the RIFF tag and this size field: "WAVE", then each chunk with its own
    // 8-byte header. For 85354 frames that is 4 + 26 + 12 + 8 + 682832 = 682882.
    std::uint32_t riffSize = 4 + (8 + kFormatChunkSize) + (8 + kFactChunkSize) + (8 + dataSize);
    std::string out;
    out.reserve(8 + riffSize);
    out += "RIFF";
    put32(out, riffSize);
    out += "WAVE";
    out += "fmt ";
    put32(out, kFormatChunkSize);
    put16(out, kFormatIEEEFloat);
    put16(out, kChannels);
    put32(out, kStudioSampleRate);
    put32(out, kStudioSampleRate * kBlockAlign);
    put16(out, static_cast<std::uint16_t>(kBlockAlign));
    put16(out, kBitsPerSample);
    // The empty extension size, the two bytes that take the format chunk from 16 to 18.
    put16(out, 0);
    out += "fact";
    put32(out, kFactChunkSize);
    // Counted per channel, so a left and right pair is one.
    put32(out, frames);
    out += "data";
    put32(out, dataSize);
    auto at = out.size();
    out.resize(at + dataSize);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float pair[2] = { bar.left[i], bar.right[i] };
        std::memcpy(out.data() + at + static_cast<std::size_t>(i) * kBlockAlign, pair, kBlockAlign);
    }
    return out;
}

} // namespace kiv::musicgen
