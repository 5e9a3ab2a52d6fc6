/*
 * Converts blocks between interleaved samples and one list per channel, and reduces a block to a
 * level from 0 to 1.
 */
#include "KivVoice/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace kiv::voice {

namespace {
// Keeps log10 away from zero: digital silence gives 20 × −7 = −140 dB, which clamps to level 0.
constexpr double kRmsFloor = 1e-7;
constexpr double kLevelRangeDecibels = 50;
} // namespace

PCMBuffer PCMBuffer::silence(AudioFormat format, std::size_t frames)
{
    PCMBuffer buffer;
    buffer.format = format;
    // A negative channel count is taken as 0, since the cast would turn it into a huge size.
    buffer.channels.assign(static_cast<std::size_t>(std::max(format.channelCount, 0)), std::vector<float>(frames, 0.0f));
    return buffer;
}

PCMBuffer PCMBuffer::fromInterleaved(AudioFormat format, std::span<const float> samples)
{
    auto channelCount = static_cast<std::size_t>(std::max(format.channelCount, 0));
    // Five samples in two channels give 2 frames; the check avoids dividing by zero.
    auto frames = channelCount == 0 ? 0 : samples.size() / channelCount;
    auto buffer = silence(format, frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            buffer.channels[channel][frame] = samples[frame * channelCount + channel];
    }
    return buffer;
}

void PCMBuffer::interleaveInto(std::vector<float>& out) const
{
    // The length comes from the first channel, so no other list may be shorter, or the loop reads
    // past its end.
    auto frames = frameLength();
    auto channelCount = channels.size();
    out.resize(frames * channelCount);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            out[frame * channelCount + channel] = channels[channel][frame];
    }
}

float audioLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sumOfSquares = 0;
    for (float sample : samples)
        sumOfSquares += static_cast<double>(sample) * sample;
    double rms = std::sqrt(sumOfSquares / static_cast<double>(samples.size()));
    // An rms of 0.1 is −20 dB, giving (−20 + 50) / 50 = 0.6.
    double level = (20 * std::log10(std::max(rms, kRmsFloor)) + kLevelRangeDecibels) / kLevelRangeDecibels;
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

} // namespace kiv::voice
