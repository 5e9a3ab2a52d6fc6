/*
 * Runs a whole brain against fake ComfyUI and Suno servers and follows a song request through both
 * ways in: the model's generate_music call and POST /v1/music. Without a cloud key the chat's song
 * is composed locally; with one, the route sends it to the cloud service. The tests then check
 * what the user meets: the saved file, the canvas, the creations list, the error sentences and the
 * health answer. They also check that keys stay out of the log.
 */
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivConfig/KeychainManager.h"
#include "KivImageGen/CreationsList.h"
#include "KivImmune/ImmuneBus.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/FakeSunoService.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {

namespace {

constexpr std::string_view songRouteHeader = "Authorization: Bearer phone-token\r\n";
constexpr const char* sunoTestKey = "sk-suno-7731-secret";

struct SongBrain {
    enum class Mode { everything, localOnly };

    // The adjust step points the brain at the fakes through this, and makes "phone-token" the one
    // token the gateway accepts.
    explicit SongBrain(std::vector<std::string> localModels = {}, Mode mode = Mode::everything)
        : running(RunningBrain::Setup { .localModels = std::move(localModels), .adjust = [this, mode](BrainOptions& options) {
            options.comfyUIBaseURL = comfy.baseUrl();
            options.sunoBaseURL = suno.baseUrl();
            options.sunoCAFile = suno.caFile();
            options.sunoDownloadScreen = suno.screen();
            options.tokenVerifier = [](const std::string& token) { return token == "phone-token"; };
            if (mode == Mode::localOnly) {
                // The setting goes into the settings file while the options are still being
                // adjusted, so the brain finds it when it starts. A failed ASSERT here leaves only
                // the lambda, and the test goes on.
                ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
            }
        } })
    {
    }

    // Makes the fake answer a finished run with one audio file on node 59. The bytes it serves for
    // that file are set through setPicture, though they are an MP3.
    static void scriptSongRuns(kiv::test::FakeComfyUI& server)
    {
        server.setOutputs([](const nlohmann::json&) {
            return nlohmann::json::parse(R"({"59":{"audio":[{"filename":"kiv_acestep_00001_.mp3","subfolder":"audio","type":"output"}]}})");
        });
        server.setPicture(kiv::test::FakeSunoService::sampleMP3());
    }

    // setAllAPIKeys takes the full set, so this replaces whatever keys were stored before.
    void storeKey(const std::string& key)
    {
        ASSERT_TRUE(running.brain->context().shared->apiKeys->setAllAPIKeys({ { "SUNO_API_KEY", key } }));
    }

    HTTPAnswer postMusic(std::string_view body) { return running.request("POST", "/v1/music", body, songRouteHeader); }

    // Reads the list on its own main queue; the lambda returns by value, so the caller gets a copy
    // that later changes do not touch.
    std::vector<imagegen::CreationItem> creations()
    {
        auto& list = *running.brain->context().media->creations;
        return list.mainQueue()->runAndWait([&] { return list.items(); });
    }

    // The order matters: the fakes are built before the brain that needs their addresses, and
    // destroyed after it, so it never outlives the servers it talks to.
    kiv::test::FakeComfyUI comfy;
    kiv::test::FakeSunoService suno;
    RunningBrain running;
};

} // namespace

