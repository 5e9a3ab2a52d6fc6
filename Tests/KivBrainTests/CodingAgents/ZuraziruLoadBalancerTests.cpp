#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"

#include "../CapturedBrainLog.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using testing::HasSubstr;
using testing::Not;

namespace {

using Registration = ZuraziruLoadBalancer::Registration;

struct BalancerFixture {
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    kiv::brain::test::CapturedBrainLog log;
    ZuraziruLoadBalancer balancer { scheduler, log.log() };

    ZuraziruInstance add(std::string id, std::int64_t port = 0, std::vector<std::string> capabilities = { "general" },
        std::string host = "127.0.0.1")
    {
        auto registered = balancer.registerInstance({ id, "cc-" + id, std::move(host), port, std::move(capabilities), std::nullopt });
        EXPECT_TRUE(registered.has_value()) << id;
        return registered.value_or(ZuraziruInstance {});
    }

    std::string routed(std::string_view prompt = "anything")
    {
        auto chosen = balancer.route(prompt);
        return chosen ? chosen->id : "none";
    }

    bool healthy(std::string_view id)
    {
        auto status = balancer.status();
        for (const auto& entry : status["instances"]) {
            if (entry["id"] == id)
                return entry["is_healthy"].get<bool>();
        }
        return false;
    }
};

} // namespace

TEST(ZuraziruLoadBalancerTests, RoundRobinFollowsRegistrationOrderAndWraps)
{
    BalancerFixture f;
    EXPECT_EQ(f.routed(), "none");
    for (const auto* id : { "t2", "t1", "t3" }) {
        f.add(id);
        f.scheduler->advance(std::chrono::seconds(1));
    }
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i)
        order.push_back(f.routed());
    EXPECT_EQ(order, (std::vector<std::string> { "t2", "t1", "t3", "t2" }));
}

TEST(ZuraziruLoadBalancerTests, LeastBusyPrefersFewerRunningTasksThenTheFasterAverage)
{
    BalancerFixture f;
    f.balancer.setStrategy(ZuraziruRoutingStrategy::leastBusy);
    f.add("slow");
    f.add("busy");
    f.add("quick");
    f.balancer.taskStarted("slow");
    f.balancer.taskCompleted("slow", 50);
    f.balancer.taskStarted("busy");
    f.balancer.taskStarted("quick");
    f.balancer.taskCompleted("quick", 2);
    EXPECT_EQ(f.routed(), "quick");
    f.balancer.taskStarted("quick");
    // 0 running tasks wins over any average.
    EXPECT_EQ(f.routed(), "slow");
    EXPECT_THAT(f.log.output(), HasSubstr("[Zuraziru/LB] Routing strategy changed to least_busy"));
}

