#pragma once

#include "KivVoice/RealFFT.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kiv::voice {

// Keeps the latest 1024 microphone samples in a ring and turns them into 40
// log-spaced spectrum bins from 80 Hz to 7 kHz (or 0.45 of the rate when
// lower). Used only by the microphone tap's thread; nothing is allocated per
// buffer.
class MicFFTAnalyzer {
public:
    static constexpr std::size_t nBins = 40;
    static constexpr std::size_t kRingSize = 1024;
    using Bins = std::array<float, nBins>;

    MicFFTAnalyzer();

    void append(std::span<const float> samples);
    // None until 1024 samples have arrived, or for a rate that is not positive.
    std::optional<Bins> computeBins(double sampleRate);
    // Forgets the samples (logically: the ring must fill again).
    void reset();

    // The 41 FFT bin indices bounding the bins at the last rate computed.
    const std::array<std::size_t, nBins + 1>& binEdges() const { return m_binEdges; }

private:
    void ensureBinEdges(double sampleRate);

    RealFFT m_fft;
    std::vector<float> m_hann;
    std::vector<float> m_ring;
    std::vector<float> m_unrolled;
    std::vector<float> m_magnitudes;
    std::size_t m_writeIdx { 0 };
    bool m_filled { false };
    double m_cachedSampleRate { 0 };
    std::array<std::size_t, nBins + 1> m_binEdges {};
};

} // namespace kiv::voice
