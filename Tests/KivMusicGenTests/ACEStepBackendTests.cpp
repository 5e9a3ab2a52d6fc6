#include "SongTestKit.h"

#include "KivMusicGen/ACEStepBackend.h"
#include "KivTestSupport/FakeComfyUI.h"

#include <gtest/gtest.h>

namespace kiv::musicgen::test {

namespace {

using kiv::test::FakeComfyUI;

constexpr const char* kCheckpoint = "ace_step_v1_3.5b.safetensors";

// The run's one file listed under `key` of the SaveAudioMP3 node.
FakeComfyUI::OutputsMaker audioUnder(std::string key, nlohmann::json files = nullptr)
{
    return [key, files](const nlohmann::json&) {
        auto listed = files.is_null() ? nlohmann::json::array({ { { "filename", "kiv_acestep_00001_.mp3" }, { "subfolder", "audio" }, { "type", "output" } } })
                                      : files;
        return nlohmann::json { { "59", { { key, listed } } } };
    };
}

} // namespace

TEST(ACEStepBackend, QueuesTheSevenNodeSongGraphAndReturnsTheMP3ItListsUnderAudio)
{
    FakeComfyUI server;
    server.setOutputs(audioUnder("audio"));
    server.setPicture(kiv::test::FakeSunoService::sampleMP3());
    server.finishAfterLookups(41);
    SongLog log;
    ACEStepBackend backend(comfyAt(server.baseUrl() + "/"), kCheckpoint, log.sink());
    const std::string tags(200, 't');

    auto mp3 = backend.generate(tags, "rain on the roof", 30, 50, 5.0);

    ASSERT_TRUE(mp3);
    EXPECT_EQ(*mp3, kiv::test::FakeSunoService::sampleMP3());
    ASSERT_EQ(server.queuedGraphs().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/prompt");
    auto graph = server.queuedGraphs()[0];
    EXPECT_EQ(graph.size(), 7u);
    EXPECT_EQ(graph["14"], nlohmann::json::parse(R"({"class_type":"CheckpointLoaderSimple","inputs":{"ckpt_name":"ace_step_v1_3.5b.safetensors"}})"));
    EXPECT_EQ(graph["17"]["inputs"], nlohmann::json::parse(R"({"seconds":30.0,"batch_size":1.0})"));
    EXPECT_EQ(graph["18"]["inputs"], (nlohmann::json { { "clip", { "14", 1 } }, { "tags", tags }, { "lyrics", "rain on the roof" }, { "lyrics_strength", 0.99 } }));
    EXPECT_EQ(graph["44"]["inputs"], (nlohmann::json { { "clip", { "14", 1 } }, { "tags", "" }, { "lyrics", "" }, { "lyrics_strength", 0.99 } }));
    auto sampler = graph["52"]["inputs"];
    EXPECT_EQ(graph["52"]["class_type"], "KSampler");
    EXPECT_TRUE(sampler["seed"].is_number_integer());
    EXPECT_GE(sampler["seed"].get<std::int64_t>(), 0);
    EXPECT_LT(sampler["seed"].get<std::int64_t>(), 2'147'483'648);
    sampler.erase("seed");
    EXPECT_EQ(sampler, nlohmann::json::parse(R"({"steps":50,"cfg":5.0,"sampler_name":"euler","scheduler":"simple","denoise":1.0,
        "model":["14",0],"positive":["18",0],"negative":["44",0],"latent_image":["17",0]})"));
    EXPECT_EQ(graph["49"], nlohmann::json::parse(R"({"class_type":"VAEDecodeAudio","inputs":{"samples":["52",0],"vae":["14",2]}})"));
    EXPECT_EQ(graph["59"], nlohmann::json::parse(R"({"class_type":"SaveAudioMP3","inputs":{"audio":["49",0],"filename_prefix":"kiv_acestep","quality":"V0"}})"));
    EXPECT_EQ(log.lines(MusicGenLogLevel::info),
        (std::vector<std::string> { "ACE-Step: submitting a song, seconds=30.0", "ACE-Step: downloaded " + std::to_string(mp3->size()) + " bytes after 42s" }));
    EXPECT_EQ(log.lines(MusicGenLogLevel::debug), (std::vector<std::string> { "ACE-Step: song tags=" + std::string(80, 't') }));
    EXPECT_TRUE(log.lines(MusicGenLogLevel::error).empty());
}

TEST(ACEStepBackend, ReadsImagesOnlyWhenANodeHasNoAudioList)
{
    const auto file = nlohmann::json::array({ { { "filename", "kiv_acestep_00001_.mp3" }, { "subfolder", "" }, { "type", "output" } } });
    struct Case {
        const char* name;
        FakeComfyUI::OutputsMaker outputs;
        bool found;
    };
    const std::vector<Case> cases {
        { "images only", audioUnder("images"), true },
        { "audio not a list of objects", [file](const nlohmann::json&) { return nlohmann::json { { "59", { { "audio", "x" }, { "images", file } } } }; }, true },
        { "empty audio list", [file](const nlohmann::json&) { return nlohmann::json { { "59", { { "audio", nlohmann::json::array() }, { "images", file } } } }; }, false },
    };
    for (const auto& testCase : cases) {
        FakeComfyUI server;
        server.setOutputs(testCase.outputs);
        SongLog log;
        ACEStepBackend backend(comfyAt(server.baseUrl()), kCheckpoint, log.sink());
        EXPECT_EQ(backend.generate("lo-fi", "", 10, 50, 5.0).has_value(), testCase.found) << testCase.name;
        if (!testCase.found) {
            EXPECT_EQ(server.count("GET", "/history/"), 300u);
            EXPECT_EQ(server.count("GET", "/view"), 0u);
            EXPECT_EQ(log.lines(MusicGenLogLevel::error), std::vector<std::string> { "ACE-Step poll timeout for prompt prompt-1" });
        }
    }
}

TEST(ACEStepBackend, ARefusedQueueShowsTheBodyOnlyWhenItIsText)
{
    struct Case {
        std::string body;
        std::string line;
    };
    const std::vector<Case> cases {
        { std::string("\xff\xfe\x80 oom", 7), "ACE-Step /prompt failed: HTTP 500 \u2014 " },
        { "CUDA out of memory", "ACE-Step /prompt failed: HTTP 500 \u2014 CUDA out of memory" },
    };
    for (const auto& testCase : cases) {
        FakeComfyUI server;
        server.answerPrompt({ 500, {}, testCase.body });
        SongLog log;
        ACEStepBackend backend(comfyAt(server.baseUrl()), kCheckpoint, log.sink());
        EXPECT_FALSE(backend.generate("lo-fi", "", 30, 50, 5.0));
        EXPECT_EQ(log.lines(MusicGenLogLevel::error), std::vector<std::string> { testCase.line });
        EXPECT_EQ(server.count("GET", "/history/"), 0u);
    }
}

} // namespace kiv::musicgen::test
