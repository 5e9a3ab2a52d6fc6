// The video engine over the real ffmpeg and ffprobe, and over small scripts
// standing in for them where a test needs a program that misbehaves.

#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace kiv::art::test {
namespace {

namespace fs = std::filesystem;

// The lambda keeps its own copy of the path, since the engine calls it after this function has
// returned and the parameter is gone.
VideoAnimationManager engineAt(const std::string& temporary, std::string ffmpegPath = std::string(kSystemFFmpeg))
{
    return VideoAnimationManager({ [ffmpegPath] { return std::optional(ffmpegPath); }, temporary });
}

TEST(VideoWorkingDirTest, EachJobGetsAFreshPrivateFolderWithItsThreeSubfolders)
{
    kiv::test::TempDir temporary;
    auto engine = engineAt(temporary.path());
    auto first = engine.makeWorkingDir();
    auto second = engine.makeWorkingDir();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->root, second->root);
    for (const auto& made : { *first, *second }) {
        auto name = made.root.filename().string();
        EXPECT_TRUE(name.starts_with("kiv_anim_")) << name;
        // The prefix has 9 characters, which leaves 8 that tell one job's folder from another's.
        EXPECT_EQ(name.size(), 17u) << name;
        struct stat info {};
        ASSERT_EQ(::stat(made.root.c_str(), &info), 0);
        // The mask keeps the permission bits and drops the file type that `st_mode` also holds.
        // 0700 shuts out the group and all other users.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(kiv::test::folderEntries(made.root), (std::vector<std::string> { "frames", "keyframes", "output" }));
        // The frame has not been written, so the check must accept paths that do not exist yet.
        EXPECT_TRUE(engine.insideWorkingDir(made.output / "frame_00001.png"));
    }
    engine.cleanup(*first);
    EXPECT_FALSE(fs::exists(first->root));
    // Once its folder is cleaned up, a path no longer counts as inside, even though its name is
    // unchanged.
    EXPECT_FALSE(engine.insideWorkingDir(first->output));
    // A second cleanup of the same folder has to pass quietly.
    engine.cleanup(*first);
}

TEST(FFprobeParseTest, ReadsTheFirstStreamAndRefusesWhatCannotBeStylised)
{
    struct Case {
        std::string stream;
        std::string error; // empty: parses
        std::int64_t frames { 0 };
        double fps { 0 };
        double duration { 0 };
    };
    // A usable frame count wins; otherwise it is rate times duration, so "N/A" with 24/1 and 10.0
    // gives 240. The count may be a text or a number, a rate without a slash is accepted, and a
    // duration with a leading blank reads as 0. An infinite or 1e300 duration must be refused
    // before the product becomes an integer, since no 64-bit integer can hold it.
    const std::vector<Case> cases {
        { R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"10.0","nb_read_frames":"N/A"})", "", 240, 24, 10 },
        { R"({"width":64,"height":48,"r_frame_rate":"30000/1001","nb_read_frames":"5"})", "", 5, 30000.0 / 1001, 0 },
        { R"({"width":64,"height":48,"r_frame_rate":"24","duration":" 10.0","nb_read_frames":7})", "", 7, 24, 0 },
        { R"({"width":64,"height":48,"r_frame_rate":"0/0","nb_read_frames":"5"})", "ffprobe failed \u2014 invalid r_frame_rate" },
        { R"({"width":64,"height":48,"r_frame_rate":"/5","nb_read_frames":"5"})", "invalid r_frame_rate" },
        { R"({"width":64,"r_frame_rate":"24/1"})", "missing width/height" },
        { R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"10","nb_read_frames":"0"})", "frame count is zero" },
        { R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"inf"})", "video too long/large for stylisation" },
        { R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"1e300"})", "video too long/large for stylisation" },
        { R"({"width":64,"height":48,"r_frame_rate":"24/1","nb_read_frames":"9001"})", "video too long/large for stylisation" },
        { R"({"width":4097,"height":48,"r_frame_rate":"24/1","nb_read_frames":"24"})", "video too long/large for stylisation" },
    };
    for (const auto& test : cases) {
        auto parsed = parseFFprobeJSON(R"({"streams":[)" + test.stream + "]}");
        // A row with an error text ends here, because there are no parsed values to compare. The
        // text is searched for and not matched whole, so rows can name just the telling part.
        if (!test.error.empty()) {
            ASSERT_FALSE(parsed) << test.stream;
            EXPECT_NE(parsed.error().message.find(test.error), std::string::npos) << parsed.error().message;
            EXPECT_TRUE(parsed.error().message.starts_with("VideoAnimationManager: ")) << parsed.error().message;
            continue;
        }
        ASSERT_TRUE(parsed) << test.stream << ": " << parsed.error().message;
        EXPECT_EQ(parsed->frameCount, test.frames) << test.stream;
        EXPECT_DOUBLE_EQ(parsed->fps, test.fps) << test.stream;
        EXPECT_DOUBLE_EQ(parsed->durationSeconds, test.duration) << test.stream;
    }
    // An empty list, a top-level array, plain text and a stream that is not an object all lead to
    // the same message and must not let a JSON exception escape.
    for (auto output : { R"({"streams":[]})", "[]", "not json", R"({"streams":[1]})" }) {
        auto parsed = parseFFprobeJSON(output);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, "VideoAnimationManager: ffprobe failed \u2014 no video stream in ffprobe output");
    }
}

