// The video tool family as its callers meet it: names, definitions, the
// answers' form, the path rule, and the tools over the real engine.

#include "KivArtVideo/StagedOutput.h"
#include "KivArtVideo/VideoAnimationTools.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <signal.h>

namespace kiv::art::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test drives the tools by name and JSON arguments, as a caller would, with engine, EbSynth
// runner, stylizer and path rule wired together in the members below. Members are initialised in
// the order they are declared and destroyed in reverse, so the folders, logs and paths must stay
// above the objects that use them. Tests change behaviour midway by assigning ffmpegPath or
// rewriting the scripts in bin.
class VideoToolsTest : public ::testing::Test {
protected:
    // Parses without exceptions, so an answer that is not JSON becomes a failed expectation
    // showing the raw text. The arguments must be a JSON object, since get<json::object_t>()
    // throws for any other type.
    json call(const std::string& name, const json& args)
    {
        auto text = tools.execute(name, args.get<json::object_t>());
        auto parsed = json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << text;
        return parsed;
    }

    // Returns a copy taken under the lock, so a test can inspect the lines without holding the
    // mutex while a tool on another thread may still append.
    std::vector<std::string> debugLines()
    {
        std::lock_guard lock(logMutex);
        return debugged;
    }

    // The engine makes its working folders here. It is not among the allowed folders itself, so
    // tests count its entries to see what a job left behind.
    kiv::test::TempDir temporary;
    // Plays the user's folder: the one root the path rule allows, holding clips, styles and
    // outputs.
    kiv::test::TempDir sandbox;
    // Holds the shell scripts run in place of the real programs, along with what they record, so
    // none of it shows up when the entries of sandbox or temporary are checked.
    kiv::test::TempDir bin;
    std::mutex logMutex;
    // Takes the lines of the tools themselves, while debugged takes those of the engine and the
    // EbSynth runner. One mutex guards both, because the stop test runs a tool on a second thread.
    std::vector<std::string> logged;
    std::vector<std::string> debugged;
    std::function<void(std::string_view)> debugLog = [this](std::string_view line) {
        std::lock_guard lock(logMutex);
        debugged.emplace_back(line);
    };
    // The engine is given a function that reads this member, not a fixed path, so assigning it in
    // the middle of a test switches the ffmpeg used from then on without building a new engine.
    std::string ffmpegPath { kSystemFFmpeg };
    VideoAnimationManager engine { { [this] { return std::optional(ffmpegPath); }, temporary.path(), debugLog } };
    // The script is written while this member is initialised, which is why bin must be declared
    // earlier. A test can later write another script to the same path and the resolver still finds
    // it.
    VideoEbSynth ebsynth { EbSynthResolver({ fakeEbSynth(bin.path()), std::nullopt }), debugLog };
    // The art renderers' port as the desktop fills it: here it records the
    // sizes asked for and answers a solid PNG.
    struct RecordingPort : ArtRenderPort {
        std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
        std::vector<std::string> backgrounds;
        // A first value of 0 means answer at the size asked for. Setting { 1024, 1024 } makes the
        // port return a picture of the wrong size for a 1920 by 1080 request.
        std::pair<int, int> answered { 0, 0 };
        // Must be set before the first render, because answer() writes its PNG there; the
        // initialiser of port does so.
        std::string folder;
        // Records the request, then writes a solid PNG and reads its bytes back, so the caller
        // gets a real encoded image whose own size agrees with the size reported next to it, even
        // when that is not the size requested.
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
        // The backend chooser given to the stylizer answers only "svg" or "p5js", so a test that
        // ended up here by mistake would see a failed render.
        Expected<PngImage> snapshotThree(const std::string&, const ThreeRenderOptions&) override { return fail("not used"); }
    };
    std::shared_ptr<RecordingPort> port = [this] {
        auto made = std::make_shared<RecordingPort>();
        made->folder = bin.path();
        return made;
    }();
    // Code containing "<svg" is judged to be SVG and all other code p5.js. The choice stays this
    // simple so that the tests decide the backend by the text they pass.
    VideoFrameStylizer stylizer { { port, [](const std::string& code) { return code.find("<svg") != std::string::npos ? "svg" : "p5js"; } } };
    // Two ways to be allowed: inside the sandbox, or inside a working folder the engine knows. The
    // second lets the frames_dir answered by video_extract_frames be passed on to
    // video_apply_preset although it lies outside the sandbox.
    VideoPathRule paths { [this] { return std::vector<fs::path> { sandbox.path() }; },
        [this](const fs::path& path) { return engine.insideWorkingDir(path); } };
    VideoAnimationTools tools { { engine, ebsynth, stylizer, paths, [this](std::string_view line) {
                                     std::lock_guard lock(logMutex);
                                     logged.emplace_back(line);
                                 } } };
};

