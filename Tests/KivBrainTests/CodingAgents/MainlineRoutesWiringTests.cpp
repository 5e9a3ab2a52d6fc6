/*
 * Runs the whole program and checks how coding tasks enter its queue, are claimed and come to an
 * end, whether they arrive by HTTP, over the mesh, from a tool or from a timed loop. MainlineBrain
 * sends the requests and then looks into the fleet's queue and balancer, so that an answer is held
 * against the state behind it. An outside instance has to register, claim with the secret it was
 * given and post its result with that same secret. LoopBrain puts a hand-moved clock under the
 * scheduler and calls the tools by name. Each test builds its own program, so no tasks carry over.
 */
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruScheduler.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivImmune/ImmuneBus.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

#include "../RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kiv::brain;
using kiv::brain::test::HTTPAnswer;
using kiv::brain::test::bearer;
using kiv::brain::test::ownerHeader;
using kiv::brain::test::ownerToken;
using kiv::brain::test::RunningBrain;
using testing::HasSubstr;
using testing::Not;

namespace {

// The running program with a gateway token and one paired device.
struct MainlineBrain {
    // Members are built in the order they are declared, so the token is in the environment before
    // the program below starts, and it is taken out again only after the program has gone.
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", "gateway-secret" };
    // The verifier accepts `ownerToken` and nothing else; that is what makes `ownerHeader` count
    // as the paired device's in these tests.
    RunningBrain running { RunningBrain::Setup {
        .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& given) { return given == ownerToken; }; },
        .verbosity = Verbosity::verbose,
    } };

    // Direct access to the queue and the balancer, past the routes, for checking what a request
    // really changed.
    HarnessFleet& fleet() { return *running.brain->context().foreman->harness; }

    HTTPAnswer send(std::string_view method, std::string_view target, std::string_view body = {}, std::string_view headers = {})
    {
        return running.request(method, target, body, headers);
    }

    // The same request from another machine (a non-loopback source address).
    HTTPAnswer sendFromAfar(std::string_view method, std::string_view target, std::string_view body, std::string_view headers)
    {
        // `headers` is pasted in as it stands, so each header in it must bring its own line end,
        // as secretHeader() does; an empty string adds nothing. The length is that of the body in
        // bytes.
        std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n{}Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
            method, target, headers, body.size(), body);
        HTTPAnswer answer;
        answer.raw = kiv::test::roundTrip(running.port, text, "127.0.0.2");
        answer.body = kiv::test::bodyOf(answer.raw);
        // "HTTP/1.1 " takes nine characters, so in "HTTP/1.1 401 Unauthorized" the three from
        // position 9 are "401". An empty answer makes substr throw, which fails the test instead
        // of passing as status 0.
        answer.status = std::stoi(kiv::test::statusLineOf(answer.raw).substr(9, 3));
        return answer;
    }

    // The reply is where a test gets the instance's secret, so it has to be kept for as long as
    // the test acts as that instance. Each registration brings a new one.
    nlohmann::json registerInstance(std::string_view body)
    {
        auto answer = send("POST", "/v1/mainline/instances/register", body);
        EXPECT_EQ(answer.status, 201) << answer.raw;
        return nlohmann::json::parse(answer.body);
    }

    // Sends the prompt alone, without token or caller, which is enough from the same machine. The
    // id it returns is what the claim, status and result routes take in their path.
    std::string enqueue(std::string_view prompt = "fix the build")
    {
        auto answer = send("POST", "/v1/mainline/tasks", nlohmann::json { { "prompt", prompt } }.dump());
        EXPECT_EQ(answer.status, 201) << answer.raw;
        return nlohmann::json::parse(answer.body).at("id").get<std::string>();
    }
};

// at() throws if the registration was refused and holds no secret, so a test cannot go on with an
// empty header by mistake.
std::string secretHeader(const nlohmann::json& registration)
{
    return fmt::format("X-Kiv-Instance-Secret: {}\r\n", registration.at("instance_secret").get<std::string>());
}

} // namespace

