// The video tool family as its callers meet it: names, definitions, the
// answers' form, the path rule, and the tools over the real engine.

#include "KivArtVideo/VideoAnimationTools.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <signal.h>

namespace kiv::art::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class VideoToolsTest : public ::testing::Test {
protected:
    json call(const std::string& name, const json& args)
    {
        auto text = tools.execute(name, args.get<json::object_t>());
        auto parsed = json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << text;
        return parsed;
    }

    kiv::test::TempDir temporary;
    kiv::test::TempDir sandbox;
    kiv::test::TempDir bin;
    std::string ffmpegPath { kSystemFFmpeg };
    VideoAnimationManager engine { { [this] { return std::optional(ffmpegPath); }, temporary.path() } };
    VideoEbSynth ebsynth { EbSynthResolver({ fakeEbSynth(bin.path()), std::nullopt }) };
    // The art renderers' port as the desktop fills it: here it records the
    // sizes asked for and answers a solid PNG.
    struct RecordingPort : ArtRenderPort {
        std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
        std::vector<std::string> backgrounds;
        std::pair<int, int> answered { 0, 0 };
        std::string folder;
        Expected<PngImage> answer(std::int64_t width, std::int64_t height, const std::string& background)
        {
            sizes.emplace_back(width, height);
            backgrounds.push_back(background);
            auto [w, h] = answered.first ? answered : std::pair { static_cast<int>(width), static_cast<int>(height) };
            writeSolidPNG(folder + "/rendered.png", w, h, { 255, 0, 0, 255 });
            return PngImage { fileBytes(folder + "/rendered.png"), w, h };
        }
        Expected<PngImage> snapshotSVG(const std::string&, const SVGRenderOptions& options) override
        {
            return answer(options.width, options.height, options.backgroundCSSColor);
        }
        Expected<PngImage> snapshotP5(const std::string&, const P5RenderOptions& options) override
        {
            return answer(options.width, options.height, options.backgroundCSSColor);
        }
        Expected<PngImage> snapshotThree(const std::string&, const ThreeRenderOptions&) override { return fail("not used"); }
    };
    std::shared_ptr<RecordingPort> port = [this] {
        auto made = std::make_shared<RecordingPort>();
        made->folder = bin.path();
        return made;
    }();
    VideoFrameStylizer stylizer { { port, [](const std::string& code) { return code.find("<svg") != std::string::npos ? "svg" : "p5js"; } } };
    VideoPathRule paths { [this] { return std::vector<fs::path> { sandbox.path() }; },
        [this](const fs::path& path) { return engine.insideWorkingDir(path); } };
    std::mutex logMutex;
    std::vector<std::string> logged;
    VideoAnimationTools tools { { engine, ebsynth, stylizer, paths, [this](std::string_view line) {
                                     std::lock_guard lock(logMutex);
                                     logged.emplace_back(line);
                                 } } };
};

TEST_F(VideoToolsTest, NamesDefinitionsAndTheAnswersForm)
{
    ASSERT_EQ(VideoAnimationTools::toolNames().size(), 9u);
    for (const auto& name : VideoAnimationTools::toolNames()) {
        auto definition = VideoAnimationTools::definition(name);
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ(definition->at("name"), name);
        EXPECT_EQ(definition->at("parameters").at("type"), "object");
    }
    EXPECT_FALSE(VideoAnimationTools::definition("Video_extract_frames"));
    EXPECT_FALSE(VideoAnimationTools::definition("video_ebsynth_status")->at("parameters").contains("required"));
    EXPECT_EQ(tools.execute("video_unknown", {}), "Unknown video animation tool: video_unknown");
    EXPECT_EQ(tools.execute("", {}), "Unknown video animation tool: ");
    EXPECT_EQ(VideoAnimationTools::errorJSON("missing video_path"), R"({"error":"missing video_path","ok":false})");
    EXPECT_EQ(tools.execute("video_ebsynth_status", { { "x", 1 } }), tools.execute("video_ebsynth_status", {}));
    EXPECT_EQ(call("video_ebsynth_status", json::object())["binary_path"], bin.file("ebsynth"));
}

