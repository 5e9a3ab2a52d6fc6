// The video stylisation tools as the running program offers them: the
// gateway's /v1/art/video/ routes and the models' tool calls, over the real
// ffmpeg (or small scripts in its place), on clips made under a sandbox
// folder.

#include "VideoStylisationSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST_F(VideoStylisationWiringTest, ExtractionMakesAFreshPrivateFolderPerCallAndReadsOnlyAllowedPaths)
{
    start();
    auto clip = makeClip(sandbox.file("clip.mp4"));
    std::set<std::string> roots;
    for (int call = 0; call < 2; ++call) {
        auto answer = post("/v1/art/video/extract", { { "video_path", clip } });
        ASSERT_EQ(answer["ok"], true) << answer;
        EXPECT_EQ(answer["frame_count"], 24);
        EXPECT_EQ(answer["width"], 64);
        EXPECT_EQ(answer["height"], 48);
        EXPECT_EQ(answer["fps"], 24.0);
        auto root = answer["working_dir"].get<std::string>();
        roots.insert(root);
        auto name = fs::path(root).filename().string();
        // The prefix kiv_anim_ has 9 characters, so a length of 17 leaves 8 that tell one call's
        // folder from another's.
        EXPECT_TRUE(name.starts_with("kiv_anim_") && name.size() == 17) << name;
        struct stat info {};
        ASSERT_EQ(::stat(root.c_str(), &info), 0);
        // The mask drops the file type bits from st_mode. What remains must be exactly 0700: the
        // owner may read, write and enter, and nobody else may.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        for (auto folder : { "frames", "keyframes", "output" })
            EXPECT_TRUE(fs::is_directory(fs::path(root) / folder)) << folder;
        EXPECT_EQ(kiv::test::folderEntries(answer["frames_dir"].get<std::string>()).size(), 24u);
    }
    // A set drops duplicates, so a size of 2 proves the second call did not reuse the first
    // folder.
    EXPECT_EQ(roots.size(), 2u);

    fs::copy_file(clip, sandbox.file("a b.mp4"));
    auto escaped = post("/v1/art/video/extract", { { "video_path", "file://" + sandbox.path() + "/a%20b.mp4" } });
    EXPECT_EQ(escaped["ok"], true) << escaped;
    // "-y" is also an ffmpeg option. It has to be refused as a path, and the error must repeat it
    // exactly as it was sent.
    for (auto refused : { "/etc/passwd", "-y" }) {
        auto answer = post("/v1/art/video/extract", { { "video_path", refused } });
        EXPECT_EQ(answer["ok"], false);
        EXPECT_TRUE(answer.value("error", "").starts_with("path not allowed: " + std::string(refused) + " (allowed folders: ")) << answer;
        EXPECT_NE(answer.value("error", "").find(sandbox.path()), std::string::npos) << answer;
    }
    // This request leaves out the bearer argument that post() passes, so the same body that worked
    // above now gets 401.
    EXPECT_EQ(running->request("POST", "/v1/art/video/extract", json { { "video_path", clip } }.dump()).status, 401);
    auto array = running->request("POST", "/v1/art/video/extract", "[]", bearer);
    // "[]" is valid JSON but not an object, so this pins the check on the body's type and not a
    // parse error.
    EXPECT_EQ(array.status, 400);
    EXPECT_EQ(json::parse(array.body)["error"], "expected a JSON object body");
    // 71,680 spaces are no JSON either, so the 413 also shows that the size is judged before the
    // body is parsed, which would have given 400.
    EXPECT_EQ(running->request("POST", "/v1/art/video/extract", std::string(70 * 1024, ' '), bearer).status, 413);
}