TEST(MainlineRoutesWiringTests, EnqueueValidatesInOrderAndAnswersWithTheReceipt)
{
    MainlineBrain f;
    // 262144 bytes is the largest prompt that is accepted. The first refused case below is a
    // single byte longer, so the two together pin the limit.
    auto atCap = f.send("POST", "/v1/mainline/tasks", nlohmann::json { { "prompt", std::string(262144, 'p') } }.dump());
    ASSERT_EQ(atCap.status, 201) << atCap.raw;
    auto receipt = nlohmann::json::parse(atCap.body);
    // nlohmann::json sorts an object's keys when it parses, so this list shows which keys there
    // are but not their order in the answer. That order is checked on the raw text below.
    std::vector<std::string> keys;
    for (const auto& [key, value] : receipt.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "artifact_path", "created_at", "id", "state" }));
    EXPECT_EQ(receipt.at("state"), "pending");
    EXPECT_TRUE(atCap.body.starts_with(R"({"artifact_path":)")) << "compact, sorted";
    auto task = f.fleet().queue->task(receipt.at("id").get<std::string>());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->origin, TaskOrigin::remote);
    EXPECT_EQ(task->callerAgentID, "unknown");

    // The status line is compared only by its beginning, so a case may leave out the reason
    // phrase; the error must match the whole body.
    struct Case {
        nlohmann::json body;
        std::string statusLine;
        std::string error;
    };
    // Apart from the two about the prompt itself, each case has a valid prompt, so only the field
    // in question can be refused. The limits are passed by one: "/" with 1024 letters is 1025
    // bytes, and 65 letters exceed the 64 allowed. The NUL case gives its length, 8, because the
    // text would otherwise end before the NUL.
    const std::vector<Case> cases {
        { nlohmann::json { { "prompt", std::string(262145, 'p') } }, "HTTP/1.1 413 Payload Too Large", "prompt exceeds 262144-byte cap" },
        { nlohmann::json { { "prompt", 7 } }, "HTTP/1.1 400", "prompt is required" },
        { nlohmann::json { { "prompt", "x" }, { "conversation_context", std::string(262145, 'c') } }, "HTTP/1.1 413",
            "conversation_context exceeds 262144-byte cap" },
        { nlohmann::json { { "prompt", "x" }, { "working_directory", "src/app" } }, "HTTP/1.1 400", "working_directory must be an absolute path" },
        { nlohmann::json { { "prompt", "x" }, { "working_directory", std::string("/tmp/a\0b", 8) } }, "HTTP/1.1 400",
            "working_directory contains NUL byte" },
        { nlohmann::json { { "prompt", "x" }, { "working_directory", "/" + std::string(1024, 'd') } }, "HTTP/1.1 413",
            "working_directory exceeds 1 KB cap" },
        { nlohmann::json { { "prompt", "x" }, { "caller_agent", "a b" } }, "HTTP/1.1 400", R"(caller_agent must match [A-Za-z0-9_\-]{1,64})" },
        { nlohmann::json { { "prompt", "x" }, { "caller_agent", std::string(65, 'a') } }, "HTTP/1.1 400",
            R"(caller_agent must match [A-Za-z0-9_\-]{1,64})" },
    };
    for (const auto& c : cases) {
        auto answer = f.send("POST", "/v1/mainline/tasks", c.body.dump());
        EXPECT_THAT(kiv::test::statusLineOf(answer.raw), testing::StartsWith(c.statusLine)) << c.error;
        EXPECT_EQ(answer.body, (nlohmann::json { { "error", c.error } }.dump()));
    }
    auto broken = f.send("POST", "/v1/mainline/tasks", "{not json");
    EXPECT_EQ(broken.body, R"({"error":"Invalid JSON body"})");
    // The one task left is the prompt at the limit: none of the refused requests put anything in
    // the queue.
    EXPECT_EQ(f.fleet().queue->pendingTasks(std::nullopt).size(), 1u);
}

TEST(MainlineRoutesWiringTests, ClaimStatusAndPathPieces)
{
    MainlineBrain f;
    // Two slashes in a row make an empty id. That is a malformed request and gets 400, while an id
    // that is merely unknown gets 404.
    EXPECT_EQ(f.send("POST", "/v1/mainline/tasks//claim").body, R"({"error":"Missing task ID"})");
    EXPECT_EQ(f.send("POST", "/v1/mainline/tasks//claim").status, 400);
    auto unknown = f.send("POST", "/v1/mainline/tasks/NOPE/claim");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"error":"Task not found"})");

    auto id = f.enqueue();
    auto pending = nlohmann::json::parse(f.send("GET", "/v1/mainline/tasks/pending").body);
    EXPECT_EQ(pending.at("count"), 1);
    EXPECT_EQ(pending.at("tasks").at(0).at("id"), id);

    // A claim needs neither an instance id nor a secret here. The second claim is a conflict, 409,
    // and not a 404, because the task is still there.
    auto claimed = f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim", id));
    ASSERT_EQ(claimed.status, 200) << claimed.raw;
    EXPECT_EQ(nlohmann::json::parse(claimed.body).at("state"), "claimed");
    auto again = f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim", id));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, R"({"error":"Task already claimed"})");

    // The query must be cut off before the id is looked up; otherwise "?verbose=1" would be taken
    // as part of it and the task would not be found.
    auto status = f.send("GET", fmt::format("/v1/mainline/tasks/{}?verbose=1", id));
    ASSERT_EQ(status.status, 200) << status.raw;
    EXPECT_EQ(nlohmann::json::parse(status.body).at("state"), "claimed");
    EXPECT_TRUE(nlohmann::json::parse(status.body).contains("claimed_at"));
    EXPECT_EQ(f.send("GET", "/v1/mainline/tasks/nope").status, 404);
    // The strategy is only set: reading it is told the method that works.
    EXPECT_EQ(f.send("GET", "/v1/mainline/strategy").status, 405);
}