TEST(ZuraziruLoadBalancerTests, TaskTypeMatchesKeywordsToCapabilitiesThenGeneralThenRoundRobin)
{
    BalancerFixture f;
    f.balancer.setStrategy(ZuraziruRoutingStrategy::taskType);
    f.add("plain", 0, { "edit" });
    f.add("git", 0, { "git" });
    f.add("builder", 0, { "build" });
    f.add("generalist", 0, { "general" });
    struct Case {
        std::string prompt;
        std::string chosen;
    };
    const Case cases[] = {
        { "Please COMMIT the fix", "git" },
        { "git status please", "git" },
        // "git" at the very end, or inside a longer word, is no git keyword.
        { "what is git", "generalist" },
        { "remake the docs", "builder" },
        { "rename the variable", "plain" },
        { "run the tests", "generalist" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.routed(c.prompt), c.chosen) << c.prompt;

    BalancerFixture bare;
    bare.balancer.setStrategy(ZuraziruRoutingStrategy::taskType);
    bare.add("a", 0, { "edit" });
    bare.add("b", 0, { "edit" });
    EXPECT_EQ(bare.routed("commit this"), "a");
    EXPECT_EQ(bare.routed("commit this"), "b");
}

TEST(ZuraziruLoadBalancerTests, CompletionsKeepAMovingAverageAndStatusReportsIt)
{
    BalancerFixture f;
    f.add("a");
    f.balancer.taskCompleted("a", 20);
    f.balancer.taskCompleted("a", 10);
    f.balancer.taskCompleted("unknown", 5);
    auto status = f.balancer.status();
    EXPECT_EQ(status["strategy"], "round_robin");
    EXPECT_EQ(status["total_instances"], 1);
    EXPECT_EQ(status["healthy_instances"], 1);
    const auto& entry = status["instances"][0];
    EXPECT_EQ(entry["avg_response_time"], "18.0");
    EXPECT_EQ(entry["active_tasks"], 0);
    EXPECT_EQ(entry["total_completed"], 2);
    EXPECT_EQ(entry["capabilities"], nlohmann::json::array({ "general" }));
    EXPECT_FALSE(entry.contains("tmux_pane"));
    EXPECT_TRUE(entry["last_heartbeat"].get<std::string>().ends_with("Z"));

    BalancerFixture g;
    g.add("b");
    g.balancer.taskCompleted("b", 12.34);
    EXPECT_EQ(g.balancer.status()["instances"][0]["avg_response_time"], "12.3");
}

TEST(ZuraziruLoadBalancerTests, HostsOutsideThisMachineAndTheTailnetAreRefused)
{
    struct Case {
        std::string host;
        bool allowed;
    };
    const Case cases[] = {
        { "127.0.0.1", true },
        { "127.8.9.10", true },
        { "localhost", true },
        { "::1", true },
        { "::ffff:127.0.0.1", true },
        { "100.64.0.1", true },
        { "100.127.255.254", true },
        { "100.128.0.1", false },
        { "100.63.255.255", false },
        { "10.0.0.5", false },
        { "192.168.1.2", false },
        { "example.com", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAllowedInstanceHost(c.host), c.allowed) << c.host;

    BalancerFixture f;
    auto refused = f.balancer.registerInstance({ "x", "far", "10.0.0.5", 7777, { "general" }, std::nullopt });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "instance host must be loopback or tailnet");
    EXPECT_EQ(f.balancer.instanceCount().total, 0);
}

TEST(ZuraziruLoadBalancerTests, RegistrationKeepsCountersAndAValidPaneAndRefusesABadPane)
{
    BalancerFixture f;
    auto first = f.balancer.registerInstance({ "id-1234567890", "cc", "127.0.0.1", 0, { "general" }, "%3" });
    ASSERT_TRUE(first.has_value());
    f.balancer.taskStarted("id-1234567890");
    f.scheduler->advance(std::chrono::seconds(5));
    auto again = f.balancer.registerInstance({ "id-1234567890", "renamed", "127.0.0.1", 0, { "git" }, "bad pane; rm -rf" });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->tmuxPane, "%3");
    EXPECT_EQ(again->activeTasks, 1);
    EXPECT_EQ(again->registeredAt, first->registeredAt);
    EXPECT_EQ(again->lastHeartbeat, first->registeredAt + std::chrono::seconds(5));
    EXPECT_EQ(again->name, "renamed");
    EXPECT_EQ(f.balancer.status()["instances"][0]["tmux_pane"], "%3");
    EXPECT_THAT(f.log.output(), HasSubstr("[Brain.WARN] [Zuraziru/LB] tmux pane of renamed (id-12345) is not a pane id"));
    EXPECT_THAT(f.log.output(), HasSubstr("[Zuraziru/LB] CC instance re-registered: renamed (id-12345) at 127.0.0.1:0"));

    for (const auto* pane : { "%3", "$1", "@2", "main:0.1", "a-b_c.d" })
        EXPECT_TRUE(isValidTmuxPane(pane)) << pane;
    for (const auto* pane : { "", "%", "a b", "x;y", "%%3", "é" })
        EXPECT_FALSE(isValidTmuxPane(pane)) << pane;
    EXPECT_TRUE(isValidTmuxPane(std::string(64, 'a')));
    EXPECT_FALSE(isValidTmuxPane(std::string(65, 'a')));

    auto fresh = f.add("generated-id-check");
    EXPECT_EQ(fresh.tmuxPane, std::nullopt);
    auto unnamed = f.balancer.registerInstance({ std::nullopt, "anon", "127.0.0.1", 0, {}, std::nullopt });
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->id.size(), 36u);
}

