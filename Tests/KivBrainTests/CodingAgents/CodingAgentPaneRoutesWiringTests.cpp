// The live-session and peer-message routes in the running program: they
// type into tmux panes (a recording stand-in for tmux, and once the real
// one) and answer with what the session side leaves behind.

#include "FakeTmux.h"
#include "../RunningBrain.h"

#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/ZuraziruLiveRoute.h"
#include "KivProcess/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace kiv::brain::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace std::chrono_literals;

struct PaneBrain {
    kiv::test::TempDir home;
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", "gateway-secret" };
    FakeTmux tmux { home.path() };
    std::shared_ptr<WatchedScheduler> scheduler { std::make_shared<WatchedScheduler>() };
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) { options.scheduler = scheduler; } } };

    void recordPane(const std::string& text)
    {
        std::filesystem::create_directories(home.file(".claude"));
        std::ofstream(home.file(".claude/kiv-cc-pane")) << text;
    }

    HTTPAnswer post(std::string_view target, const nlohmann::json& body, std::string_view headers = bearer)
    {
        return running.request("POST", target, body.dump(), headers);
    }

    std::future<HTTPAnswer> postLater(std::string_view target, const nlohmann::json& body)
    {
        return std::async(std::launch::async, [this, target, body] { return post(target, body); });
    }

    std::string outbox(const std::string& name) const { return home.file(".claude/kiv-cc-outbox/" + name); }

    bool ccLiveListed()
    {
        auto health = nlohmann::json::parse(running.get("/v1/health").body, nullptr, false);
        const auto& features = health["features"];
        return std::find(features.begin(), features.end(), "ccLive") != features.end();
    }

    int sessionChecks() const
    {
        auto calls = tmux.calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("tmux has-session"); }));
    }

    nlohmann::json registerInstance(const nlohmann::json& body)
    {
        auto answer = running.request("POST", "/v1/mainline/instances/register", body.dump());
        EXPECT_EQ(answer.status, 201) << answer.raw;
        return nlohmann::json::parse(answer.body, nullptr, false);
    }
};

TEST(LiveSessionRouteWiringTest, WithoutAPaneFileNothingIsTypedAndBadRequestsAreRefused)
{
    PaneBrain f;
    auto missing = f.post("/v1/cc/live", { { "prompt", "hi" } });
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(missing.body, R"({"error":"no_live_session","message":"No live CC session. Launch claude under the kiv-cc shim."})");
    f.recordPane(" \n");
    EXPECT_EQ(f.post("/v1/cc/live", { { "prompt", "hi" } }).status, 503) << "an empty pane file";
    EXPECT_TRUE(f.tmux.calls().empty());

    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases {
        { "not json", 400, R"({"error":"prompt required"})" },
        { R"(["prompt"])", 400, R"({"error":"prompt required"})" },
        { R"({"prompt":""})", 400, R"({"error":"prompt required"})" },
        { R"({"prompt":7})", 400, R"({"error":"prompt required"})" },
        { nlohmann::json { { "prompt", std::string(262145, 'p') } }.dump(), 413, R"({"error":"prompt exceeds 262144-byte cap"})" },
    };
    for (const auto& c : cases) {
        auto answer = f.running.request("POST", "/v1/cc/live", c.body, bearer);
        EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 40);
        EXPECT_EQ(answer.body, c.answer);
    }
    EXPECT_EQ(f.running.request("POST", "/v1/cc/live", R"({"prompt":"hi"})").status, 401) << "a token even from this machine";
    MeshGatewayRequest mesh { "POST", "/v1/cc/live", { { "Content-Type", "application/json" } }, R"({"prompt":"hi"})" };
    auto fromMesh = f.running.brain->gateway().dispatchUnaryOverMesh(mesh, std::string(32, 'c'));
    EXPECT_EQ(fromMesh.statusCode, 403);
    EXPECT_EQ(fromMesh.body, R"({"error":"coding tasks need owner access"})");
}

