/*
 * Checks that the parts of the coding-agent fleet are joined up inside a running brain: gateway
 * routes, load balancer, task queue, stream hub, activity list and repair loop. Tests talk to the
 * brain over HTTP and compare the answers with the state of the fleet objects and with the log.
 * Where timing matters, ManualFleetBrain supplies a scheduler and main queue that move only when
 * told, while the gateway and the fake instance answer on real sockets. Work on other threads is
 * therefore awaited through log lines or stream text before the state is read.
 */
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivBrain/Routes/ZuraziruStreamRoute.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivImmune/ImmuneBus.h"

#include "../RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

using namespace kiv::brain;
using kiv::brain::test::bearer;
using kiv::brain::test::RunningBrain;
using kiv::test::GatewayTestClient;
using kiv::test::getRequest;
using kiv::test::statusLineOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

enum class ForemanStore {
    opens,
    // Its database path is a folder, so the store cannot open.
    broken,
};

// The running program on a scheduler and a main thread the test moves.
struct ManualFleetBrain {
    explicit ManualFleetBrain(ForemanStore store = ForemanStore::opens)
        : foremanStore(store)
    {
    }
    // Run out what the brain queued for the main thread, as a real main loop
    // would before the program ends.
    ~ManualFleetBrain()
    {
        mainQueue->drain();
        // Stopping may itself post to the main thread, which is why the queue is drained on both
        // sides of it.
        running.brain->stop();
        mainQueue->drain();
    }
    // The options callback below captures this, so a copy would be tied to the wrong object.
    ManualFleetBrain(const ManualFleetBrain&) = delete;
    ManualFleetBrain& operator=(const ManualFleetBrain&) = delete;

    // These three members must stay above running: members are built in order of declaration, and
    // the callback reads them while the brain is being set up. Destruction goes the other way, so
    // the brain is gone before its scheduler and queue.
    ForemanStore foremanStore;
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    std::shared_ptr<kiv::ManualMainQueue> mainQueue { std::make_shared<kiv::ManualMainQueue>() };
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) {
        options.scheduler = scheduler;
        options.mainQueue = mainQueue;
        // Made before the brain opens its store, so that opening finds a folder where the database
        // file should be.
        if (foremanStore == ForemanStore::broken)
            std::filesystem::create_directories(*options.directory + "/foreman.db");
    } } };

    HarnessFleet& fleet() { return *running.brain->context().foreman->harness; }

    // Parses without exceptions; an answer that is not a JSON object counts as offering no
    // features.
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
    // The whole head is compared from its first byte, so a new, missing or reordered header fails
    // the test. The task id was never registered: a stream opens for an id the brain does not know
    // yet.
    const std::string start = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                              "Content-Type: text/event-stream; charset=utf-8\r\nConnection: close\r\n"
                              "Transfer-Encoding: chunked\r\nX-Accel-Buffering: no\r\n\r\ndata: {\"event\":\"open\",\"task_id\":\"ABC\"}\n\n";
    EXPECT_EQ(client.readDecodedUntil(start), start);

    // The same request under another loopback address is not taken for this machine, so it needs a
    // token.
    auto refused = kiv::test::roundTrip(running.port, getRequest("/v1/mainline/tasks/ABC/stream"), "127.0.0.2");
    // The brain's paired-device check is always installed: a caller without a token is unauthorised.
    EXPECT_EQ(statusLineOf(refused), "HTTP/1.1 401 Unauthorized");
    // The refusal must come before the stream head is written, or the caller would see an open
    // event stream.
    EXPECT_THAT(refused, Not(HasSubstr("text/event-stream")));
}

