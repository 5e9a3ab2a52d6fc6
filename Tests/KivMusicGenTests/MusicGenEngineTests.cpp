/*
 * Runs the song engine against a fake song service and checks the whole path of a request: a
 * create call, polls of the feed, the download, and an MP3 saved under the Music folder of a
 * temporary home. The fake is scripted before generate() runs, and afterwards the tests read back
 * the requests it received, the waits it was asked for and the log. Failure cases check both the
 * exact text given to the user and how far the request got before it stopped. The last two tests
 * call the clip ID parser and the file-saving functions directly, without a service.
 */
#include "SongTestKit.h"

#include "KivBase/Files.h"
#include "KivMusicGen/SongFiles.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::musicgen::test {

namespace {

using kiv::test::FakeSunoService;
using kiv::test::ScriptedReply;

constexpr const char* kKey = "sk-suno-secret-7731";

// Whole seconds since the epoch, the same unit that ends a saved song's file name, so a test can
// predict that name.
std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ScriptedReply jsonReply(const std::string& body, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } }, body };
}

} // namespace

TEST(MusicGenEngine, CreatesPollsTheFeedForEveryClipAndSavesTheFinishedMP3UnderItsTitle)
{
    kiv::test::TempDir home;
    FakeSunoService service;
    service.setClipIDs({ "A", "B" });
    // With 2 set here the feed is polled three times: two answers that are not finished, then the
    // finished one. That gives five requests in all: one create, three polls and one download.
    service.completeAfterPolls(2);
    service.setCompletedClip({ { "title", "A/B: \"C\"" } });
    SongLog log;
    CountedWaits waits;
    MusicGenEngine engine(sunoSettings(home.path(), service, log, waits));

    // The engine reads the clock itself, so the second in the file name is known only to lie
    // around the call. Taking the time on both sides lets the name check pass when the second
    // changes during the run.
    const auto before = nowSeconds();
    auto song = engine.generate("rain on a tin roof, slow folk", kKey, true, std::string("ignored by the service"));
    const auto after = nowSeconds();

    ASSERT_TRUE(song) << song.error().message;
    // The title comes from the finished clip, although another title was passed to generate() and
    // sent along in the create body.
    EXPECT_EQ(song->title, "A/B: \"C\"");
    EXPECT_EQ(song->prompt, "rain on a tin roof, slow folk");
    EXPECT_EQ(song->durationSeconds, std::optional<double>(42.5));
    EXPECT_EQ(song->fileSizeBytes, static_cast<std::int64_t>(service.mp3().size()));
    EXPECT_FALSE(song->downloadURL);
    const auto name = std::filesystem::path(song->filePath).filename().string();
    // The file name is a cleaned form of the title: the slash and the colon each become a dash and
    // the quotation marks are dropped, so A/B: "C" turns into A-B- C. The title in the result
    // keeps its original characters.
    EXPECT_TRUE(name == "A-B- C_" + std::to_string(before) + ".mp3" || name == "A-B- C_" + std::to_string(after) + ".mp3") << name;
    EXPECT_EQ(std::filesystem::path(song->filePath).parent_path(), std::filesystem::path(home.path()) / "Music");
    EXPECT_EQ(base::readRegularFile(song->filePath), service.mp3());

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 5u);
    auto create = nlohmann::json::parse(requests[0].body);
    // Comparing parsed JSON makes the order of the keys irrelevant, while an extra or absent field
    // still fails.
    EXPECT_EQ(create, nlohmann::json::parse(R"({"prompt":"rain on a tin roof, slow folk","make_instrumental":true,"model":"chirp-v3-5","title":"ignored by the service"})"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(requests[i].header("Authorization"), std::optional<std::string>(std::string("Bearer ") + kKey)) << i;
    // One poll asks for both clips together, with the IDs joined by a comma in the order the
    // service gave them.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(requests[i].target, "/api/feed/?ids=A,B");
    EXPECT_EQ(requests[4].target, "/audio/A.mp3");
    // The key goes to the create and feed calls but not to the audio address, which is taken from
    // the feed's answer.
    EXPECT_FALSE(requests[4].header("Authorization"));
    // Three polls go with three waits of three seconds, so the engine also waits before the first
    // poll.
    EXPECT_EQ(*waits.waits, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(3)));
    EXPECT_EQ(log.all().find(kKey), std::string::npos);
}

TEST(MusicGenEngine, ReportsEachRefusalWithItsOwnText)
{
    struct Case {
        int status;
        std::string message;
    };
    const std::vector<Case> cases {
        { 401, "Suno did not accept the API key; check the key in Models \u2192 Cloud API Keys or the SUNO_API_KEY variable." },
        { 403, "Suno did not accept the API key; check the key in Models \u2192 Cloud API Keys or the SUNO_API_KEY variable." },
        { 402, "Suno API error (HTTP 402)." },
        { 200, "Suno API did not return any clip IDs." },
    };
    for (const auto& testCase : cases) {
        kiv::test::TempDir home;
        FakeSunoService service;
        // The 200 case carries an empty clip list, so it is refused for its content; the others
        // are refused for their status.
        service.answerCreate(jsonReply(testCase.status == 200 ? R"({"clips":[]})" : R"({"detail":"no"})", testCase.status));
        SongLog log;
        MusicGenEngine engine(sunoSettings(home.path(), service, log));
        auto song = engine.generate("a waltz", kKey, false, std::nullopt);
        ASSERT_FALSE(song);
        EXPECT_EQ(song.error().message, testCase.message) << testCase.status;
        // A refused create call must end the run at once, as there are no clip IDs to ask the feed
        // about.
        EXPECT_EQ(service.count("GET", "/api/feed/"), 0u);
    }

    kiv::test::TempDir home;
    FakeSunoService service;
    SongLog log;
    MusicGenEngine engine(sunoSettings(home.path(), service, log));
    auto song = engine.generate("a waltz", "", false, std::nullopt);
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error().message,
        "No Suno API key supplied. Suno no longer offers public API keys \u2014 this engine requires enterprise or legacy API access.");
    // An empty key is turned down before anything is sent, so the service sees no request at all.
    EXPECT_TRUE(service.requests().empty());
}