TEST(MainlineRoutesWiringTests, RegistrationDefaultsStrategyAndInstanceRoutes)
{
    MainlineBrain f;
    // A name is given here and left out on the renewal below. The renewed instance is then called
    // "CC-Instance": defaults fill in what is missing, and the old name is not carried over.
    auto first = f.registerInstance(R"({"instance_id":"cc-1","name":"left"})");
    // A known id is registered again only by the holder of its current secret.
    auto refused = f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"cc-1"})");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"error":"Instance already registered: re-registering it needs its current instance secret"})");
    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"cc-1"})", "X-Kiv-Instance-Secret: guess\r\n").status, 403);
    auto renewed = f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"cc-1"})", secretHeader(first));
    ASSERT_EQ(renewed.status, 201) << renewed.raw;
    auto second = nlohmann::json::parse(renewed.body);
    EXPECT_EQ(second.at("name"), "CC-Instance");
    EXPECT_EQ(second.at("status"), "registered");
    EXPECT_EQ(second.at("instance_secret").get<std::string>().size(), 64u);
    // A renewal issues a new secret, so the later requests have to use the one from `second`.
    EXPECT_NE(first.at("instance_secret"), second.at("instance_secret"));
    // Still one instance: the renewal replaced the entry for "cc-1" and did not add another beside
    // it.
    auto status = f.fleet().balancer->status();
    EXPECT_EQ(status.at("total_instances"), 1);
    // This looks the instance up by name, while instanceByID(), used further down, goes by id.
    // Port and host were not sent, so both are defaults.
    auto instance = f.fleet().balancer->instance("CC-Instance");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->port, 7777);
    EXPECT_EQ(instance->host, "127.0.0.1");

    // The strategy's name must match in case as well: "Round_Robin" is refused although
    // "round_robin" is valid.
    EXPECT_EQ(f.send("PUT", "/v1/mainline/strategy", R"({"strategy":"Round_Robin"})").body,
        R"({"error":"Invalid strategy. Use: round_robin, least_busy, task_type"})");
    EXPECT_EQ(f.send("PUT", "/v1/mainline/strategy", R"({"strategy":"least_busy"})").body, R"({"status":"updated","strategy":"least_busy"})");
    auto listed = nlohmann::json::parse(f.send("GET", "/v1/mainline/instances").body);
    EXPECT_EQ(listed.at("strategy"), "least_busy");

    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/cc-1/heartbeat", "", secretHeader(second)).body, R"({"ok":true})");
    EXPECT_EQ(f.send("DELETE", "/v1/mainline/instances/cc-1", "", secretHeader(second)).body, R"({"ok":true,"status":"unregistered"})");
    // An id nobody holds has nothing to guard.
    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/nobody/heartbeat").body, R"({"ok":true})");
    // An empty id is answered like one that nobody holds, and the count below stays at 0.
    EXPECT_EQ(f.send("DELETE", "/v1/mainline/instances/").body, R"({"ok":true,"status":"unregistered"})");
    EXPECT_EQ(f.fleet().balancer->instanceCount().total, 0);
}

TEST(MainlineRoutesWiringTests, AccessFollowsTheCallersStanding)
{
    MainlineBrain f;
    const std::string task = nlohmann::json { { "prompt", "rm -rf" } }.dump();
    // The same body is sent over the mesh and from another machine, so different answers can only
    // come from who is asking.
    MeshGatewayRequest meshEnqueue { "POST", "/v1/mainline/tasks", { { "Content-Type", "application/json" } }, task };
    auto mesh = f.running.brain->gateway().dispatchUnaryOverMesh(meshEnqueue, std::string(32, 'b'));
    EXPECT_EQ(mesh.statusCode, 403);
    EXPECT_EQ(mesh.body, R"({"error":"coding tasks need owner access"})");

    // From elsewhere the task route wants a token: without one it answers 401, and the owner's is
    // enough. Over the mesh the refusal is 403.
    EXPECT_EQ(f.sendFromAfar("POST", "/v1/mainline/tasks", task, "").status, 401);
    EXPECT_EQ(f.sendFromAfar("POST", "/v1/mainline/tasks", task, ownerHeader).status, 201);
    const std::string registration = R"({"instance_id":"far"})";
    // Registering an instance is guarded differently from queuing a task: the owner's header,
    // which was enough above, gets 401 here, and `bearer` is accepted.
    EXPECT_EQ(f.sendFromAfar("POST", "/v1/mainline/instances/register", registration, ownerHeader).status, 401);
    EXPECT_EQ(f.sendFromAfar("POST", "/v1/mainline/instances/register", registration, bearer).status, 201);
    MeshGatewayRequest meshList { "GET", "/v1/mainline/instances", {}, "" };
    EXPECT_EQ(f.running.brain->gateway().dispatchUnaryOverMesh(meshList, std::string(32, 'b')).statusCode, 401);
    // Five of the requests above were not for queuing a task or were refused; the single pending
    // task is the one sent with the owner's header.
    EXPECT_EQ(f.fleet().queue->pendingTasks(std::nullopt).size(), 1u);
}

