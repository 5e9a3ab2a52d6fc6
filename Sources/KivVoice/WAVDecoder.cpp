/*
 * Reads a WAV file held in memory by walking its RIFF chunks: the format chunk sets how the first
 * data chunk is turned into float samples, and toBuffer makes those playable.
 */
#include "KivVoice/WAVDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kiv::voice {

namespace {

// Copies with memcpy because the offset may be unaligned. The caller checks the range, and the
// host must be little-endian for the value to match the file.
template <typename T>
T readLE(std::string_view bytes, std::size_t offset)
{
    T value {};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

} // namespace

Expected<DecodedAudio> decodeWAV(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return fail("the audio is not a RIFF WAVE file");
    DecodedAudio wav;
    int bits = 0;
    int encoding = 0;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        auto id = bytes.substr(offset, 4);
        auto size = static_cast<std::size_t>(readLE<std::uint32_t>(bytes, offset + 4));
        // With 144 bytes in all and the body at 44, a declared 0xFFFFFFFF becomes 100.
        auto body = offset + 8;
        // espeak-ng writes 0xFFFFFFFF as the data size when it streams.
        size = std::min(size, bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            encoding = readLE<std::uint16_t>(bytes, body);
            wav.format.channelCount = readLE<std::uint16_t>(bytes, body + 2);
            wav.format.sampleRate = readLE<std::uint32_t>(bytes, body + 4);
            bits = readLE<std::uint16_t>(bytes, body + 14);
        } else if (id == "data") {
            if (!wav.format.isValid())
                return fail("the WAV audio has no usable format chunk before its data");
            // Encoding 1 is integer PCM and 3 is float. Dividing by 32768 maps -32768 to -1.0 and
            // 16384 to 0.5; an incomplete last sample is dropped.
            if (encoding == 1 && bits == 16) {
                for (std::size_t i = 0; i + 2 <= size; i += 2)
                    wav.samples.push_back(static_cast<float>(readLE<std::int16_t>(bytes, body + i)) / 32768.0f);
            } else if (encoding == 3 && bits == 32) {
                for (std::size_t i = 0; i + 4 <= size; i += 4)
                    wav.samples.push_back(readLE<float>(bytes, body + i));
            } else {
                return fail("the WAV audio holds neither 16-bit nor float PCM");
            }
            return wav;
        }
        // RIFF pads chunks to an even length, so a 3-byte body advances by 4.
        offset = body + size + (size & 1);
    }
    return fail("the WAV audio has no data chunk");
}

PCMBuffer toBuffer(const DecodedAudio& audio)
{
    return PCMBuffer::fromInterleaved(audio.format, audio.samples);
}

} // namespace kiv::voice