TEST(HarnessFleetWiringTests, OutputOfATaskReachesItsStreamAndTheActivityListOfTheProgram)
{
    ManualFleetBrain f;
    auto& fleet = f.fleet();
    GatewayTestClient client(f.running.port);
    client.send(getRequest("/v1/mainline/tasks/T-1/stream"));
    // Waits until the stream is open before anything is published, so that the line cannot be sent
    // ahead of its reader.
    client.readUntil("\"open\"");

    fleet.activity->registerTask("T-1", "Build the app\nwith tests", "vello");
    fleet.streamHub->publish("T-1", "compiling");
    EXPECT_THAT(client.readUntil("compiling"), HasSubstr("{\"event\":\"line\",\"line\":\"compiling\",\"task_id\":\"T-1\"}"));
    fleet.streamHub->finish("T-1", "3s");
    // Finishing the task sends a close event and ends the response body, so reading to the end
    // returns.
    EXPECT_TRUE(client.readDecodedToEnd().ends_with("data: {\"event\":\"close\",\"task_id\":\"T-1\"}\n\n"));

    // The stream is served without the main queue, but the activity list changes only once that
    // queue is drained.
    f.mainQueue->drain();
    const auto& activities = fleet.activity->activities();
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].prompt, "Build the app");
    EXPECT_THAT(activities[0].tail, ElementsAre("compiling"));
    EXPECT_FALSE(activities[0].isLive);
    EXPECT_EQ(activities[0].summary, "3s");
    // Moves by the centre's own constant, so the test follows if the grace period changes.
    f.scheduler->advance(HarnessActivityCenter::postFinishGrace);
    f.mainQueue->drain();
    EXPECT_TRUE(fleet.activity->activities().empty());
}

TEST(HarnessFleetWiringTests, HealthOffersHarnessAndMainlineOnlyWhileAnInstanceIsHealthy)
{
    kiv::test::TestHttpServer instance;
    // A 401 counts as an authentication failure, which the balancer answers by dropping the
    // instance after three in a row.
    instance.reply("GET", "/ping", { 401, {}, "" });
    ManualFleetBrain f;
    auto& balancer = *f.fleet().balancer;
    EXPECT_THAT(f.features(), Not(Contains("harness")));

    // A private network address is not enough: the host must be loopback or on the tailnet, and a
    // refused instance is not added.
    auto far = balancer.registerInstance({ "far", "remote", "10.0.0.5", 7777, { "general" }, std::nullopt });
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().message, "instance host must be loopback or tailnet");

    ASSERT_TRUE(balancer.registerInstance({ "bridge-1", "bridge", "127.0.0.1", instance.port(), { "general" }, std::nullopt }).has_value());
    // A new instance counts as healthy from registration, before its first ping has gone out.
    auto features = f.features();
    EXPECT_THAT(features, Contains("harness"));
    EXPECT_THAT(features, Contains("mainline"));

    // Three refused pings, the second and third once the back-off allows them.
    f.scheduler->advance(std::chrono::seconds(0));
    EXPECT_THAT(f.features(), Not(Contains("harness")));
    // This one step covers both back-off waits, so the second and third pings go out within it and
    // no fourth follows.
    f.scheduler->advance(std::chrono::seconds(60));
    EXPECT_EQ(instance.requests().size(), 3u);
    EXPECT_TRUE(f.running.waitForLog("[Zuraziru/LB] CC instance deregistered — token expired: bridge (bridge-1) after 3 consecutive auth failures"));
    features = f.features();
    EXPECT_THAT(features, Not(Contains("harness")));
    EXPECT_THAT(features, Not(Contains("mainline")));

    // Stopping the brain ends the health loop.
    instance.reply("GET", "/ping", { 200, {}, "" });
    // This instance would answer its pings with 200, so a health loop still running would raise
    // the count above the three earlier requests.
    ASSERT_TRUE(balancer.registerInstance({ "bridge-2", "bridge", "127.0.0.1", instance.port(), { "general" }, std::nullopt }).has_value());
    f.running.brain->stop();
    f.scheduler->advance(std::chrono::minutes(5));
    EXPECT_EQ(instance.requests().size(), 3u);
}

namespace {

// An outside coding-agent instance on 127.0.0.1 that answers its health
// pings and the prompts forwarded to it as scripted.
struct FakeInstance {
    kiv::test::TestHttpServer server;

    explicit FakeInstance(kiv::test::ScriptedReply chat = { 200, { { "Content-Type", "application/json" } }, R"({"response":"hi"})" })
    {
        // Answering pings with 200 keeps the instance registered, so a test's outcome depends only
        // on the scripted chat reply.
        server.reply("GET", "/ping", { 200, {}, "" });
        server.reply("POST", "/chat", std::move(chat));
    }

    // A failed ASSERT leaves this helper only; the calling test goes on.
    void registerWith(ZuraziruLoadBalancer& balancer)
    {
        ASSERT_TRUE(balancer.registerInstance({ "bridge-1", "bridge", "127.0.0.1", server.port(), { "general" }, std::nullopt }).has_value());
    }

