/*
 * Checks two video generators, ToonCrafter between two keyframes and Wan from one seed picture,
 * against a fake ComfyUI server. Both upload their pictures, queue a graph that uses them, poll
 * the history and download the first video they find in a node's gifs or images list. The tests
 * script the outputs beforehand and then compare the uploads, the graph and the number of lookups.
 * Each generator has its own limit on lookups and its own wording in the log.
 */
#include "ComfyTestKit.h"

#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

namespace kiv::flux::test {

namespace {

using kiv::test::FakeComfyUI;

// Shared by the tests of both generators, which is why a Wan run below also ends in a file with
// this name. kOther is there to be passed over: no test serves it.
const nlohmann::json kFile = nlohmann::json::array({ { { "filename", "kiv_tooncraft_00001.mp4" }, { "subfolder", "" }, { "type", "output" } } });
const nlohmann::json kOther = nlohmann::json::array({ { { "filename", "other.png" }, { "subfolder", "" }, { "type", "output" } } });

FakeComfyUI::OutputsMaker outputsOf(nlohmann::json node)
{
    // The node is captured by value because the returned function is called after outputsOf has
    // ended. It ignores its argument and reports the same output under node 29 whatever was
    // queued.
    return [node](const nlohmann::json&) { return nlohmann::json { { "29", node } }; };
}

std::string wanModels(const nlohmann::json& model)
{
    // The argument is the whole value of model, so a usable one is again an array whose first
    // element is the array of names.
    return nlohmann::json { { "WanVideoModelLoader", { { "input", { { "required", { { "model", model } } } } } } } }.dump();
}

} // namespace

TEST(ToonCrafterGenerator, UploadsBothKeyframesAndFetchesTheVideoFromGifsFirst)
{
    FakeComfyUI server;
    // Both lists hold a file, and only the one in gifs is served, so reading images first would
    // fail the test.
    server.setOutputs(outputsOf({ { "gifs", kFile }, { "images", kOther } }));
    server.serveFile("kiv_tooncraft_00001.mp4", { 200, {}, "MP4-BYTES" });
    LineLog log;
    ToonCrafterGenerator generator(connectionTo(server.baseUrl(), log));

    auto video = generator.tween(kiv::test::testPNG(8, 8), kiv::test::testPNG(8, 8), "the dancer leaps", 16, 8, 20, 7.0);

    ASSERT_TRUE(video);
    EXPECT_EQ(*video, "MP4-BYTES");
    auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // The keyframes go up in argument order, a before b; the graph then refers to them by these
    // names.
    EXPECT_TRUE(uploads[0].fileName.starts_with("kiv_tc_a_")) << uploads[0].fileName;
    EXPECT_TRUE(uploads[1].fileName.starts_with("kiv_tc_b_")) << uploads[1].fileName;
    EXPECT_TRUE(uploads[0].boundary.starts_with("kiv-tooncraft-"));
    auto graph = server.queuedGraphs().at(0);
    EXPECT_EQ(graph.size(), 13u);
    EXPECT_EQ(graph["1"]["inputs"]["image"], uploads[0].fileName);
    EXPECT_EQ(graph["7"]["inputs"]["get_image_size"], nlohmann::json::array({ "5", 0 }));
    // The prompt given to tween must not end up in node 50, whose text stays empty.
    EXPECT_EQ(graph["50"]["inputs"]["text"], "");
    auto interpolation = graph["57"]["inputs"];
    EXPECT_EQ(interpolation["frames"], 16);
    EXPECT_EQ(interpolation["cfg"], 7.0);
    EXPECT_EQ(interpolation["eta"], 1.0);
    EXPECT_EQ(graph["29"]["inputs"]["frame_rate"], 8);
    EXPECT_EQ(graph["29"]["inputs"]["format"], "video/h264-mp4");
    EXPECT_TRUE(log.lines().empty());
}

TEST(ToonCrafterGenerator, SkipsANodeWithEmptyGifsAndGivesUpAfterSixHundredLookups)
{
    FakeComfyUI server;
    // An empty gifs list rules out the whole node: the generator does not fall back to the file in
    // images, and keeps polling to its limit of 600.
    server.setOutputs(outputsOf({ { "gifs", nlohmann::json::array() }, { "images", kOther } }));
    LineLog log;
    ToonCrafterGenerator generator(connectionTo(server.baseUrl(), log));
    EXPECT_FALSE(generator.tween("a", "b", "", 16, 8, 20, 7.0));
    EXPECT_EQ(server.count("GET", "/history/"), 600u);
    EXPECT_EQ(server.count("GET", "/view"), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "ToonCrafter poll timeout for prompt prompt-1" });