// Pins the parts callers depend on literally: nine exact, case-sensitive names, a definition for
// each, and the wording and key order of an error.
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
    // The status tool takes no arguments, so its schema leaves out the "required" key altogether.
    EXPECT_FALSE(VideoAnimationTools::definition("video_ebsynth_status")->at("parameters").contains("required"));
    // An unknown name is answered in plain text, not JSON, so this goes through execute()
    // directly; call() would report it as a parse failure.
    EXPECT_EQ(tools.execute("video_unknown", {}), "Unknown video animation tool: video_unknown");
    EXPECT_EQ(tools.execute("", {}), "Unknown video animation tool: ");
    // The keys come out as "error" then "ok" because nlohmann's default object keeps its keys
    // sorted. Comparing the whole string holds the exact form.
    EXPECT_EQ(VideoAnimationTools::errorJSON("missing video_path"), R"({"error":"missing video_path","ok":false})");
    // An argument the tool does not know changes nothing: the answer is the same text as without
    // it.
    EXPECT_EQ(tools.execute("video_ebsynth_status", { { "x", 1 } }), tools.execute("video_ebsynth_status", {}));
    EXPECT_EQ(call("video_ebsynth_status", json::object())["binary_path"], bin.file("ebsynth"));
}

TEST_F(VideoToolsTest, PathsAreJudgedWhereTheyLeadEveryLinkFollowed)
{
    kiv::test::TempDir outside;
    fs::create_directories(sandbox.file("sub"));
    fs::create_directories(outside.file("dir"));
    for (auto file : { "a b.mp4", "sub/clip.mp4" })
        std::ofstream(sandbox.file(file)) << "x";
    std::ofstream(outside.file("secret.mp4")) << "x";
    // Targets without a leading slash are read from the folder the link is in. So chain-in goes
    // to-folder, which is sub, then back up to the sandbox, then to-file.mp4, and ends at
    // sub/clip.mp4, while chain-out passes through chain-middle and ends outside.
    const std::vector<std::pair<std::string, std::string>> links {
        { "to-file.mp4", sandbox.file("sub/clip.mp4") },
        { "to-outside-file.mp4", outside.file("secret.mp4") },
        { "to-folder", "sub" },
        { "to-outside-folder", outside.file("dir") },
        { "dangling-out.mp4", outside.file("missing.mp4") },
        { "dangling-in.mp4", sandbox.file("sub/new.mp4") },
        { "chain-out", "chain-middle" },
        { "chain-middle", outside.file("dir/../missing.mp4") },
        { "chain-in", "to-folder/../to-file.mp4" },
        { "loop-a", "loop-b" },
        { "loop-b", "loop-a" },
    };
    // Creating a link does not need its target, which is how the dangling ones and the loop can be
    // made in any order.
    for (const auto& [name, target] : links)
        fs::create_symlink(target, sandbox.file(name));
    struct Case {
        std::string given;
        // When set, this is the final path after links, dots and percent escapes are worked out,
        // not merely a sign that the path was accepted.
        std::optional<std::string> leadsTo; // nothing: refused
    };
    // A path need not exist to be allowed: new/folder/out.mp4 is a valid output. Yet missing/../a
    // b.mp4 is refused although cutting the text short would land inside, because the missing
    // folder cannot be walked through. Escapes are decoded before judging, so /%2e%2e/x.mp4
    // becomes /../x.mp4 and leaves the sandbox.
    const std::vector<Case> cases {
        { "file://" + sandbox.path() + "/a%20b.mp4", sandbox.file("a b.mp4") },
        { "file://localhost" + sandbox.path() + "/a%20b.mp4?x#y", sandbox.file("a b.mp4") },
        { "  " + sandbox.file("a b.mp4") + "\n", sandbox.file("a b.mp4") },
        { sandbox.file("new/folder/out.mp4"), sandbox.file("new/folder/out.mp4") },
        { sandbox.file("to-file.mp4"), sandbox.file("sub/clip.mp4") },
        { sandbox.file("to-outside-file.mp4"), std::nullopt },
        { sandbox.file("to-folder/clip.mp4"), sandbox.file("sub/clip.mp4") },
        { sandbox.file("to-outside-folder/out.mp4"), std::nullopt },
        { sandbox.file("to-outside-folder/../../x.mp4"), std::nullopt },
        { sandbox.file("dangling-out.mp4"), std::nullopt },
        { sandbox.file("dangling-in.mp4"), sandbox.file("sub/new.mp4") },
        { sandbox.file("chain-out"), std::nullopt },
        { sandbox.file("chain-in"), sandbox.file("sub/clip.mp4") },
        { sandbox.file("loop-a"), std::nullopt },
        { sandbox.file("sub/../a b.mp4"), sandbox.file("a b.mp4") },
        { sandbox.file("../outside.mp4"), std::nullopt },
        { sandbox.file("missing/../a b.mp4"), std::nullopt },
        { sandbox.file("a b.mp4/clip.mp4"), std::nullopt },
        { "file://" + sandbox.path() + "/%2e%2e/x.mp4", std::nullopt },
        { "file://" + sandbox.path() + "/x%00.mp4", std::nullopt },
        { "file://" + sandbox.path() + "/x%0a.mp4", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "-y", std::nullopt },
        { "-i", std::nullopt },
        { "file://-y", std::nullopt },
        { "relative/clip.mp4", std::nullopt },
        { "~/clip.mp4", std::nullopt },
    };
    // Runs the two steps a tool argument passes through: resolvedPath turns the JSON value into a
    // path, then the rule decides where it leads. A refused value still gets through the first
    // step, and the refusal quotes that step's result, not the text given.
    for (const auto& test : cases) {
        json value = test.given;
        auto read = resolvedPath(&value);
        ASSERT_TRUE(read) << test.given;
        auto judged = paths.allowed(*read);
        if (test.leadsTo)
            EXPECT_EQ(judged.value_or("refused: " + judged.error().message), *test.leadsTo) << test.given;
        else
            EXPECT_EQ(judged.error().message,
                "path not allowed: " + *read + " (allowed folders: " + sandbox.path() + ", and the working folders these tools make)")
                << test.given;
    }
    // A number, a boolean and a blank string all count as no path at all, which is what lets a
    // tool answer that the argument is missing.
    for (const auto& absent : { json(5), json(true), json("   ") })
        EXPECT_FALSE(resolvedPath(&absent)) << absent;
    EXPECT_TRUE(call("video_extract_frames", { { "video_path", "/etc/passwd" } })["error"].get<std::string>().starts_with(
        "path not allowed: /etc/passwd (allowed folders: " + sandbox.path()));
    // Judging the links that dangle outside must not create the file they point to.
    EXPECT_FALSE(fs::exists(outside.file("missing.mp4")));
}

