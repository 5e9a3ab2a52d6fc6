/*
 * Drives the video generation client against a local fake service, covering submitting a task,
 * polling it and downloading the result. Bench ties the parts together: the engine talks to the
 * fake service, and its waits move a manual clock forward, so long timeouts run without real
 * waiting. Tests script a reply, call the engine, and then check both its result and the requests
 * the service recorded.
 */
#include "KivVideoGen/RunwayEngine.h"

#include "KivBase/Files.h"
#include "KivTestSupport/FakeRunwayService.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::videogen::test {

namespace {

using kiv::test::FakeRunwayService;
using kiv::test::ScriptedReply;

ScriptedReply jsonReply(const std::string& body, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } }, body };
}

// The client against the stand-in, its waits moving a hand-driven clock.
struct Bench {
    // The engine is declared last, so the service and clock that its settings refer to are built
    // before it and destroyed after it.
    Bench()
        : engine(RunwayEngine::Settings { .baseURL = service.apiRoot(), .caFile = service.caFile(), .downloadScreen = service.screen(),
            .clock = &clock, .sleeper = [this](std::chrono::nanoseconds wait, std::stop_token) {
                // The wait takes no real time. Moving the clock by the same amount is what lets
                // the engine's deadline arrive.
                clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
                // Notes how many task requests had been served when this wait began, which shows
                // whether waiting or asking came first.
                waitsBeforeRequest.push_back(service.count("GET", "/v1/tasks/"));
            } })
    {
    }

    FakeRunwayService service;
    ManualScheduler clock;
    std::vector<std::size_t> waitsBeforeRequest;
    RunwayEngine engine;
};

} // namespace

TEST(RunwayEngine, SubmitsExactlyTheFourFieldsWithTheVersionAndTheKey)
{
    Bench bench;
    auto id = bench.engine.submit("waves at sunset", "gen4_5", 10, "1280:720", "k");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, "task-1");
    auto request = bench.service.requests().at(0);
    // Comparing parsed JSON ignores key order and spacing, but an extra or missing field still
    // fails.
    EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(R"({"model":"gen4_5","promptText":"waves at sunset","duration":10,"ratio":"1280:720"})"));
    EXPECT_EQ(request.header("X-Runway-Version"), std::optional<std::string>("2024-11-06"));
    EXPECT_EQ(request.header("Authorization"), std::optional<std::string>("Bearer k"));
    EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("application/json"));

    // The error message keeps 200 of these 500 characters, so a large error page cannot flood it.
    const std::string longBody(500, 'e');
    // A rejected key gets a message of its own in place of the general status form. The last two
    // replies have success codes but no usable id, and an empty id counts as missing.
    const std::vector<std::pair<ScriptedReply, std::string>> refusals {
        { jsonReply(longBody, 500), "Runway API error 500: " + std::string(200, 'e') },
        { jsonReply(R"({"error":"Invalid API key"})", 401), "Runway did not accept the API key; check the key in Models \u2192 Cloud API Keys or the RUNWAY_API_KEY variable." },
        { jsonReply(R"({"name":"no id"})"), "Unexpected Runway response: submit response missing 'id'" },
        { jsonReply(R"({"id":""})", 201), "Unexpected Runway response: submit response missing 'id'" },
    };
    for (const auto& [reply, message] : refusals) {
        bench.service.answerSubmit(reply);
        auto refused = bench.engine.submit("waves", "gen4_5", 10, "1280:720", "k");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, message);
    }
}

TEST(RunwayEngine, PollsEveryFiveSecondsUntilTheTaskEndsOrThreeHundredSecondsPass)
{
    struct Case {
        std::string task;
        std::string message; // empty: success
    };
    // The first status is in lower case and must still count as success. A failure without a code
    // falls back to a general text, and an output holding just an empty string is treated as
    // empty.
    const std::vector<Case> cases {
        { R"({"status":"succeeded","output":["https://cdn.example/v.mp4"]})", "" },
        { R"({"status":"FAILED"})", "Runway generation failed: unknown failure" },
        { R"({"status":"FAILED","failureCode":"SAFETY.INPUT"})", "Runway generation failed: SAFETY.INPUT" },
        { R"({"status":"SUCCEEDED","output":[""]})", "Unexpected Runway response: SUCCEEDED but output array is empty" },
    };
    for (const auto& testCase : cases) {
        // A new bench per case makes the first recorded request belong to that case.
        Bench bench;
        bench.service.answerTask(jsonReply(testCase.task));
        // The id contains a slash and a space, which must be escaped to stay within one path
        // segment: task/1 a becomes task%2F1%20a. The result gives the id back unescaped.
        auto result = bench.engine.poll("task/1 a", "k");
        EXPECT_EQ(bench.service.requests().at(0).target, "/v1/tasks/task%2F1%20a");
        if (testCase.message.empty()) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result->videoURL, "https://cdn.example/v.mp4");
            EXPECT_EQ(result->taskID, "task/1 a");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, testCase.message);
        }
    }

    Bench bench;
    // A server error does not end the polling, so the same reply comes back until time runs out.
    bench.service.answerTask({ 500, {}, "busy" });
    auto result = bench.engine.poll("task-1", "k");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Runway timed out after 300s without a result.");
    // One request per 5 seconds over 300 seconds makes 60.
    EXPECT_EQ(bench.service.count("GET", "/v1/tasks/"), 60u);
    ASSERT_FALSE(bench.waitsBeforeRequest.empty());
    // The first wait began with no requests served, so the engine waits before it asks for the
    // first time.
    EXPECT_EQ(bench.waitsBeforeRequest.front(), 0u);
    EXPECT_EQ(bench.service.requests().front().header("Authorization"), std::optional<std::string>("Bearer k"));
}

TEST(RunwayEngine, SavesOnlyASuccessfulDownloadAndNeverReplacesAVideo)
{
    kiv::test::TempDir folder;
    Bench bench;
    const auto destination = folder.path() + "/kiv-video-1700000000.mp4";

    auto first = bench.engine.download(bench.service.videoURL(), destination);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, destination);
    EXPECT_EQ(base::readRegularFile(destination), bench.service.video());
    // The name is taken by the first download, so this one gets the suffix -2 and the returned
    // path tells the caller where it went.
    auto second = bench.engine.download(bench.service.videoURL(), destination);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, folder.path() + "/kiv-video-1700000000-2.mp4");

    // The error page has a body that could be mistaken for the video, so the status must decide
    // before a file appears under the requested name.
    bench.service.server().reply("GET", "/files/missing.mp4", { 404, { { "Content-Type", "text/html" } }, "<html>Not Found</html>" });
    auto missing = bench.engine.download(bench.service.baseUrl() + "/files/missing.mp4", folder.path() + "/kiv-video-1.mp4");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/kiv-video-1.mp4"));
    // The link-local host is refused over http and https alike, so the scheme makes no difference.
    for (const auto* refused : { "http://169.254.169.254/latest/meta-data/", "https://169.254.169.254/v.mp4" })
        EXPECT_FALSE(bench.engine.download(refused, folder.path() + "/kiv-video-2.mp4")) << refused;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    // Two videos were saved. Counting everything in the folder also catches partial files left
    // behind by the refused downloads.
    EXPECT_EQ(files, 2u);
}

} // namespace kiv::videogen::test