TEST(MainlineRoutesWiringTests, OnlyTheClaimerPostsTheResultOnceAndItReachesMemoryOnce)
{
    MainlineBrain f;
    // Two registered instances are needed to tell "has no secret" from "has a valid secret, but
    // not the claimer's".
    auto mine = f.registerInstance(R"({"instance_id":"mine"})");
    auto other = f.registerInstance(R"({"instance_id":"other"})");
    auto id = f.enqueue("explain the parser");

    // The id in the query names the instance to claim for, and the secret has to belong to that
    // same id. A valid secret of another instance does not do.
    auto stolen = f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=mine", id), "", secretHeader(other));
    EXPECT_EQ(stolen.status, 403);
    auto claimed = f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=mine", id), "", secretHeader(mine));
    ASSERT_EQ(claimed.status, 200) << claimed.raw;

    // A caller without a token or secret cannot take over the claimer's id for a secret of its own.
    auto listed = f.send("GET", "/v1/mainline/instances");
    EXPECT_THAT(listed.body, HasSubstr("mine"));
    auto hijack = f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"mine","name":"forger"})");
    EXPECT_EQ(hijack.status, 403);
    EXPECT_THAT(hijack.body, Not(HasSubstr("instance_secret")));

    const std::string result = R"({"result":"it is recursive descent"})";
    // A result names no instance: who posts it is known from the secret alone. Another's secret
    // and none at all are both refused, and the task stays claimed.
    auto forged = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), result, secretHeader(other));
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(forged.body, R"({"error":"Task claimed by another instance"})");
    EXPECT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), result).status, 403);
    EXPECT_EQ(f.fleet().queue->task(id)->state, TaskState::claimed);

    auto posted = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), result, secretHeader(mine));
    EXPECT_EQ(posted.body, R"({"ok":true,"state":"completed"})");
    EXPECT_EQ(f.fleet().queue->task(id)->result, "it is recursive descent");
    // The lengths are those of the two texts: "explain the parser" has 18 characters and "it is
    // recursive descent" has 23. No model was sent, so the claiming instance's id stands in its
    // place.
    const std::string fed = "processExchange queued: userLen=18 replyLen=23 model=mine";
    EXPECT_EQ(f.running.log.occurrences(fed), 1u) << f.running.log.output();

    // Once: the claimer's second result neither replaces the first nor feeds memory again.
    auto again = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), R"({"result":"it is a table"})", secretHeader(mine));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, R"({"error":"Task already completed"})");
    EXPECT_EQ(f.fleet().queue->task(id)->result, "it is recursive descent");
    EXPECT_EQ(f.running.log.occurrences(fed), 1u);

    // A task nobody claimed takes no result, from a caller with or without a secret.
    auto unclaimed = f.enqueue("one");
    for (const auto& headers : { std::string(), secretHeader(mine) }) {
        auto refused = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", unclaimed), R"({"result":"two","model":"opus"})", headers);
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.body, R"({"error":"Task is not claimed"})");
    }
    EXPECT_EQ(f.fleet().queue->task(unclaimed)->state, TaskState::pending);
    // "two" has three characters, so this is the line that would be in the log if the refused
    // result had been fed to memory.
    EXPECT_THAT(f.running.log.output(), Not(HasSubstr("replyLen=3 model=opus")));
    EXPECT_EQ(f.send("POST", "/v1/mainline/tasks/no-such-task/result", R"({"result":"x"})").status, 404);

    // The claimer reports a failure the same way, and the model names itself, else it is the instance.
    auto failed = f.enqueue("five");
    ASSERT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=mine", failed), "", secretHeader(mine)).status, 200);
    // With `success` false the same `result` text is stored as the task's error. The task is then
    // finished, and a later success from the same claimer gets 409.
    EXPECT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", failed), R"({"result":"boom","success":false})", secretHeader(mine)).body,
        R"({"ok":true,"state":"failed"})");
    EXPECT_EQ(f.fleet().queue->task(failed)->error, "boom");
    EXPECT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", failed), R"({"result":"fine"})", secretHeader(mine)).status, 409);
    auto named = f.enqueue("three");
    ASSERT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=mine", named), "", secretHeader(mine)).status, 200);
    f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", named), R"({"result":"four","model":"opus"})", secretHeader(mine));
    // "four" has four characters, and the model named in the request is used in place of "mine".
    EXPECT_THAT(f.running.log.output(), HasSubstr("replyLen=4 model=opus"));
}