// Each case swaps the ffprobe script that sits beside the recording ffmpeg while the brain keeps
// running, so the brain has to start the script afresh for every extraction.
TEST_F(VideoStylisationWiringTest, TheProbesVerdictsReachTheAnswer)
{
    start();
    auto clip = makeClip(sandbox.file("clip.mp4"));
    struct Case {
        std::string ffprobe;
        std::string error; // empty: the extraction goes on
    };
    // Builds a script that prints one JSON answer in ffprobe's shape. The single quotes keep the
    // shell from touching the double quotes inside the JSON.
    auto answering = [](const std::string& stream) { return "echo '{\"streams\":[" + stream + "]}'\n"; };
    // When nb_read_frames is N/A, the duration and rate are left to size the clip: 10.0 seconds at
    // 24/1 is 240 frames and passes, while an infinite duration is refused. The 10,000 x's test
    // how much of the error output is quoted. The last script writes 1 MiB to each of stdout and
    // stderr at once, more than a pipe normally holds, so a reader that drained one stream before
    // the other would hang.
    const std::vector<Case> cases {
        { answering(R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"10.0","nb_read_frames":"N/A"})"), "" },
        { answering(R"({"width":64,"height":48,"r_frame_rate":"0/0","nb_read_frames":"24"})"),
            "VideoAnimationManager: ffprobe failed \u2014 invalid r_frame_rate" },
        { answering(""), "VideoAnimationManager: ffprobe failed \u2014 no video stream in ffprobe output" },
        { answering(R"({"width":64,"height":48,"r_frame_rate":"24/1","duration":"inf","nb_read_frames":"N/A"})"),
            "VideoAnimationManager: video too long/large for stylisation" },
        { "i=0; while [ $i -lt 10000 ]; do printf x >&2; i=$((i+1)); done; exit 1\n", "VideoAnimationManager: ffprobe failed \u2014 exit 1: " },
        { "head -c 1048576 /dev/zero | tr '\\0' e >&2 & head -c 1048576 /dev/zero | tr '\\0' o; wait\n",
            "VideoAnimationManager: ffprobe failed \u2014 no video stream in ffprobe output" },
    };
    for (const auto& test : cases) {
        writeScript(tools.file("ffprobe"), test.ffprobe);
        auto answer = post("/v1/art/video/extract", { { "video_path", clip } });
        if (test.error.empty()) {
            EXPECT_EQ(answer["ok"], true) << answer;
            continue;
        }
        auto error = answer.value("error", "");
        EXPECT_TRUE(error.starts_with(test.error)) << error;
        // The prefix match above would accept a cause of any length. This exact comparison shows
        // that the 10,000 characters are cut to kCauseLineCharacters.
        if (error.starts_with("VideoAnimationManager: ffprobe failed \u2014 exit 1: ")) {
            EXPECT_EQ(error, "VideoAnimationManager: ffprobe failed \u2014 exit 1: " + std::string(art::kCauseLineCharacters, 'x'));
        }
    }
    // With the script gone, the probe cannot start at all. That is reported as exit -1 with the
    // spawn error, and the system's ffprobe is not used instead. This stays last because the
    // script is not put back.
    fs::remove(tools.file("ffprobe"));
    auto lonely = post("/v1/art/video/extract", { { "video_path", clip } });
    EXPECT_TRUE(lonely.value("error", "").starts_with("VideoAnimationManager: ffprobe failed \u2014 exit -1: process spawn failed: ")) << lonely;
}