// The clips, styles and frames named here are never created, so an answer about an argument shows
// that it was checked before any of those files was opened.
TEST_F(VideoToolsTest, ArgumentsAreCheckedInOrderBeforeAnyWork)
{
    struct Case {
        std::string tool;
        json args;
        std::string error;
    };
    // A list of pairs that each start with a string becomes a JSON object, any other list an
    // array. So the first keyframes value is [{"index":1}, 3], refused as a whole for its
    // non-object entry, while the next two are well-formed arrays whose single entry has a wrong
    // or missing field.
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
    // No working folder was made for any refused call, so a bad argument costs nothing to clean
    // up.
    EXPECT_TRUE(kiv::test::folderEntries(temporary.path()).empty());
}

// The size comes from the frame itself, never from the arguments, and a picture of another size is
// an error rather than something to scale, as a keyframe has to line up with its frame pixel by
// pixel.
TEST_F(VideoToolsTest, TheStylizerRendersAtTheFramesExactSizeOrFails)
{
    auto frame = sandbox.file("frame.png");
    writeSolidPNG(frame, 1920, 1080, { 0, 0, 0, 255 });
    // The folder k does not exist yet; the tool has to create it for the output.
    auto answer = call("video_stylize_frame", { { "frame_path", frame }, { "code", "<svg></svg>" }, { "output_path", sandbox.file("k/key.png") } });
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["backend"], "svg");
    ASSERT_EQ(port->sizes.size(), 1u);
    EXPECT_EQ(port->sizes[0], (std::pair<std::int64_t, std::int64_t>(1920, 1080)));
    EXPECT_EQ(port->backgrounds[0], "transparent");
    EXPECT_EQ(readPNG(sandbox.file("k/key.png")).width, 1920);

    port->answered = { 1024, 1024 };
    // This code has no "<svg", so it is drawn as p5.js, on black instead of the transparent
    // background used for SVG. The port now answers 1024 by 1024, and the mismatch must leave no
    // output file.
    auto wrong = call("video_stylize_frame", { { "frame_path", frame }, { "code", "function setup(){}" }, { "output_path", sandbox.file("w.png") } });
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_EQ(port->backgrounds.back(), "#000");
    EXPECT_FALSE(fs::exists(sandbox.file("w.png")));
    // A backend named in the arguments overrides the one judged from the code, which would have
    // been p5js here.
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
    // Frames are numbered from 1, so a clip of 24 frames ends at frame_00024.png. Finding the last
    // one shows that the kept folder holds the whole styled run.
    EXPECT_TRUE(fs::exists(kept["working_dir"].get<std::string>() + "/output/frame_00024.png"));
    auto gone = call("video_animate_preset", { { "video_path", clip }, { "preset", "neon" }, { "output_path", sandbox.file("gone.mp4") } });
    ASSERT_EQ(gone["ok"], true) << gone;
    EXPECT_EQ(gone["working_dir"], "");
    EXPECT_EQ(gone["frame_count"], 24);
    // The single entry is the folder kept by the first call; the second call removed its own.
    EXPECT_EQ(kiv::test::folderEntries(temporary.path()).size(), 1u);

    // style.png was never written. The call must fail without adding a working folder, so the
    // count below stays at one.
    auto single = call("video_animate_ebsynth", { { "video_path", clip }, { "styled_keyframe_path", sandbox.file("style.png") },
                                                    { "output_path", sandbox.file("eb.mp4") } });
    EXPECT_TRUE(single["error"].get<std::string>().starts_with("VideoEbSynth: styled keyframe missing")) << single;
    EXPECT_EQ(kiv::test::folderEntries(temporary.path()).size(), 1u);
}