    // Leaves out the health pings, which reach the same server at times the tests do not fix.
    std::vector<std::string> chatBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : server.requests()) {
            if (request.target == "/chat")
                bodies.push_back(request.body);
        }
        return bodies;
    }
};

// Call this before the relay request. Turns that come in through the gateway count as remote,
// hence the second setting beside the routing one.
void routeCompanionTurnsToTheCodingAgent(RunningBrain& running)
{
    auto& settings = running.brain->context().shared->settings;
    ASSERT_TRUE(settings.setBool("kiv.wt.routeToCC", true).has_value());
    ASSERT_TRUE(settings.setBool("kiv.wt.allowRemoteZuraziru", true).has_value());
}

} // namespace

TEST(HarnessFleetWiringTests, ACompanionTurnIsAnsweredStraightByAHealthyInstance)
{
    FakeInstance instance;
    // Set before the brain is built, and declared first so that it outlives the brain.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    ManualFleetBrain f;
    routeCompanionTurnsToTheCodingAgent(f.running);
    instance.registerWith(*f.fleet().balancer);

    auto answer = f.running.request("POST", "/v1/walkie-talkie/relay", R"({"text":"say hi"})", bearer);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(nlohmann::json::parse(answer.body).value("assistant_reply", ""), "hi");
    // The instance is sent the bare text under "message", with nothing of the relay request around
    // it.
    EXPECT_THAT(instance.chatBodies(), ElementsAre(R"({"message":"say hi"})"));
    // A turn answered directly must leave no trace in the queue, or a worker would carry it out a
    // second time.
    EXPECT_TRUE(f.fleet().queue->pendingTasks(std::nullopt).empty());
    EXPECT_FALSE(f.running.log.contains("Task enqueued"));

    f.mainQueue->drain();
    const auto& activities = f.fleet().activity->activities();
    ASSERT_EQ(activities.size(), 1u);
    // A direct forward has no queue task, so it is listed under an id of its own with this prefix.
    EXPECT_TRUE(activities[0].id.starts_with("fast-"));
    EXPECT_EQ(activities[0].caller, "walkie-talkie");
    EXPECT_EQ(activities[0].summary, "DONE in 0.0s");
    EXPECT_EQ(f.fleet().balancer->status().at("instances").at(0).at("total_completed"), 1);
}

TEST(HarnessFleetWiringTests, AMeshNodeCannotRelayToTheCodingAgent)
{
    FakeInstance instance;
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    ManualFleetBrain f;
    routeCompanionTurnsToTheCodingAgent(f.running);
    instance.registerWith(*f.fleet().balancer);

    MeshGatewayRequest request { "POST", "/v1/walkie-talkie/relay", { { "Content-Type", "application/json" } }, R"({"text":"delete the repo"})" };
    // Hands the request to the gateway as if it had come from a mesh node, named here by 32
    // characters. The same route and settings answer the token holder in the test above.
    auto answer = f.running.brain->gateway().dispatchUnaryOverMesh(request, std::string(32, 'b'));
    EXPECT_EQ(answer.statusCode, 403);
    EXPECT_EQ(answer.body, R"({"error":"coding tasks need owner access"})");
    // Refusal alone is not enough: the text must reach neither the instance nor the queue.
    EXPECT_TRUE(instance.chatBodies().empty());
    EXPECT_TRUE(f.fleet().queue->pendingTasks(std::nullopt).empty());
}

