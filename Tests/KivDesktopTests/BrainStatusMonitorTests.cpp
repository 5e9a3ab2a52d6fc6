// The status monitor against a real HTTP server on 127.0.0.1, its waits on
// a hand-driven clock: the first poll 1.5 s after start, online at once,
// error or offline only on the third failed poll in a row.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Drives the monitor through fake time: a test advances the manual clock to release a due poll,
// then waits for the outcome, because the HTTP answer arrives asynchronously and reaches the
// monitor by way of the main queue. The fixture's server counts requests and answers with whatever
// status the test last stored. The classification test at the end needs neither clock nor server
// and checks how a single answer is judged.
constexpr auto kInterval = 2000ms;
constexpr std::string_view kOnline = R"({"status":"online","brain":"kiv","version":"0.1.0","features":[]})";

class BrainStatusMonitorTest : public ::testing::Test {
protected:
    BrainStatusMonitorTest()
    {
        server.handle("GET", "/v1/health", [this](const kiv::test::ReceivedRequest&) {
            ++polls;
            // Any status but 200 comes with an empty JSON object, so such a poll can only be
            // judged by its status.
            return reply.load() == 200 ? kiv::test::ScriptedReply { 200, {}, std::string(body) } : kiv::test::ScriptedReply { reply.load(), {}, "{}" };
        });
    }
    // The handler uses the members declared after the server.
    ~BrainStatusMonitorTest() override { server.stop(); }

    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    ManualScheduler clock;
    kiv::test::TestHttpServer server;
    // The request handler and the test body share these two, so they are atomic: a test may change
    // the reply while the server is running.
    std::atomic<int> polls { 0 };
    std::atomic<int> reply { 200 };
    std::string body { kOnline };
};

TEST_F(BrainStatusMonitorTest, TheFirstPollComesAfterOneAndAHalfSecondsAndPublishesOnline)
{
    BrainStatusMonitor monitor(server.url("/v1/health"), kInterval, clock, mainQueue);
    monitor.start();
    monitor.start();
    // One millisecond short of the 1500 ms delay. Running the queued events before checking makes
    // a poll count of 0 meaningful.
    clock.advance(1499ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(monitor.status(), BrainStatus::offline());
    EXPECT_EQ(clock.pending(), 1u) << "a second start schedules nothing";
    clock.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return monitor.status() == BrainStatus::online("0.1.0"); }));
    EXPECT_EQ(polls, 1);
}

TEST_F(BrainStatusMonitorTest, Http503ShowsOnlyOnTheThirdPollAndOneGoodAnswerClearsIt)
{
    BrainStatusMonitor monitor(server.url("/v1/health"), kInterval, clock, mainQueue);
    monitor.start();
    auto polled = [&] { return polls.load(); };
    // Fires one poll and returns once the request was counted and exactly one new wait is on the
    // clock. Without that second condition the following advance could pass before the next poll
    // is scheduled, and the test would hang. A failed assertion here leaves only the lambda, not
    // the test.
    auto next = [&](std::chrono::milliseconds wait) {
        int before = polled();
        clock.advance(wait);
        ASSERT_TRUE(waitFor([&] { return polled() > before && clock.pending() == 1u; }));
    };
    next(1500ms);
    ASSERT_EQ(monitor.status(), BrainStatus::online("0.1.0"));
    reply = 503;
    next(kInterval);
    next(kInterval);
    EXPECT_EQ(monitor.status(), BrainStatus::online("0.1.0")) << "two failures do not show";
    next(kInterval);
    // The third 503 in a row replaces the online status that the first two left standing.
    EXPECT_EQ(monitor.status(), BrainStatus::error("HTTP 503"));
    reply = 200;
    next(kInterval);
    EXPECT_EQ(monitor.status(), BrainStatus::online("0.1.0"));
    EXPECT_EQ(monitor.consecutiveFailures(), 0);
}

TEST_F(BrainStatusMonitorTest, AGatewayThatIsGoneTurnsOfflineOnTheThirdFailedPoll)
{
    // Nothing is expected to listen on this port, so polls fail to connect instead of getting an
    // HTTP answer, which ends in offline and not in an error.
    auto port = freePort();
    BrainStatusMonitor monitor(localURL(port, "/v1/health"), kInterval, clock, mainQueue);
    monitor.start();
    monitor.stop();
    // Stopped before the first poll: a fresh start waits 1.5 s again.
    monitor.start();
    // Advances 1500, 2000 and 2000 ms, waiting each time for the failure count to reach 1, 2 and 3
    // so that no poll is skipped.
    for (int failed = 1; failed <= 3; ++failed) {
        clock.advance(failed == 1 ? 1500ms : kInterval);
        ASSERT_TRUE(waitFor([&] { return monitor.consecutiveFailures() == failed; }));
    }
    EXPECT_EQ(monitor.status(), BrainStatus::offline());
}

TEST(HealthClassificationTest, EachAnswerGetsItsClassAndText)
{
    struct Case {
        int status;
        std::string body;
        HealthPoll::Outcome outcome;
        std::string text;
    };
    // The text carries the version for a healthy answer and the reason otherwise. Valid JSON
    // without the brain field still counts as invalid, and in the last row the 503 outweighs a
    // body that would be healthy.
    const std::vector<Case> cases {
        { 200, R"({"status":"online","brain":"kiv","version":"2.0"})", HealthPoll::Outcome::healthy, "2.0" },
        { 200, R"({"status":"starting","brain":"kiv","version":"2.0"})", HealthPoll::Outcome::failure, "status=starting" },
        { 200, R"({"status":"online","version":"2.0"})", HealthPoll::Outcome::failure, "invalid json" },
        { 200, "not json", HealthPoll::Outcome::failure, "invalid json" },
        { 503, R"({"status":"online","brain":"kiv","version":"2.0"})", HealthPoll::Outcome::failure, "HTTP 503" },
    };
    for (const auto& c : cases) {
        auto poll = classifyHealth(http::HttpResponse { c.status, {}, c.body });
        EXPECT_EQ(poll.outcome, c.outcome) << c.body;
        EXPECT_EQ(poll.text, c.text) << c.body;
    }
    auto refused = classifyHealth(std::unexpected(http::HttpError { http::HttpErrorKind::connect, "refused" }));
    EXPECT_EQ(refused.outcome, HealthPoll::Outcome::unreachable);
}

} // namespace
} // namespace kiv::desktop::test