TEST(MainlineRoutesWiringTests, AClaimBelongsToTheSecretItWasClaimedUnderAndGoesBackToTheQueueWithIt)
{
    MainlineBrain f;
    auto real = f.registerInstance(R"({"instance_id":"inst-A"})");
    auto id = f.enqueue("refactor the lexer");
    // Claimed before any of the attempts below, so that each of them has a claim it could break.
    ASSERT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=inst-A", id), "", secretHeader(real)).status, 200);

    struct Attempt {
        std::string method;
        std::string target;
        std::string headers;
    };
    const std::vector<Attempt> withoutTheSecret {
        { "DELETE", "/v1/mainline/instances/inst-A", "" },
        { "DELETE", "/v1/mainline/instances/inst-A", "X-Kiv-Instance-Secret: guess\r\n" },
        { "POST", "/v1/mainline/instances/inst-A/heartbeat", "" },
        { "POST", "/v1/mainline/instances/inst-A/heartbeat", "X-Kiv-Instance-Secret: guess\r\n" },
        // The owner's token is not the instance's secret.
        { "DELETE", "/v1/mainline/instances/inst-A", std::string(ownerHeader) },
        // An instance registered in-process holds no secret, so nobody removes it from outside.
        { "DELETE", "/v1/mainline/instances/in-process", "" },
    };
    // This has to come before the loop: an id nobody holds is answered with ok, as the test of the
    // instance routes shows, so the last attempt would not be refused if the instance were
    // missing.
    ASSERT_TRUE(f.fleet().balancer->registerInstance(
        { .id = "in-process", .name = "worker", .host = "127.0.0.1", .port = 0, .capabilities = { "general" }, .tmuxPane = std::nullopt }));
    for (const auto& attempt : withoutTheSecret) {
        auto refused = f.send(attempt.method, attempt.target, "", attempt.headers);
        EXPECT_EQ(refused.status, 403) << attempt.method << " " << attempt.target << " " << attempt.headers;
        EXPECT_EQ(refused.body, R"({"error":"Instance secret does not match"})");
    }
    EXPECT_TRUE(f.fleet().balancer->instanceByID("inst-A"));
    EXPECT_TRUE(f.fleet().balancer->instanceByID("in-process"));
    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"inst-A"})").status, 403);
    // The claim has outlived all the refused attempts, the one to register the id anew included.
    EXPECT_EQ(f.fleet().queue->task(id)->claimedByInstanceID, "inst-A");

    // The real instance leaves: its claim is the queue's again, not the next holder's of the id.
    EXPECT_EQ(f.send("DELETE", "/v1/mainline/instances/inst-A", "", secretHeader(real)).body, R"({"ok":true,"status":"unregistered"})");
    auto released = f.fleet().queue->task(id);
    EXPECT_EQ(released->state, TaskState::pending);
    EXPECT_FALSE(released->claimedByInstanceID);
    // The id is free after the removal, so no secret is needed to register it. What the new holder
    // must not get is the claim of the one before.
    auto next = f.registerInstance(R"({"instance_id":"inst-A","name":"forger"})");
    // Both secrets get 409 and not 403: the task is pending again, so there is no claimer to
    // compare them with, and neither the new holder nor the old one can finish it.
    for (const auto& secret : { secretHeader(next), secretHeader(real) }) {
        auto forged = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), R"({"result":"forged"})", secret);
        EXPECT_EQ(forged.status, 409);
        EXPECT_EQ(forged.body, R"({"error":"Task is not claimed"})");
    }
    EXPECT_EQ(f.fleet().queue->task(id)->state, TaskState::pending);
    EXPECT_THAT(f.running.log.output(), Not(HasSubstr("model=inst-A")));

    // A holder replaced by a new registration loses its claim the same way.
    ASSERT_EQ(f.send("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=inst-A", id), "", secretHeader(next)).status, 200);
    // The current secret allows the renewal, and the renewal ends the registration the claim was
    // made under. The task is pending again, and the new entry starts with no active tasks.
    auto renewed = f.send("POST", "/v1/mainline/instances/register", R"({"instance_id":"inst-A"})", secretHeader(next));
    ASSERT_EQ(renewed.status, 201) << renewed.raw;
    EXPECT_EQ(f.fleet().queue->task(id)->state, TaskState::pending);
    EXPECT_EQ(f.fleet().balancer->instanceByID("inst-A")->activeTasks, 0);
    // The replaced secret is worthless in two ways: the task is no longer claimed, which gives
    // 409, and the id now answers to the new secret, so a heartbeat with the old one gives 403.
    auto stale = f.send("POST", fmt::format("/v1/mainline/tasks/{}/result", id), R"({"result":"late"})", secretHeader(next));
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/inst-A/heartbeat", "", secretHeader(next)).status, 403);
    EXPECT_EQ(f.send("POST", "/v1/mainline/instances/inst-A/heartbeat", "", secretHeader(nlohmann::json::parse(renewed.body))).status, 200);
}

namespace {

// Goes through the program's dispatcher, so the arguments are checked against the tool's schema
// first. A refusal there is plain text beginning "Tool '...' was not run", while the tools' own
// errors are JSON objects.
std::string runTool(RunningBrain& running, const std::string& name, const nlohmann::json& args)
{
    return running.brain->context().tools->toolHost->currentDispatcher().dispatch(name, args.get<kiv::brain::ToolArguments>()).text;
}

} // namespace

