/*
 * Turns a block of audio into four loudness values for display or analysis. The constructor sizes
 * the buffers once; each call then windows the samples, transforms them, stores the power per bin
 * and averages it over the bands that `bandEdges` lays out. The work buffers are members, so calls
 * on one object must not overlap.
 */
#include "KivVoice/FFTWorkspace.h"

#include "KivVoice/HannWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace kiv::voice {

namespace {
// Makes the window's mean square 1 (0.8165² × 1.5), so windowing keeps the average power of a
// steady signal.
constexpr float kHannScale = 0.8165f;
constexpr float kBassTopHz = 250;
constexpr float kMidTopHz = 2000;
constexpr float kHighTopHz = 6000;
constexpr double kEnergyFloor = 1e-10;
} // namespace

std::vector<float> normalisedHannWindow(std::size_t size)
{
    std::vector<float> window(size);
    for (std::size_t n = 0; n < size; ++n)
        window[n] = kHannScale * (1.0f - static_cast<float>(std::cos(2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(size))));
    return window;
}

FFTWorkspace::FFTWorkspace(std::size_t fftSize)
    : m_fft(fftSize)
    , m_window(normalisedHannWindow(fftSize))
    , m_windowed(fftSize, 0.0f)
    , m_magnitudes(fftSize / 2, 0.0f)
{
}

std::array<std::size_t, 3> FFTWorkspace::bandEdges(float sampleRate) const
{
    auto half = fftSize() / 2;
    auto binHz = sampleRate / static_cast<float>(fftSize());
    // At 44100 Hz and 1024 samples a bin is about 43.07 Hz wide, giving edges 5, 46 and 139. At
    // 8000 Hz the last edge would be 768 and is capped at 512, which leaves the presence band
    // empty.
    auto edge = [&](float hz) { return std::min(half, static_cast<std::size_t>(hz / binHz)); };
    return { edge(kBassTopHz), edge(kMidTopHz), edge(kHighTopHz) };
}

FrequencyBands FFTWorkspace::computeBands(std::span<const float> data, float sampleRate)
{
    // Written as a negation so that NaN is turned away too.
    if (!(sampleRate > 0))
        return {};
    auto size = fftSize();
    auto used = std::min(size, data.size());
    for (std::size_t n = 0; n < used; ++n)
        m_windowed[n] = data[n] * m_window[n];
    // The buffer still holds the previous call's samples, which would leak into a shorter block.
    std::fill(m_windowed.begin() + static_cast<std::ptrdiff_t>(used), m_windowed.end(), 0.0f);

    auto coefficients = m_fft.transform(m_windowed);
    // `std::norm` gives the squared magnitude, so these are powers and take 10, not 20, times the
    // logarithm.
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        m_magnitudes[k] = std::norm(coefficients[k]);

    auto [u, v, w] = bandEdges(sampleRate);
    // Starting at bin 1 leaves out the constant offset. The ranges exclude their end, so no bin
    // counts twice.
    return { bandEnergy(1, u), bandEnergy(u, v), bandEnergy(v, w), bandEnergy(w, size / 2) };
}

float FFTWorkspace::bandEnergy(std::size_t from, std::size_t to) const
{
    if (from >= to)
        return 0;
    double sum = std::accumulate(m_magnitudes.begin() + static_cast<std::ptrdiff_t>(from),
        m_magnitudes.begin() + static_cast<std::ptrdiff_t>(to), 0.0);
    double mean = sum / static_cast<double>(to - from);
    // Maps -60 dB to 0 and -10 dB to 1: a mean of 0.001 is -30 dB and gives 0.6. The floor keeps
    // silence from reaching the logarithm as zero.
    return static_cast<float>(std::clamp((10 * std::log10(std::max(mean, kEnergyFloor)) + 60) / 50, 0.0, 1.0));
}

} // namespace kiv::voice