TEST(HarnessFleetWiringTests, AnInstanceThatFailsTheTurnLeavesItQueuedForAWorker)
{
    FakeInstance instance({ 500, {}, "overloaded" });
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    ManualFleetBrain f;
    routeCompanionTurnsToTheCodingAgent(f.running);
    instance.registerWith(*f.fleet().balancer);

    // The relay blocks until it has a reply or its window closes, so it runs on a thread of its
    // own while this one moves the clock.
    auto relayed = std::async(std::launch::async, [&] { return f.running.request("POST", "/v1/walkie-talkie/relay", R"({"text":"build a clock"})", bearer); });
    // These two waits put the threads in step: once the task is logged as enqueued, the queue can
    // be read.
    EXPECT_TRUE(f.running.waitForLog("[Zuraziru/LB] Direct forward to bridge failed — falling back to unassigned queue task"));
    EXPECT_TRUE(f.running.waitForLog("[Zuraziru/Q] Task enqueued: "));
    auto queued = f.fleet().queue->pendingTasks(std::nullopt);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].prompt, "build a clock");
    EXPECT_EQ(queued[0].callerAgentID, "walkie-talkie");
    EXPECT_EQ(queued[0].origin, TaskOrigin::remote);
    // No working folder set: the worker's default, not the program's own folder.
    EXPECT_EQ(queued[0].workingDirectory, std::nullopt);

    // The relay's window is 30 seconds of the program's time from the start
    // of its wait, which may come just after the task is logged as enqueued:
    // a wait that began after the first step needs a second.
    f.scheduler->advance(std::chrono::seconds(30));
    // Each round gives the relay two real seconds to answer before moving the program's clock
    // another thirty, at most three times.
    for (int step = 0; step < 3 && relayed.wait_for(std::chrono::seconds(2)) != std::future_status::ready; ++step)
        f.scheduler->advance(std::chrono::seconds(30));
    ASSERT_EQ(relayed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the relay never answered";
    auto answer = relayed.get();
    // Still queued is no reply: the phone is told the task stands pending.
    auto told = nlohmann::json::parse(answer.body);
    // The defaults here are the opposite of what is expected, so a missing field fails the check
    // instead of passing it.
    EXPECT_FALSE(told.value("ok", true)) << answer.body;
    EXPECT_FALSE(told.contains("assistant_reply")) << answer.body;
    EXPECT_TRUE(told.value("pending", false)) << answer.body;
    EXPECT_EQ(told.value("state", ""), "queued") << answer.body;
    EXPECT_THAT(told.value("cause", ""), testing::StartsWith("Zuraziru task is queued past the 30s wait window."));
    // The advice must carry the id of this very task, so that the caller can ask for its state
    // later.
    EXPECT_THAT(told.value("fix", ""), testing::HasSubstr("harness_status {\"task_id\":\"" + told.value("task_id", "?") + "\"}"));
    EXPECT_FALSE(f.running.log.contains("[Zuraziru/LB] Forward to bridge failed:"));
    f.mainQueue->drain();
    auto fast = std::ranges::find_if(f.fleet().activity->activities(), [](const auto& activity) { return activity.id.starts_with("fast-"); });
    ASSERT_NE(fast, f.fleet().activity->activities().end());
    // The failed forward keeps its own finished entry in the activity list, apart from the task
    // now waiting in the queue.
    EXPECT_EQ(fast->summary, "Forward failed");
}

TEST(HarnessFleetWiringTests, WithoutAForemanStoreTheForemanRoutesQueueCodingTasks)
{
    FakeInstance instance;
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    ManualFleetBrain f(ForemanStore::broken);
    // The description has blanks at both ends to show that it is trimmed, and the priority is a
    // word that the queue turns into a number: "high" becomes 10.
    const std::string create = R"({"module":"auth","description":"  Fix the login bug\n","priority":"high","caller_agent":"phone"})";
    auto refused = f.running.request("POST", "/v1/foreman/tasks", create, bearer);
    // No instance yet: the answer is why there is no foreman, foreman.db's state.
    EXPECT_EQ(refused.status, 503);
    auto why = nlohmann::json::parse(refused.body, nullptr, false);
    EXPECT_EQ(why.value("file", ""), "foreman.db") << refused.body;
    EXPECT_EQ(why.value("cause", ""), "it is a directory, not a database file") << refused.body;

    // With an instance registered, the identical request is accepted and becomes a queue task,
    // though the foreman store is still unusable.
    instance.registerWith(*f.fleet().balancer);
    auto created = f.running.request("POST", "/v1/foreman/tasks", create, bearer);
    ASSERT_EQ(created.status, 201) << created.raw;
    auto body = nlohmann::json::parse(created.body);
    EXPECT_EQ(body.at("status"), "pending");
    EXPECT_EQ(body.at("module"), "auth");
    EXPECT_EQ(body.at("description"), "Fix the login bug");
    EXPECT_EQ(body.at("priority"), 10);
    const std::string id = body.at("task_id");
    auto stored = f.fleet().queue->task(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->origin, TaskOrigin::remote);

    // Completes the task as a worker would, so that the read route has a finished task to show.
    f.fleet().queue->complete(id, "Fixed.");
    auto read = f.running.request("GET", "/v1/foreman/tasks/" + id, {}, bearer);
    ASSERT_EQ(read.status, 200);
    auto task = nlohmann::json::parse(read.body);
    EXPECT_EQ(task.at("id"), id);
    EXPECT_EQ(task.at("state"), "completed");
    // The queue task keeps the module as a prefix of its prompt, which is why the separate module
    // field reads back empty. The result text appears as stdoutTail.
    EXPECT_EQ(task.at("prompt"), "[module: auth] Fix the login bug");
    EXPECT_EQ(task.at("module"), "");
    EXPECT_EQ(task.at("caller_agent"), "phone");
    EXPECT_EQ(task.at("stdoutTail"), "Fixed.");
    EXPECT_EQ(f.running.request("GET", "/v1/foreman/tasks/NOPE", {}, bearer).status, 404);
}