TEST(HarnessToolsWiringTests, TheToolsQueueThroughTheProgramOnlyWhileRoutingIsOn)
{
    RunningBrain running;
    auto& fleet = *running.brain->context().foreman->harness;
    auto& settings = running.brain->context().shared->settings;
    const std::string off = R"({"error":"Zuraziru routing is OFF: the setting kiv.wt.routeToCC is off. Switch it on in Kiv's settings before dispatching Zuraziru tasks."})";
    // Routing is checked before the prompt: the second call has no arguments at all and still
    // hears that routing is off.
    EXPECT_EQ(runTool(running, "harness_enqueue", nlohmann::json { { "prompt", "x" } }), off);
    EXPECT_EQ(runTool(running, "harness_run_and_wait", nlohmann::json::object()), off);

    ASSERT_TRUE(settings.setBool("kiv.wt.routeToCC", true).has_value());
    // A blank prompt is refused even though there is an instruction; the instruction counts only
    // where no prompt was given, as below.
    EXPECT_EQ(runTool(running, "harness_enqueue", nlohmann::json { { "prompt", "  " }, { "instruction", "y" } }), R"({"error":"prompt is required"})");
    EXPECT_EQ(runTool(running, "harness_enqueue", nlohmann::json { { "prompt", true }, { "instruction", "y" } }),
        "Tool 'harness_enqueue' was not run: `prompt` must be a string, not a boolean. Call it again with arguments that fit its schema.");
    // "instruction" stands in for the prompt, which the schema cannot say.
    EXPECT_EQ(runTool(running, "harness_enqueue", nlohmann::json { { "working_directory", "/tmp/w" } }), R"({"error":"prompt is required"})");
    // The instruction becomes the task's prompt with the white space around it removed: " fix it
    // \n" is stored as "fix it".
    auto receipt = runTool(running, "harness_enqueue", nlohmann::json { { "instruction", " fix it \n" }, { "working_directory", "/tmp/w" } });
    EXPECT_TRUE(receipt.starts_with(R"({"created_at":")")) << receipt;
    auto id = nlohmann::json::parse(receipt).at("task_id").get<std::string>();
    // The raw text is compared because parsing would hide the order of the keys. The doubled brace
    // is fmt's way of writing a single one.
    EXPECT_THAT(receipt, testing::EndsWith(fmt::format(R"("state":"pending","task_id":"{}"}})", id)));
    auto task = fleet.queue->task(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->prompt, "fix it");
    EXPECT_EQ(task->priority, 0);
    EXPECT_EQ(task->callerAgentID, "agent");

    // Switched off again on purpose: a task already queued can still be asked about, only new ones
    // are held back.
    settings.setBool("kiv.wt.routeToCC", false);
    auto status = runTool(running, "harness_status", nlohmann::json { { "task_id", id } });
    EXPECT_THAT(status, HasSubstr(R"("state":"pending")"));
    EXPECT_THAT(status, HasSubstr(R"(\/)")) << "slashes are written escaped";
    EXPECT_EQ(runTool(running, "harness_status", nlohmann::json { { "task_id", "nope" } }), R"({"error":"task not found"})");
    EXPECT_EQ(runTool(running, "harness_status", nlohmann::json::object()),
        "Tool 'harness_status' was not run: `task_id` is required: a string. Call it again with arguments that fit its schema.");
    // An empty string satisfies the schema, which asks only for a string, so here the tool itself
    // has to refuse it.
    EXPECT_EQ(runTool(running, "harness_status", nlohmann::json { { "task_id", "" } }), R"({"error":"task_id is required"})");
}

TEST(HarnessToolsWiringTests, WaitWindowsUnknownNamesAndReadiness)
{
    struct Case {
        nlohmann::json timeout;
        std::int64_t window;
    };
    // The window is kept between 30 and 3600 seconds: 5 becomes 30 and 100000 becomes 3600. Text
    // is not read as a number: "90" gives 600, the same as null. The whole number 45.0 counts as
    // 45.
    for (const auto& c : std::vector<Case> { { 5, 30 }, { 31, 31 }, { 100000, 3600 }, { "600", 600 }, { "90", 600 }, { 45.0, 45 }, { nullptr, 600 } }) {
        kiv::brain::ToolArguments args { { "timeout_seconds", c.timeout } };
        EXPECT_EQ(HarnessTools::waitWindowOf(args), c.window) << c.timeout.dump();
    }

    RunningBrain running;
    auto& tools = *running.brain->context().foreman->harnessTools;
    // Taken before the failing call, so that the event it raises can be read from here afterwards.
    auto events = running.brain->context().shared->immuneBus->events();
    auto family = HarnessTools::family(running.brain->context().foreman->harnessTools);
    // Called on the family directly, since the name belongs to no tool. The failure has to be
    // reported exactly once: one event can be read and then no more.
    EXPECT_EQ(family.execute("x", {}), "Unknown harness tool: x");
    auto event = events.tryNext();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, "harness_tool_dispatch_failed");
    EXPECT_EQ(event->context, (kiv::immune::ImmuneContext { { "site", "HarnessTools:34" }, { "tool_name", "x" } }));
    EXPECT_FALSE(events.tryNext());

    auto& settings = running.brain->context().shared->settings;
    ASSERT_TRUE(settings.setBool("kiv.wt.routeToCC", true).has_value());
    // Registered straight with the balancer, so that there is a worker to be had without a coding
    // agent being run.
    auto registered = running.brain->context().foreman->harness->balancer->registerInstance({ .id = "cc", .name = "cc", .host = "127.0.0.1", .port = 0, .capabilities = { "general" }, .tmuxPane = std::nullopt });
    ASSERT_TRUE(registered);
    EXPECT_TRUE(tools.zuraziruReady());
    // The kill switch takes readiness away although routing is still on, but it says nothing about
    // the worker, which stays available. The two questions have to be kept apart.
    ASSERT_TRUE(settings.setBool("kiv.wt.routeToCC.killSwitch", true).has_value());
    EXPECT_FALSE(tools.zuraziruReady());
    EXPECT_TRUE(tools.workerAvailable());
}

