/*
 * Turns a running stream of samples into levels between 0 and 1. New samples overwrite the oldest
 * in a ring; once it has filled, its contents are copied out oldest first, windowed, transformed
 * and averaged over ranges of FFT coefficients. The ranges are worked out again only when the
 * sample rate changes.
 */
#include "KivVoice/MicFFTAnalyzer.h"

#include "KivVoice/HannWindow.h"

#include <algorithm>
#include <cmath>

namespace kiv::voice {

namespace {
constexpr double kLowestHz = 80;
constexpr double kHighestHz = 7000;
constexpr double kHighestShareOfRate = 0.45;
constexpr float kMagnitudeScale = 50;
} // namespace

MicFFTAnalyzer::MicFFTAnalyzer()
    : m_fft(kRingSize)
    , m_hann(normalisedHannWindow(kRingSize))
    , m_ring(kRingSize, 0.0f)
    , m_unrolled(kRingSize, 0.0f)
    , m_magnitudes(kRingSize / 2, 0.0f)
{
}

void MicFFTAnalyzer::append(std::span<const float> samples)
{
    while (!samples.empty()) {
        // A chunk stops at the ring's end: with the index at 1000, 100 samples go in as 24 and
        // then 76.
        auto chunk = std::min(samples.size(), kRingSize - m_writeIdx);
        std::copy_n(samples.begin(), chunk, m_ring.begin() + static_cast<std::ptrdiff_t>(m_writeIdx));
        samples = samples.subspan(chunk);
        m_writeIdx += chunk;
        if (m_writeIdx == kRingSize) {
            m_writeIdx = 0;
            m_filled = true;
        }
    }
}

void MicFFTAnalyzer::reset()
{
    m_writeIdx = 0;
    m_filled = false;
}

void MicFFTAnalyzer::ensureBinEdges(double sampleRate)
{
    if (sampleRate <= 0 || sampleRate == m_cachedSampleRate)
        return;
    m_cachedSampleRate = sampleRate;
    double logMin = std::log10(kLowestHz);
    double logMax = std::log10(std::min(kHighestShareOfRate * sampleRate, kHighestHz));
    // At 48000 Hz the first edge is 80 * 1024 / 48000 = 1.7, cut to 1, and the last is 149.
    for (std::size_t k = 0; k <= nBins; ++k) {
        double hz = std::pow(10.0, logMin + static_cast<double>(k) * (logMax - logMin) / static_cast<double>(nBins));
        m_binEdges[k] = static_cast<std::size_t>(std::max(0.0, hz * static_cast<double>(kRingSize) / sampleRate));
    }
}

std::optional<MicFFTAnalyzer::Bins> MicFFTAnalyzer::computeBins(double sampleRate)
{
    // The negated test turns NaN away too.
    if (!m_filled || !(sampleRate > 0))
        return std::nullopt;
    ensureBinEdges(sampleRate);

    auto oldest = m_ring.begin() + static_cast<std::ptrdiff_t>(m_writeIdx);
    auto next = std::copy(oldest, m_ring.end(), m_unrolled.begin());
    std::copy(m_ring.begin(), oldest, next);
    for (std::size_t n = 0; n < kRingSize; ++n)
        m_unrolled[n] *= m_hann[n];

    auto coefficients = m_fft.transform(m_unrolled);
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        m_magnitudes[k] = std::abs(coefficients[k]);

    Bins bins {};
    auto half = m_magnitudes.size();
    for (std::size_t i = 0; i < nBins; ++i) {
        // Starting at 1 leaves out the constant offset. Neighbouring low edges can truncate to the
        // same index, so each range is widened to at least one coefficient.
        auto lo = std::max<std::size_t>(m_binEdges[i], 1);
        auto hi = std::min(std::max(m_binEdges[i + 1], lo + 1), half);
        float value = 0;
        if (lo < hi) {
            float sum = 0;
            for (auto j = lo; j < hi; ++j)
                sum += m_magnitudes[j];
            value = sum / static_cast<float>(hi - lo);
        }
        // A mean magnitude of 25 gives 0.5; 50 and above give 1.
        bins[i] = std::min(value / kMagnitudeScale, 1.0f);
    }
    return bins;
}

} // namespace kiv::voice