TEST_F(VideoToolsTest, PathsAreReadTrimmedAndOnlyInsideTheAllowedRoots)
{
    std::ofstream(sandbox.file("a b.mp4")) << "x";
    fs::create_symlink("/etc", sandbox.file("escape"));
    struct Case {
        json value;
        std::optional<std::string> allowed; // nothing: refused
    };
    const std::vector<Case> cases {
        { "file://" + sandbox.path() + "/a%20b.mp4", sandbox.file("a b.mp4") },
        { "  " + sandbox.file("a b.mp4") + "\n", sandbox.file("a b.mp4") },
        { sandbox.file("new/folder/out.mp4"), sandbox.file("new/folder/out.mp4") },
        { "/etc/passwd", std::nullopt },
        { "-y", std::nullopt },
        { "relative/clip.mp4", std::nullopt },
        { "~/clip.mp4", std::nullopt },
        { sandbox.file("escape/passwd"), std::nullopt },
        { sandbox.file("../outside.mp4"), std::nullopt },
    };
    for (const auto& test : cases) {
        auto read = resolvedPath(&test.value);
        ASSERT_TRUE(read) << test.value;
        auto judged = paths.allowed(*read);
        if (test.allowed)
            EXPECT_EQ(judged.value_or("refused: " + judged.error().message), *test.allowed) << test.value;
        else
            EXPECT_EQ(judged.error().message, "path not allowed: " + *read) << test.value;
    }
    for (const auto& absent : { json(5), json(true), json("   ") })
        EXPECT_FALSE(resolvedPath(&absent)) << absent;
    EXPECT_EQ(call("video_extract_frames", { { "video_path", "/etc/passwd" } })["error"], "path not allowed: /etc/passwd");
}

