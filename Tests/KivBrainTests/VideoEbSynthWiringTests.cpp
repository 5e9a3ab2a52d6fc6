// EbSynth propagation and art-code keyframes as the running program offers
// them: the routes and the models' tool calls over frames the real ffmpeg
// extracted, with a script standing in for EbSynth and a render port
// standing in for the desktop's web views.

#include "Eventually.h"
#include "KivBase/Files.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "OpenChatTurn.h"
#include "VideoStylisationSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include <signal.h>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the video routes and the model's tool calls end to end and judges them by what reaches disk
// and by the calls a scripted ebsynth writes to its log. A test starts the brain, makes clips and
// PNGs in the sandbox, sends a request, then compares the JSON answer with the frame numbers read
// from the log, the finished clip and the working folder. The tools folder, the log and the render
// port are shared between the test body and the brain it started. The script must therefore be in
// place before the start, and the log grows with each synthesis until a test removes it.
class VideoEbSynthWiringTest : public VideoStylisationWiringTest {
protected:
    // The script is written before the brain starts because the program is looked for at start:
    // the refusal text checked further down asks for a new start after installing. The init
    // capture copies the shared pointer, so the brain renders through the same port whose recorded
    // sizes the test reads.
    void startWithEbSynth()
    {
        writeFakeEbSynth(tools.file("ebsynth"));
        start({ .localModels = { std::string(chatModel) },
            .adjust = [port = port](BrainOptions& options) { options.artRenderer = port; } });
    }

    std::string log() const { return tools.file("ebsynth.log"); }

    // Inherited members are built first, so the tools folder exists when this initializer asks for
    // its path. GoogleTest builds a new fixture for each test, so sizes recorded by one test don't
    // show up in another.
    std::shared_ptr<RecordingRenderPort> port = std::make_shared<RecordingRenderPort>(tools.path());
};

TEST_F(VideoEbSynthWiringTest, OneStyledKeyframeIsCarriedForwardThenBackwardIntoTheClip)
{
    startWithEbSynth();
    auto clip = makeClip(sandbox.file("ten.mp4"), 10);
    auto style = makePNG(sandbox.file("style.png"), 64, 48);
    // Cleanup is off so that the extracted frames survive the request; the guide paths below are
    // compared with the folder named in the answer.
    auto answer = post("/v1/art/video/animate/ebsynth",
        { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("out.mp4") }, { "keyframe_index", 4 },
            { "cleanup", false } });
    ASSERT_EQ(answer["ok"], true) << answer;
    // Ten frames with the keyframe at 4 need nine runs: 5 to 10 going forward, then 3 down to 1
    // going backward. Frame 4 itself is absent because the styled image already stands for it.
    EXPECT_EQ(synthesisedFrames(log()), (std::vector<int> { 5, 6, 7, 8, 9, 10, 3, 2, 1 }));
    auto frames = fs::path(answer["working_dir"].get<std::string>()) / "frames";
    for (const auto& call : lines(log())) {
        // Both directions name the keyframe's own extracted frame as the first guide path, not the
        // neighbour synthesised just before.
        EXPECT_NE(call.find(" -guide " + (frames / "frame_00004.png").string() + " "), std::string::npos) << call;
        EXPECT_TRUE(call.ends_with("-weight 6.0 -uniformity 3500.0 -patchsize 5 -backend cpu")) << call;
        // Fourteen spaces mean fifteen words, which leaves no room for an additional option or a
        // second guide pair. The count relies on the sandbox and working paths containing no
        // spaces.
        EXPECT_EQ(std::ranges::count(call, ' '), 14) << call;
    }
    EXPECT_EQ(probeClip(sandbox.file("out.mp4")).frames, 10);

    // Keyframe indices count from 1, so 0 is the nearest value below the range. The refusal must
    // also leave no output file behind.
    auto outOfRange = post("/v1/art/video/animate/ebsynth",
        { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("zero.mp4") }, { "keyframe_index", 0 } });
    EXPECT_EQ(outOfRange["error"], "VideoEbSynth: keyframe index 0 is out of range (1...10)");
    EXPECT_FALSE(fs::exists(sandbox.file("zero.mp4")));

    // The log is appended to across requests. Without this removal the nine earlier runs would be
    // counted with the next 23, giving 32.
    fs::remove(log());
    auto middle = makeClip(sandbox.file("day.mp4"));
    auto byDefault = post("/v1/art/video/animate/ebsynth", { { "video_path", middle }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("mid.mp4") } });
    ASSERT_EQ(byDefault["ok"], true) << byDefault;
    // With no index given, the middle frame is taken: 24 / 2 = 12. Cleanup is on by default too,
    // so the answer reports an empty working folder.
    EXPECT_EQ(byDefault["keyframe_index"], 12);
    EXPECT_EQ(byDefault["frame_count"], 24);
    EXPECT_EQ(byDefault["fps"], 24.0);
    EXPECT_EQ(byDefault["cleaned_up"], true);
    EXPECT_EQ(byDefault["working_dir"], "");
    for (auto key : { "synth_seconds", "per_frame_average", "audio_remuxed" })
        EXPECT_TRUE(byDefault.contains(key)) << key;
    EXPECT_EQ(synthesisedFrames(log()).size(), 23u);
}

