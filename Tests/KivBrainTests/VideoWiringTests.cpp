/*
 * Runs tool calls through a running brain whose Runway traffic goes to a local fake service, and
 * checks what they leave behind: the saved file, the canvas, the creations list and the user's own
 * files. VideoBrain bends the options before the brain starts. The chat tests then pass a scripted
 * call to turnCalling and read both the tools offered and the results. The canvas and the
 * creations are read on their main queues, because the brain works on them from other threads.
 */
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include "KivBase/Files.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "KivCanvas/CanvasStore.h"
#include "KivConfig/KeychainManager.h"
#include "KivImageGen/CreationsList.h"
#include "KivTestSupport/FakeRunwayService.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {

namespace {

struct VideoBrain {
    // localOnly writes kiv.localOnlyMode into the settings before the brain is built, since the
    // tools are registered or skipped while it boots.
    enum class Mode { everything, localOnly };

    explicit VideoBrain(std::vector<std::string> localModels = {}, Mode mode = Mode::everything)
        : running(RunningBrain::Setup { .localModels = std::move(localModels), .adjust = [this, mode](BrainOptions& options) {
            // The address, certificate file and download screen all come from the fake service and
            // belong together: with the address alone, the brain would have no reason to accept
            // the fake's certificate or its downloads.
            options.runwayBaseURL = service.apiRoot();
            options.runwayCAFile = service.caFile();
            options.runwayDownloadScreen = service.screen();
            // Returns at once, so waiting between status polls costs the test no time.
            options.runwayPollWait = [](std::chrono::nanoseconds, std::stop_token) {};
            options.videoFolder = videos.path() + "/Kiv";
            if (mode == Mode::localOnly) {
                // ASSERT_TRUE leaves just this lambda. The constructor still goes on, with the
                // failure recorded.
                ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
            }
        } })
    {
    }

    // Takes the items on the list's own main queue and hands back a vector the test owns, so later
    // changes to the list cannot disturb it.
    std::vector<imagegen::CreationItem> creations()
    {
        auto& list = *running.brain->context().media->creations;
        return list.mainQueue()->runAndWait([&] { return list.items(); });
    }

    // The order of these members matters. The adjust lambda reads videos and service while running
    // is being constructed, so both must be declared before it. They are also destroyed after it,
    // so the brain never outlives its service or folder.
    kiv::test::TempDir videos;
    kiv::test::FakeRunwayService service;
    RunningBrain running;
};

} // namespace

// Asking for a video offers the video tools (the service's and the
// stylisation family's) beside the memory's; with a
// key in the keychain the model's call saves the service's MP4 in the video
// folder, shows it on the canvas and lists it once.
TEST(VideoWiring, AChatTurnAskingForAVideoMakesItShowsItOnTheCanvasAndListsItOnce)
{
    VideoBrain brain({ std::string(chatModel) });
    // The key is stored after the brain has started, so the offer and the call below must pick it
    // up without a restart.
    ASSERT_TRUE(brain.running.brain->context().shared->apiKeys->setAllAPIKeys({ { "RUNWAY_API_KEY", "rk-secret-41" } }));

    auto turn = turnCalling(brain.running, "make me a short video of waves at sunset", "runway_generate_video",
        { { "prompt", "waves rolling in at sunset, golden light" } });

    auto offered = turn.offered;
    // With the memory tools removed, the rest must match exactly, order included: the service's
    // tool, then the stylisation tools. The EbSynth ones are not in the list, so the test expects
    // a machine without EbSynth.
    std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
    EXPECT_EQ(offered,
        (std::vector<std::string> { "runway_generate_video",
            "video_animate_preset", "video_apply_preset", "video_extract_frames", "video_reassemble", "video_stylize_frame" }));
    ASSERT_EQ(turn.toolResults.size(), 1u);
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << turn.toolResults[0];
    EXPECT_EQ(answer["ok"], true);
    const auto path = answer.value("filePath", "");
    // The test never creates the Kiv folder under videos, so the brain has to make it before
    // saving.
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(brain.videos.path()) / "Kiv");
    EXPECT_EQ(base::readRegularFile(path), brain.service.video());
    EXPECT_EQ(brain.service.requests().at(0).header("Authorization"), std::optional<std::string>("Bearer rk-secret-41"));

    auto& canvas = *brain.running.brain->context().canvas;
    // The queue's wait lets the three values be read as one state, with no canvas update between
    // them.
    canvas.mainQueue->runAndWait([&] {
        EXPECT_EQ(canvas.store->content.get(), "file://" + path);
        EXPECT_EQ(canvas.store->mediaType.get(), std::optional<std::string>("video/mp4"));
        EXPECT_EQ(canvas.store->attachmentPath.get(), std::optional<std::string>(path));
    });
    auto listed = brain.creations();
    // Counting by path catches a video listed twice, which a plain search would miss.
    auto forFile = std::ranges::count_if(listed, [&](const imagegen::CreationItem& item) { return item.filePath == path; });
    EXPECT_EQ(forFile, 1);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().backend, "Runway");
    EXPECT_EQ(listed.front().width, 1280);
    // The key went out in the Authorization header checked above, but it must not show up in the
    // brain's log.
    EXPECT_EQ(brain.running.log.output().find("rk-secret-41"), std::string::npos);
}