TEST(FFprobeParseTest, RatesAndDecimalTextsReadAsTheEngineWritesThem)
{
    EXPECT_DOUBLE_EQ(parseRationalFPS("25/1"), 25);
    // A zero denominator and an absent rate both give 0, which serves as the mark of an unusable
    // rate; no infinity or NaN comes out.
    EXPECT_DOUBLE_EQ(parseRationalFPS("30/0"), 0);
    EXPECT_DOUBLE_EQ(parseRationalFPS(std::nullopt), 0);
    // Whole numbers keep one decimal and others get the digits needed to read back the same value.
    // The text goes into program arguments, such as the "30.0" after -framerate further down.
    EXPECT_EQ(decimalText(30), "30.0");
    EXPECT_EQ(decimalText(30000.0 / 1001), "29.97002997002997");
    EXPECT_EQ(decimalText(3500), "3500.0");
    EXPECT_EQ(decimalText(6.5), "6.5");
}

TEST(VideoProcessTest, ReportsSpawnFailuresKeepsTheErrorTailAndEndsStubbornChildren)
{
    kiv::test::TempDir folder;
    // A program that never started has no exit status of its own, so -1 stands in and the reason
    // travels in the error tail, where callers look anyway.
    auto missing = runProcess(folder.file("absent"), {}, 5);
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_TRUE(missing.standardOutput.empty());
    EXPECT_TRUE(missing.stderrTail.starts_with("process spawn failed: ")) << missing.stderrTail;

    // Writes 10,003 characters to standard error. What is kept must be the end of them, because
    // the message that explains a failure usually comes last.
    auto noisy = writeScript(folder.file("noisy"), "i=0; while [ $i -lt 10000 ]; do printf x >&2; i=$((i+1)); done; printf END >&2; exit 3\n");
    auto tail = runProcess(noisy, {}, 60);
    EXPECT_EQ(tail.exitCode, 3);
    EXPECT_EQ(tail.stderrTail.size(), kStderrTailCharacters);
    EXPECT_TRUE(tail.stderrTail.ends_with("xxEND"));

    // Sends 1 MiB to both streams at once, far more than a pipe holds. Reading one stream to its
    // end before the other would leave the child blocked on the full pipe and the run would hang.
    // The `wait` keeps the script alive until the background half is done.
    auto flood = writeScript(folder.file("flood"), "head -c 1048576 /dev/zero | tr '\\0' e >&2 & head -c 1048576 /dev/zero | tr '\\0' o; wait\n");
    auto both = runProcess(flood, {}, 60);
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(both.standardOutput.size(), 1048576u);

    // The script ignores SIGTERM, and `sleep` inherits that, so a polite request to stop has no
    // effect. A forced kill has to follow after the grace period, or the run would last 100
    // seconds.
    auto stubborn = writeScript(folder.file("stubborn"), "trap '' TERM; sleep 100\n");
    auto started = std::chrono::steady_clock::now();
    auto ended = runProcess(stubborn, {}, 1);
    EXPECT_NE(ended.exitCode, 0);
    // The bound is the 1 second limit, plus the grace period, plus 5 seconds to spare for a busy
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1) + kKillGrace + std::chrono::seconds(5));
}

// Working folders and media files live apart, so a test can demand that `temporary` is empty while
// its clips still exist.
class VideoStepsTest : public ::testing::Test {
protected:
    kiv::test::TempDir temporary;
    kiv::test::TempDir media;
};

