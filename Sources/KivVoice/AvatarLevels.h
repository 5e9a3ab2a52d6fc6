#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kiv::voice {

// The five loudness readings an avatar draws with.
struct AvatarReading {
    float level { 0 };
    float bass { 0 };
    float mid { 0 };
    float high { 0 };
    float presence { 0 };
};

// What the animated avatar hears: the microphone's and the speech output's
// readings folded into one set of values, and the microphone's spectrum.
// The microphone follows peaks at once and falls by 40 % per buffer; the
// speech output only ever raises the values, so the fall after a reply
// comes from the microphone's buffers. Main thread only.
class AvatarLevels {
public:
    static constexpr float kMicDecay = 0.6f;
    static constexpr std::size_t kBinCount = 40;
    // Spectrum bins below this count as silence.
    static constexpr float kBinFloor = 0.08f;

    void applyMic(const AvatarReading& reading);
    void applyOutput(const AvatarReading& reading);
    // A spectrum of any other length than 40 bins is ignored.
    void applyBins(std::span<const float> bins);

    const AvatarReading& reading() const { return m_reading; }
    // Empty until the first spectrum has arrived.
    const std::vector<float>& bins() const { return m_bins; }

private:
    AvatarReading m_reading;
    std::vector<float> m_bins;
};

} // namespace kiv::voice