TEST(HarnessFleetWiringTests, RepairsGoToTheQueueAsDrevnAndCountOnlyWhenTheTaskCompletes)
{
    ManualFleetBrain f;
    auto& shared = *f.running.brain->context().shared;
    // The loop has to be running before the event is published, so that it is there to pick the
    // event up.
    shared.triage->start();
    auto event = shared.immuneBus->publish(kiv::immune::ImmuneSource::runtime, kiv::immune::ImmuneSeverity::error, "memory_sql_failed",
        "disk full", {});
    EXPECT_TRUE(f.running.waitForLog("[Zuraziru/Q] Task enqueued: "));
    EXPECT_TRUE(f.running.waitForLog(" from drevn"));
    auto queued = f.fleet().queue->pendingTasks(std::nullopt);
    ASSERT_EQ(queued.size(), 1u);
    // A repair starts inside the program and so counts as in-app, unlike tasks posted through the
    // gateway.
    EXPECT_EQ(queued[0].origin, TaskOrigin::inApp);
    EXPECT_THAT(queued[0].prompt, HasSubstr("# Drevn triage — repair task"));
    // Completing the queue task is what turns the event into a repaired one.
    f.fleet().queue->complete(queued[0].id, "Patched the pragma.");
    shared.triage->stop();
    auto events = shared.immuneBus->recent();
    // Looks the event up by id, since the bus may hold others from the brain's own start.
    auto recorded = std::ranges::find(events, event.id, &kiv::immune::ImmuneEvent::id);
    ASSERT_NE(recorded, events.end());
    EXPECT_EQ(recorded->triage, kiv::immune::ImmuneTriage::repaired);
}

TEST(HarnessFleetWiringTests, StartMarksTheTaskFoldersOfAnEarlierRunAbandonedBeforeTheGatewayTakesARequest)
{
    RunningBrain running;
    auto root = running.brain->context().shared->layout.zuraziruArtifactsDirectory();
    std::filesystem::create_directories(root + "/OLD-TASK");
    // A folder with a prompt but no result is what a run leaves behind when it ends in the middle
    // of a task.
    std::ofstream(root + "/OLD-TASK/prompt.txt") << "build it";
    running.restart();
    // The first request the new run takes is a task of its own.
    auto posted = running.request("POST", "/v1/mainline/tasks", R"({"prompt":"build the weather pane"})");
    ASSERT_EQ(posted.status, 201) << posted.raw;
    auto id = nlohmann::json::parse(posted.body)["id"].get<std::string>();

    const std::string reaped = "[Zuraziru/Monitor] Boot-time zombie reap: marked 1 abandoned task dir(s) as failed.";
    EXPECT_TRUE(running.waitForLog(reaped));
    EXPECT_TRUE(std::filesystem::exists(root + "/OLD-TASK/error.txt"));
    auto output = running.log.output();
    auto online = output.rfind("Brain online — gateway listening on");
    ASSERT_NE(online, std::string::npos);
    // The log covers both runs, so the search goes from the end to find the lines of the restart.
    // The sweep must come first: once requests are taken, it could mark a new task's folder as
    // abandoned.
    EXPECT_LT(output.rfind(reaped), online);
    // Waits until the new task is being worked on before checking that the sweep left its folder
    // alone.
    ASSERT_TRUE(running.waitForLog("[Zuraziru/Custody] pre snapshot " + id.substr(0, 8)));
    EXPECT_FALSE(std::filesystem::exists(root + "/" + id + "/error.txt"));
    // Once over both runs: the first start had no old folders to mark and so logged nothing.
    EXPECT_EQ(running.log.occurrences(reaped), 1u);
}