namespace {

// The running program on a clock the test moves, with a home folder of its own.
struct LoopBrain {
    // The order of the members matters: the home folder, the variable pointing to it and the clock
    // must all exist when `running` is built, since the program is given the clock at that point.
    // They are taken down in reverse, after the program.
    kiv::test::TempDir home;
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) { options.scheduler = scheduler; } } };

    std::string tool(const std::string& name, const nlohmann::json& args) { return runTool(running, name, args); }
    // The path is asked of the scheduler itself, so the tests do not depend on where it keeps its
    // file.
    std::string loopFile() { return running.brain->context().foreman->loopScheduler->filePath(); }
    std::vector<CCTask> pending() { return running.brain->context().foreman->harness->queue->pendingTasks(std::nullopt); }
};

} // namespace

TEST(LoopToolsWiringTests, LoopsAreCreatedPersistedListedAndDeleted)
{
    LoopBrain f;
    // Creating a loop is held back while routing is off, but listing is not: the next call answers
    // with an empty list.
    EXPECT_THAT(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", 60 } }), HasSubstr("Zuraziru routing is OFF"));
    EXPECT_EQ(f.tool("zuraziru_loop_list", nlohmann::json::object()), R"({"count":0,"loops":[]})");
    ASSERT_TRUE(f.running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());

    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", " " }, { "interval_seconds", 60 } }), R"({"error":"prompt is required"})");
    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", "abc" } }),
        "Tool 'zuraziru_loop_create' was not run: `interval_seconds` must be an integer, not a string. Call it again with arguments that fit its schema.");
    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" } }),
        "Tool 'zuraziru_loop_create' was not run: `interval_seconds` is required: an integer. Call it again with arguments that fit its schema.");
    // What the schema cannot say is the tool's to answer.
    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", -5 } }),
        R"({"error":"interval_seconds is required and must be a positive integer"})");
    EXPECT_THAT(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", 60 }, { "trigger_path", "/etc/passwd" } }),
        HasSubstr("trigger_path must be inside"));

    struct Case {
        nlohmann::json interval;
        std::int64_t stored;
    };
    // Remembers the first of the loops made below, for the deletion at the end.
    std::string firstID;
    // An integer is a whole number: 90.0 is 90, a fraction is refused.
    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", 90.7 } }),
        "Tool 'zuraziru_loop_create' was not run: `interval_seconds` must be an integer, not the fraction 90.7. Call it again with arguments that fit its schema.");
    // An interval under 30 seconds is raised to 30, so 10 is stored as 30 while 31 stays. Unlike
    // the wait window of the harness tools, the text "90" is read as the number 90.
    for (const auto& c : std::vector<Case> { { 10, 30 }, { "90", 90 }, { 90.0, 90 }, { 31, 31 } }) {
        auto made = nlohmann::json::parse(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "check CI" }, { "interval_seconds", c.interval } }));
        EXPECT_EQ(made.value("interval_seconds", 0), c.stored) << c.interval.dump();
        if (firstID.empty())
            firstID = made.value("id", "");
    }
    auto disk = nlohmann::json::parse(kiv::base::readFile(f.loopFile()).value());
    EXPECT_EQ(disk.at("version"), 1);
    EXPECT_EQ(disk.at("loops").size(), 4u);
    // Four loops exist already, so the counter runs from 4 to 9 and makes six more. That is
    // exactly the limit of 10, and the refused calls above did not use up any of it.
    for (int i = 4; i < 10; ++i)
        f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "more" }, { "interval_seconds", 60 } });
    EXPECT_EQ(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "eleventh" }, { "interval_seconds", 60 } }), R"j({"error":"loop limit reached (10)"})j");
    EXPECT_EQ(nlohmann::json::parse(f.tool("zuraziru_loop_list", nlohmann::json::object())).at("count"), 10);

    EXPECT_EQ(f.tool("zuraziru_loop_delete", nlohmann::json { { "id", firstID } }), nlohmann::json({ { "deleted", true }, { "id", firstID } }).dump());
    EXPECT_EQ(f.tool("zuraziru_loop_delete", nlohmann::json { { "id", "nope" } }), R"({"error":"No loop has the id nope: nothing was deleted. zuraziru_loop_list names the loops there are."})");
    // Ten loops less the one deleted: the file is rewritten on a deletion, and the call with the
    // unknown id took nothing away.
    EXPECT_EQ(nlohmann::json::parse(kiv::base::readFile(f.loopFile()).value()).at("loops").size(), 9u);
}