// Nothing but the staging folders a job makes begins with this.
bool staged(const std::string& name) { return name.starts_with(".kiv-staging-"); }

TEST_F(VideoToolsTest, AJobReplacesOnlyTheFileItWasAskedForAndOnlyOnceItSucceeded)
{
    auto clip = makeClip(sandbox.file("clip.mp4"));
    std::ofstream(sandbox.file("out.mp4")) << "the user's old clip";
    // A name that a job might pick for its silent intermediate clip, taken by the user. It must
    // come through the job untouched.
    std::ofstream(sandbox.file("out_silent.mp4")) << "the user's own file";
    auto done = call("video_animate_preset", { { "video_path", clip }, { "preset", "comic" }, { "output_path", sandbox.file("out.mp4") }, { "overwrite", true } });
    ASSERT_EQ(done["ok"], true) << done;
    auto probed = engine.probe(sandbox.file("out.mp4"));
    ASSERT_TRUE(probed) << probed.error().message;
    EXPECT_EQ(probed->frameCount, 24);
    EXPECT_EQ(fileBytes(sandbox.file("out_silent.mp4")), "the user's own file");

    // The finished clip is the baseline: each failing job below is allowed to overwrite it, and
    // must still leave exactly these bytes.
    const auto before = fileBytes(sandbox.file("out.mp4"));
    auto style = sandbox.file("style.png");
    writeSolidPNG(style, 64, 48, { 255, 0, 0, 255 });
    std::string chatter;
    for (int line = 0; line < 60; ++line)
        chatter += "ebsynth 1.0 build flags and options, line " + std::to_string(line) + "\n";
    writeScript(bin.path() + "/ebsynth", "cat >&2 <<'EOF'\n" + chatter + "EOF\necho 'error: cannot read the guide image' >&2\nexit 2\n");
    auto failed = call("video_animate_ebsynth", { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("out.mp4") }, { "overwrite", true } });
    EXPECT_EQ(failed["error"], "VideoEbSynth: ebsynth failed on frame 13 (exit 2) \u2014 ebsynth 1.0 build flags and options, line 59\n"
                               "error: cannot read the guide image");
    EXPECT_EQ(fileBytes(sandbox.file("out.mp4")), before);
    auto debug = debugLines();
    ASSERT_FALSE(debug.empty());
    EXPECT_TRUE(debug.back().starts_with("[Video] ebsynth failed on frame 13 (exit 2); its error output:\n")) << debug.back();
    EXPECT_NE(debug.back().find("line 0\n"), std::string::npos);

    // The encoder ends in error after writing part of the clip, as ffmpeg
    // does for an output it cannot finish.
    ffmpegPath = writeScript(bin.path() + "/ffmpeg",
        "case \"$*\" in *libx264*) for last; do :; done; echo partial > \"$last\"\n"
        "  echo '[info] Stream mapping: frame=   12 fps=0.0 q=-1.0 size=0kB time=00:00:00.50' >&2\n"
        "  echo \"[mp4 @ 0x5555] [error] Could not write header for output file $last\" >&2; echo '[fatal] Conversion failed!' >&2; exit 1;;\n"
        "esac\nexec /usr/bin/ffmpeg \"$@\"\n");
    writeScript(bin.path() + "/ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
    auto broken = call("video_animate_preset", { { "video_path", clip }, { "preset", "comic" }, { "output_path", sandbox.file("out.mp4") }, { "overwrite", true } });
    // Of the three lines printed, the progress line is dropped and the bracketed tags are stripped
    // from the other two. The script names the file it was writing, which is not out.mp4, since
    // that keeps its bytes; the message puts the path the user asked for in its place.
    EXPECT_EQ(broken["error"], "VideoAnimationManager: ffmpeg reassemble failed (exit 1) \u2014 Could not write header for output file "
            + sandbox.file("out.mp4") + "\nConversion failed!");
    EXPECT_EQ(fileBytes(sandbox.file("out.mp4")), before);

    // The output is written as a file URL and the input as a plain path, so both must be resolved
    // before they are compared.
    auto inPlace = call("video_animate_preset", { { "video_path", clip }, { "preset", "comic" }, { "output_path", "file://" + clip } });
    EXPECT_EQ(inPlace, json({ { "ok", false }, { "error", "output_path must differ from video_path" } }));
    // A hard link gives one file two unrelated names, so comparing paths cannot show that they are
    // the same; the files themselves have to be compared.
    fs::create_hard_link(clip, sandbox.file("same.mp4"));
    EXPECT_EQ(call("video_reassemble", { { "frames_dir", sandbox.path() }, { "output_path", sandbox.file("same.mp4") }, { "audio_from_video", clip } })["error"],
        "output_path must differ from audio_from_video");
    EXPECT_EQ(call("video_animate_ebsynth", { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", style } })["error"],
        "output_path must differ from styled_keyframe_path");
    // The trailing slash makes the texts differ while the folder is the same.
    EXPECT_EQ(call("video_apply_preset", { { "source_dir", sandbox.path() }, { "dest_dir", sandbox.path() + "/" }, { "preset", "comic" } })["error"],
        "dest_dir must differ from source_dir");
    EXPECT_EQ(call("video_stylize_frame", { { "frame_path", style }, { "code", "<svg/>" }, { "output_path", style } })["error"],
        "output_path must differ from frame_path");
    EXPECT_EQ(readPNG(style).width, 64);
    // Neither the successful job nor the failed and refused ones may leave a staging folder beside
    // the user's files.
    for (const auto& entry : kiv::test::folderEntries(sandbox.path()))
        EXPECT_FALSE(staged(entry)) << entry;
}

// A destination of the user's is never written over: a failed filter and a
// folder already holding a frame's name both leave it as it was.
TEST_F(VideoToolsTest, FilteredFramesGoOnlyWhereNoFileOfTheirNamesIsAndOnlyWhenAllAreFiltered)
{
    auto clip = makeClip(sandbox.file("clip.mp4"), 64, 48, 3);
    auto extracted = call("video_extract_frames", { { "video_path", clip } });
    ASSERT_EQ(extracted["ok"], true) << extracted;
    auto dest = sandbox.file("styled");
    fs::create_directories(dest);
    std::ofstream(dest + "/frame_00001.png") << "the user's frame";
    // Writes a broken frame_00001.png into the folder of its last argument and then fails. If the
    // filter were pointed straight at the destination, this would overwrite the user's frame of
    // the same name.
    ffmpegPath = writeScript(bin.path() + "/ffmpeg",
        "for last; do :; done; d=$(dirname \"$last\"); echo half > \"$d/frame_00001.png\"; echo '[error] filter failed' >&2; exit 1\n");
    auto failed = call("video_apply_preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", dest }, { "preset", "sketch" } });
    // The destination already holds a clashing frame, yet the answer is about the filter:
    // filtering comes first and the names are checked only when there is something to move in.
    EXPECT_EQ(failed["error"], "VideoAnimationManager: ffmpeg extract failed (exit 1) \u2014 filter failed");
    EXPECT_EQ(kiv::test::folderEntries(dest), std::vector<std::string> { "frame_00001.png" });
    EXPECT_EQ(fileBytes(dest + "/frame_00001.png"), "the user's frame");

    ffmpegPath = std::string(kSystemFFmpeg);
    // With a working ffmpeg the filter succeeds, and now the one clashing name stops the whole
    // set. Frames 2 and 3 are not put there either, so the folder never holds a mixture.
    auto refused = call("video_apply_preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", dest }, { "preset", "sketch" } });
    EXPECT_EQ(refused["error"], "VideoAnimationManager: " + dest
            + " already holds frame_00001.png; nothing was written there. Choose a new or empty folder for the stylized frames");
    EXPECT_EQ(kiv::test::folderEntries(dest), std::vector<std::string> { "frame_00001.png" });
    EXPECT_EQ(fileBytes(dest + "/frame_00001.png"), "the user's frame");

    auto fresh = sandbox.file("styled-new");
    auto done = call("video_apply_preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", fresh }, { "preset", "sketch" } });
    ASSERT_EQ(done["ok"], true) << done;
    EXPECT_EQ(kiv::test::folderEntries(fresh), (std::vector<std::string> { "frame_00001.png", "frame_00002.png", "frame_00003.png" }));
    EXPECT_EQ(readPNG(fresh + "/frame_00001.png").width, 64);
    // Running into the same folder again lists every clashing name in order, and does not replace
    // the tool's own earlier frames.
    auto again = call("video_apply_preset", { { "source_dir", extracted["frames_dir"] }, { "dest_dir", fresh }, { "preset", "neon" } });
    EXPECT_EQ(again["error"], "VideoAnimationManager: " + fresh
            + " already holds frame_00001.png, frame_00002.png, frame_00003.png; nothing was written there. Choose a new or empty folder for the stylized frames");
}

