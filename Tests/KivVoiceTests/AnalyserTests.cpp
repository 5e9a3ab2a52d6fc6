/*
 * Checks the arithmetic behind the meters with signals whose answer can be worked out by hand:
 * constants for the level, sine tones and silence for the spectra. The level and the four bands
 * are computed from the samples passed in one call, while the microphone analyser gathers samples
 * over several calls and answers only once its ring of 1024 is full. At 48 kHz an FFT bin is 48000
 * / 1024 = 46.875 Hz wide, and the expected edges and bands follow from that.
 */
#include "FakeAudioBackend.h"

#include "KivVoice/AudioBuffer.h"
#include "KivVoice/FFTWorkspace.h"
#include "KivVoice/MicFFTAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kiv::voice {
namespace {

using testing::sine;

TEST(AudioLevel, MapsDecibelsOntoZeroToOne)
{
    struct Case {
        float amplitude; // of a constant signal, so rms == amplitude
        float level;
    };
    // The scale runs from -50 dB at 0 to 0 dB at 1, so -25 dB lands on 0.5. -60 dB and an
    // amplitude of 2 (about +6 dB) lie outside it and are clamped.
    for (auto [amplitude, expected] : { Case { 1.0f, 1.0f }, Case { 0.0f, 0.0f }, Case { std::pow(10.0f, -50.0f / 20), 0.0f },
             Case { std::pow(10.0f, -60.0f / 20), 0.0f }, Case { std::pow(10.0f, -25.0f / 20), 0.5f }, Case { 2.0f, 1.0f } }) {
        std::vector<float> samples(512, amplitude);
        EXPECT_NEAR(audioLevel(samples), expected, 1e-4) << "amplitude " << amplitude;
    }
    EXPECT_EQ(audioLevel({}), 0.0f);
}

TEST(FFTWorkspace, BandEdgesAt48kHz)
{
    FFTWorkspace workspace;
    auto edges = workspace.bandEdges(48000);
    // These bins begin at about 234, 1969 and 6000 Hz; three edges part the spectrum into four
    // bands.
    EXPECT_EQ(edges, (std::array<std::size_t, 3> { 5, 42, 128 }));
}

TEST(FFTWorkspace, PutsATonesEnergyInItsBand)
{
    FFTWorkspace workspace;
    struct Case {
        double hz;
        std::size_t band;
    };
    // In FFT bins the tones lie near 3, 21, 85 and 192, one for each stretch between the edges 5,
    // 42 and 128.
    for (auto [hz, band] : { Case { 140, 0 }, Case { 1000, 1 }, Case { 4000, 2 }, Case { 9000, 3 } }) {
        auto tone = sine(48000, hz, 0.5f, 1024);
        auto bands = workspace.computeBands(tone.channels[0], 48000);
        for (std::size_t i = 0; i < 4; ++i) {
            if (i != band) {
                EXPECT_LT(bands[i], bands[band]) << hz << " Hz, band " << i;
            }
        }
        EXPECT_GT(bands[band], 0.5f) << hz << " Hz";
    }
}

TEST(FFTWorkspace, ZeroPadsShortBuffersAndIgnoresTheRest)
{
    FFTWorkspace workspace;
    auto tone = sine(48000, 1000, 0.5f, 1024);
    auto padded = tone.channels[0];
    std::fill(padded.begin() + 300, padded.end(), 0.0f);
    auto expected = workspace.computeBands(padded, 48000);
    auto shortBands = workspace.computeBands(std::span<const float>(tone.channels[0]).first(300), 48000);
    EXPECT_EQ(shortBands, expected);

    // Samples past the first 1024 are not read.
    auto longTone = sine(48000, 1000, 0.5f, 1024);
    // A loud tail that would change the result if it were read.
    longTone.channels[0].resize(4096, 0.9f);
    EXPECT_EQ(workspace.computeBands(longTone.channels[0], 48000), workspace.computeBands(tone.channels[0], 48000));
}

TEST(FFTWorkspace, SilenceAndRateZeroGiveZeros)
{
    FFTWorkspace workspace;
    std::vector<float> silence(1024, 0.0f);
    EXPECT_EQ(workspace.computeBands(silence, 48000), (FrequencyBands { 0, 0, 0, 0 }));
    auto tone = sine(48000, 1000, 0.5f, 1024);
    EXPECT_EQ(workspace.computeBands(tone.channels[0], 0), (FrequencyBands { 0, 0, 0, 0 }));
}

TEST(MicFFTAnalyzer, NoBinsBeforeTheRingFillsOrAtRateZero)
{
    MicFFTAnalyzer analyzer;
    auto tone = sine(48000, 1000, 0.5f, 1023);
    analyzer.append(tone.channels[0]);
    // 1023 samples are one short; the single sample below completes the ring.
    EXPECT_FALSE(analyzer.computeBins(48000));
    std::vector<float> one { 0.1f };
    analyzer.append(one);
    EXPECT_TRUE(analyzer.computeBins(48000));
    // The ring is still full here, so the rate alone causes the refusal.
    EXPECT_FALSE(analyzer.computeBins(0));
    analyzer.reset();
    EXPECT_FALSE(analyzer.computeBins(48000));
}

TEST(MicFFTAnalyzer, EdgesAt48kHzAreLogSpacedFFTBins)
{
    MicFFTAnalyzer analyzer;
    std::vector<float> samples(1024, 0.0f);
    analyzer.append(samples);
    ASSERT_TRUE(analyzer.computeBins(48000));
    const auto& edges = analyzer.binEdges();
    std::vector<std::size_t> first(edges.begin(), edges.begin() + 8);
    std::vector<std::size_t> last(edges.end() - 3, edges.end());
    // At the low end the log steps are narrower than one FFT bin, so edges repeat.
    EXPECT_EQ(first, (std::vector<std::size_t> { 1, 1, 2, 2, 2, 2, 3, 3 }));
    EXPECT_EQ(last, (std::vector<std::size_t> { 119, 133, 149 }));
}

TEST(MicFFTAnalyzer, ATonePeaksInItsBinAndTheRingKeepsTheNewestSamples)
{
    MicFFTAnalyzer analyzer;
    // An old loud tone, then 1024 samples of a quiet 1 kHz tone pushed in
    // odd-sized pieces across the ring's end.
    auto old = sine(48000, 300, 0.9f, 700);
    analyzer.append(old.channels[0]);
    auto tone = sine(48000, 1000, 0.5f, 1024);
    std::span<const float> rest(tone.channels[0]);
    // The pieces add up to 1024 and so push out all 700 old samples; the second runs from position
    // 800 to 1300, past the ring's end.
    for (std::size_t piece : { 100, 500, 424 }) {
        analyzer.append(rest.first(piece));
        rest = rest.subspan(piece);
    }
    auto bins = analyzer.computeBins(48000);
    ASSERT_TRUE(bins);
    auto loudest = std::max_element(bins->begin(), bins->end()) - bins->begin();
    // 1 kHz is FFT bin 21.3: the spectrum bin whose edges hold it.
    const auto& edges = analyzer.binEdges();
    EXPECT_LE(edges[static_cast<std::size_t>(loudest)], 21u);
    // Where two edges are equal the bin still covers one FFT bin, hence the edge plus one.
    EXPECT_GE(std::max(edges[static_cast<std::size_t>(loudest) + 1], edges[static_cast<std::size_t>(loudest)] + 1), 22u);
    for (float bin : *bins) {
        EXPECT_GE(bin, 0.0f);
        EXPECT_LE(bin, 1.0f);
    }
}

} // namespace
} // namespace kiv::voice