TEST(LoopToolsWiringTests, IntervalAndTriggerLoopsFireOnTheTicks)
{
    LoopBrain f;
    ASSERT_TRUE(f.running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());
    // The trigger file has to lie inside a permitted folder; this one, in the test's own home, is
    // accepted, whereas a path such as /etc/passwd is refused.
    auto root = f.home.path() + "/Documents/Kiv/kiv";
    std::filesystem::create_directories(root);
    auto request = root + "/request.json";
    // Made first, so it is the first entry in the file, which is where the check at the end looks
    // for the time it fired.
    auto interval = nlohmann::json::parse(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "every minute" }, { "interval_seconds", 60 } }));
    auto trigger = nlohmann::json::parse(f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "on request" }, { "interval_seconds", 1 }, { "trigger_path", request } }));
    EXPECT_EQ(trigger.at("trigger_path"), request);

    // The clock is at 5 seconds here. The file appears before the tick at 10, which fires the
    // trigger loop; at 15 the file is unchanged and nothing happens. At 65 the minute is over, and
    // the interval loop adds the second task.
    f.scheduler->advance(std::chrono::seconds(5));
    EXPECT_TRUE(f.pending().empty()) << "no file yet, no minute yet";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the clock is moved.
    std::ofstream(request) << "{}";
    f.scheduler->advance(std::chrono::seconds(5));
    auto tasks = f.pending();
    ASSERT_EQ(tasks.size(), 1u);
    // The caller's name carries the first eight characters of the loop's id, which is how a task
    // can be traced back to its loop.
    EXPECT_EQ(tasks[0].callerAgentID, "scheduler-" + trigger.at("id").get<std::string>().substr(0, 8));
    EXPECT_EQ(tasks[0].origin, TaskOrigin::remote);
    f.scheduler->advance(std::chrono::seconds(5));
    EXPECT_EQ(f.pending().size(), 1u) << "an unchanged file fires once";

    f.scheduler->advance(std::chrono::seconds(50));
    tasks = f.pending();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1].prompt, "every minute");
    auto disk = nlohmann::json::parse(kiv::base::readFile(f.loopFile()).value());
    EXPECT_TRUE(disk.at("loops").at(0).contains("lastFiredAt"));
}

// A loop whose run failed says so in the list, with when, and a rewritten
// trigger does not fire it again before its interval.
TEST(LoopToolsWiringTests, ALoopWhoseRunFailedListsTheFailureAndWaitsItsInterval)
{
    LoopBrain f;
    ASSERT_TRUE(f.running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());
    auto root = f.home.path() + "/Documents/Kiv/kiv";
    std::filesystem::create_directories(root);
    auto request = root + "/request.json";
    // With 60 seconds this interval is long enough to be told apart from the trigger. The loop
    // first fires at 5 seconds, as soon as the file is there, without waiting for the interval.
    f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "on request" }, { "interval_seconds", 60 }, { "trigger_path", request } });
    std::ofstream(request) << "{}";
    f.scheduler->advance(std::chrono::seconds(5));
    auto fired = f.pending();
    ASSERT_EQ(fired.size(), 1u);
    auto& queue = *f.running.brain->context().foreman->harness->queue;
    queue.fail(fired[0].id, "⚠️ Claude Code was stopped by signal 9 before it finished.\nNext step: Ask again to run the task anew.");
    f.scheduler->advance(std::chrono::seconds(5));

    auto listed = nlohmann::json::parse(f.tool("zuraziru_loop_list", nlohmann::json::object())).at("loops").at(0);
    // The list shows the failure as one line: the warning sign, the line break and the words "Next
    // step:" are gone from the text given to fail().
    EXPECT_EQ(listed.value("last_failure", ""), "Claude Code was stopped by signal 9 before it finished. Ask again to run the task anew.") << listed;
    EXPECT_TRUE(listed.contains("last_failed_at")) << listed;

    // Rewritten after the run, as a later request would be.
    std::filesystem::last_write_time(request, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() + std::chrono::seconds(20)));
    // File times follow the real clock and not the test's, hence the time set by hand above. Six
    // ticks of 5 seconds bring the test's clock from 10 to 40, only 35 after the loop fired, so
    // the newer file must not fire it yet. The next 30 bring it to 70, past the interval.
    for (int tick = 0; tick < 6; ++tick)
        f.scheduler->advance(std::chrono::seconds(5));
    EXPECT_TRUE(f.pending().empty()) << "a failed loop waits its interval";
    f.scheduler->advance(std::chrono::seconds(30));
    ASSERT_EQ(f.pending().size(), 1u);
    // A new task has to have been queued; the failed one must not simply be back in the queue.
    EXPECT_NE(f.pending()[0].id, fired[0].id);
}

TEST(LoopToolsWiringTests, ACorruptLoopFileIsKeptAsideAndTheSchedulerStartsEmpty)
{
    LoopBrain f;
    // The file is read when the program starts, so it is spoiled first and the program is then
    // restarted.
    ASSERT_TRUE(kiv::base::writeFileAtomically(f.loopFile(), "{broken").has_value());
    f.running.restart();
    EXPECT_TRUE(f.running.log.contains(
        fmt::format("[Zuraziru/Scheduler] Failed to read {}: Malformed JSON: the text is not a valid JSON value. Starting empty.", f.loopFile())))
        << f.running.log.output();
    EXPECT_EQ(f.tool("zuraziru_loop_list", nlohmann::json::object()), R"({"count":0,"loops":[]})");
    ASSERT_TRUE(f.running.brain->context().shared->settings.setBool("kiv.wt.routeToCC", true).has_value());
    // Creating a loop saves the list again. The search comes after that, so it also shows that the
    // spoiled file set aside is still there after a save.
    f.tool("zuraziru_loop_create", nlohmann::json { { "prompt", "p" }, { "interval_seconds", 60 } });
    bool keptAside = false;
    // The end of the name is not fixed, so any file in the folder beginning this way will do.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(f.loopFile()).parent_path()))
        keptAside |= entry.path().filename().string().starts_with("zuraziru-loops.json.corrupt-");
    EXPECT_TRUE(keptAside);
}