// Asking for a song offers only the music tool beside the memory's; without a
// cloud key the model's call composes it on the local ComfyUI, saves the MP3
// under the data folder, plays it on the canvas and lists it.
TEST(MusicWiring, AChatTurnAskingForASongComposesItLocallyPlaysItOnTheCanvasAndListsIt)
{
    SongBrain brain({ std::string(chatModel) });
    SongBrain::scriptSongRuns(brain.comfy);

    auto turn = turnCalling(brain.running, "compose me a song about rain on a tin roof", "generate_music",
        { { "prompt", "slow folk, rain on a tin roof, acoustic guitar" } });

    auto offered = turn.offered;
    // The zuz_ and memory_ tools are set aside; what remains must be the music tool alone.
    std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
    EXPECT_EQ(offered, std::vector<std::string> { "generate_music" });
    ASSERT_EQ(turn.toolResults.size(), 1u);
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so the assert
    // stops the test and prints the raw text before anything is indexed.
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << turn.toolResults[0];
    EXPECT_EQ(answer["backend"], "acestep");
    // The call carried only a prompt, so the length and title are not the model's. The file name
    // begins with that title in lower case, without its hyphen and with an underscore for the
    // space.
    EXPECT_EQ(answer["durationSeconds"], 30);
    EXPECT_EQ(answer["title"], "ACE-Step track");
    const auto path = answer.value("filePath", "");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(brain.running.data.path()) / "Music");
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("acestep_track_"));
    EXPECT_EQ(base::readRegularFile(path), kiv::test::FakeSunoService::sampleMP3());
    EXPECT_EQ(brain.comfy.queuedGraphs().at(0)["18"]["inputs"]["tags"], "slow folk, rain on a tin roof, acoustic guitar");
    EXPECT_TRUE(brain.suno.requests().empty());

    auto& canvas = *brain.running.brain->context().canvas;
    // The canvas store is read on its main queue, and runAndWait holds the test until the checks
    // have run.
    canvas.mainQueue->runAndWait([&] {
        EXPECT_EQ(canvas.store->mediaType.get(), std::optional<std::string>("audio/mpeg"));
        EXPECT_EQ(canvas.store->attachmentPath.get(), std::optional<std::string>(path));
        EXPECT_NE(canvas.store->content.get().find("\u266a ACE-Step (local)"), std::string::npos);
    });
    auto listed = brain.creations();
    ASSERT_FALSE(listed.empty());
    // The new song must come first in the list.
    EXPECT_EQ(listed.front().filePath, path);
    EXPECT_EQ(listed.front().backend, "ACE-Step (local)");
    EXPECT_EQ(listed.front().mediaType, "audio/mpeg");
}

