/*
 * Drives the image generators against a scripted ComfyUI server and checks the exchange they
 * share: probe, queue a graph, poll its history, fetch the picture. Each test scripts the server's
 * replies, runs a generator, then compares the requests the server counted and the lines the log
 * collected. The poll's waits go through a replaceable sleeper, so long runs take no real time.
 * Failures come back as an empty result, and the log shows which of them are reported and which
 * stay silent.
 */
#include "ComfyTestKit.h"

#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

namespace kiv::flux::test {

namespace {

using kiv::test::FakeComfyUI;
using kiv::test::ScriptedReply;

ScriptedReply jsonAnswer(const nlohmann::json& body, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump() };
}

} // namespace

TEST(ComfyClient, ReusesAProbeAnswerTrueOrFalseUntilTheCacheWindowHasPassed)
{
    FakeComfyUI server;
    server.answerSystemStats({ 503, {}, "starting" });
    ManualScheduler clock;
    LineLog log;
    // The connection keeps a probe answer for 60 seconds, measured on this clock, so the test can
    // stop one millisecond short of the window and then step onto its end.
    FluxGenerator generator(connectionTo(server.baseUrl(), log, &clock));

    EXPECT_FALSE(generator.checkComfyUI());
    server.answerSystemStats(jsonAnswer({ { "system", nlohmann::json::object() } }));
    clock.advance(std::chrono::milliseconds(59'999));
    // The server would now answer well, but the stored false still counts: failures are cached
    // just as successes are.
    EXPECT_FALSE(generator.checkComfyUI());
    EXPECT_EQ(server.count("GET", "/system_stats"), 1u);

    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(generator.checkComfyUI());
    EXPECT_TRUE(generator.checkComfyUI());
    // Of four probes only the first and the third reached the server; the others came from the
    // cache.
    EXPECT_EQ(server.count("GET", "/system_stats"), 2u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ComfyClient, JoinsTheBaseAddressWithASingleSlash)
{
    FakeComfyUI server;
    for (const auto& suffix : { "", "/", "//" }) {
        LineLog log;
        FluxGenerator generator(connectionTo(server.baseUrl() + suffix, log));
        ASSERT_TRUE(generator.generate("a red kite", 64, 32, 4)) << suffix;
    }
    // Plain joining would turn a base ending in "/" into a target such as "//prompt". One server
    // serves all three rounds, so this looks at every request of each.
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.target.starts_with("//")) << request.target;
    EXPECT_EQ(server.count("POST", "/prompt"), 3u);
}

TEST(ComfyClient, GivesUpOnARunThatNeverFinishesAfterExactlyItsBound)
{
    FakeComfyUI server;
    // Here -1 means the run never shows as finished, however often it is looked up.
    server.finishAfterLookups(-1);
    LineLog log;
    FluxGenerator generator(connectionTo(server.baseUrl(), log));

    EXPECT_FALSE(generator.generate("a slow picture", 512, 512, 4));
    // The bound is 300 lookups. With a one-second wait for each that would be about five minutes,
    // which the kit's empty sleeper skips.
    EXPECT_EQ(server.count("GET", "/history/prompt-1"), 300u);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "ComfyUI poll timeout for prompt prompt-1" });
}

TEST(ComfyClient, AStopRequestDuringAWaitEndsThePollWithoutALine)
{
    FakeComfyUI server;
    server.finishAfterLookups(-1);
    LineLog log;
    std::stop_source stop;
    int waits = 0;
    auto connection = connectionTo(server.baseUrl(), log);
    // This sleeper replaces the empty one and asks for a stop from inside the third wait, the way
    // a caller could while the poll sleeps.
    connection.sleeper = [&](std::chrono::nanoseconds duration, std::stop_token) {
        EXPECT_EQ(duration, std::chrono::seconds(1));
        if (++waits == 3)
            stop.request_stop();
    };
    FluxGenerator generator(std::move(connection));

    EXPECT_FALSE(generator.generate("a picture nobody waits for", 512, 512, 4, stop.get_token()));
    // Each wait comes before its lookup, so a stop in the third wait leaves two lookups. The path
    // is matched by its beginning, which covers any prompt id.
    EXPECT_EQ(server.count("GET", "/history/"), 2u);
    EXPECT_TRUE(log.lines().empty());
}

// There is nothing to expect here: the test passes by returning, as a wait that ignored its token
// would hold it for an hour.
TEST(ComfyClient, TheRealWaitEndsAsSoonAsStopIsRequested)
{
    std::stop_source stop;
    stop.request_stop();
    sleepUnlessStopped(std::chrono::hours(1), stop.get_token());
}