TEST_F(VideoEbSynthWiringTest, SeveralKeyframesBlendTheirPassesAndAreCheckedFirst)
{
    startWithEbSynth();
    auto clip = makeClip(sandbox.file("twenty.mp4"), 20);
    auto early = makePNG(sandbox.file("early.png"), 64, 48, "red");
    auto late = makePNG(sandbox.file("late.png"), 64, 48, "blue");
    // Sends a multi-keyframe request built from shared defaults. The extra fields are merged last,
    // so they add to the body or replace a default of the same name.
    auto multi = [&](json keyframes, json extra = json::object()) {
        // Each call may replace the last one's clip.
        json body { { "video_path", clip }, { "output_path", sandbox.file("multi.mp4") }, { "keyframes", std::move(keyframes) }, { "overwrite", true } };
        body.update(extra);
        return post("/v1/art/video/animate/ebsynth/multi", body);
    };
    // The later keyframe is listed first on purpose: the spans between keyframes depend on index
    // order, and the answer must list 10 before 14.
    auto blended = multi({ { { "index", 14 }, { "styled_path", late } }, { { "index", 10 }, { "styled_path", early } } }, { { "cleanup", false } });
    ASSERT_EQ(blended["ok"], true) << blended;
    auto runs = synthesisedFrames(log());
    // The gap between keyframes 10 and 14 is synthesised twice, 11 to 13 forward from 10 and 13 to
    // 11 backward from 14, and the two passes are then blended. These six runs come last, after
    // those for the frames outside the pair.
    EXPECT_EQ(std::vector<int>(runs.end() - 6, runs.end()), (std::vector<int> { 11, 12, 13, 13, 12, 11 }));
    auto root = fs::path(blended["working_dir"].get<std::string>());
    // The two pass folders are intermediate and must go once blended, even though cleanup is off
    // and the rest of the working folder stays.
    EXPECT_FALSE(fs::exists(root / "ebsynth_blend_10_14_fwd"));
    EXPECT_FALSE(fs::exists(root / "ebsynth_blend_10_14_bwd"));
    EXPECT_EQ(kiv::test::folderEntries(root / "output").size(), 20u);
    EXPECT_EQ(blended["keyframe_indices"], json({ 10, 14 }));

    EXPECT_EQ(multi({ { { "index", 7 }, { "styled_path", early } }, { { "index", 7 }, { "styled_path", late } } })["error"],
        "VideoEbSynth: duplicate keyframe at index 7 \u2014 each index may appear only once");
    json many = json::array();
    // 65 is the first count over the limit. Indices 21 to 65 also lie beyond this 20-frame clip,
    // yet the answer names the count, so the size of the list is checked before the range of its
    // entries.
    for (int index = 1; index <= 65; ++index)
        many.push_back({ { "index", index }, { "styled_path", early } });
    EXPECT_EQ(multi(many)["error"], "keyframes holds 65 entries; at most 64 are allowed");
    EXPECT_EQ(multi({ { { "index", 1 }, { "styled_path", early } } }, { { "patch_size", 4 } })["error"],
        "patch_size must be odd, from 3 to 31 (got 4)");

    auto hundred = makeClip(sandbox.file("hundred.mp4"), 100);
    // Unsorted keyframes, one of them on the first frame, so no frame precedes it, and ten frames
    // after the last. The clip must still come out with all 100 frames.
    auto spread = post("/v1/art/video/animate/ebsynth/multi",
        { { "video_path", hundred }, { "output_path", sandbox.file("spread.mp4") },
            { "keyframes", { { { "index", 40 }, { "styled_path", early } }, { { "index", 1 }, { "styled_path", late } }, { { "index", 90 }, { "styled_path", early } } } } });
    ASSERT_EQ(spread["ok"], true) << spread;
    EXPECT_EQ(spread["keyframe_indices"], json({ 1, 40, 90 }));
    EXPECT_EQ(spread["keyframe_count"], 3);
    EXPECT_EQ(probeClip(sandbox.file("spread.mp4")).frames, 100);
}