    FakeComfyUI refusing;
    refusing.answerUpload({ 500, {}, "disk full" });
    LineLog refusals;
    ToonCrafterGenerator refused(connectionTo(refusing.baseUrl(), refusals));
    EXPECT_FALSE(refused.tween("a", "b", "", 16, 8, 20, 7.0));
    // One recorded upload means that the second keyframe is not tried once the first is refused.
    EXPECT_EQ(refusing.uploads().size(), 1u);
    EXPECT_EQ(refusals.lines(), (std::vector<std::string> { "ToonCrafter upload failed: HTTP 500", "ToonCrafter: keyframe upload failed" }));
}

TEST(WanGenerator, IsAvailableOnlyWhenTheModelListNamesATI2V5BFile)
{
    using List = std::vector<std::string>;
    // Letter case and separators may vary, but a single name must carry every part. In the third
    // row "ti2v-5b" lacks "wan", and the "wan" in the neighbouring name does not make up for it.
    // The fourth row has its name outside the inner array.
    const std::vector<std::pair<std::string, bool>> cases {
        { wanModels(nlohmann::json::array({ List { "Wan2_2-TI2V-5B-Turbo_fp16.safetensors" } })), true },
        { wanModels(nlohmann::json::array({ List { "wan2.2_ti2v_5B_fp16.safetensors" } })), true },
        { wanModels(nlohmann::json::array({ List { "wan2.2_t2v_14B.safetensors", "ti2v-5b.safetensors" } })), false },
        { wanModels(nlohmann::json::array({ "Wan2_2-TI2V-5B-Turbo_fp16.safetensors" })), false },
        { "{}", false },
    };
    for (const auto& [body, available] : cases) {
        FakeComfyUI server;
        server.answerObjectInfo("WanVideoModelLoader", { 200, {}, body });
        LineLog log;
        WanGenerator generator(connectionTo(server.baseUrl(), log));
        EXPECT_EQ(generator.checkAvailable(), available) << body;
        EXPECT_EQ(generator.checkAvailable(), available);
        // Two calls but one request: the generator remembers its first answer, a negative one
        // included.
        EXPECT_EQ(server.count("GET", "/object_info/"), 1u);
    }
}

TEST(WanGenerator, AnimatesTheUploadedSeedAndGivesUpAfterNineHundredLookups)
{
    // Pins the text by its length in bytes, so an accidental edit that changes the length shows up
    // here.
    EXPECT_EQ(WanGenerator::negativePrompt.size(), 392u);
    FakeComfyUI server;
    // A gifs value that is no list is passed over and images is read, unlike the empty list in the
    // ToonCrafter test. The output also sits under node 29 while the graph sets its file prefix in
    // node 92, so the video cannot be looked up by that id.
    server.setOutputs(outputsOf({ { "gifs", "not a list" }, { "images", kFile } }));
    server.serveFile("kiv_tooncraft_00001.mp4", { 200, {}, "WAN-MP4" });
    LineLog log;
    WanGenerator generator(connectionTo(server.baseUrl(), log));
    auto video = generator.animate(kiv::test::testPNG(8, 8), "the waves roll", 49, 24, 30, 5.0);
    ASSERT_TRUE(video);
    EXPECT_EQ(*video, "WAN-MP4");
    EXPECT_TRUE(server.uploads().at(0).fileName.starts_with("kiv_wan_seed_"));
    auto graph = server.queuedGraphs().at(0);
    EXPECT_EQ(graph.size(), 11u);
    EXPECT_EQ(graph["16"]["inputs"]["negative_prompt"], WanGenerator::negativePrompt);
    EXPECT_EQ(graph["78"]["inputs"]["num_frames"], 49);
    // Chosen by the generator: no argument of animate carries 8.0.
    EXPECT_EQ(graph["27"]["inputs"]["shift"], 8.0);
    EXPECT_EQ(graph["92"]["inputs"]["filename_prefix"], "kiv_wan");

    FakeComfyUI never;
    // With -1 the run does not finish however often it is looked up, so only the limit of 900
    // lookups ends the wait.
    never.finishAfterLookups(-1);
    LineLog timeouts;
    WanGenerator waiting(connectionTo(never.baseUrl(), timeouts));
    EXPECT_FALSE(waiting.animate("seed", "still", 49, 24, 30, 5.0));
    EXPECT_EQ(never.count("GET", "/history/"), 900u);
    EXPECT_EQ(timeouts.lines(), std::vector<std::string> { "Wan poll timeout for prompt prompt-1" });
}

} // namespace kiv::flux::test
