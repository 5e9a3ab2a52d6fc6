/*
 * Drives the music tool from its JSON arguments to its JSON answer, with a fake cloud song service
 * and a fake ComfyUI behind it. With a key the tool asks the cloud first and turns to the local
 * ACE-Step backend when that fails; without one it goes straight to the local backend. A finished
 * song is also delivered to the canvas as an HTML page, which the bench records so tests can
 * compare answer, page and saved file. The remaining tests cover the limits on length, the error
 * texts and the escaping in the page.
 */
#include "SongTestKit.h"

#include "KivBase/Files.h"
#include "KivMusicGen/MusicCanvasHTML.h"
#include "KivMusicGen/MusicTools.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kiv::musicgen::test {

namespace {

using kiv::test::FakeComfyUI;
using kiv::test::FakeSunoService;

constexpr const char* kCloudKey = "sk-suno-secret-7731";

// One delivery to the canvas, copied in full so that it can be examined after the tool call has
// returned.
struct Shown {
    std::string title;
    std::string page;
    std::optional<std::string> attachment;
    std::string mediaType;
};

// The two song services, the tools over them and what reached the canvas.
struct SongBench {
    // Without a key the resolver yields nothing, which is how a test selects the local backend.
    explicit SongBench(std::optional<std::string> key = std::nullopt)
    {
        // The fake reports one finished audio file whatever graph was queued, so tests check the
        // graph separately through queuedGraphs().
        comfy.setOutputs([](const nlohmann::json&) {
            return nlohmann::json::parse(R"({"59":{"audio":[{"filename":"kiv_acestep_00001_.mp3","subfolder":"audio","type":"output"}]}})");
        });
        // The fake's picture content stands in for the audio here: the bytes set on this line are
        // the ones a local track is later expected to contain.
        comfy.setPicture(FakeSunoService::sampleMP3());
        MusicTools::Dependencies deps;
        deps.suno = std::make_shared<MusicGenEngine>(sunoSettings(home.path(), suno, log));
        deps.aceStep = std::make_shared<ACEStepBackend>(comfyAt(comfy.baseUrl()), "ace_step_v1_3.5b.safetensors", log.sink());
        deps.keyResolver = [key] { return key; };
        deps.outputDir = home.path() + "/Music";
        // The callback keeps a pointer to this bench, so the bench has to stay where it was built
        // for as long as the tools can deliver.
        deps.deliver = [this](const std::string& title, const std::string& page, const std::optional<std::string>& attachment,
                           const std::string& mediaType) { shown.push_back({ title, page, attachment, mediaType }); };
        tools = std::make_unique<MusicTools>(std::move(deps));
    }

    nlohmann::json call(const nlohmann::json& args)
    {
        // The unparsed text is kept because some checks concern the exact output, such as key
        // order and escaped slashes, which parsing would hide.
        raw = tools->execute("generate_music", args);
        // With exceptions turned off, invalid JSON gives a discarded value, so a test fails on its
        // own check and can print the raw text.
        return nlohmann::json::parse(raw, nullptr, false);
    }

    kiv::test::TempDir home;
    FakeComfyUI comfy;
    FakeSunoService suno;
    SongLog log;
    std::vector<Shown> shown;
    // Declared after the fakes, the log and the list of deliveries, so it is destroyed before them
    // and nothing it holds outlives what it points to.
    std::unique_ptr<MusicTools> tools;
    std::string raw;
};

} // namespace

TEST(MusicTools, ClampsTheLengthAndDefaultsItToThirtySeconds)
{
    // Lengths are held between 10 and 240 seconds: 5 rises to 10, 500 drops to 240, and 42.5
    // passes with its fraction. An absent value gives 30, and so does the string "60", which is
    // not converted to a number.
    const std::vector<std::pair<nlohmann::json, double>> cases {
        { { { "seconds", 5 } }, 10 },
        { { { "seconds", 500 } }, 240 },
        { { { "seconds", 42.5 } }, 42.5 },
        { nlohmann::json::object(), 30 },
        { { { "seconds", "60" } }, 30 },
    };
    for (const auto& [args, seconds] : cases)
        EXPECT_EQ(MusicTools::clampedSeconds(args), seconds) << args.dump();
}