TEST_F(VideoEbSynthWiringTest, PresetAnimationAndTheEbSynthStatusAnswerOverTheirRoutes)
{
    // A plain start without the script: the preset animation has to work where EbSynth is absent.
    start();
    auto clip = makeClip(sandbox.file("clip.mp4"));
    auto animated = post("/v1/art/video/animate", { { "video_path", clip }, { "preset", "neon" }, { "output_path", sandbox.file("neon.mp4") } });
    ASSERT_EQ(animated["ok"], true) << animated;
    EXPECT_EQ(probeClip(sandbox.file("neon.mp4")).frames, 24);
    EXPECT_EQ(animated["working_dir"], "");

    // Without EbSynth its tools are withheld, the status too: the route
    // says so as the tool does.
    auto missing = running->request("GET", "/v1/art/video/ebsynth/status", {}, bearer);
    // A withheld tool is reported inside a 200 answer with ok false, not as an HTTP error; a
    // missing bearer token is what gives 401.
    EXPECT_EQ(missing.status, 200);
    auto absent = json::parse(missing.body);
    EXPECT_EQ(absent["ok"], false);
    EXPECT_EQ(absent["error"], "Tool 'video_ebsynth_status' runs the program ebsynth, which is not installed on this computer, or does not start "
                               "here (it is not on the PATH, or its run of --version failed). Install ebsynth (again, if it is damaged) and start "
                               "Kiv again to use it.") << absent;
    EXPECT_EQ(running->request("GET", "/v1/art/video/ebsynth/status").status, 401);

    auto style = makePNG(sandbox.file("style.png"), 64, 48);
    // The bodies carry the inputs these tools take, so the refusal can be put down to the absent
    // program and not to a missing field.
    const std::vector<std::pair<std::string, json>> ebsynthRoutes {
        { "/v1/art/video/animate/ebsynth", { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", sandbox.file("x.mp4") } } },
        { "/v1/art/video/animate/ebsynth/multi",
            { { "video_path", clip }, { "keyframes", { { { "index", 1 }, { "styled_path", style } } } }, { "output_path", sandbox.file("x.mp4") } } },
        { "/v1/art/video/animate/generative", { { "video_path", clip }, { "code", "<svg></svg>" }, { "output_path", sandbox.file("x.mp4") } } },
    };
    for (const auto& [target, body] : ebsynthRoutes) {
        EXPECT_THAT(post(target, body)["error"].get<std::string>(), testing::HasSubstr("runs the program ebsynth, which is not installed")) << target;
        EXPECT_FALSE(fs::exists(sandbox.file("x.mp4"))) << target;
    }
    // An empty object would be an incomplete request as well, so a 401 here shows that the token
    // is checked before the body or the tool's availability.
    for (auto target : { "/v1/art/video/animate/ebsynth", "/v1/art/video/animate/ebsynth/multi", "/v1/art/video/stylize/frame",
             "/v1/art/video/animate/generative" })
        EXPECT_EQ(running->request("POST", target, "{}").status, 401) << target;}

// Every route that runs a catalogue tool refuses as the tool does where the
// tool is withheld: headless and without EbSynth, the routes of the tools
// GET /v1/tools leaves out answer what the tool misses and run nothing.
TEST_F(VideoEbSynthWiringTest, EveryToolRouteRefusesAsItsToolDoesWhereTheToolIsWithheld)
{
    start({ .adjust = [](BrainOptions& options) { options.headless = true; } });
    std::set<std::string> offered;
    // An entry that is not an object adds an empty id. That hides no route, since routes with an
    // empty tool name are skipped anyway.
    for (const auto& tool : json::parse(running->get("/v1/tools").body, nullptr, false))
        offered.insert(tool.is_object() ? tool.value("id", "") : std::string());
    std::set<std::string> refused;
    for (const auto* routes : { &routeChain(), &routeTail() }) {
        for (const auto& route : *routes) {
            // An empty name marks a route tied to no catalogue tool. Routes of offered tools are
            // skipped as well, so the loop doesn't set real work going.
            const std::string tool(route.tool);
            if (tool.empty() || offered.contains(tool))
                continue;
            SCOPED_TRACE(std::string(route.match.text));
            auto answer = running->request(route.match.method, route.match.text, "{}", bearer);
            EXPECT_EQ(answer.status, 200) << answer.body;
            auto body = json::parse(answer.body, nullptr, false);
            // The default is true, so an answer that lacks the ok field fails the check instead of
            // passing as a refusal.
            EXPECT_EQ(body.value("ok", true), false) << answer.body;
            EXPECT_THAT(body.value("error", ""), testing::StartsWith("Tool '" + tool + "' ")) << answer.body;
            refused.insert(tool);
        }
    }
    // Guards against an empty pass: if the loop had skipped these routes, its own checks would
    // never have run for them.
    for (const char* tool : { "video_animate_ebsynth", "video_animate_ebsynth_multi", "video_animate_generative", "video_stylize_frame", "art_render", "art_iterate" })
        EXPECT_TRUE(refused.contains(tool)) << tool;
}

TEST_F(VideoEbSynthWiringTest, ArtCodeBecomesAFrameSizedKeyframeThatIsPropagated)
{
    startWithEbSynth();
    auto present = json::parse(running->request("GET", "/v1/art/video/ebsynth/status", "{\"ignored\":1}", bearer).body);
    EXPECT_EQ(present["available"], true);
    EXPECT_EQ(present["binary_path"], tools.file("ebsynth"));
    for (auto target : { "/v1/art/video/animate/ebsynth", "/v1/art/video/animate/ebsynth/multi", "/v1/art/video/stylize/frame",
             "/v1/art/video/animate/generative" }) {
        // Valid JSON of the wrong kind. The 400 comes from the request's shape, before the tool
        // gets to look for its arguments.
        auto array = running->request("POST", target, "[]", bearer);
        EXPECT_EQ(array.status, 400) << target;
        EXPECT_EQ(json::parse(array.body)["error"], "expected a JSON object body") << target;
    }
    auto frame = makePNG(sandbox.file("frame.png"), 1920, 1080, "black");
    auto stylized = post("/v1/art/video/stylize/frame",
        { { "frame_path", frame }, { "code", "<svg xmlns='http://www.w3.org/2000/svg'></svg>" }, { "backend", "svg" }, { "output_path", sandbox.file("keys/k.png") } });
    ASSERT_EQ(stylized["ok"], true) << stylized;
    // The renderer must be asked for the frame's own size, since EbSynth pairs the styled image
    // with that frame.
    EXPECT_EQ(port->sizes().back(), (std::pair<std::int64_t, std::int64_t>(1920, 1080)));
    EXPECT_EQ(stylized["width"], 1920);
    EXPECT_EQ(stylized["height"], 1080);
    EXPECT_EQ(probeClip(sandbox.file("keys/k.png")).width, 1920);

    // Makes the port answer with a size other than the 1920 by 1080 asked for. Such a render is
    // refused, and nothing is written to the output path.
    port->answerSize(1024, 1024);
    auto wrong = post("/v1/art/video/stylize/frame", { { "frame_path", frame }, { "code", "<svg></svg>" }, { "backend", "svg" }, { "output_path", sandbox.file("w.png") } });
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_FALSE(fs::exists(sandbox.file("w.png")));
    // Lifts the forced size before the renders that follow; left at 1024 by 1024, it would get the
    // 64 by 48 keyframe further down refused.
    port->answerSize(0, 0);
    auto glsl = post("/v1/art/video/stylize/frame", { { "frame_path", frame }, { "code", "void main(){}" }, { "backend", "glsl" }, { "output_path", sandbox.file("g.png") } });
    EXPECT_EQ(glsl["error"], "GenerativeArtManager: backend glsl is registered but not implemented yet");
    // "auto", the default, reads the code's shape.
    struct Detected {
        std::string code;
        std::string backend;
        std::string error;
    };
    // A row with an empty error expects a render and checks the backend chosen; the others expect
    // the refusal and leave the backend blank. Overwrite is set because the svg and p5js rows both
    // write auto.png.
    for (const auto& [code, backend, error] : {
             Detected { "<svg xmlns='http://www.w3.org/2000/svg'><rect width='10' height='10'/></svg>", "svg", "" },
             Detected { "function setup() { createCanvas(64, 48); }", "p5js", "" },
             Detected { "void main() { gl_FragColor = vec4(1.0); }", "", "GenerativeArtManager: backend glsl is registered but not implemented yet" },
             Detected { "import bpy\nbpy.ops.mesh.primitive_cube_add()", "",
                 "GenerativeArtManager: backend blender is registered but not implemented yet" },
         }) {
        auto detected = post("/v1/art/video/stylize/frame",
            { { "frame_path", frame }, { "code", code }, { "output_path", sandbox.file("auto.png") }, { "overwrite", true } });
        if (error.empty())
            EXPECT_EQ(detected["backend"], backend) << detected;
        else
            EXPECT_EQ(detected["error"], error) << detected;
    }

    auto clip = makeClip(sandbox.file("ten.mp4"), 10);
    auto turn = turnCalling(*running, "Use this keyframe to stylize the whole clip with ebsynth", "video_animate_generative",
        { { "video_path", clip }, { "code", "<svg></svg>" }, { "backend", "svg" }, { "output_path", sandbox.file("gen.mp4") }, { "cleanup", false } });
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto generated = json::parse(turn.toolResults.front(), nullptr, false);
    ASSERT_EQ(generated["ok"], true) << turn.toolResults.front();
    // No index was passed, so the middle of ten frames is used: 10 / 2 = 5. The same number,
    // padded to five digits, names the styled image.
    EXPECT_EQ(generated["keyframe_index"], 5);
    EXPECT_TRUE(generated["styled_keyframe_path"].get<std::string>().ends_with("/keyframes/styled_00005.png")) << generated;
    EXPECT_EQ(port->sizes().back(), (std::pair<std::int64_t, std::int64_t>(64, 48)));
    // The log can be compared whole because the single-frame stylisations above don't run EbSynth;
    // these nine runs are its first entries.
    EXPECT_EQ(synthesisedFrames(log()), (std::vector<int> { 6, 7, 8, 9, 10, 4, 3, 2, 1 }));
    // The offer is checked from both sides: each animation tool must be present, and nothing
    // outside this set may be. The four names listed here are tolerated, not required.
    std::set<std::string> allowed { "runway_generate_video", "zuz_recall", "memory_recall", "memory_search" };
    for (const auto& name : art::VideoAnimationTools::toolNames()) {
        allowed.insert(name);
        EXPECT_TRUE(contains(turn.offered, name)) << name;
    }
    for (const auto& name : turn.offered)
        EXPECT_TRUE(allowed.contains(name)) << name;

    auto asked = turnCalling(*running, "Is ebsynth installed? If so, stylize my clip", "video_ebsynth_status", json::object());
    EXPECT_TRUE(contains(asked.offered, "video_animate_preset"));
    EXPECT_TRUE(contains(asked.offered, "video_ebsynth_status"));
    for (const auto& name : asked.offered)
        EXPECT_TRUE(allowed.contains(name)) << name;
    ASSERT_EQ(asked.toolResults.size(), 1u);
    EXPECT_EQ(json::parse(asked.toolResults.front())["binary_path"], tools.file("ebsynth"));
}

TEST_F(VideoEbSynthWiringTest, StoppingTheTurnEndsTheRunningEbSynthAndItsJob)
{
    // An EbSynth that notes its call and its pid, then works until it is ended.
    writeScript(tools.file("ebsynth"), "echo \"$*\" >> \"$(dirname \"$0\")/ebsynth.log\"\necho $$ > \"$(dirname \"$0\")/ebsynth.pid\"\nexec sleep 600\n");
    start({ .localModels = { std::string(chatModel) } });
    auto clip = makeClip(sandbox.file("ten.mp4"), 10);
    auto style = makePNG(sandbox.file("style.png"), 64, 48);
    auto output = sandbox.file("stopped.mp4");
    auto client = openTurnCalling(*running, "Use this keyframe to stylize the whole clip with ebsynth", "video_animate_ebsynth",
        { { "video_path", clip }, { "styled_keyframe_path", style }, { "output_path", output }, { "keyframe_index", 4 } });
    auto pidText = [&] { return base::readRegularFile(tools.file("ebsynth.pid")).value_or(""); };
    // The trailing newline shows that the number was written in full; a file that is missing or
    // still empty reads as no newline and is polled again.
    ASSERT_TRUE(eventually([&] { return pidText().ends_with("\n"); }, RunningBrain::waitLimit));
    const auto pid = static_cast<pid_t>(std::stoi(pidText()));
    // Signal 0 delivers nothing and merely tests that the process exists. Without this check, a
    // script that died early would make the later one pass.
    ASSERT_EQ(::kill(pid, 0), 0);

    client->close();
    // Closing the connection stops the turn asynchronously, so the process and folder checks have
    // to wait for this line.
    ASSERT_TRUE(running->waitForLog("[Video] video_animate_ebsynth stopped with its turn: "));
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    // ESRCH means the process is gone and also reaped: a zombie would still accept signal 0.
    EXPECT_EQ(errno, ESRCH);
    auto call = lines(log()).at(0);
    // The marker " -output " is nine characters long, hence the + 9. The text after it runs to the
    // end of the call, but the later options contain no slash, so they stay attached to the file
    // name. The first parent_path drops that name, the second the pass folder, which leaves the
    // job's folder.
    auto job = fs::path(call.substr(call.find(" -output ") + 9)).parent_path().parent_path();
    EXPECT_TRUE(job.filename().string().starts_with("kiv_anim_")) << job;
    EXPECT_FALSE(fs::exists(job)) << job;
    EXPECT_FALSE(fs::exists(output));
    // One logged call means that no run for a next frame was started after the stop.
    EXPECT_EQ(lines(log()).size(), 1u);
}

} // namespace
} // namespace kiv::brain::test