TEST_F(VideoToolsTest, ArgumentsAreCheckedInOrderBeforeAnyWork)
{
    struct Case {
        std::string tool;
        json args;
        std::string error;
    };
    const std::vector<Case> cases {
        { "video_extract_frames", json::object(), "missing video_path" },
        { "video_apply_preset", json::object(), "missing source_dir" },
        { "video_apply_preset", { { "source_dir", sandbox.path() }, { "dest_dir", sandbox.path() }, { "preset", "Sketch" } },
            "unknown preset; valid: sketch, watercolor, comic, oilpaint, neon" },
        { "video_reassemble", { { "frames_dir", sandbox.path() } }, "missing output_path" },
        { "video_animate_preset", { { "video_path", sandbox.file("a.mp4") } }, "missing output_path" },
        { "video_animate_ebsynth", { { "video_path", sandbox.file("a.mp4") } }, "missing styled_keyframe_path" },
        { "video_animate_ebsynth", { { "video_path", sandbox.file("a.mp4") }, { "styled_keyframe_path", sandbox.file("s.png") },
                                       { "output_path", sandbox.file("o.mp4") }, { "patch_size", 4 } },
            "patch_size must be odd, from 3 to 31 (got 4)" },
        { "video_animate_ebsynth_multi", { { "video_path", sandbox.file("a.mp4") }, { "output_path", sandbox.file("o.mp4") }, { "keyframes", { { { "index", 1 } }, 3 } } },
            "missing keyframes (expected non-empty array of {index, styled_path})" },
        { "video_animate_ebsynth_multi", { { "video_path", sandbox.file("a.mp4") }, { "output_path", sandbox.file("o.mp4") }, { "keyframes", { { { "index", "1" } } } } },
            "keyframe entry missing integer 'index'" },
        { "video_animate_ebsynth_multi", { { "video_path", sandbox.file("a.mp4") }, { "output_path", sandbox.file("o.mp4") }, { "keyframes", { { { "index", 1 } } } } },
            "keyframe entry missing 'styled_path'" },
        { "video_animate_ebsynth", { { "video_path", sandbox.file("a.mp4") }, { "styled_keyframe_path", sandbox.file("s.png") },
                                       { "output_path", sandbox.file("o.mp4") }, { "weight", -1 } },
            "weight must be a finite number of 0 or more (got -1.0)" },
        { "video_stylize_frame", { { "frame_path", sandbox.file("f.png") }, { "code", " \n " } }, "missing code" },
        { "video_animate_generative", { { "video_path", sandbox.file("a.mp4") }, { "code", "<svg/>" } }, "missing output_path" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(call(test.tool, test.args), json({ { "ok", false }, { "error", test.error } })) << test.tool << " " << test.args;
    EXPECT_TRUE(kiv::test::folderEntries(temporary.path()).empty());
}

TEST_F(VideoToolsTest, TheStylizerRendersAtTheFramesExactSizeOrFails)
{
    auto frame = sandbox.file("frame.png");
    writeSolidPNG(frame, 1920, 1080, { 0, 0, 0, 255 });
    auto answer = call("video_stylize_frame", { { "frame_path", frame }, { "code", "<svg></svg>" }, { "output_path", sandbox.file("k/key.png") } });
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["backend"], "svg");
    ASSERT_EQ(port->sizes.size(), 1u);
    EXPECT_EQ(port->sizes[0], (std::pair<std::int64_t, std::int64_t>(1920, 1080)));
    EXPECT_EQ(port->backgrounds[0], "transparent");
    EXPECT_EQ(readPNG(sandbox.file("k/key.png")).width, 1920);

    port->answered = { 1024, 1024 };
    auto wrong = call("video_stylize_frame", { { "frame_path", frame }, { "code", "function setup(){}" }, { "output_path", sandbox.file("w.png") } });
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_EQ(port->backgrounds.back(), "#000");
    EXPECT_FALSE(fs::exists(sandbox.file("w.png")));
    auto glsl = call("video_stylize_frame",
        { { "frame_path", frame }, { "code", "void main(){}" }, { "backend", "glsl" }, { "output_path", sandbox.file("g.png") } });
    EXPECT_EQ(glsl["error"], "GenerativeArtManager: backend glsl is registered but not implemented yet");
    std::ofstream(sandbox.file("notes.txt")) << "text";
    auto text = call("video_stylize_frame", { { "frame_path", sandbox.file("notes.txt") }, { "code", "x" }, { "output_path", sandbox.file("t.png") } });
    EXPECT_TRUE(text["error"].get<std::string>().starts_with("VideoFrameStylizer: could not read pixel dimensions of ")) << text;
}

TEST_F(VideoToolsTest, ThePresetRoadKeepsOrRemovesItsFolderAsAsked)
{
    auto clip = makeClip(sandbox.file("clip.mp4"));
    auto kept = call("video_animate_preset",
        { { "video_path", clip }, { "preset", "neon" }, { "output_path", sandbox.file("kept.mp4") }, { "cleanup", false } });
    ASSERT_EQ(kept["ok"], true) << kept;
    EXPECT_EQ(kept["cleaned_up"], false);
    EXPECT_TRUE(fs::exists(kept["working_dir"].get<std::string>() + "/output/frame_00024.png"));
    auto gone = call("video_animate_preset", { { "video_path", clip }, { "preset", "neon" }, { "output_path", sandbox.file("gone.mp4") } });
    ASSERT_EQ(gone["ok"], true) << gone;
    EXPECT_EQ(gone["working_dir"], "");
    EXPECT_EQ(gone["frame_count"], 24);
    EXPECT_EQ(kiv::test::folderEntries(temporary.path()).size(), 1u);

    auto single = call("video_animate_ebsynth", { { "video_path", clip }, { "styled_keyframe_path", sandbox.file("style.png") },
                                                    { "output_path", sandbox.file("eb.mp4") } });
    EXPECT_TRUE(single["error"].get<std::string>().starts_with("VideoEbSynth: styled keyframe missing")) << single;
    EXPECT_EQ(kiv::test::folderEntries(temporary.path()).size(), 1u);
}

TEST_F(VideoToolsTest, AStopEndsTheRunningChildAndLeavesNoJobNorHalfWrittenClip)
{
    auto clip = makeClip(sandbox.file("tone.mp4"), 64, 48, 24, true);
    auto style = sandbox.file("style.png");
    writeSolidPNG(style, 64, 48, { 255, 0, 0, 255 });
    const auto pidFile = bin.path() + "/child.pid";
    const std::string hangs = "echo $$ > \"$(dirname \"$0\")/child.pid\"\nexec sleep 600\n";
    struct Case {
        std::string stage;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases {
        { "ebsynth", [&] { writeScript(bin.path() + "/ebsynth", hangs); } },
        // The encoder has written part of the silent copy when the stop comes.
        { "encoder", [&] {
             fakeEbSynth(bin.path());
             writeScript(bin.path() + "/ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
             ffmpegPath = writeScript(bin.path() + "/ffmpeg",
                 "case \"$*\" in *libx264*) for last; do :; done; echo partial > \"$last\"; " + hangs + ";; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
         } },
    };
    for (const auto& [stage, arrange] : cases) {
        arrange();
        fs::remove(pidFile);
        std::stop_source stop;
        auto answer = std::async(std::launch::async, [&] {
            return tools.execute("video_animate_ebsynth",
                { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("out.mp4") } }, stop.get_token());
        });
        auto pidText = [&] { return fileBytes(pidFile); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!pidText().ends_with("\n") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(pidText().ends_with("\n")) << stage;
        const auto pid = static_cast<pid_t>(std::stoi(pidText()));
        stop.request_stop();

        EXPECT_EQ(answer.get(), R"({"error":"the stylisation was stopped","ok":false})") << stage;
        {
            std::lock_guard lock(logMutex);
            ASSERT_FALSE(logged.empty()) << stage;
            EXPECT_TRUE(logged.back().starts_with("[Video] video_animate_ebsynth stopped with its turn: ")) << logged.back();
        }
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << stage;
        EXPECT_EQ(errno, ESRCH) << stage;
        EXPECT_TRUE(kiv::test::folderEntries(temporary.path()).empty()) << stage;
        EXPECT_FALSE(fs::exists(sandbox.file("out.mp4"))) << stage;
        EXPECT_FALSE(fs::exists(sandbox.file("out_silent.mp4"))) << stage;
    }
}

} // namespace
} // namespace kiv::art::test
