#pragma once

#include "KivVoice/RealFFT.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kiv::voice {

// Bass, mid, high and presence of one buffer, each 0 to 1.
using FrequencyBands = std::array<float, 4>;

// The band analyser of one tap: a windowed FFT of the first `fftSize`
// samples of a buffer (zero-padded when shorter), its energy split at 250,
// 2000 and 6000 Hz. Used only by its own tap's thread; nothing is allocated
// per buffer.
class FFTWorkspace {
public:
    static constexpr std::size_t kDefaultSize = 1024;

    explicit FFTWorkspace(std::size_t fftSize = kDefaultSize);

    std::size_t fftSize() const { return m_fft.size(); }
    // Four zeros for a sample rate that is not positive.
    FrequencyBands computeBands(std::span<const float> data, float sampleRate);

    // The FFT bins where the mid, high and presence bands begin at this rate.
    std::array<std::size_t, 3> bandEdges(float sampleRate) const;

private:
    float bandEnergy(std::size_t from, std::size_t to) const;

    RealFFT m_fft;
    std::vector<float> m_window;
    std::vector<float> m_windowed;
    std::vector<float> m_magnitudes;
};

} // namespace kiv::voice