TEST(LiveSessionRouteWiringTest, ThePromptIsPastedIntoTheRecordedPaneAndTheNewestFreshReplyAnswers)
{
    PaneBrain f;
    f.recordPane("main:0.1\n");
    std::filesystem::create_directories(f.outbox("main_0_1"));
    auto stale = f.outbox("main_0_1/stale.out");
    std::ofstream(stale) << "an earlier answer";
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - 1h);
    f.tmux.replyOnEnter("main_0_1", "built it");

    auto pending = f.postLater("/v1/cc/live", { { "prompt", "  two\nlines " } });
    ASSERT_TRUE(f.scheduler->waitForScheduled(ZuraziruLiveRoute::pollInterval, 1));
    f.scheduler->advance(ZuraziruLiveRoute::pollInterval);
    auto answer = pending.get();

    EXPECT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body, R"({"pane":"main:0.1","result":"built it"})");
    EXPECT_THAT(f.tmux.calls(), ElementsAre("tmux has-session -t main:0.1", "tmux load-buffer -b kiv-cc -", "tmux paste-buffer -b kiv-cc -p -t main:0.1",
                                    "tmux send-keys -t main:0.1 Enter"));
    EXPECT_EQ(f.tmux.input(), "  two\nlines ") << "the prompt exactly as received";
    EXPECT_FALSE(std::filesystem::exists(f.outbox("main_0_1/answer.out"))) << "consumed";
    EXPECT_TRUE(std::filesystem::exists(stale)) << "older than the paste: left alone";
}

TEST(LiveSessionRouteWiringTest, WithoutAReplyTheAnswerIsStillRunningAfterTwoMinutes)
{
    PaneBrain f;
    f.recordPane("%12");
    auto pending = f.postLater("/v1/cc/live", { { "prompt", "slow work" } });
    constexpr int polls = 240;
    for (int poll = 1; poll <= polls; ++poll) {
        ASSERT_TRUE(f.scheduler->waitForScheduled(ZuraziruLiveRoute::pollInterval, poll)) << poll;
        f.scheduler->advance(ZuraziruLiveRoute::pollInterval);
    }
    auto answer = pending.get();
    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.body,
        R"({"message":"Live session is still running past the 120s wait window. It has not failed; watch the live CC session or Activity dashboard for the finished result.","pane":"%12","status":"running"})");
    EXPECT_THAT(answer.raw, testing::StartsWith("HTTP/1.1 202 Accepted\r\n"));
}

TEST(LiveSessionRouteWiringTest, AnEndedSessionIsCheckedThreeTimesAndAFailedPasteSaysWhich)
{
    PaneBrain f;
    f.recordPane("main:0.1");
    f.tmux.killSession();
    auto pending = f.postLater("/v1/cc/live", { { "prompt", "hi" } });
    for (int retry = 1; retry <= 3; ++retry) {
        ASSERT_TRUE(f.scheduler->waitForScheduled(150ms, retry));
        f.scheduler->advance(150ms);
    }
    auto ended = pending.get();
    EXPECT_EQ(ended.status, 503);
    EXPECT_EQ(ended.body, R"({"error":"no_live_session","message":"CC session has ended. Relaunch under kiv-cc."})");
    EXPECT_EQ(f.tmux.calls(), std::vector<std::string>(3, "tmux has-session -t main:0.1"));

    std::filesystem::remove(f.tmux.folder.file("session-dead"));
    f.tmux.failPaste();
    auto failed = f.post("/v1/cc/live", { { "prompt", "hi" } });
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"error":"inject_failed","message":"tmux inject error: paste-buffer failed"})");
}