TEST(ZuraziruLoadBalancerTests, ThreeRefusedPingsRemoveTheInstanceAndStopTheLoopUntilTheNextRegistration)
{
    kiv::test::TestHttpServer instance;
    instance.reply("GET", "/ping", { 401, {}, "expired" });
    BalancerFixture f;
    f.add("abcdefgh-1234", instance.port());
    EXPECT_THAT(f.log.output(), HasSubstr("[Zuraziru/LB] Load balancer started — strategy: round_robin, health check every 15s"));
    EXPECT_THAT(f.log.output(), HasSubstr("CC instance registered: cc-abcdefgh-1234 (abcdefgh) at 127.0.0.1:" + std::to_string(instance.port())
        + " caps=[\"general\"]"));

    // Back-off: after n failures, the next ping once the last contact is 2^n × 15 s old.
    f.scheduler->advance(std::chrono::seconds(0));
    EXPECT_EQ(instance.requests().size(), 1u);
    EXPECT_FALSE(f.healthy("abcdefgh-1234"));
    EXPECT_EQ(f.routed(), "none");
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_EQ(instance.requests().size(), 1u);
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_EQ(instance.requests().size(), 2u);
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_EQ(f.balancer.instanceCount().total, 1);
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_EQ(instance.requests().size(), 3u);
    EXPECT_EQ(f.balancer.instanceCount().total, 0);
    EXPECT_THAT(f.log.output(),
        HasSubstr("[Zuraziru/LB] CC instance deregistered — token expired: cc-abcdefgh-1234 (abcdefgh) after 3 consecutive auth failures"));
    EXPECT_EQ(f.scheduler->pending(), 0u);
    EXPECT_EQ(instance.requests().front().target, "/ping");

    instance.reply("GET", "/ping", { 200, {}, "pong" });
    f.add("second", instance.port());
    EXPECT_EQ(f.scheduler->pending(), 1u);
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_TRUE(f.healthy("second"));
    f.balancer.unregister("second");
    EXPECT_THAT(f.log.output(), HasSubstr("[Zuraziru/LB] CC instance unregistered: cc-second (second)"));
    f.scheduler->advance(std::chrono::seconds(60));
    EXPECT_EQ(instance.requests().size(), 5u);
}

TEST(ZuraziruLoadBalancerTests, UnreachableInstanceBacksOffStaysListedAndAHeartbeatRevivesIt)
{
    kiv::test::TestHttpServer instance;
    instance.reply("GET", "/ping", { 503, {}, "" });
    BalancerFixture f;
    f.add("down", instance.port());
    f.add("busy", instance.port());
    f.balancer.taskStarted("busy");
    f.scheduler->advance(std::chrono::seconds(0));
    EXPECT_FALSE(f.healthy("down"));
    // A busy instance that does not answer is at work.
    EXPECT_TRUE(f.healthy("busy"));
    f.scheduler->advance(std::chrono::minutes(10));
    EXPECT_EQ(f.balancer.instanceCount().total, 2);
    EXPECT_THAT(f.log.output(), HasSubstr("CC instance cc-down (down) unresponsive for "));

    f.balancer.heartbeat("down");
    EXPECT_TRUE(f.healthy("down"));
    f.balancer.setStrategy(ZuraziruRoutingStrategy::leastBusy);
    EXPECT_EQ(f.routed(), "down");
    // The heartbeat cleared the back-off: the next round pings again.
    auto before = instance.requests().size();
    f.scheduler->advance(std::chrono::seconds(15));
    EXPECT_EQ(instance.requests().size(), before + 2);
}

TEST(ZuraziruLoadBalancerTests, PortlessInstanceIsHealthyBelow300SecondsOfSilenceUnlessBusy)
{
    BalancerFixture f;
    f.add("old");
    f.scheduler->advance(std::chrono::seconds(0));
    f.scheduler->advance(std::chrono::seconds(1));
    f.add("young");
    f.add("worker");
    f.balancer.taskStarted("worker");
    // The round at 300 s: "old" is 300 s silent, "young" 299 s.
    f.scheduler->advance(std::chrono::seconds(299));
    EXPECT_FALSE(f.healthy("old"));
    EXPECT_TRUE(f.healthy("young"));
    EXPECT_TRUE(f.healthy("worker"));
    EXPECT_THAT(f.log.output(), Not(HasSubstr("idle + heartbeat stale")));
    f.scheduler->advance(std::chrono::seconds(315));
    EXPECT_THAT(f.log.output(), HasSubstr("[Zuraziru/LB] CC instance cc-old (old) idle + heartbeat stale for 615s"));
    EXPECT_EQ(f.balancer.instanceCount().total, 3);
    EXPECT_EQ(f.balancer.instanceCount().healthy, 1);
}