TEST(MusicWiring, TheSongRouteNeedsAKeyAndAnswersTheCloudClientsSongOrItsFailure)
{
    SongBrain brain;
    auto refused = brain.postMusic(R"({"prompt":"a waltz"})");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(nlohmann::json::parse(refused.body)["error"], "local_backend_unreachable");
    // The same body without a token gets 401 rather than 503, so the token is checked before a
    // backend is sought.
    EXPECT_EQ(brain.running.request("POST", "/v1/music", R"({"prompt":"a waltz"})").status, 401);

    brain.storeKey(sunoTestKey);
    // The prompt is only spaces and a newline, so it is empty once trimmed.
    auto blank = brain.postMusic(R"({"prompt":"  \n "})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(nlohmann::json::parse(blank.body)["error"], "prompt must be non-empty");
    auto garbled = brain.postMusic("a waltz, please");
    EXPECT_EQ(garbled.status, 400);
    EXPECT_EQ(nlohmann::json::parse(garbled.body)["error"], "expected JSON {prompt, instrumental?, title?}");
    auto reported = brain.running.brain->context().shared->immuneBus->recent();
    auto event = std::ranges::find_if(reported, [](const immune::ImmuneEvent& seen) { return seen.kind == "music_request_decode_failed"; });
    ASSERT_NE(event, reported.end());
    // "a waltz, please" is 15 bytes. The event records the body's size, and for the site only the
    // file name is pinned, so code may move within that file.
    EXPECT_EQ(event->context.at("body_bytes"), "15");
    EXPECT_TRUE(event->context.at("site").starts_with("MusicRoutes.cpp:")) << event->context.at("site");
    EXPECT_TRUE(brain.suno.requests().empty());

    // The two refused bodies sent nothing to the cloud, so this song is request 0 there, with its
    // outer spaces trimmed. The title expected below comes from the service, as the request gave
    // none.
    auto made = brain.postMusic(R"({"prompt":"  a waltz for two  ","instrumental":true})");
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(nlohmann::json::parse(brain.suno.requests().at(0).body)["prompt"], "a waltz for two");
    EXPECT_EQ(brain.suno.requests().at(0).header("Authorization"), std::optional<std::string>(std::string("Bearer ") + sunoTestKey));
    auto song = nlohmann::json::parse(made.body, nullptr, false);
    ASSERT_TRUE(song.is_object()) << made.body;
    EXPECT_EQ(song["title"], "Rain on Tin");
    EXPECT_EQ(song["durationSeconds"], 42.5);
    EXPECT_FALSE(song.contains("downloadURL"));
    // The answer writes each slash as \/, so a search of the raw body needs the backslashes; the
    // parsed filePath below has plain slashes.
    EXPECT_NE(made.body.find("\\/Music\\/Rain on Tin_"), std::string::npos) << made.body;
    EXPECT_EQ(base::readRegularFile(song.value("filePath", "")), brain.suno.mp3());

    // The service's 401 reaches the caller as 502, since a 401 from this route means the caller's
    // own token was refused.
    brain.suno.answerCreate({ 401, {}, "bad key" });
    auto failed = brain.postMusic(R"({"prompt":"a waltz"})");
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(nlohmann::json::parse(failed.body)["error"], "Suno did not accept the API key; check the key in Models \u2192 Cloud API Keys.");

    auto health = nlohmann::json::parse(brain.running.get("/v1/health").body, nullptr, false);
    EXPECT_NE(health.dump().find("\"music\""), std::string::npos) << health.dump();
    // Checked last, so the log covers every request above, the refused one included.
    EXPECT_EQ(brain.running.log.output().find(sunoTestKey), std::string::npos);
    EXPECT_EQ(made.body.find(sunoTestKey), std::string::npos);
}

// A key from Kiv's environment that the song service refuses: the refusal
// names the variable, asked for by the route and by the chat's tool alike,
// in sentences with one stop each.
TEST(MusicWiring, AWrongSunoKeyFromTheEnvironmentIsNamedByItsVariableWhereverTheSongIsAskedFor)
{
    // Declared before the brain, so the variable is set when the brain starts and is restored only
    // after the brain has gone.
    kiv::test::ScopedEnv wrongKey("SUNO_API_KEY", "sk-suno-wrong-0000");
    SongBrain brain({ std::string(chatModel) });
    brain.suno.answerCreate({ 401, { { "Content-Type", "application/json" } }, R"({"detail":"Invalid API key"})" });

    auto refused = brain.postMusic(R"({"prompt":"a waltz"})");
    EXPECT_EQ(refused.status, 502);
    // The same refusal of a stored key points to the Models page instead; the sentence follows
    // where the key came from.
    EXPECT_EQ(nlohmann::json::parse(refused.body)["error"], "Suno did not accept the API key; check the key in the SUNO_API_KEY variable of Kiv's environment.");

    auto turn = turnCalling(brain.running, "compose me a song about rain", "generate_music", { { "prompt", "slow folk about rain" } });
    ASSERT_EQ(turn.toolResults.size(), 1u);
    const auto result = turn.toolResults[0];
    EXPECT_NE(result.find("Suno could not make the song: Suno did not accept the API key; check the key in the SUNO_API_KEY variable of Kiv's environment. "),
        std::string::npos) << result;
    // The tool puts the client's sentence inside a longer text; a second stop added at the join
    // would show as "..".
    EXPECT_EQ(result.find(".."), std::string::npos) << result;
    EXPECT_EQ(brain.running.log.output().find("sk-suno-wrong-0000"), std::string::npos);
}

TEST(MusicWiring, LocalOnlyModeLeavesTheMusicToolOut)
{
    SongBrain brain({}, SongBrain::Mode::localOnly);
    auto tools = brain.running.get("/v1/tools");
    ASSERT_EQ(tools.status, 200);
    // The quotes are part of the search, so only the whole tool name matches.
    EXPECT_EQ(tools.body.find("\"generate_music\""), std::string::npos);
    EXPECT_TRUE(brain.running.waitForLog("[ToolBoot] Skipping Suno music tools \u2014 kiv.localOnlyMode is ON"));
}

// Health is answered without reading the keychain on each request, yet a key
// stored or removed while the program runs shows in the very next answer.
TEST(MusicWiring, HealthOffersMusicFromTheNextAnswerAfterAKeyIsStoredOrRemoved)
{
    kiv::test::ScopedEnv noVariable("SUNO_API_KEY", "");
    SongBrain brain;
    const auto offersMusic = [&brain] {
        auto health = brain.running.get("/v1/health");
        EXPECT_EQ(health.status, 200);
        auto features = nlohmann::json::parse(health.body, nullptr, false)["features"];
        return std::find(features.begin(), features.end(), "music") != features.end();
    };
    EXPECT_FALSE(offersMusic());
    // Asked twice so that the second answer may come from what health remembers; the next one must
    // still change as soon as the key is stored.
    EXPECT_FALSE(offersMusic());
    brain.storeKey(sunoTestKey);
    EXPECT_TRUE(offersMusic());
    // An empty set removes the stored key.
    ASSERT_TRUE(brain.running.brain->context().shared->apiKeys->setAllAPIKeys({}));
    EXPECT_FALSE(offersMusic());
}

} // namespace kiv::brain::test
