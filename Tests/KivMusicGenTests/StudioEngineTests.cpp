/*
 * Checks the loop studio from step timing to the finished WAV file. Steps map to start frames,
 * single voices are rendered into a silent bar, and whole patterns go through the master stage
 * before the result is written to disk. Expected frame numbers assume 44100 frames a second and a
 * bar of four beats in sixteen steps. Random choices and the time are passed in by the tests,
 * which makes the results repeatable.
 */
#include "KivMusicGen/Studio/StudioFiles.h"
#include "KivMusicGen/Studio/StudioRender.h"
#include "KivMusicGen/Studio/StudioWave.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <regex>

namespace kiv::musicgen {
namespace {

// Tests that call renderVoice() pass the start frame themselves, so they leave the step list
// empty.
StudioTrack soloTrack(StudioSound kind, double pan, std::initializer_list<int> steps)
{
    return { Uuid::random(), "solo", kind, StudioColor::red, 0.8, pan, false, StudioTrack::pattern(steps) };
}

// renderVoice() writes into an existing bar, so both channels are sized for the tempo first.
StudioBar silentBar(double bpm = 124)
{
    auto frames = barFrames(bpm);
    return { std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f) };
}

TEST(StudioRenderTest, OneBarAtTheDefaultTempoAndSwingHasItsFramesAndStepStarts)
{
    StudioMix mix;
    // Four beats at 124 bpm last 240 / 124 seconds; times 44100 that is 85354.8 frames, cut down
    // to 85354. At 96 bpm the bar is exactly 2.5 seconds, or 110250 frames.
    EXPECT_EQ(barFrames(mix.bpm), 85354u);
    EXPECT_EQ(barFrames(96), 110250u);
    struct Case {
        int step;
        std::size_t frame;
    };
    // A step is about 5334.68 frames. Even steps sit on that grid, so step 2 starts at 10669,
    // while swing moves odd ones about 480 frames later: step 1 starts at 5814 and not 5334. The
    // fraction is dropped only after the sum, so rounding errors do not add up over the bar.
    for (auto [step, frame] : { Case { 0, 0 }, Case { 1, 5814 }, Case { 15, 80500 }, Case { 2, 10669 }, Case { 14, 74685 } })
        EXPECT_EQ(stepStartFrame(step, mix), frame) << "step " << step;
}

TEST(StudioRenderTest, AHitNearTheEndIsCutAtTheBarAndNothingWrapsToItsStart)
{
    StudioMix mix;
    auto bar = silentBar();
    renderVoice(soloTrack(StudioSound::sub, 0, {}), mix, bar, stepStartFrame(14, mix));
    auto firstSound = std::find_if(bar.left.begin(), bar.left.end(), [](float s) { return s != 0; }) - bar.left.begin();
    // The sub's attack starts from zero, so its first frame is silent.
    EXPECT_EQ(firstSound, 74686);
    // Sound in the very last frame shows that the voice was still ringing when the bar ended, so
    // the cut was really put to the test.
    EXPECT_NE(bar.left.back(), 0.0f);
    EXPECT_EQ(bar.frames() - 74685, 10669u);
}

TEST(StudioRenderTest, PanOnlyLowersTheOppositeChannel)
{
    StudioMix mix;
    auto hardRight = silentBar();
    renderVoice(soloTrack(StudioSound::perc, 1, {}), mix, hardRight, 0);
    // Full right pan multiplies the left channel by zero, so exact silence is expected there.
    EXPECT_TRUE(std::all_of(hardRight.left.begin(), hardRight.left.end(), [](float s) { return s == 0; }));
    EXPECT_TRUE(std::any_of(hardRight.right.begin(), hardRight.right.end(), [](float s) { return std::fabs(s) > 0.1f; }));

    auto slightlyLeft = silentBar();
    renderVoice(soloTrack(StudioSound::perc, -0.28, {}), mix, slightlyLeft, 0);
    auto centred = silentBar();
    renderVoice(soloTrack(StudioSound::perc, 0, {}), mix, centred, 0);
    // At a pan of -0.28 the left channel stays as it is and the right is scaled by 1 - 0.28 =
    // 0.72. The near side is never raised, so panning cannot add level. The left is compared
    // exactly, the right with a small tolerance for the multiplication.
    for (std::size_t k = 0; k < 7056; ++k) {
        ASSERT_EQ(slightlyLeft.left[k], centred.left[k]) << k;
        ASSERT_NEAR(slightlyLeft.right[k], 0.72f * centred.right[k], 1e-6) << k;
    }
}

TEST(StudioRenderTest, TheMasterKeepsEveryFrameWithinItsCeilingAndSilentTracksAddNothing)
{
    StudioMix mix;
    auto kit = StudioTrack::factoryPattern();
    // Every voice on every step at full level, driven hard.
    auto loud = kit;
    for (auto& track : loud) {
        track.steps.assign(kStudioStepCount, true);
        track.level = 1;
    }
    auto bar = renderBar(loud, StudioMix { .drive = 1 });
    float peak = 0;
    for (const auto* channel : { &bar.left, &bar.right })
        for (float s : *channel)
            peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 0.78f);
    // The lower bound shows that the signal came close to the ceiling; a quiet mix would pass the
    // upper bound without testing it.
    EXPECT_GT(peak, 0.7f);