TEST_F(VideoStepsTest, ExtractsFiltersAndReassemblesARealClip)
{
    auto engine = engineAt(temporary.path());
    auto clip = makeClip(media.file("clip.mp4"));
    auto extracted = engine.extractFrames(clip, 2);
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(extracted->metadata.frameCount, 24);
    EXPECT_EQ(extracted->metadata.width, 64);
    EXPECT_EQ(extracted->metadata.height, 48);
    EXPECT_DOUBLE_EQ(extracted->metadata.fps, 24);
    EXPECT_EQ(countFrames(extracted->workingDir.frames), 24);
    // The metadata is read back from the job's folder, which shows that the file on disk carries
    // the frame count as well as the returned value.
    auto stored = VideoMetadata::fromJSON(nlohmann::json::parse(fileBytes(extracted->workingDir.metadataFile)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->frameCount, 24);

    // Neither level of this folder exists; applying the preset has to create both.
    auto styled = fs::path(media.file("styled/deeper"));
    ASSERT_TRUE(engine.applyPreset(AnimationPreset::comic, extracted->workingDir.frames, styled));
    EXPECT_EQ(countFrames(styled), 24);
    // The last frame is decoded, so a filter run that stopped early or wrote broken files would
    // show here.
    EXPECT_EQ(readPNG(framePath(styled, 24).string()).width, 64);

    auto withSound = makeClip(media.file("sound.mp4"), 64, 48, 24, true);
    auto output = media.file("out.mp4");
    // The clip with sound lends its audio track while the pictures come from the styled frames.
    auto written = engine.reassemble(styled, 24, output, withSound, 18, base::Replace::no);
    ASSERT_TRUE(written) << written.error().message;
    // Adding sound takes a silent video as an intermediate step, and it must not be left beside
    // the result.
    EXPECT_FALSE(fs::exists(media.file("out_silent.mp4")));
    auto probed = engine.probe(output);
    ASSERT_TRUE(probed) << probed.error().message;
    EXPECT_EQ(probed->frameCount, 24);
    EXPECT_EQ(probed->width, 64);
}

TEST_F(VideoStepsTest, ExtractionFailuresLeaveNoWorkingFolderBehind)
{
    auto engine = engineAt(temporary.path());
    auto missing = engine.extractFrames(media.file("absent.mp4"), 2);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "VideoAnimationManager: source video missing or unreadable at " + media.file("absent.mp4"));

    // The file exists and is readable, so the refusal comes from ffprobe itself, with its exit
    // status in the message.
    std::ofstream(media.file("notes.mp4")) << "not a video";
    auto broken = engine.extractFrames(media.file("notes.mp4"), 2);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("VideoAnimationManager: ffprobe failed \u2014 exit 1: ")) << broken.error().message;
    // Looks back on both failures above: neither the missing source nor the unreadable one may
    // leave a job folder.
    EXPECT_TRUE(kiv::test::folderEntries(temporary.path()).empty());

    // The path lookup answers with nothing, so even a valid clip fails before a program is
    // started.
    auto noFFmpeg = VideoAnimationManager({ [] { return std::optional<std::string>(); }, temporary.path() });
    auto clip = makeClip(media.file("clip.mp4"));
    EXPECT_EQ(noFFmpeg.probe(clip).error().message, "VideoAnimationManager: ffmpeg not found on PATH (set KIV_FFMPEG_BIN to override)");
}

TEST_F(VideoStepsTest, ProbesWithTheFFprobeBesideFFmpegAndPassesTheDocumentedArguments)
{
    kiv::test::TempDir tools;
    auto clip = makeClip(media.file("clip.mp4"));
    // Records its arguments in a log next to itself, found through `$0`, so the test needs no
    // fixed path.
    auto fake = writeScript(tools.file("ffmpeg"), "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.log\"\n");
    auto lonely = engineAt(temporary.path(), fake);
    // There is no ffprobe in this folder yet. The spawn failure shows that the engine looks beside
    // its ffmpeg and does not fall back to one installed elsewhere.
    auto probed = lonely.probe(clip);
    ASSERT_FALSE(probed);
    EXPECT_TRUE(probed.error().message.starts_with("VideoAnimationManager: ffprobe failed \u2014 exit -1: process spawn failed: "))
        << probed.error().message;

    writeScript(tools.file("ffprobe"),
        R"(echo '{"streams":[{"width":64,"height":48,"r_frame_rate":"24/1","duration":"10.0","nb_read_frames":"N/A"}]}')"
        "\n");
    auto frames = lonely.probe(clip);
    ASSERT_TRUE(frames) << frames.error().message;
    EXPECT_EQ(frames->frameCount, 240);

    // The stand-in writes the file it is asked for, as ffmpeg does.
    writeScript(tools.file("ffmpeg"), "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.log\"\nfor last; do :; done; echo clip > \"$last\"\n");
    fs::create_directories(media.file("frames"));
    auto log = tools.file("ffmpeg.log");
    ASSERT_TRUE(lonely.reassemble(media.file("frames"), 30, media.file("a.mp4"), std::nullopt, 18, base::Replace::no));
    // The audio source does not exist, and the job still succeeds as a silent video. It takes one
    // ffmpeg call, so the log holds two in total.
    ASSERT_TRUE(lonely.reassemble(media.file("frames"), 24, media.file("b.mp4"), media.file("no-such-audio.mp4"), 23, base::Replace::no));
    auto calls = recordedCalls(log);
    ASSERT_EQ(calls.size(), 2u);
    auto first = words(calls[0]);
    ASSERT_FALSE(first.empty());
    // The output is first written into a hidden staging folder next to the destination, under its
    // final name. Being in the same parent folder, it can normally be renamed into place without a
    // copy, and a failed run leaves no half-written file under the final path.
    auto staged = fs::path(first.back());
    EXPECT_EQ(staged.filename(), "a.mp4");
    EXPECT_EQ(staged.parent_path().parent_path(), media.path());
    EXPECT_TRUE(staged.parent_path().filename().string().starts_with(".kiv-staging-")) << staged;
    // The staging folder's name is not known beforehand, so the output path is taken off before
    // the fixed arguments are compared.
    first.pop_back();
    EXPECT_EQ(first, (std::vector<std::string> { "-hide_banner", "-loglevel", "level+info", "-y", "-framerate", "30.0", "-protocol_whitelist", "file",
                         "-i", media.file("frames") + "/frame_%05d.png", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-movflags",
                         "+faststart" }));
    EXPECT_EQ(fs::path(words(calls[1]).back()).filename(), "b.mp4");
    // With real audio the work takes two calls, a silent video and then the one that adds the
    // sound, which brings the log to 4. The target has no extension, yet the intermediate is named
    // silent-c.mp4, since ffmpeg picks the container by the file name.
    ASSERT_TRUE(lonely.reassemble(media.file("frames"), 24, media.file("c"), clip, 18, base::Replace::no));
    calls = recordedCalls(log);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(fs::path(words(calls[2]).back()).filename(), "silent-c.mp4");
    EXPECT_EQ(fs::path(words(calls[3]).back()).filename(), "c");
    for (auto name : { "a.mp4", "b.mp4", "c" })
        EXPECT_EQ(fileBytes(media.file(name)), "clip\n") << name;
    // The listing is exact, so a staging folder or silent intermediate left behind would fail
    // here.
    EXPECT_EQ(kiv::test::folderEntries(media.path()), (std::vector<std::string> { "a.mp4", "b.mp4", "c", "clip.mp4", "frames" }));
}