TEST(MusicTools, MakesALocalTrackWithoutAKeyAndPlaysItOnTheCanvas)
{
    SongBench bench;
    // Each argument here gets changed on its way: the prompt is trimmed, the lyrics give way to
    // the instrumental flag and 5 seconds become 10.
    auto answer = bench.call({ { "prompt", "  rain on a tin roof  " }, { "lyrics", "drip drop" }, { "instrumental", true }, { "seconds", 5 } });

    ASSERT_TRUE(answer.is_object()) << bench.raw;
    const auto path = answer.value("filePath", "");
    // The match covers the entire raw answer, so it fixes the alphabetical order of the keys and
    // the writing of each slash in the path as a backslash and a slash. Parsing removes that
    // escape, so the path read above can be opened directly.
    std::regex expected(R"(\{"backend":"acestep","downloadURL":"","durationSeconds":10,"filePath":".*\\/Music\\/acestep_track_[0-9]+\.mp3",)"
                        R"("fileSizeBytes":[0-9]+,"ok":true,"prompt":"rain on a tin roof","title":"ACE-Step track"\})");
    EXPECT_TRUE(std::regex_match(bench.raw, expected)) << bench.raw;
    EXPECT_EQ(base::readRegularFile(path), FakeSunoService::sampleMP3());
    EXPECT_EQ(answer["fileSizeBytes"], FakeSunoService::sampleMP3().size());
    auto graph = bench.comfy.queuedGraphs().at(0);
    // An instrumental track must reach the graph with empty lyrics, even though the caller
    // supplied some.
    EXPECT_EQ(graph["18"]["inputs"]["lyrics"], "");
    EXPECT_EQ(graph["17"]["inputs"]["seconds"], 10.0);
    // With no key the cloud service is not contacted at all, not even to be refused.
    EXPECT_EQ(bench.suno.requests().size(), 0u);

    ASSERT_EQ(bench.shown.size(), 1u);
    const auto& shown = bench.shown[0];
    EXPECT_EQ(shown.title, "ACE-Step track");
    EXPECT_EQ(shown.attachment, std::optional<std::string>(path));
    EXPECT_EQ(shown.mediaType, "audio/mpeg");
    EXPECT_NE(shown.page.find("\u266a ACE-Step (local)"), std::string::npos);
    EXPECT_NE(shown.page.find("\u00b7 10s"), std::string::npos);
    EXPECT_NE(shown.page.find("src=\"data:audio/mpeg;base64,SUQz"), std::string::npos);
    // The page has to play the track without any script; the audio itself is embedded as a data
    // address.
    EXPECT_EQ(shown.page.find("<script"), std::string::npos);
}

TEST(MusicTools, TriesTheCloudFirstWhenAKeyResolvesAndFallsBackToACEStepWhenItFails)
{
    SongBench bench(kCloudKey);
    auto answer = bench.call({ { "prompt", "rain on a tin roof" } });
    ASSERT_EQ(answer.value("backend", ""), "suno") << bench.raw;
    EXPECT_EQ(answer["title"], "Rain on Tin");
    EXPECT_EQ(answer["durationSeconds"], 42.5);
    ASSERT_EQ(bench.shown.size(), 1u);
    EXPECT_NE(bench.shown[0].page.find("\u266a Suno"), std::string::npos);
    // The page shows whole seconds with the fraction dropped, so 42.5 appears as 42s, while the
    // answer keeps 42.5.
    EXPECT_NE(bench.shown[0].page.find("\u00b7 42s"), std::string::npos);
    // A cloud success must leave the local backend unused; nothing may be queued there.
    EXPECT_EQ(bench.comfy.count("POST", "/prompt"), 0u);

    // Only the create call is refused now, so the same bench goes through the fallback. Its list
    // of deliveries continues, which is why the new page is read with back().
    bench.suno.answerCreate({ 401, {}, "bad key" });
    answer = bench.call({ { "prompt", "rain on a tin roof" }, { "title", "<b>Tin & Rain</b>" } });
    EXPECT_EQ(answer.value("backend", ""), "acestep") << bench.raw;
    // The answer carries the title as given, since JSON needs no HTML escaping; only the page
    // turns the markup into entities.
    EXPECT_EQ(answer["title"], "<b>Tin & Rain</b>");
    EXPECT_NE(bench.shown.back().page.find("&lt;b&gt;Tin &amp; Rain&lt;/b&gt;"), std::string::npos);
    // The key must not surface in either page, in the last answer or in the log, which by now
    // covers the successful run and the refused one.
    for (const auto& shown : bench.shown)
        EXPECT_EQ(shown.page.find(kCloudKey), std::string::npos);
    EXPECT_EQ(bench.raw.find(kCloudKey), std::string::npos);
    EXPECT_EQ(bench.log.all().find(kCloudKey), std::string::npos);
}

