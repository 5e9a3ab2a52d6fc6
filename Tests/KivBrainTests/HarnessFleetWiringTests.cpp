/*
 * Drives the harness fleet inside a running program, partly through gateway requests and partly
 * through the fleet object itself. Task output goes in at the stream hub and comes out twice: as
 * events on the open socket, and as an entry in the activity list once the main queue is drained.
 * Instance health goes in at the load balancer and comes out as feature names in the health
 * answer. Where time matters, the test advances the scheduler and then drains the main queue,
 * since neither moves by itself.
 */
#include "KivBrain/Harness/HarnessActivityCenter.h"
#include "KivBrain/Harness/HarnessFleet.h"
#include "KivBrain/Harness/ZuraziruLoadBalancer.h"
#include "KivBrain/Harness/ZuraziruStreamHub.h"
#include "KivBrain/Harness/ZuraziruStreamRoute.h"

#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kiv::brain;
using kiv::brain::test::RunningBrain;
using kiv::test::GatewayTestClient;
using kiv::test::getRequest;
using kiv::test::statusLineOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// The running program on a scheduler and a main thread the test moves.
struct ManualFleetBrain {
    // Both are declared before running because members are built in order and the adjust callback
    // reads them through this. They are also destroyed after it. The captured this ties the
    // callback to this one object.
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    std::shared_ptr<kiv::ManualMainQueue> mainQueue { std::make_shared<kiv::ManualMainQueue>() };
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) {
        options.scheduler = scheduler;
        options.mainQueue = mainQueue;
    } } };

    HarnessFleet& fleet() { return *running.brain->context().foreman->harness; }

    // Parsing reports failure as a discarded value instead of throwing, so an answer that is no
    // JSON object, or lacks the key, counts as an empty list.
    std::vector<std::string> features()
    {
        auto answer = running.get("/v1/health");
        auto body = nlohmann::json::parse(answer.body, nullptr, false);
        return body.is_object() ? body.value("features", std::vector<std::string> {}) : std::vector<std::string> {};
    }
};

} // namespace

TEST(HarnessFleetWiringTests, TaskStreamServesThisMachineWithTheExactHeadAndRefusesOthersWithoutAToken)
{
    RunningBrain running;
    GatewayTestClient client(running.port);
    client.send(getRequest("/v1/mainline/tasks/ABC/stream"));
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                              "X-Accel-Buffering: no\r\n\r\ndata: {\"event\":\"open\",\"task_id\":\"ABC\"}\n\n";
    // Compared whole, so an added or reordered header, or any byte ahead of the open event, fails
    // here.
    EXPECT_EQ(client.readUntil(start), start);

    auto refused = kiv::test::roundTrip(running.port, getRequest("/v1/mainline/tasks/ABC/stream"), "127.0.0.2");
    // The refusal depends on the environment the test runs in: 401 when a gateway token is
    // configured, 503 when there is none to check against.
    const auto* expected = running.brain->context().shared->environment.gatewayToken ? "HTTP/1.1 401 Unauthorized" : "HTTP/1.1 503 Service Unavailable";
    EXPECT_EQ(statusLineOf(refused), expected);
    EXPECT_THAT(refused, Not(HasSubstr("text/event-stream")));
}

TEST(HarnessFleetWiringTests, OutputOfATaskReachesItsStreamAndTheActivityListOfTheProgram)
{
    ManualFleetBrain f;
    auto& fleet = f.fleet();
    GatewayTestClient client(f.running.port);
    client.send(getRequest("/v1/mainline/tasks/T-1/stream"));
    client.readUntil("\"open\"");

    fleet.activity->registerTask("T-1", "Build the app\nwith tests", "vello");
    fleet.streamHub->publish("T-1", "compiling");
    EXPECT_THAT(client.readUntil("compiling"), HasSubstr("{\"event\":\"line\",\"line\":\"compiling\",\"task_id\":\"T-1\"}"));
    fleet.streamHub->finish("T-1", "3s");
    EXPECT_TRUE(client.readAll().ends_with("data: {\"event\":\"close\",\"task_id\":\"T-1\"}\n\n"));

    // The activity list changes on the main queue, so it is read only after a drain. Of the
    // two-line prompt it keeps just the first line.
    f.mainQueue->drain();
    const auto& activities = fleet.activity->activities();
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].prompt, "Build the app");
    EXPECT_THAT(activities[0].tail, ElementsAre("compiling"));
    EXPECT_FALSE(activities[0].isLive);
    EXPECT_EQ(activities[0].summary, "3s");
    // A finished task stays listed, no longer live, until the grace period has passed; its removal
    // needs a drain as well.
    f.scheduler->advance(HarnessActivityCenter::postFinishGrace);
    f.mainQueue->drain();
    EXPECT_TRUE(fleet.activity->activities().empty());
}

TEST(HarnessFleetWiringTests, HealthOffersHarnessAndMainlineOnlyWhileAnInstanceIsHealthy)
{
    kiv::test::TestHttpServer instance;
    instance.reply("GET", "/ping", { 401, {}, "" });
    ManualFleetBrain f;
    auto& balancer = *f.fleet().balancer;
    EXPECT_THAT(f.features(), Not(Contains("harness")));

    auto far = balancer.registerInstance({ "far", "remote", "10.0.0.5", 7777, { "general" }, std::nullopt });
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().message, "instance host must be loopback or tailnet");

    ASSERT_TRUE(balancer.registerInstance({ "bridge-1", "bridge", "127.0.0.1", instance.port(), { "general" }, std::nullopt }).has_value());
    // Nothing has been pinged yet: a new registration counts as healthy from the start.
    auto features = f.features();
    EXPECT_THAT(features, Contains("harness"));
    EXPECT_THAT(features, Contains("mainline"));

    // Three refused pings, the second and third once the back-off allows them.
    f.scheduler->advance(std::chrono::seconds(0));
    // One refused ping already withdraws the feature, while deregistration waits for the third.
    EXPECT_THAT(f.features(), Not(Contains("harness")));
    f.scheduler->advance(std::chrono::seconds(60));
    EXPECT_EQ(instance.requests().size(), 3u);
    EXPECT_TRUE(f.running.waitForLog("[Zuraziru/LB] CC instance deregistered — token expired: bridge (bridge-1) after 3 consecutive auth failures"));
    features = f.features();
    EXPECT_THAT(features, Not(Contains("harness")));
    EXPECT_THAT(features, Not(Contains("mainline")));

    // Stopping the brain ends the health loop.
    instance.reply("GET", "/ping", { 200, {}, "" });
    ASSERT_TRUE(balancer.registerInstance({ "bridge-2", "bridge", "127.0.0.1", instance.port(), { "general" }, std::nullopt }).has_value());
    f.running.brain->stop();
    f.scheduler->advance(std::chrono::minutes(5));
    // Still the three pings of the first instance: five minutes of scheduler time brought none for
    // the second.
    EXPECT_EQ(instance.requests().size(), 3u);
}