TEST(MusicGenEngine, GivesUpAfterFortyPollsOrWhenAClipFails)
{
    kiv::test::TempDir home;
    FakeSunoService service;
    // Here -1 makes the fake never finish its clips, which leaves the engine's own limit as the
    // only way out.
    service.completeAfterPolls(-1);
    SongLog log;
    CountedWaits waits;
    MusicGenEngine engine(sunoSettings(home.path(), service, log, waits));
    auto song = engine.generate("a waltz", kKey, false, std::nullopt);
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error().message, "Music generation timed out after 2 minutes. The track may still be processing \u2014 try again shortly.");
    // The limit is a count of polls, not a clock: 40 polls with a 3-second wait each make the 120
    // seconds that the message calls 2 minutes. Changing the interval or the count alone would
    // make that text untrue.
    EXPECT_EQ(service.count("GET", "/api/feed/"), 40u);
    EXPECT_EQ(waits.waits->size(), 40u);

    service.completeAfterPolls(0);
    // The same engine is used again after its timeout. This clip reports failure and the test sets
    // no reason for it, so the message falls back to "Unknown error".
    service.setCompletedClip({ { "status", "failed" }, { "audio_url", "" } });
    song = engine.generate("a waltz", kKey, false, std::nullopt);
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error().message, "Music generation failed: Unknown error");
}

// The download address is the service's to choose: only https to a public
// address passes, so a feed cannot send the client to the metadata service.
TEST(MusicGenEngine, RefusesADownloadAddressThatIsNotHTTPSOrNotPublic)
{
    // The first address fails on its scheme; the second uses https, so only the check on the host
    // can refuse it.
    for (const auto* address : { "http://169.254.169.254/latest/meta-data/", "https://169.254.169.254/latest/meta-data/" }) {
        kiv::test::TempDir home;
        FakeSunoService service;
        service.setCompletedClip({ { "audio_url", address } });
        SongLog log;
        MusicGenEngine engine(sunoSettings(home.path(), service, log));
        auto song = engine.generate("a waltz", kKey, false, std::nullopt);
        ASSERT_FALSE(song);
        // The song exists at the service even though it was not fetched, so the error hands the
        // address on to the user.
        EXPECT_EQ(song.error().message, std::string("Music is ready but download failed. Stream URL: ") + address);
        EXPECT_EQ(service.count("GET", "/audio/"), 0u);
        // is_empty() throws when the path does not exist, so this line also requires that the
        // Music folder was made before the download was refused.
        EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/Music"));
    }
}

TEST(MusicGenEngine, ReadsClipIDsFromEachAnswerShape)
{
    using Ids = std::vector<std::string>;
    // Four shapes yield IDs: a list of clip objects under "clips", a single object with an "id", a
    // plain list under "ids", and a bare array of objects. A clip without an ID is skipped and its
    // neighbours are kept. An empty list and JSON that is not an object or array both give an
    // empty result, not an exception.
    const std::vector<std::pair<std::string, Ids>> cases {
        { R"({"clips":[{"id":"A"},{"title":"no id"},{"id":"B"}]})", { "A", "B" } },
        { R"({"id":"solo"})", { "solo" } },
        { R"({"ids":["x","y"]})", { "x", "y" } },
        { R"([{"id":"L1"},{"id":"L2"}])", { "L1", "L2" } },
        { R"({"clips":[]})", {} },
        { R"("text")", {} },
    };
    for (const auto& [body, ids] : cases)
        EXPECT_EQ(MusicGenEngine::parseClipIDs(body), ids) << body;
}

TEST(SongFiles, TwoSongsOfOneSecondKeepTwoFilesAndNamesStayInsideTheFolder)
{
    kiv::test::TempDir folder;
    // Passing one fixed time to both saves forces the name clash; with the real clock it would
    // depend on how fast the test runs.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    auto first = saveSong(folder.path(), songFileStem("Night Drive"), "one", now);
    auto second = saveSong(folder.path(), songFileStem("Night Drive"), "two", now);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, folder.path() + "/Night Drive_1700000000.mp3");
    EXPECT_EQ(*second, folder.path() + "/Night Drive_1700000000-2.mp3");
    // The second save must take the -2 suffix and leave the first file's content alone.
    EXPECT_EQ(base::readRegularFile(*first), "one");

    // Slashes become dashes, the leading dots go and the line break is removed. With no separator
    // left, the stem cannot climb out of the folder it is joined to.
    EXPECT_EQ(songFileStem("../../etc/pass\nwd"), "-..-etc-passwd");
    // The stem is cut at 50 characters, so 80 come back as 50.
    EXPECT_EQ(songFileStem(std::string(80, 'x')), std::string(50, 'x'));
    // This name skips songFileStem(), so saveSong() has to shorten it by itself: 300 letters plus
    // the time and extension must still fit in 255 bytes, the usual limit for one file name.
    auto longName = saveSong(folder.path(), std::string(300, 'y'), "three", now);
    ASSERT_TRUE(longName);
    EXPECT_LE(std::filesystem::path(*longName).filename().string().size(), 255u);
}

} // namespace kiv::musicgen::test