TEST(ComfyClient, ARefusedQueueReportsOneLineAndPollsNothing)
{
    auto longBody = std::string(450, 'x');
    struct Case {
        bool quotesBody;
        ScriptedReply reply;
        std::string line;
    };
    // Status 200 alone is no success: without a prompt_id that is a string the queue counts as
    // refused. Kontext also quotes the body, cut to 400 characters, so 50 of the 450 are lost. The
    // bytes FF FE can't occur in UTF-8, and such a body is replaced by a marker.
    const std::vector<Case> cases {
        { false, jsonAnswer({ { "number", 1 } }), "ComfyUI /prompt failed: HTTP 200" },
        { false, jsonAnswer({ { "prompt_id", 7 } }), "ComfyUI /prompt failed: HTTP 200" },
        { false, { 200, {}, "not json" }, "ComfyUI /prompt failed: HTTP 200" },
        { false, { 400, {}, "bad graph" }, "ComfyUI /prompt failed: HTTP 400" },
        { true, { 400, {}, longBody }, "Kontext /prompt failed: HTTP 400 \u2014 " + std::string(400, 'x') },
        { true, { 500, {}, std::string("\xFF\xFE bad", 6) }, "Kontext /prompt failed: HTTP 500 \u2014 <binary>" },
        { true, { 200, {}, "{}" }, "Kontext /prompt failed: HTTP 200 \u2014 {}" },
    };
    for (const auto& testCase : cases) {
        FakeComfyUI server;
        server.answerPrompt(testCase.reply);
        LineLog log;
        // The flag picks the generator, since only Kontext's line carries the body.
        bool answered = testCase.quotesBody
            ? KontextGenerator(connectionTo(server.baseUrl(), log)).generate("make it blue", kiv::test::testPNG(4, 4), 20, 2.5).has_value()
            : FluxGenerator(connectionTo(server.baseUrl(), log)).generate("a lake", 64, 64, 4).has_value();
        EXPECT_FALSE(answered);
        EXPECT_EQ(log.lines(), std::vector<std::string> { testCase.line });
        EXPECT_EQ(server.count("GET", "/history/"), 0u);
    }
}

TEST(ComfyClient, ADownServerFailsTheQueueWithItsErrorAndTheProbeSilently)
{
    LineLog log;
    FluxGenerator generator(connectionTo(downServer, log));
    EXPECT_FALSE(generator.checkComfyUI());
    EXPECT_TRUE(log.lines().empty());

    // The failed probe doesn't block the queue: the generator still tries to submit, and this time
    // the failure is reported.
    EXPECT_FALSE(generator.generate("a lake", 64, 64, 4));
    ASSERT_EQ(log.lines().size(), 1u);
    // Only the start is compared, as the rest of the text describes the connection error.
    EXPECT_TRUE(log.lines()[0].starts_with("ComfyUI submit error: SafeFetch: ")) << log.lines()[0];
}

TEST(ComfyClient, PercentEncodesTheOutputFileFieldsIntoOneQuery)
{
    FakeComfyUI server;
    server.setOutputs([](const nlohmann::json&) {
        return nlohmann::json { { "9", { { "images", { { { "filename", "a b&c.png" }, { "subfolder", "../x" }, { "type", "output" } } } } } } };
    });
    // The file is registered under its plain name, so it is found only if the encoded query
    // decodes back to exactly that.
    server.serveFile("a b&c.png", { 200, {}, "the picture" });
    LineLog log;
    FluxGenerator generator(connectionTo(server.baseUrl(), log));

    auto picture = generator.generate("a lake", 64, 64, 4);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data, "the picture");
    std::vector<std::string> views;
    for (const auto& request : server.requests()) {
        if (request.target.starts_with("/view"))
            views.push_back(request.target);
    }
    // Left as it is, the "&" in the name would end the filename field early. The slash in the
    // subfolder is encoded too, while the dots stay.
    EXPECT_EQ(views, std::vector<std::string> { "/view?filename=a%20b%26c.png&subfolder=..%2Fx&type=output" });
}

TEST(ComfyClient, SkipsOutputNodesWhoseFirstFileIsIncompleteOrUnfetchable)
{
    FakeComfyUI server;
    // JSON objects here are ordered by key, so the nodes are tried as 3, 5, 7, 9. Node 3's first
    // file has no subfolder, node 5 has no files and node 7's file answers 404, which leaves node
    // 9.
    server.setOutputs([](const nlohmann::json&) {
        return nlohmann::json {
            { "3", { { "images", { { { "filename", "lacks-subfolder.png" }, { "type", "output" } },
                                   { { "filename", "later.png" }, { "subfolder", "" }, { "type", "output" } } } } } },
            { "5", { { "images", nlohmann::json::array() } } },
            { "7", { { "images", { { { "filename", "missing.png" }, { "subfolder", "" }, { "type", "output" } } } } } },
            { "9", { { "images", { { { "filename", "good.png" }, { "subfolder", "" }, { "type", "output" } } } } } },
        };
    });
    server.serveFile("missing.png", { 404, {}, "404: Not Found" });
    server.serveFile("good.png", { 200, {}, "good" });
    LineLog log;
    FluxGenerator generator(connectionTo(server.baseUrl(), log));

    auto picture = generator.generate("a lake", 64, 64, 4);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data, "good");
    // Only a node's first file counts: later.png is complete, but it is second in node 3 and is
    // never asked for.
    EXPECT_EQ(server.count("GET", "/view?filename=later"), 0u);
    // Skipped nodes don't restart the poll; one finished history entry serves them all.
    EXPECT_EQ(server.count("GET", "/history/"), 1u);
}

} // namespace kiv::flux::test