TEST(LiveSessionRouteWiringTest, HealthListsTheLiveSessionFromACheckMadeAtMostOncePerFiveSeconds)
{
    PaneBrain f;
    f.recordPane("main:0.1");
    for (int request = 0; request < 5; ++request)
        EXPECT_FALSE(f.ccLiveListed()) << "no check has answered yet";
    EXPECT_EQ(f.sessionChecks(), 0) << "the health request never runs tmux itself";
    f.scheduler->advance(0ms);
    EXPECT_EQ(f.sessionChecks(), 1);
    for (int request = 0; request < 5; ++request)
        EXPECT_TRUE(f.ccLiveListed());
    f.scheduler->advance(0ms);
    EXPECT_EQ(f.sessionChecks(), 1) << "a burst within five seconds starts no second check";

    f.tmux.killSession();
    f.scheduler->advance(LiveSessionProbe::lifetime);
    EXPECT_TRUE(f.ccLiveListed()) << "the last answer stands while the next check runs";
    f.scheduler->advance(0ms);
    EXPECT_EQ(f.sessionChecks(), 4) << "three tries for a session that is gone";
    EXPECT_FALSE(f.ccLiveListed());
}

TEST(PeerMessageRouteWiringTest, TheEnvelopeIsTypedIntoTheTargetsPaneAndTheDeliveryLogged)
{
    PaneBrain f;
    auto target = f.registerInstance({ { "name", "Builder" }, { "port", 0 }, { "tmux_pane", "main:0.2" } });
    auto answer = f.post("/v1/cc/peer", { { "to", "bUILDER" }, { "message", "  check /tmp/out  \n" }, { "from", " planner " }, { "thread", "t-7" } });
    ASSERT_EQ(answer.status, 200) << answer.raw;
    auto body = nlohmann::json::parse(answer.body);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["to_instance"], target["instance_id"]);
    EXPECT_EQ(body["to_name"], "Builder");
    EXPECT_EQ(body["pane"], "main:0.2");

    EXPECT_THAT(f.tmux.calls(), ElementsAre("tmux has-session -t main:0.2", "tmux load-buffer -b kiv-cc-peer -",
                                    "tmux paste-buffer -b kiv-cc-peer -p -t main:0.2", "tmux send-keys -t main:0.2 Enter"));
    EXPECT_EQ(f.tmux.input(),
        "[peer:planner]\n[thread:t-7]\n\ncheck /tmp/out\n\n(This is a peer-to-peer message from another Claude Code instance via /v1/cc/peer. Reply "
        "with `kiv-cc-send --to planner \"<your message>\"` from your Bash tool \u2014 do not reply as if speaking to the human user.)");

    auto log = base::readFile(f.home.file(".claude/kiv-cc-peer-log.jsonl")).value_or("");
    ASSERT_TRUE(log.ends_with("}\n")) << log;
    auto line = nlohmann::json::parse(log);
    EXPECT_EQ(log.substr(0, log.size() - 1), line.dump()) << "sorted keys, no spaces";
    EXPECT_EQ(line["ts"], body["delivered_at"]);
    EXPECT_EQ(line["ts"].get<std::string>().size(), 24u) << "milliseconds";
    EXPECT_EQ(line["to_id"], target["instance_id"]);
    EXPECT_EQ(line["message"], "check /tmp/out");
    EXPECT_EQ(line["thread"], "t-7");
    EXPECT_EQ(std::filesystem::status(f.home.file(".claude/kiv-cc-peer-log.jsonl")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(PeerMessageRouteWiringTest, EachFailureHasItsAnswerAndTypesNothing)
{
    PaneBrain f;
    f.registerInstance({ { "name", "paneless" }, { "port", 0 } });
    f.registerInstance({ { "name", "gone" }, { "port", 0 }, { "tmux_pane", "old:1.0" } });
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    const std::vector<Case> cases {
        { "[1]", 400, R"({"error":"invalid_json"})" },
        { R"({"to":5,"message":"m"})", 400, R"({"error":"to_and_message_required"})" },
        { R"({"to":"gone","message":" \n"})", 400, R"({"error":"to_and_message_required"})" },
        { nlohmann::json { { "to", "gone" }, { "message", std::string(262145, 'm') } }.dump(), 413, R"({"error":"message exceeds 262144-byte cap"})" },
        { R"({"to":"nobody","message":"m"})", 404,
            R"j({"error":"no_instance","message":"no instance registered as 'nobody' (try POST /v1/mainline/instances/register first)"})j" },
        { R"({"to":"PANELESS","message":"m"})", 503,
            R"({"error":"no_pane_registered","message":"instance 'paneless' registered without a tmux_pane; can't inject. Re-register with the kiv-cc-shim launcher."})" },
    };
    for (const auto& c : cases) {
        auto answer = f.running.request("POST", "/v1/cc/peer", c.body, bearer);
        EXPECT_EQ(answer.status, c.status) << c.body.substr(0, 40);
        EXPECT_EQ(answer.body, c.answer);
    }
    EXPECT_TRUE(f.tmux.calls().empty());

    f.tmux.killSession();
    auto dead = f.post("/v1/cc/peer", { { "to", "gone" }, { "message", "m" } });
    EXPECT_EQ(dead.status, 503);
    EXPECT_EQ(dead.body, R"({"error":"pane_dead","message":"tmux session 'old:1.0' is no longer alive."})");
    EXPECT_THAT(f.tmux.calls(), ElementsAre("tmux has-session -t old:1.0")) << "checked once";
    EXPECT_FALSE(std::filesystem::exists(f.home.file(".claude/kiv-cc-peer-log.jsonl")));

    MeshGatewayRequest mesh { "POST", "/v1/cc/peer", { { "Content-Type", "application/json" } }, R"({"to":"gone","message":"m"})" };
    EXPECT_EQ(f.running.brain->gateway().dispatchUnaryOverMesh(mesh, std::string(32, 'd')).statusCode, 403);
}

// The real tmux, on a server of the test's own: a peer message lands in a
// pane running cat.
class RealTmuxServer {
public:
    RealTmuxServer()
    {
        started = tmux({ "new-session", "-d", "-s", "kivpeer", "-x", "200", "-y", "50", "cat" }) == 0;
    }
    ~RealTmuxServer() { tmux({ "kill-server" }); }

    static int tmux(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "tmux");
        auto result = kiv::process::run({ .program = "/usr/bin/env", .arguments = arguments }, { .timeout = std::chrono::seconds(10) });
        return result && result->status.success() ? 0 : 1;
    }

    static std::string screen()
    {
        auto result = kiv::process::run({ .program = "/usr/bin/env", .arguments = { "tmux", "capture-pane", "-p", "-J", "-t", "kivpeer:0.0" } });
        return result ? result->standardOutput : std::string();
    }

    kiv::test::TempDir sockets;
    kiv::test::ScopedEnv socketFolder { "TMUX_TMPDIR", sockets.path() };
    kiv::test::ScopedEnv outsideTmux { "TMUX", "" };
    bool started { false };
};

TEST(PeerMessageRouteWiringTest, ARealTmuxPaneReceivesTheMessage)
{
    RealTmuxServer server;
    ASSERT_TRUE(server.started);
    kiv::test::TempDir home;
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", "gateway-secret" };
    RunningBrain running;
    auto registered = running.request("POST", "/v1/mainline/instances/register", R"({"name":"cat","port":0,"tmux_pane":"kivpeer:0.0"})");
    ASSERT_EQ(registered.status, 201) << registered.raw;

    auto answer = running.request("POST", "/v1/cc/peer", R"({"to":"cat","message":"hello from the other pane","from":"a"})", bearer);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    // tmux draws the paste on its own time: read the screen until it shows it, a bounded number of times.
    std::string screen;
    for (int look = 0; look < 200 && screen.find("hello from the other pane") == std::string::npos; ++look)
        screen = RealTmuxServer::screen();
    EXPECT_THAT(screen, HasSubstr("[peer:a]"));
    EXPECT_THAT(screen, HasSubstr("hello from the other pane"));

    RealTmuxServer::tmux({ "kill-session", "-t", "kivpeer" });
    auto gone = running.request("POST", "/v1/cc/peer", R"({"to":"cat","message":"again"})", bearer);
    EXPECT_EQ(gone.status, 503);
    EXPECT_THAT(gone.body, HasSubstr("pane_dead"));
}

} // namespace
} // namespace kiv::brain::test
