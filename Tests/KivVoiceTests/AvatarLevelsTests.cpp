/*
 * Feeds levels and spectra to AvatarLevels and checks the reading and bins it keeps. Microphone
 * and speech output write to the same reading, so the order of calls matters: a microphone buffer
 * can lower it, an output buffer cannot.
 */
#include "KivVoice/AvatarLevels.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv::voice {
namespace {

TEST(AvatarLevels, TheMicrophoneFallsBy40PercentPerBufferAndTheSpeechOutputOnlyRaises)
{
    AvatarLevels levels;
    levels.applyMic({ 1, 1, 0.5f, 0, 0 });
    for (float expected : { 0.6f, 0.36f, 0.216f }) {
        levels.applyMic({});
        EXPECT_FLOAT_EQ(levels.reading().level, expected);
        EXPECT_FLOAT_EQ(levels.reading().bass, expected);
    }
    // Mid started at 0.5, so three falls give 0.5 × 0.216 = 0.108.
    EXPECT_FLOAT_EQ(levels.reading().mid, 0.108f);
    // A louder buffer is followed at once.
    levels.applyMic({ 0.9f, 0, 0, 0, 0.2f });
    EXPECT_FLOAT_EQ(levels.reading().level, 0.9f);
    EXPECT_FLOAT_EQ(levels.reading().presence, 0.2f);

    // Each value keeps the larger side: level stays at 0.9 over 0.3, while bass rises to 0.95. The
    // empty output after it causes no fall.
    levels.applyOutput({ 0.3f, 0.95f, 0, 0, 0 });
    levels.applyOutput({});
    EXPECT_FLOAT_EQ(levels.reading().level, 0.9f);
    EXPECT_FLOAT_EQ(levels.reading().bass, 0.95f);
    EXPECT_FLOAT_EQ(levels.reading().presence, 0.2f);
}

TEST(AvatarLevels, OnlyASpectrumOfFortyBinsCountsAndQuietBinsReadAsZero)
{
    AvatarLevels levels;
    levels.applyBins(std::vector<float>(39, 0.5f));
    levels.applyBins(std::vector<float>(41, 0.5f));
    EXPECT_TRUE(levels.bins().empty());

    // Just under the threshold: 0.079 reads as zero, while 0.08 below is kept.
    std::vector<float> quiet(40, 0.079f);
    levels.applyBins(quiet);
    EXPECT_EQ(levels.bins(), std::vector<float>(40, 0.0f));

    std::vector<float> spectrum(40, 0.0f);
    spectrum[0] = 0.08f;
    spectrum[39] = 0.7f;
    spectrum[5] = 0.05f;
    levels.applyBins(spectrum);
    // The 0.05 fed in bin 5 is expected back as zero, so the input is edited to serve as the
    // expected result.
    spectrum[5] = 0;
    EXPECT_EQ(levels.bins(), spectrum);
    levels.applyBins(std::vector<float>(39, 1.0f));
    EXPECT_EQ(levels.bins(), spectrum) << "a wrong length leaves the last spectrum as it was";
}

} // namespace
} // namespace kiv::voice