TEST(MusicTools, AnswersEachFailureAsJSON)
{
    SongBench bench;
    // A prompt of nothing but spaces and line breaks counts as empty after trimming.
    EXPECT_EQ(bench.tools->execute("generate_music", { { "prompt", " \n " } }), R"({"error":"prompt must be a non-empty string","ok":false})");
    EXPECT_EQ(bench.tools->execute("make_music", {}), R"({"error":"unknown music tool: make_music","ok":false})");

    // A 503 from the status call makes ComfyUI count as unreachable, and with no key there is no
    // other backend left to try.
    bench.comfy.answerSystemStats({ 503, {}, "" });
    auto answer = bench.call({ { "prompt", "a lullaby" } });
    EXPECT_EQ(answer["error"],
        "No music backend available. Suno API key isn't configured (Suno's public API is closed; this requires legacy/enterprise access). "
        "ACE-Step needs ComfyUI running on http://127.0.0.1:8188 with the `ace_step_v1_3.5b.safetensors` checkpoint installed. ComfyUI "
        "isn't reachable right now.");
    // A failed call delivers nothing, so the canvas does not receive a page for a song that was
    // not made.
    EXPECT_TRUE(bench.shown.empty());

    // With a key Suno was asked: its refusal is the cause, not a missing key.
    SongBench keyed(kCloudKey);
    keyed.suno.answerCreate({ 503, {}, "studio closed" });
    keyed.comfy.answerSystemStats({ 503, {}, "" });
    const std::string refused = keyed.call({ { "prompt", "a lullaby" } }).value("error", "");
    EXPECT_TRUE(refused.starts_with("No music backend could make the song. Suno could not make the song: ")) << refused;
    // The combined error has to keep both causes: the cloud's status and the state of the local
    // backend.
    EXPECT_TRUE(refused.contains("503") && refused.ends_with("ComfyUI isn't reachable right now.")) << refused;
    EXPECT_FALSE(refused.contains("isn't configured")) << refused;
}

TEST(MusicCanvasHTML, EscapesTheTitleAndPromptButNotTheBackendLabel)
{
    // The audio goes in as raw bytes and build() encodes it: abc appears in the page as YWJj. The
    // absent length is shown as a dash.
    auto page = musiccanvas::build("abc", "Rock & <Roll>", "it's \"loud\"", "<i>Suno</i>", std::nullopt);
    EXPECT_NE(page.find("<h1 class=\"title\">Rock &amp; &lt;Roll&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("it&#39;s &quot;loud&quot;"), std::string::npos);
    // The label goes into the page as markup, so callers must pass fixed text there and not user
    // input.
    EXPECT_NE(page.find("\u266a <i>Suno</i>"), std::string::npos);
    EXPECT_NE(page.find("\u00b7 \u2014"), std::string::npos);
    EXPECT_NE(page.find("base64,YWJj\""), std::string::npos);
}

} // namespace kiv::musicgen::test
