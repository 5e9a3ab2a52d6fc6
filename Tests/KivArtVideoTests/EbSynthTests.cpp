// EbSynth propagation over frames the real ffmpeg extracted, with a script
// standing in for EbSynth, and the blend of the two passes between keyframes.

#include "KivArtVideo/VideoEbSynth.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::art::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own extracted clip, a solid red style picture and an empty call log, so no
// test sees another's frames or recorded runs.
class EbSynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto clip = makeClip(media.file("clip.mp4"), 64, 48, 20);
        // The working folder made here is the input to the propagation calls: they read
        // `dir.frames` and write `dir.output`.
        auto extracted = engine.extractFrames(clip, 2);
        ASSERT_TRUE(extracted) << extracted.error().message;
        dir = extracted->workingDir;
        writeSolidPNG(media.file("style.png"), 64, 48, { 200, 10, 10, 255 });
    }

    std::string log() const { return tools.file("ebsynth.log"); }

    // The folders must stay above `engine` and `ebsynth`, whose initialisers call `path()` on
    // them; members are initialised in the order they are declared.
    kiv::test::TempDir temporary;
    kiv::test::TempDir media;
    kiv::test::TempDir tools;
    VideoAnimationManager engine { { [] { return std::optional(std::string(kSystemFFmpeg)); }, temporary.path() } };
    VideoEbSynth ebsynth { EbSynthResolver({ fakeEbSynth(tools.path()), std::nullopt }) };
    WorkingDir dir;
};

