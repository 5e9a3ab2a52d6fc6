#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kiv::voice {

// The sample rate and channel count of a stream of 32-bit float samples. A
// rate of 0 means there is no such stream (no device).
struct AudioFormat {
    double sampleRate { 0 };
    int channelCount { 0 };

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Where a buffer sits in its stream: the index of its first frame.
struct AudioTime {
    std::int64_t sampleTime { 0 };
};

// One block of non-interleaved 32-bit float samples, one list per channel,
// every list `frameLength` long.
struct PCMBuffer {
    AudioFormat format;
    std::vector<std::vector<float>> channels;

    std::size_t frameLength() const { return channels.empty() ? 0 : channels.front().size(); }
    bool hasFloatData() const { return !channels.empty(); }

    // A buffer of the given format holding `frames` silent frames per channel.
    static PCMBuffer silence(AudioFormat format, std::size_t frames);
    // Splits interleaved samples into a buffer; a trailing partial frame is dropped.
    static PCMBuffer fromInterleaved(AudioFormat format, std::span<const float> samples);
    // Writes the frames interleaved into `out`, replacing what it held.
    void interleaveInto(std::vector<float>& out) const;
};

// The level of a block: (20 × log10(max(rms, 1e-7)) + 50) / 50 clamped to
// 0…1, so −50 dBFS and below give 0 and 0 dBFS gives 1; an empty block is 0.
float audioLevel(std::span<const float> samples);

} // namespace kiv::voice