TEST_F(VideoStylisationWiringTest, PresetsAndReassemblyMakeTheStyledClip)
{
    start();
    auto clip = makeClip(sandbox.file("clip.mp4"));
    auto extracted = post("/v1/art/video/extract", { { "video_path", clip } });
    auto styled = sandbox.file("comic");
    auto preset = post("/v1/art/video/preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", styled }, { "preset", "comic" } });
    ASSERT_EQ(preset["ok"], true) << preset;
    EXPECT_EQ(kiv::test::folderEntries(styled).size(), 24u);
    // Preset names are case-sensitive: "Sketch" is refused though "sketch" is valid. The name is
    // judged first, since the destination already holds the comic frames and the error does not
    // mention them.
    EXPECT_EQ(post("/v1/art/video/preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", styled }, { "preset", "Sketch" } })["error"],
        "unknown preset; valid: sketch, watercolor, comic, oilpaint, neon");

    // Dropping the log makes the next count cover the reassembly alone. The ffmpeg script appends,
    // so it creates the file again on its next run.
    fs::remove(tools.file("ffmpeg.log"));
    // No fps is given and crf is not a number, so both fall back to defaults: 30.0 and 18. All 24
    // frames are kept, so the clip now plays for 0.8 seconds instead of one.
    auto silent = post("/v1/art/video/reassemble", { { "frames_dir", styled }, { "output_path", sandbox.file("out.mp4") }, { "crf", "low" } });
    ASSERT_EQ(silent["ok"], true) << silent;
    EXPECT_EQ(silent["fps"], 30.0);
    auto probed = probeClip(sandbox.file("out.mp4"));
    EXPECT_EQ(probed.width, 64);
    EXPECT_EQ(probed.height, 48);
    EXPECT_EQ(probed.frames, 24);
    auto calls = ffmpegCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The space after the value is part of the match, so "-framerate 30.0 " and "-crf 18 " cannot
    // be satisfied by a longer number such as 180.
    EXPECT_NE(calls[0].find("-framerate 30.0 "), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("-crf 18 "), std::string::npos) << calls[0];

    auto sound = makeClip(sandbox.file("sound.mp4"), 24, true);
    fs::remove(tools.file("ffmpeg.log"));
    auto withAudio = post("/v1/art/video/reassemble",
        { { "frames_dir", styled }, { "fps", 24 }, { "output_path", sandbox.file("voiced.mp4") }, { "audio_from_video", sound } });
    EXPECT_EQ(withAudio["audio_remuxed"], true) << withAudio;
    // One run makes the silent clip and a second adds the sound. The silent clip in between must
    // not stay beside the result.
    EXPECT_EQ(ffmpegCalls().size(), 2u);
    EXPECT_FALSE(fs::exists(sandbox.file("voiced_silent.mp4")));
    fs::remove(tools.file("ffmpeg.log"));
    post("/v1/art/video/reassemble",
        { { "frames_dir", styled }, { "fps", 24 }, { "output_path", sandbox.file("mute.mp4") }, { "audio_from_video", sandbox.file("none.mp4") } });
    // The audio source does not exist, so the second run is skipped and just the silent assembly
    // is logged.
    EXPECT_EQ(ffmpegCalls().size(), 1u);
}