TEST_F(EbSynthTest, OneKeyframeRunsForwardThenBackwardFromItsOwnSourceFrame)
{
    struct Case {
        std::int64_t keyframe;
        std::vector<int> runs;
    };
    // The keyframe itself is never synthesised. With 10 frames, keyframe 4 runs 5 to 10 and then 3
    // down to 1, while a keyframe at either end leaves one of the two directions empty.
    for (const auto& test : { Case { 4, { 5, 6, 7, 8, 9, 10, 3, 2, 1 } }, Case { 1, { 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
             Case { 10, { 9, 8, 7, 6, 5, 4, 3, 2, 1 } } }) {
        // The log gathers calls across runs, so it is cleared for each case. On the first round
        // there is no file yet, which `fs::remove` accepts without an error.
        fs::remove(log());
        auto result = ebsynth.singleKeyframe(dir, test.keyframe, media.file("style.png"), 10, {});
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(synthesisedFrames(log()), test.runs) << test.keyframe;
        EXPECT_EQ(result->outputDir, dir.output);
        auto first = words(recordedCalls(log()).front());
        // Seven leading words, among them the style and source paths, plus the eight option words
        // compared below make 15.
        ASSERT_EQ(first.size(), 15u);
        EXPECT_EQ(first[1], media.file("style.png"));
        EXPECT_EQ(first[3], framePath(dir.frames, test.keyframe).string());
        EXPECT_EQ(std::vector<std::string>(first.begin() + 7, first.end()),
            (std::vector<std::string> { "-weight", "6.0", "-uniformity", "3500.0", "-patchsize", "5", "-backend", "cpu" }));
        // The frame at the keyframe is the style picture byte for byte, not a re-encoded copy.
        EXPECT_EQ(fileBytes(framePath(dir.output, test.keyframe).string()), fileBytes(media.file("style.png")));
    }
}

TEST_F(EbSynthTest, RefusesBeforeWritingAnything)
{
    // Frame indexes start at 1, so 0 is the nearest index below the range.
    auto outOfRange = ebsynth.singleKeyframe(dir, 0, media.file("style.png"), 10, {});
    ASSERT_FALSE(outOfRange);
    EXPECT_EQ(outOfRange.error().message, "VideoEbSynth: keyframe index 0 is out of range (1...10)");
    EXPECT_TRUE(kiv::test::folderEntries(dir.output).empty());
    EXPECT_FALSE(fs::exists(log()));

    // Neither candidate exists: the override was never written, and the second folder has no build
    // tree under it.
    VideoEbSynth absent { EbSynthResolver({ tools.file("missing"), tools.path() }) };
    // The style picture is missing too, but the error names the program, so the program is looked
    // up first. The same call with a working program then reports the style.
    auto missing = absent.singleKeyframe(dir, 4, media.file("no-style.png"), 10, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "VideoEbSynth: " + EbSynthResolver::installHint());
    EXPECT_NE(EbSynthResolver::installHint().find("sh build-linux-cpu_only.sh"), std::string::npos);
    auto noStyle = ebsynth.singleKeyframe(dir, 4, media.file("no-style.png"), 10, {});
    EXPECT_EQ(noStyle.error().message, "VideoEbSynth: styled keyframe missing or unreadable at " + media.file("no-style.png"));
}

TEST_F(EbSynthTest, AStyledKeyframeAlreadyAtItsResultPathSurvives)
{
    // One path serves as both input and destination for frame 4. Emptying the output folder first,
    // or truncating the target before reading the source, would destroy the picture.
    auto inPlace = framePath(dir.output, 4).string();
    fs::copy_file(media.file("style.png"), inPlace);
    auto before = fileBytes(inPlace);
    ASSERT_TRUE(ebsynth.singleKeyframe(dir, 4, inPlace, 10, {}));
    EXPECT_EQ(fileBytes(inPlace), before);
}

TEST_F(EbSynthTest, SeveralKeyframesBlendTheTwoPassesBetweenThemAndTidyUp)
{
    writeSolidPNG(media.file("late.png"), 64, 48, { 10, 10, 200, 255 });
    // The keyframes are passed out of order on purpose; the runs below follow them sorted by
    // index.
    auto result = ebsynth.multiKeyframe(dir, { { 14, media.file("late.png") }, { 10, media.file("style.png") } }, 20, {});
    ASSERT_TRUE(result) << result.error().message;
    // Backward from 10 to the start, forward from 14 to the end, then the gap in both directions:
    // 9 + 6 + 3 + 3 = 21 runs. Frames 11 to 13 are made twice because both passes are needed for
    // the blend.
    EXPECT_EQ(synthesisedFrames(log()),
        (std::vector<int> { 9, 8, 7, 6, 5, 4, 3, 2, 1, 15, 16, 17, 18, 19, 20, 11, 12, 13, 13, 12, 11 }));
    // 9 + 6 outer frames, 3 blended ones and 2 keyframes make 20.
    EXPECT_EQ(countFrames(dir.output), 20);
    EXPECT_FALSE(fs::exists(dir.root / "ebsynth_blend_10_14_fwd"));
    EXPECT_FALSE(fs::exists(dir.root / "ebsynth_blend_10_14_bwd"));
    EXPECT_EQ(fileBytes(framePath(dir.output, 14).string()), fileBytes(media.file("late.png")));

    auto duplicate = ebsynth.multiKeyframe(dir, { { 7, media.file("style.png") }, { 7, media.file("late.png") } }, 20, {});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "VideoEbSynth: duplicate keyframe at index 7 \u2014 each index may appear only once");
    auto none = ebsynth.multiKeyframe(dir, {}, 20, {});
    EXPECT_EQ(none.error().message, "VideoEbSynth: multi-keyframe pipeline requires at least one keyframe");
}

TEST_F(EbSynthTest, ABlendWeighsTheBackwardPassByItsPosition)
{
    writeSolidPNG(media.file("forward.png"), 64, 48, { 200, 100, 0, 255 });
    // Half the size of the forward picture. The result must keep 64x48, so the backward picture is
    // scaled to fit.
    writeSolidPNG(media.file("backward.png"), 32, 24, { 0, 50, 101, 255 });
    struct Case {
        double alpha;
        std::array<int, 4> expected;
    };
    // The result is forward * (1 - alpha) + backward * alpha. At 0.25 the channels are 200 * 0.75
    // = 150, 75 + 12.5 = 87.5 and 101 * 0.25 = 25.25, which round to 150, 88 and 25.
    for (const auto& test : { Case { 0.5, { 100, 75, 51, 255 } }, Case { 0, { 200, 100, 0, 255 } }, Case { 1, { 0, 50, 101, 255 } },
             Case { 0.25, { 150, 88, 25, 255 } } }) {
        auto out = media.file("blend.png");
        ASSERT_TRUE(blendPNG(media.file("forward.png"), media.file("backward.png"), test.alpha, out, 3));
        auto pixels = readPNG(out);
        ASSERT_EQ(pixels.width, 64);
        ASSERT_EQ(pixels.height, 48);
        // The point (40, 30) lies outside 32x24, so it shows the backward colour only if that
        // picture was scaled. The tolerance of 1 allows for rounding.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(pixels.at(40, 30)[channel], test.expected[channel], 1) << test.alpha << " channel " << channel;
    }
    // Both inputs are absent and the forward one is named, so it is decoded first. The 12 appears
    // in the message as the frame number.
    auto missing = blendPNG(media.file("a.png"), media.file("b.png"), 0.5, media.file("c.png"), 12);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "VideoEbSynth: failed to blend frame 12 \u2014 could not decode forward pass at " + media.file("a.png"));
    // The picture has just 4097 pixels in total, so the refusal concerns the length of a side and
    // not the area.
    writeSolidPNG(media.file("huge.png"), 4097, 1, { 0, 0, 0, 255 });
    EXPECT_FALSE(blendPNG(media.file("huge.png"), media.file("backward.png"), 0.5, media.file("c.png"), 1));
}

TEST(EbSynthResolverTest, TakesTheOverrideWhenExecutableElseTheBuildLocation)
{
    kiv::test::TempDir home;
    kiv::test::TempDir tools;
    // A newly created file has no execute bit, so this override exists but cannot be run. The
    // temporary stream closes it at the end of the statement.
    std::ofstream(tools.file("plain")) << "not executable";
    EXPECT_EQ(EbSynthResolver({ tools.file("plain"), home.path() }).binaryPath(), std::nullopt);
    fs::create_directories(home.file("Tools/ebsynth/bin"));
    auto built = writeScript(home.file("Tools/ebsynth/bin/ebsynth"), "exit 0\n");
    // With the override unusable, the lookup moves on to Tools/ebsynth/bin/ebsynth under the home
    // folder.
    EXPECT_EQ(EbSynthResolver({ tools.file("plain"), home.path() }).binaryPath(), built);
    auto fake = fakeEbSynth(tools.path());
    // Both programs can run now, and the override wins.
    EXPECT_EQ(EbSynthResolver({ fake, home.path() }).binaryPath(), fake);
}

} // namespace
} // namespace kiv::art::test
