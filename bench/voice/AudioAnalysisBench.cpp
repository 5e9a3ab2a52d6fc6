/*
 * Times band and bin computation on the same synthetic two-tone buffer, keeping construction and
 * signal generation outside the measured loops.
 */
#include "KivVoice/FFTWorkspace.h"
#include "KivVoice/MicFFTAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<float> speechLikeBuffer()
{
    std::vector<float> samples(1024);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // The divisor matches the rate both benchmarks pass on; 1024 samples span about 21.3 ms,
        // or 3.84 cycles of the 180 Hz tone.
        double t = static_cast<double>(n) / 48000;
        samples[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 180 * t) + 0.1 * std::sin(2 * std::numbers::pi * 2400 * t));
    }
    return samples;
}

void bandsOfOneBuffer(benchmark::State& state)
{
    kiv::voice::FFTWorkspace workspace;
    auto samples = speechLikeBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.computeBands(samples, 48000));
}
BENCHMARK(bandsOfOneBuffer)->Unit(benchmark::kMicrosecond);

void spectrumOfOneBuffer(benchmark::State& state)
{
    kiv::voice::MicFFTAnalyzer analyzer;
    auto samples = speechLikeBuffer();
    for (auto _ : state) {
        // Appending sits inside the loop, so the reported time includes feeding the samples, and
        // one analyzer serves all iterations.
        analyzer.append(samples);
        benchmark::DoNotOptimize(analyzer.computeBins(48000));
    }
}
BENCHMARK(spectrumOfOneBuffer)->Unit(benchmark::kMicrosecond);

} // namespace