TEST_F(VideoStylisationWiringTest, AStylizeRequestOffersTheVideoToolsAndTheModelExtractsTheClip)
{
    start({ .localModels = { std::string(chatModel) } });
    auto clip = makeClip(sandbox.file("beach.mp4"));
    // The message steers which tools are offered. The scripted call carries the sandbox clip's
    // path, so no file has to exist at the ~/Videos path in the text.
    auto turn = turnCalling(*running, "Stylize ~/Videos/beach.mp4 as a comic", "video_extract_frames", { { "video_path", clip } });
    auto catalogue = catalogueOrder(*running);
    std::set<std::string> allowed { "runway_generate_video", "zuz_recall", "memory_recall", "memory_search" };
    // Without EbSynth on PATH its tools are withheld from every offer.
    const std::set<std::string> needEbSynth { "video_animate_ebsynth", "video_animate_ebsynth_multi", "video_animate_generative", "video_ebsynth_status" };
    // The comparison works both ways: the four EbSynth tools must be missing, and every other tool
    // of the family must be offered. This test writes no script at the path KIV_EBSYNTH_BIN names.
    for (const auto& name : art::VideoAnimationTools::toolNames()) {
        allowed.insert(name);
        EXPECT_EQ(contains(turn.offered, name), !needEbSynth.contains(name)) << name;
    }
    // The loop above cannot notice extra tools. This one fails on any offered name outside the
    // family and the few named in the set.
    for (const auto& name : turn.offered)
        EXPECT_TRUE(allowed.contains(name)) << name;
    // Whether the Runway tool exists depends on the brain's setup, so the offer is compared with
    // the catalogue and not with a fixed answer.
    EXPECT_EQ(contains(turn.offered, "runway_generate_video"), contains(catalogue, "runway_generate_video"));
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto result = json::parse(turn.toolResults.front(), nullptr, false);
    EXPECT_EQ(result["ok"], true) << turn.toolResults.front();
    EXPECT_EQ(result["frame_count"], 24);
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, so a deleted
// file fails the comparisons below too.
std::string bytesOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

TEST_F(VideoStylisationWiringTest, AFailedJobLeavesTheUsersFilesAsTheyWereAndSaysWhy)
{
    // An EbSynth that is installed but fails on the clip's frames.
    writeScript(tools.file("ebsynth"), "echo 'ebsynth: the guide images differ in size' >&2\nexit 1\n");
    start();
    auto clip = makeClip(sandbox.file("holiday.mp4"));
    const auto original = bytesOf(clip);
    // The whole answer is compared, so a refusal to write over the source carries nothing but ok
    // and error.
    auto inPlace = post("/v1/art/video/animate", { { "video_path", clip }, { "preset", "comic" }, { "output_path", clip } });
    EXPECT_EQ(inPlace, json({ { "ok", false }, { "error", "output_path must differ from video_path" } }));

    // ffmpeg picks the container from the extension and knows none for .xyz, so the job fails at
    // its last step. Even with overwrite set, the file must survive. The end of the expected error
    // is ffmpeg's own wording and follows the installed build.
    auto keep = sandbox.file("keep.xyz");
    std::ofstream(keep) << "the user's notes\n";
    auto unrelated = post("/v1/art/video/animate", { { "video_path", clip }, { "preset", "comic" }, { "output_path", keep }, { "overwrite", true } });
    EXPECT_EQ(unrelated["error"], "VideoAnimationManager: audio remux failed (exit 1) \u2014 Unable to find a suitable output format for '" + keep
            + "'\n" + keep + ": Invalid argument");

    // Overwrite permits replacing this file, but only a finished result may do so. The EbSynth
    // script fails first, and the error names frame 13, which opens the second half of the 24
    // frames.
    auto previous = sandbox.file("previous.mp4");
    std::ofstream(previous) << "last week's result";
    makePNG(sandbox.file("style.png"), 64, 48);
    auto road = post("/v1/art/video/animate/ebsynth",
        { { "video_path", clip }, { "styled_keyframe_path", sandbox.file("style.png") }, { "output_path", previous }, { "overwrite", true } });
    EXPECT_EQ(road["error"], "VideoEbSynth: ebsynth failed on frame 13 (exit 1) \u2014 ebsynth: the guide images differ in size");

    EXPECT_EQ(bytesOf(clip), original);
    EXPECT_EQ(bytesOf(keep), "the user's notes\n");
    EXPECT_EQ(bytesOf(previous), "last week's result");
    // The exact listing also catches leftovers: a partial output or a temporary file beside the
    // user's four would fail it.
    EXPECT_EQ(kiv::test::folderEntries(sandbox.path()), (std::vector<std::string> { "holiday.mp4", "keep.xyz", "previous.mp4", "style.png" }));
}

TEST_F(VideoStylisationWiringTest, ALinkThatLeadsOutOfTheAllowedFoldersIsRefusedEvenToAMissingFile)
{
    start();
    kiv::test::TempDir outside;
    // The first link points to a file that does not exist, the second to a whole folder. Both
    // names lie inside the sandbox, so a check on the text alone, or one that resolves just
    // existing files, would let them through.
    fs::create_symlink(outside.file("made.mp4"), sandbox.file("dangle.mp4"));
    fs::create_symlink(outside.path(), sandbox.file("elsewhere"));
    auto extracted = post("/v1/art/video/extract", { { "video_path", makeClip(sandbox.file("clip.mp4")) } });
    ASSERT_EQ(extracted["ok"], true) << extracted;
    for (const auto& output : { sandbox.file("dangle.mp4"), sandbox.file("elsewhere/made.mp4") }) {
        auto answer = post("/v1/art/video/reassemble", { { "frames_dir", extracted["frames_dir"] }, { "output_path", output } });
        EXPECT_TRUE(answer.value("error", "").starts_with("path not allowed: " + output + " (allowed folders: ")) << answer;
    }
    EXPECT_TRUE(kiv::test::folderEntries(outside.path()).empty());
    // is_symlink looks at the link itself, so this shows it was not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(sandbox.file("dangle.mp4")));
}

TEST_F(VideoStylisationWiringTest, TheVideosFolderIsTheOneTheRestOfKivUses)
{
    // The home and its settings are prepared before start(), so the brain finds them from its
    // first moment.
    kiv::test::TempDir home;
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    kiv::test::ScopedEnv configHome { "XDG_CONFIG_HOME", home.file(".config") };
    fs::create_directories(home.file(".config"));
    fs::create_directories(home.file("Documents"));
    // How xdg-user-dirs marks a Videos folder the user removed.
    std::ofstream(home.file(".config/user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/\"\n";
    // If the "$HOME/" entry were taken as the Videos folder, the whole home would be allowed, this
    // file included.
    std::ofstream(home.file(".profile")) << "export PATH\n";
    auto talk = makeClip(home.file("Documents/talk.mp4"));
    start({ .localModels = { std::string(chatModel) } });
    // The expected fallback is Videos under the home. It does not exist yet, but the refusal must
    // still list it first.
    const auto videos = home.file("Videos");
    auto refused = post("/v1/art/video/extract", { { "video_path", talk } });
    EXPECT_TRUE(refused.value("error", "").starts_with("path not allowed: " + talk + " (allowed folders: " + videos + ", ")) << refused;
    // The source clip lies in the sandbox, so the output path is the one reason left for this
    // refusal.
    auto profile = post("/v1/art/video/animate",
        { { "video_path", makeClip(sandbox.file("clip.mp4")) }, { "preset", "comic" }, { "output_path", home.file(".profile") } });
    EXPECT_TRUE(profile.value("error", "").starts_with("path not allowed: " + home.file(".profile"))) << profile;
    EXPECT_EQ(bytesOf(home.file(".profile")), "export PATH\n");

    // Without the user-dirs file the folder is still Videos under the home. It now exists, and a
    // clip inside it can be read and its result written there.
    fs::remove(home.file(".config/user-dirs.dirs"));
    fs::create_directories(videos);
    auto beach = makeClip(home.file("Videos/beach.mp4"));
    auto turn = turnCalling(*running, "Stylize ~/Videos/beach.mp4 as a comic", "video_animate_preset",
        { { "video_path", beach }, { "preset", "comic" }, { "output_path", home.file("Videos/beach-comic.mp4") } });
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto result = json::parse(turn.toolResults.front(), nullptr, false);
    ASSERT_EQ(result["ok"], true) << turn.toolResults.front();
    EXPECT_EQ(result["output_path"], home.file("Videos/beach-comic.mp4"));
    EXPECT_EQ(probeClip(home.file("Videos/beach-comic.mp4")).frames, 24);
    EXPECT_TRUE(std::ranges::any_of(ffmpegCalls(), [&](const std::string& call) { return call.find(beach) != std::string::npos; }));
    auto described = std::ranges::find_if(turn.offeredTools, [](const json& offered) { return offered["function"].value("name", "") == "video_animate_preset"; });
    ASSERT_NE(described, turn.offeredTools.end());
    EXPECT_NE((*described)["function"].value("description", "").find("your Videos folder (" + videos + ")"), std::string::npos) << *described;
}

} // namespace
} // namespace kiv::brain::test