TEST_F(VideoToolsTest, AStopEndsTheRunningChildAndLeavesNoJobNorHalfWrittenClip)
{
    // The tone matters: a clip with sound is first encoded as a silent copy, which gives the stop
    // an unfinished file to catch.
    auto clip = makeClip(sandbox.file("tone.mp4"), 64, 48, 24, true);
    auto style = sandbox.file("style.png");
    writeSolidPNG(style, 64, 48, { 255, 0, 0, 255 });
    const auto pidFile = bin.path() + "/child.pid";
    // The exec replaces the shell with sleep under the same process id, so the id written to the
    // file is that of the process left hanging. Without it the id would be the shell's, with sleep
    // as a separate child.
    const std::string hangs = "echo $$ > \"$(dirname \"$0\")/child.pid\"\nexec sleep 600\n";
    // Extracted while ffmpegPath still names the real program. Its folder stays for the whole test
    // and is the one entry expected in temporary after each stage.
    auto framesOfClip = call("video_extract_frames", { { "video_path", clip } });
    ASSERT_EQ(framesOfClip["ok"], true) << framesOfClip;
    struct Case {
        std::string stage;
        std::string tool;
        json arguments;
        std::function<void()> arrange;
    };
    const json animation { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("out.mp4") } };
    // Puts back the copying EbSynth that the first case replaced, then lets every ffmpeg call
    // through to the real one except those naming libx264, which write a partial file and hang.
    // The job therefore does real work up to the encoding.
    auto hangingEncoder = [&] {
        fakeEbSynth(bin.path());
        writeScript(bin.path() + "/ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
        ffmpegPath = writeScript(bin.path() + "/ffmpeg",
            "case \"$*\" in *libx264*) for last; do :; done; echo partial > \"$last\"; " + hangs + ";; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
    };
    const std::vector<Case> cases {
        { "ebsynth", "video_animate_ebsynth", animation, [&] { writeScript(bin.path() + "/ebsynth", hangs); } },
        // The encoder has written part of the silent copy when the stop comes.
        { "encoder", "video_animate_ebsynth", animation, hangingEncoder },
        // A step of its own says it was stopped, not what the encoder last printed.
        { "reassemble", "video_reassemble",
            { { "frames_dir", framesOfClip["frames_dir"] }, { "fps", 24 }, { "output_path", sandbox.file("out.mp4") }, { "audio_from_video", clip } },
            hangingEncoder },
    };
    for (const auto& [stage, tool, arguments, arrange] : cases) {
        arrange();
        // Removes the id left by the previous stage; otherwise the wait below would end at once
        // with a process that is already gone.
        fs::remove(pidFile);
        std::stop_source stop;
        // Runs on its own thread so that this one can ask for the stop. The future is destroyed
        // before the stop source and its destructor waits for the call, so the references captured
        // here outlive it.
        auto answer = std::async(std::launch::async, [&] { return tools.execute(tool, arguments.get<json::object_t>(), stop.get_token()); });
        // Gives an empty string while the file does not exist, so the wait can poll it without
        // checking first.
        auto pidText = [&] { return fileBytes(pidFile); };
        // The child that hangs has started once its id is written whole; a
        // job that answers first never reaches it. The limit only guards
        // against a hang: every stage before it is real work on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!pidText().ends_with("\n") && std::chrono::steady_clock::now() < deadline) {
            // The wait of 10 milliseconds also paces the polling.
            if (answer.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                break;
        }
        // The message is built only when the check fails, so answer.get() is not used up here on
        // the normal path; a future can be read only once, and that read comes after the stop.
        ASSERT_TRUE(pidText().ends_with("\n")) << stage << ": "
                                               << (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? answer.get() : "no answer yet");
        const auto pid = static_cast<pid_t>(std::stoi(pidText()));
        stop.request_stop();

        EXPECT_EQ(answer.get(), R"({"error":"the stylisation was stopped","ok":false})") << stage;
        {
            // The tool has answered by now, but the log is shared with its thread and is read
            // under the same lock it is written with.
            std::lock_guard lock(logMutex);
            ASSERT_FALSE(logged.empty()) << stage;
            EXPECT_TRUE(logged.back().starts_with("[Video] " + tool + " stopped with its turn: ")) << logged.back();
        }
        errno = 0;
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is
        // gone completely: a child that had ended but not been waited for would still be found, so
        // the job must have reaped it before answering.
        EXPECT_EQ(::kill(pid, 0), -1) << stage;
        EXPECT_EQ(errno, ESRCH) << stage;
        EXPECT_EQ(kiv::test::folderEntries(temporary.path()).size(), 1u) << stage << ": only the extracted frames' folder";
        EXPECT_FALSE(fs::exists(sandbox.file("out.mp4"))) << stage;
        EXPECT_FALSE(fs::exists(sandbox.file("out_silent.mp4"))) << stage;
        for (const auto& entry : kiv::test::folderEntries(sandbox.path()))
            EXPECT_FALSE(staged(entry)) << stage << " " << entry;
    }
}

// What the jobs of a killed program left (a working folder in the runtime
// folder, a half-encoded clip in a staging folder beside its output) goes
// when the next engine starts, a staging folder left a moment ago included;
// a living job's folders stay, and so do the ones another program has made
// a moment ago and is about to lock.
TEST_F(VideoToolsTest, TheNextStartRemovesWhatAKilledJobLeftAndKeepsALiveJobsFolders)
{
    // Lists the folders in which staging folders may have been left, one path a line. It lets a
    // new engine find leftovers beside outputs, which lie outside its own working folder.
    const auto record = bin.path() + "/staging-folders";
    VideoAnimationManager first { { [this] { return std::optional(ffmpegPath); }, temporary.path(), debugLog, record } };
    auto live = first.makeWorkingDir();
    ASSERT_TRUE(live) << live.error().message;
    auto staging = StagedOutput::in(sandbox.path());
    ASSERT_TRUE(staging) << staging.error().message;
    // A killed program's: nothing holds them any more.
    const auto deadWork = temporary.path() + "/kiv_anim_0badc0de";
    const auto deadStaging = sandbox.path() + "/.kiv-staging-Q1w2E3";
    fs::create_directories(deadWork + "/frames");
    fs::create_directories(deadStaging);
    std::ofstream(deadStaging + "/silent-out.mp4.mp4") << "half a clip";
    // The ages are set back only after the contents are written, because creating an entry in a
    // folder renews the folder's own time.
    for (const auto& dead : { deadWork, deadStaging })
        fs::last_write_time(dead, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    // Unlike the pair above, these three folders keep the time of their making. For the working
    // folder and the .kiv-making- one that is a reason to stay; the .kiv-staging- one must go in
    // spite of it.
    const auto justMadeWork = temporary.path() + "/kiv_anim_5e771ed0";
    const auto justMadeStaging = sandbox.path() + "/.kiv-making-N3wb0n";
    const auto justKilledStaging = sandbox.path() + "/.kiv-staging-K1ll3d";
    fs::create_directories(justMadeWork);
    fs::create_directories(justMadeStaging);
    fs::create_directories(justKilledStaging);
    std::ofstream(justKilledStaging + "/made.mp4") << "a whole clip of a killed reassemble";
    std::ofstream(sandbox.file("out.mp4")) << "the user's clip";
    // Opening the stream replaces whatever the record held, so the next engine reads exactly this
    // one folder.
    std::ofstream(record) << sandbox.path() << "\n";

    // Constructing the engine is what does the removal: nothing else is called on it before the
    // checks. The first engine still exists, so its folder and the staging folder count as those
    // of a living job.
    VideoAnimationManager next { { [this] { return std::optional(ffmpegPath); }, temporary.path(), debugLog, record } };
    EXPECT_FALSE(fs::exists(deadWork));
    EXPECT_FALSE(fs::exists(deadStaging));
    EXPECT_FALSE(fs::exists(justKilledStaging)) << "a staging folder is locked from its making, so an unheld one is a killed job's";
    EXPECT_TRUE(fs::is_directory(live->frames)) << "a living job's working folder stays";
    EXPECT_TRUE(fs::is_directory(staging->path())) << "a living job's staging folder stays";
    EXPECT_TRUE(fs::is_directory(justMadeWork)) << "a folder made a moment ago may not be locked yet";
    EXPECT_TRUE(fs::is_directory(justMadeStaging));
    EXPECT_EQ(fileBytes(record), sandbox.path() + "\n") << "the folder is looked at again at the next start";
    EXPECT_EQ(fileBytes(sandbox.file("out.mp4")), "the user's clip");
    // The live folder was made by the first engine directly, not by a tool, so the test has to
    // hand it back itself.
    first.cleanup(*live);
}

} // namespace
} // namespace kiv::art::test
