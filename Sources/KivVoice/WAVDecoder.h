#pragma once

#include "KivBase/Error.h"
#include "KivVoice/AudioBuffer.h"

#include <string_view>
#include <vector>

namespace kiv::voice {

// Interleaved samples in -1...1 and their format.
struct DecodedAudio {
    AudioFormat format;
    std::vector<float> samples;
};

// A 16-bit or 32-bit float PCM WAV file read from memory, or an error that
// names what is wrong with it.
Expected<DecodedAudio> decodeWAV(std::string_view bytes);

// The decoded audio as one playable buffer.
PCMBuffer toBuffer(const DecodedAudio& audio);

} // namespace kiv::voice