TEST(VideoWiring, LocalOnlyModeLeavesTheVideoToolOut)
{
    VideoBrain brain({}, VideoBrain::Mode::localOnly);
    // The quotes are part of the search, so it matches the whole tool name in the JSON. The log
    // line below then shows that the mode is the reason it is absent.
    auto tools = brain.running.get("/v1/tools");
    ASSERT_EQ(tools.status, 200);
    EXPECT_EQ(tools.body.find("\"runway_generate_video\""), std::string::npos);
    EXPECT_TRUE(brain.running.waitForLog("[ToolBoot] Skipping runway video tools \u2014 kiv.localOnlyMode is ON"));
}

// The assistant's preset call into a folder of the user's holding their own
// frame_00001.png: refused, naming it, and the drawing is byte for byte as
// it was; a folder of the call's own making gets every styled frame.
TEST(VideoWiring, ThePresetToolNeverWritesOverAFileOfTheUsersAndFillsANewFolder)
{
    VideoBrain brain({ std::string(chatModel) });
    const auto media = brain.running.data.path() + "/media";
    const auto frames = media + "/frames";
    const auto drawings = media + "/drawings";
    std::filesystem::create_directories(frames);
    std::filesystem::create_directories(drawings);
    // Two frames are enough: the pattern numbers them frame_00001.png and frame_00002.png, and
    // just the first clashes with the user's drawing.
    auto made = process::run({ .program = "/usr/bin/ffmpeg",
        .arguments = { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=2", "-frames:v", "2", frames + "/frame_%05d.png" } });
    ASSERT_TRUE(made && made->status == process::ExitStatus::exited(0)) << (made ? made->standardError : made.error().message);
    ASSERT_TRUE(base::writeFileAtomically(drawings + "/frame_00001.png", "my own drawing", 0644));
    // The reference copy lies outside the drawings folder, so the listing below can still expect a
    // single file there.
    ASSERT_TRUE(base::writeFileAtomically(brain.running.data.path() + "/drawing-before.png", "my own drawing", 0644));

    auto refused = turnCalling(brain.running, "Turn the frames of my video into a pencil sketch and put them with my drawings",
        "video_apply_preset", { { "source_dir", frames }, { "dest_dir", drawings }, { "preset", "sketch" } });
    ASSERT_EQ(refused.toolResults.size(), 1u);
    auto answer = nlohmann::json::parse(refused.toolResults[0], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << refused.toolResults[0];
    EXPECT_EQ(answer["ok"], false);
    // One clash refuses the whole job. frame_00002.png would have been free, yet it is not written
    // either, as the listing below confirms.
    EXPECT_EQ(answer.value("error", ""), "VideoAnimationManager: " + drawings
            + " already holds frame_00001.png; nothing was written there. Choose a new or empty folder for the stylized frames");
    // cmp exits with 0 only when the files are identical. A difference or an unreadable file gives
    // another status and fails the check.
    auto compared = process::run({ .program = "/usr/bin/cmp", .arguments = { brain.running.data.path() + "/drawing-before.png", drawings + "/frame_00001.png" } });
    ASSERT_TRUE(compared) << compared.error().message;
    EXPECT_EQ(compared->status, process::ExitStatus::exited(0)) << compared->standardOutput;
    EXPECT_EQ(kiv::test::folderEntries(drawings), std::vector<std::string> { "frame_00001.png" });

    // The folder does not exist yet, so the tool has to create it. The styled frames keep their
    // source names.
    const auto sketched = media + "/sketched";
    auto done = turnCalling(brain.running, "Now turn the frames of my video into a pencil sketch in a new folder called sketched", "video_apply_preset",
        { { "source_dir", frames }, { "dest_dir", sketched }, { "preset", "sketch" } });
    ASSERT_EQ(done.toolResults.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(done.toolResults[0], nullptr, false).value("ok", false), true) << done.toolResults[0];
    EXPECT_EQ(kiv::test::folderEntries(sketched), (std::vector<std::string> { "frame_00001.png", "frame_00002.png" }));
}

} // namespace kiv::brain::test