TEST(FailureCauseTest, KeepsTheLastErrorLinesWithoutTheirMarks)
{
    struct Case {
        std::string standardError;
        std::string cause;
    };
    // Lines marked error or fatal win, the last two of them are kept, and marks such as "[NULL @
    // 0x55d]" are cut off too. A carriage return also ends a line, so "three" is found after the
    // progress text. Without any marks the last two non-blank lines serve. "[ebsynth]" is not a
    // level and stays. A line that is too long loses its beginning, so "END" survives.
    const std::vector<Case> cases {
        { "[info] Input #0, mov\r\n[info]   Duration: 00:00:01.00\n[fatal] Output /a.mp4 same as Input #0 - exiting\n"
          "[warning] FFmpeg cannot edit existing files in-place.\n",
            "Output /a.mp4 same as Input #0 - exiting" },
        { "[info] banner\n[NULL @ 0x55d] [error] Unable to find a suitable output format for '/k.xyz'\n[error] /k.xyz: Invalid argument\n",
            "Unable to find a suitable output format for '/k.xyz'\n/k.xyz: Invalid argument" },
        { "[error] one\n[error] two\n[info] frame=  24\r[error] three\n", "two\nthree" },
        { "line one\n\n  \nline two\nline three\n", "line two\nline three" },
        { "[ebsynth] cannot read\n", "[ebsynth] cannot read" },
        { "process spawn failed: No such file or directory", "process spawn failed: No such file or directory" },
        { std::string(1000, 'x') + "END", std::string(kCauseLineCharacters - 3, 'x') + "END" },
        { "", "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(failureCause(test.standardError), test.cause) << test.standardError;
}

TEST(AnimationPresetTest, NamesMatchExactlyAndListInTheirOrder)
{
    EXPECT_EQ(presetNamed("comic"), AnimationPreset::comic);
    // Case counts, and so does the spelling: the listed name is "oilpaint" without an underscore.
    EXPECT_EQ(presetNamed("Sketch"), std::nullopt);
    EXPECT_EQ(presetNamed("oil_paint"), std::nullopt);
    EXPECT_EQ(presetNameList(), "sketch, watercolor, comic, oilpaint, neon");
}

TEST(FrameCountTest, CountsFramePNGsInAnyExtensionCaseOnly)
{
    kiv::test::TempDir folder;
    // The first two names count. The third fails on its capital F although the extension may be in
    // either case, the fourth on its extension and the last on both.
    for (auto name : { "frame_00001.png", "frame_00002.PNG", "Frame_00003.png", "frame_00004.jpg", "notes.txt" })
        std::ofstream(folder.file(name)) << "x";
    EXPECT_EQ(countFrames(folder.path()), 2);
    // A folder that does not exist counts as 0 frames and raises no error.
    EXPECT_EQ(countFrames(folder.file("absent")), 0);
}

} // namespace
} // namespace kiv::art::test