    auto plain = renderBar(kit, mix);
    auto withSilentTracks = kit;
    // This track has steps but is muted, while the hat added below is audible but has no steps.
    // Either one must leave the mix identical to the last bit, so the number of tracks may not
    // influence the master level.
    auto muted = soloTrack(StudioSound::clap, 0, { 0, 1, 2, 3 });
    muted.muted = true;
    withSilentTracks.push_back(muted);
    withSilentTracks.push_back(soloTrack(StudioSound::hat, 0, {}));
    auto again = renderBar(withSilentTracks, mix);
    EXPECT_EQ(again.left, plain.left);
    EXPECT_EQ(again.right, plain.right);
}

TEST(StudioRenderTest, RandomizedStepsKeepTheKindsAnchorsAndDrawTheRest)
{
    // A step turns on when its draw lies below the kind's density, so 1.0 rejects each drawn step
    // and 0.0 accepts it. What remains with 1.0 is the set of anchors.
    auto never = [] { return 1.0; };
    auto always = [] { return 0.0; };
    EXPECT_EQ(randomizedSteps(StudioSound::kick, never), StudioTrack::pattern({ 0, 4, 8, 12 }));
    EXPECT_EQ(randomizedSteps(StudioSound::clap, never), StudioTrack::pattern({ 4, 12 }));
    EXPECT_EQ(randomizedSteps(StudioSound::hat, never), StudioTrack::pattern({}));
    EXPECT_EQ(randomizedSteps(StudioSound::sub, always), std::vector<bool>(kStudioStepCount, true));
    // A draw just under the density turns a step on, one at it does not; anchors draw nothing.
    int draws = 0;
    // Odd draws give 0.2799 and even ones 0.28. The kick's four anchors use no draw, leaving
    // twelve: step 1 takes the first and turns on, step 2 the second and stays off, step 3 turns
    // on. Step 5 then takes the fourth draw, because step 4 is an anchor.
    auto atDensity = [&draws] { return ++draws % 2 ? 0.2799 : 0.28; };
    auto steps = randomizedSteps(StudioSound::kick, atDensity);
    EXPECT_EQ(draws, 12);
    EXPECT_EQ(steps, StudioTrack::pattern({ 0, 1, 3, 4, 6, 8, 9, 11, 12, 14 }));
}

// Copying the bytes avoids a misaligned read. They are taken in the host's byte order, so the
// value is little-endian on a little-endian host. The caller must make sure four bytes exist at
// the offset.
std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

TEST(StudioFilesTest, TheLoopIsAFloatWaveFileAndASecondRenderInTheSameSecondKeepsTheFirst)
{
    kiv::test::TempDir home;
    auto folder = studioOutputDirectory(home.path());
    EXPECT_EQ(folder, home.path() + "/KIV/MusicStudio");
    auto bar = renderBar(StudioTrack::factoryPattern(), StudioMix {});
    // One time for both writes makes the names collide, so the second file has to take the -2
    // suffix.
    auto now = time::Clock::now();
    auto first = writeLoopFile(bar, folder, now);
    auto second = writeLoopFile(bar, folder, now);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    std::smatch parts;
    // The match results hold iterators into the searched string, so the path needs a variable that
    // lives as long as they do.
    std::string firstPath = *first;
    ASSERT_TRUE(std::regex_match(firstPath, parts, std::regex(".*/kiv-house-loop-(\\d{8}-\\d{6})\\.wav"))) << firstPath;
    EXPECT_EQ(*second, folder + "/kiv-house-loop-" + parts[1].str() + "-2.wav");

    auto bytes = base::readFile(*first);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 4), "RIFF");
    // The RIFF size does not count the tag and the size field itself, which take 8 bytes.
    EXPECT_EQ(le32(*bytes, 4), bytes->size() - 8);
    EXPECT_EQ(bytes->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(*bytes, 20), 3); // WAVE_FORMAT_IEEE_FLOAT
    EXPECT_EQ(le16(*bytes, 22), 2);
    EXPECT_EQ(le32(*bytes, 24), 44100u);
    // Two channels of 4-byte floats make 8 bytes a frame, the block size checked next; the byte
    // rate is that times 44100.
    EXPECT_EQ(le32(*bytes, 28), 44100u * 8);
    EXPECT_EQ(le16(*bytes, 32), 8);
    EXPECT_EQ(le16(*bytes, 34), 32);
    auto fact = bytes->find("fact");
    ASSERT_NE(fact, std::string::npos);
    // The count follows the chunk's 4-byte tag and 4-byte size, and it counts frames, not single
    // samples.
    EXPECT_EQ(le32(*bytes, fact + 8), 85354u);
    auto data = bytes->find("data", fact);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(le32(*bytes, data + 4), 85354u * 8);
    // The samples must reach exactly to the end of the file. As an assertion that stops the test,
    // it also keeps the copy below within the buffer.
    ASSERT_EQ(bytes->size(), data + 8 + 85354u * 8);
    // Frames interleave left and right.
    float frame[2];
    // Frame 1000 starts 8000 bytes into the samples; its first float is the left channel and its
    // second the right.
    std::memcpy(frame, bytes->data() + data + 8 + 1000 * 8, 8);
    EXPECT_EQ(frame[0], bar.left[1000]);
    EXPECT_EQ(frame[1], bar.right[1000]);
}

TEST(StudioFilesTest, AFolderThatCannotBeWrittenGivesAnErrorNamingTheFile)
{
    kiv::test::TempDir home;
    // An empty track list is enough here, since only the write matters. The error has to contain
    // the path that was tried, so the user can tell which folder is at fault.
    auto written = writeLoopFile(renderBar({}, StudioMix {}), home.file("missing/folder"), time::Clock::now());
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("missing/folder/kiv-house-loop-"), std::string::npos) << written.error().message;
}

} // namespace
} // namespace kiv::musicgen
