/*
 * Sends HTTP and mesh requests through the gateway's dispatch code in memory and checks the status
 * codes and JSON bodies that come back. A Fixture owns the activity feed and two bridges, and its
 * services object points to them, so a test changes one of those or sets a callback and then asks
 * a route. Loopback requests go through makeResponse, whose raw text parseRawHTTPResponse takes
 * apart; mesh requests go through dispatchUnaryOverMesh with a node ID. The raw-response parser,
 * the feature list and percent decoding are also called directly with tables of inputs.
 */
#include "KivBrain/Routes/BrainRoutes.h"

#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/ActivityRoutes.h"
#include "KivBrain/Routes/HealthRoutes.h"
#include "LoopbackRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

using namespace kiv::brain;
using kiv::brain::test::loopbackHeaders;

namespace {

// Thirty-two hex digits in mixed case, which the mesh test expects to be accepted as an identity;
// the same test cuts off one digit to get an ID that does not count.
const std::string validNodeID = "0123456789abcdefABCDEF0123456789";

// The task foreman is a later part of the program; this stands in for its
// read side only.
class FixedForeman : public TaskForeman {
public:
    // Takes either a task list or a failure and hands out a copy on each call, so one class serves
    // both the list and the error answer of the tasks route.
    explicit FixedForeman(kiv::Expected<std::vector<ForemanTask>> tasks)
        : m_tasks(std::move(tasks))
    {
    }
    kiv::Expected<std::vector<ForemanTask>> allTasks() override { return m_tasks; }

private:
    kiv::Expected<std::vector<ForemanTask>> m_tasks;
};

// The services object keeps raw pointers to the three members declared before it. The fixture
// therefore has to stay where it was built, since a copy would still point into the original.
struct Fixture {
    ActivityFeed feed;
    MeshStatusBridge meshStatus;
    DesktopModeBridge desktopMode;
    GatewayServices services;

    Fixture()
    {
        services.activityFeed = &feed;
        services.meshStatus = &meshStatus;
        services.desktopMode = &desktopMode;
    }

    RawHTTPResponse fromLoopback(std::string method, std::string target, std::string body = {})
    {
        // makeResponse returns the whole response as raw text, so what the tests see has passed
        // through the same parser that RawResponsesAreTakenApart covers.
        return parseRawHTTPResponse(makeResponse(makeRouteRequest(std::move(method), std::move(target), std::move(body), std::string(loopbackHeaders), std::nullopt, true), services));
    }
};

nlohmann::json jsonBody(const RawHTTPResponse& response)
{
    // Throws on a body that is not JSON, which gtest reports as a failure of the running test, so
    // callers need no check of their own.
    return nlohmann::json::parse(response.body);
}

} // namespace

TEST(RouteTableTests, ActivityCommandsThatDoNothingSayTheyAreNotWired)
{
    Fixture fixture;
    struct Case {
        std::string target;
        std::string message;
    };
    // An ID may be empty: tasks//cancel still has both slashes and gets the same 501 as
    // tasks/t1/cancel.
    const Case cases[] = {
        { "/v1/activity/agents/a1/cancel", "agent cancellation is not wired in this Desktop build" },
        { "/v1/activity/tasks/t1/cancel", "task cancellation is not wired in this Desktop build" },
        { "/v1/activity/tasks//cancel", "task cancellation is not wired in this Desktop build" },
        { "/v1/activity/workflows/w/cancel", "workflow cancellation is not wired in this Desktop build" },
        { "/v1/activity/jobs/j/toggle", "scheduled job toggle is not wired in this Desktop build" },
        { "/v1/activity/clear-stale", "clearing stale activity is not wired in this Desktop build" },
        { "/v1/activity/kill-all", "kill-all is not wired in this Desktop build" },
    };
    for (const auto& c : cases) {
        auto response = fixture.fromLoopback("POST", c.target);
        EXPECT_EQ(response.statusCode, 501) << c.target;
        EXPECT_EQ(jsonBody(response), nlohmann::json({ { "error", c.message } })) << c.target;
    }
    // Here the segment between tasks/ and /cancel is missing altogether, not just empty, and a
    // query string counts as part of the target, so neither one matches a route. A 501 tells the
    // client that the command is known, a 404 that the path is not.
    for (auto target : { "/v1/activity/tasks/cancel", "/v1/activity/kill-all?now=1" })
        EXPECT_EQ(fixture.fromLoopback("POST", target).statusCode, 404) << target;
}

TEST(RouteTableTests, ActivityListsAndTheirExactPaths)
{
    Fixture fixture;
    EXPECT_EQ(fixture.fromLoopback("GET", "/v1/activity/agents").body, "[]");
    EXPECT_EQ(fixture.fromLoopback("GET", "/v1/activity/agents?x=1").statusCode, 404);
    EXPECT_EQ(fixture.fromLoopback("GET", "/v1/activity/tasks").body, "[]") << "no foreman is an empty list";

    // Times go out as seconds counted from 2001, which lies 978307200 seconds after the 1970 start
    // of the system clock. This one becomes 100.0, and the start time 1500 milliseconds later
    // becomes 101.5.
    auto created = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 100));
    ForemanTask waiting { "t1", "mod", "do it", ForemanTask::Status::queued, created, {}, {}, {}, {} };
    ForemanTask running { "t2", "mod", "more", ForemanTask::Status::inProgress, created, created + std::chrono::milliseconds(1500), {}, 4242, "feature/x" };
    fixture.services.foreman = std::make_shared<FixedForeman>(std::vector { waiting, running });
    auto tasks = jsonBody(fixture.fromLoopback("GET", "/v1/activity/tasks"));
    ASSERT_EQ(tasks.size(), 2u);
    // Equality covers the whole object, so the values a queued task does not have yet, such as
    // startedAt and branch, must be left out and not written as null.
    EXPECT_EQ(tasks[0], nlohmann::json({ { "id", "t1" }, { "module", "mod" }, { "description", "do it" }, { "status", "queued" }, { "createdAt", 100.0 } }));
    EXPECT_EQ(tasks[1]["status"], "in_progress");
    EXPECT_DOUBLE_EQ(tasks[1]["startedAt"].get<double>(), 101.5);
    EXPECT_EQ(tasks[1]["ccPID"], 4242);
    EXPECT_EQ(tasks[1]["branch"], "feature/x");
    EXPECT_FALSE(tasks[1].contains("completedAt"));

    // A foreman that fails must not look like one with no tasks: its message becomes the error
    // text of a 500, whereas a missing foreman gives an empty list.
    fixture.services.foreman = std::make_shared<FixedForeman>(kiv::fail("foreman database is locked"));
    auto failed = fixture.fromLoopback("GET", "/v1/activity/tasks");
    EXPECT_EQ(failed.statusCode, 500);
    EXPECT_EQ(jsonBody(failed), nlohmann::json({ { "error", "foreman database is locked" } }));
}

TEST(RouteTableTests, BrainEventsSinceTheLastSeenEvent)
{
    Fixture fixture;
    // Both events carry the same time, so the since filter cannot tell them apart by time and has
    // to find the event by its ID. The last three digits, 345, come back as the fraction .345 of
    // the timestamp.
    auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1777627812345));
    BrainEvent first(Severity::warn, "first", at);
    BrainEvent second(Severity::info, "second", at);
    fixture.feed.append(first);
    fixture.feed.append(second);

    auto all = jsonBody(fixture.fromLoopback("GET", "/v1/activity/brain-events"));
    EXPECT_EQ(all["count"], 2);
    // The feed is listed oldest first, so index 0 is the event appended first.
    EXPECT_EQ(all["events"][0], nlohmann::json({ { "id", first.id }, { "severity", "WARN" }, { "message", "first" }, { "timestamp", "2026-05-01T09:30:12.345Z" } }));

    // An ID in lower case must still match. The cast to unsigned char below is needed because
    // std::tolower is undefined for negative char values.
    std::string lowerFirst = first.id;
    for (auto& c : lowerFirst)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string query;
        int expectedCount;
    };
    // The count covers the events after the named one: 0 after the second, 1 after the first. A
    // value that is no UUID, or that names no event in the feed, filters nothing and gives 2. When
    // since is given twice the last value decides: second.id followed by bad gives 2, where the
    // first value would have given 0.
    const Case cases[] = {
        { "?since=" + second.id, 0 },
        { "?since=" + lowerFirst, 1 },
        { "?since=not-a-uuid", 2 },
        { "?since=" + second.id + "&since=bad", 2 },
        { "?since=bad&since=" + first.id, 1 },
        { "?since=" + std::string("00000000-0000-4000-8000-000000000000"), 2 },
    };
    for (const auto& c : cases) {
        auto body = jsonBody(fixture.fromLoopback("GET", "/v1/activity/brain-events" + c.query));
        EXPECT_EQ(body["count"], c.expectedCount) << c.query;
        EXPECT_EQ(body["events"].size(), static_cast<std::size_t>(c.expectedCount)) << c.query;
    }
}

TEST(RouteTableTests, MeshStatusReadsTheBridge)
{
    Fixture fixture;
    auto empty = fixture.fromLoopback("GET", "/v1/mesh/status");
    // The text can be compared exactly because nlohmann::json sorts object keys by default.
    // Without a provider the route still writes the full set of keys, so clients need not handle
    // missing ones.
    EXPECT_EQ(empty.body, R"({"discoveredCount":0,"fingerprint":"","nodeID":"","peerCount":0,"relay":"notSignedIn","running":false,"status":"stopped","tailscaleCandidates":0})");

    // The provider's values replace the defaults, but nullopt in the last place still yields
    // stopped, 0 and notSignedIn.
    fixture.meshStatus.setStatusProvider([] { return MeshStatusBridge::Status { false, "node-1", "amber fox", 3, 1, std::nullopt }; });
    EXPECT_EQ(jsonBody(fixture.fromLoopback("GET", "/v1/mesh/status")),
        nlohmann::json({ { "running", false }, { "nodeID", "node-1" }, { "fingerprint", "amber fox" }, { "peerCount", 3 }, { "discoveredCount", 1 },
            { "status", "stopped" }, { "tailscaleCandidates", 0 }, { "relay", "notSignedIn" } }));
}

TEST(RouteTableTests, RequestsOverTheMeshUseTheNodeIdentity)
{
    Fixture fixture;
    MeshGatewayRequest status { "GET", "/v1/agents", {}, {} };
    // No gateway token is set yet and the request has no Authorization header, so the node ID
    // alone earns the 200.
    EXPECT_EQ(dispatchUnaryOverMesh(status, validNodeID, fixture.services).statusCode, 200);

    // With 31 digits the ID no longer counts as an identity, and the request falls back to the
    // Bearer token check. That check refuses even when no token is configured, and the fix text
    // then names the variable to set.
    auto shortID = validNodeID.substr(1);
    auto unconfigured = dispatchUnaryOverMesh(status, shortID, fixture.services);
    EXPECT_EQ(unconfigured.statusCode, 401);
    EXPECT_EQ(jsonBody(unconfigured).value("error", ""), "missing Bearer token");
    EXPECT_THAT(jsonBody(unconfigured).value("fix", ""), testing::HasSubstr("started without KIV_GATEWAY_TOKEN"));

    fixture.services.gatewayToken = "tok";
    EXPECT_EQ(jsonBody(dispatchUnaryOverMesh(status, shortID, fixture.services)).value("error", ""), "missing Bearer token");
    MeshGatewayRequest withToken { "GET", "/v1/agents", { { "Authorization", "Bearer tok" } }, {} };
    // A malformed ID does not bar a request that brings the right token; either proof is enough.
    EXPECT_EQ(dispatchUnaryOverMesh(withToken, shortID, fixture.services).statusCode, 200);

    // Streams and pairing are not reachable over the mesh.
    for (auto [method, path] : { std::pair { "POST", "/v1/chat/stream" }, std::pair { "GET", "/pair/status" } }) {
        // The node ID is valid here, so the refusal comes from the path and not from a failed
        // identity check.
        auto answer = dispatchUnaryOverMesh({ method, path, {}, {} }, validNodeID, fixture.services);
        EXPECT_EQ(answer.statusCode, 404);
        EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false).value("path", ""), path) << answer.body;
    }
    // Health answers with neither a node ID nor a token, although a gateway token is set by now.
    EXPECT_EQ(dispatchUnaryOverMesh({ "GET", "/v1/health", {}, {} }, "", fixture.services).statusCode, 200);
}

TEST(RouteTableTests, RawResponsesAreTakenApart)
{
    struct Case {
        std::string data;
        RawHTTPResponse expected;
    };
    // Without a blank line the whole input is the body and the status is 200, which also stands in
    // for a status that is missing or not a number. Header values are trimmed and lines without a
    // colon skipped. Names keep their case, so X-A and x-a are two entries, while a repeated A
    // keeps its last value, 2. A head with the byte 0xff is not UTF-8 and is dropped whole, so its
    // 404 and its header are lost but the body stays.
    const Case cases[] = {
        { "no blank line", { 200, {}, "no blank line" } },
        { "HTTP/1.1 201 201\r\nContent-Length: 2\r\n\r\nok", { 201, { { "Content-Length", "2" } }, "ok" } },
        { "HTTP/1.1 409 Conflict\r\nX-A:  1 \r\nx-a: 2\r\nno colon here\r\n\r\n", { 409, { { "X-A", "1" }, { "x-a", "2" } }, "" } },
        { "HTTP/1.1 abc OK\r\nA: 1\r\nA: 2\r\n\r\nbody", { 200, { { "A", "2" } }, "body" } },
        { "HTTP/1.1\r\n\r\nx", { 200, {}, "x" } },
        { "HTTP/1.1 404 \xff\r\nA: 1\r\n\r\nbody", { 200, {}, "body" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRawHTTPResponse(c.data), c.expected) << c.data;
}

TEST(RouteTableTests, FeatureFlagsKeepTheirOrderAndConditions)
{
    // These flags end the list whatever the inputs are. The expected lists are compared with
    // order, so moving a flag breaks the test even if the set stays the same.
    const std::vector<std::string> always { "recalling", "relational", "projects", "selfbook", "ccPeer", "modulePublish", "tts" };
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), always.begin(), always.end());
        return head;
    };
    struct Case {
        std::string name;
        FeatureInputs inputs;
        std::vector<std::string> expected;
    };
    // claudeCode needs the caller cc and also something to run it: a healthy worker, or the
    // foreman together with a binary that resolves. harness and mainline depend on healthy workers
    // alone, so the caller vello gets them too. A music key without the engine adds nothing, and
    // neither does an ffmpeg path that is present but empty.
    const Case cases[] = {
        { "nothing present", {}, with({ "sync", "chatStream" }) },
        { "healthy instance and caller cc", { .harnessHealthyWorkers = 1, .callerAgentID = "cc" }, with({ "claudeCode", "sync", "chatStream", "harness", "mainline" }) },
        { "caller cc without any runner", { .callerAgentID = "cc" }, with({ "sync", "chatStream" }) },
        { "foreman and binary for cc", { .foremanInstalled = true, .codingAgentBinaryResolves = true, .callerAgentID = "cc" }, with({ "claudeCode", "sync", "chatStream" }) },
        { "other caller", { .harnessHealthyWorkers = 2, .callerAgentID = "vello" }, with({ "sync", "chatStream", "harness", "mainline" }) },
        { "every optional service",
            { .vantiroAvailable = true, .musicEngineInstalled = true, .musicAPIKeyAvailable = true, .ffmpegBinary = "/usr/bin/ffmpeg", .ccLiveAvailable = true },
            with({ "vantiro", "music", "videoFFmpeg", "sync", "chatStream", "ccLive" }) },
        { "music key without engine, empty ffmpeg path", { .musicAPIKeyAvailable = true, .ffmpegBinary = "" }, with({ "sync", "chatStream" }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(featureFlags(c.inputs), c.expected) << c.name;

    // The code 0x63 is the letter c, so c%63 gives cc. An escape cut short and a lone byte 0xff,
    // which is not valid UTF-8, make the whole result nullopt instead of a partly decoded text.
    EXPECT_EQ(percentDecode("c%63"), "cc");
    EXPECT_EQ(percentDecode("a%2"), std::nullopt);
    EXPECT_EQ(percentDecode("%ff"), std::nullopt);
}

TEST(RouteTableTests, HealthGathersFromTheServices)
{
    Fixture fixture;
    fixture.desktopMode.setWalkieTalkieVisible(true);
    fixture.services.health.availableLocalModels = [] { return std::vector<LocalModelInfo> { { "qwen3:8b", "Qwen 3", "fast" } }; };
    fixture.services.health.latestZuZCursor = [] { return std::string("cursor-7"); };
    fixture.services.health.healthyCodingAgentInstances = [] { return 1; };
    fixture.services.health.musicEngineInstalled = true;
    fixture.services.health.musicAPIKeyPresent = [] { return true; };

    // The caller arrives as %63c and has to be decoded to cc before the flags are chosen. With one
    // healthy instance that puts claudeCode first, and engine plus key put music second.
    auto body = jsonBody(fixture.fromLoopback("GET", "/v1/health?callerAgentID=%63c"));
    EXPECT_EQ(body["walkie_talkie_visible"], true);
    EXPECT_EQ(body["latest_zuz_cursor"], "cursor-7");
    EXPECT_EQ(body["availableLocalModels"], nlohmann::json::parse(R"([{"id":"qwen3:8b","name":"Qwen 3","tier":"fast"}])"));
    EXPECT_EQ(body["features"][0], "claudeCode");
    EXPECT_EQ(body["features"][1], "music");
}

// Asked again and again on one thread, health answers what holds now, each
// input changed alone.
TEST(RouteTableTests, HealthFollowsEveryChangeOfItsInputs)
{
    Fixture fixture;
    // The callbacks below capture these locals by reference, so a plain assignment changes what
    // the next health request reads.
    std::vector<LocalModelInfo> models;
    std::string cursor;
    int healthyInstances = 0;
    fixture.services.health.availableLocalModels = [&models] { return models; };
    fixture.services.health.latestZuZCursor = [&cursor] { return cursor; };
    fixture.services.health.healthyCodingAgentInstances = [&healthyInstances] { return healthyInstances; };
    const auto health = [&fixture] { return jsonBody(fixture.fromLoopback("GET", "/v1/health")); };

    auto before = health();
    // Two requests with unchanged inputs must agree in full, so a difference seen later comes from
    // the input that was changed.
    EXPECT_EQ(health(), before);
    cursor = "cursor-1";
    EXPECT_EQ(health()["latest_zuz_cursor"], "cursor-1");
    cursor = "cursor-2";
    EXPECT_EQ(health()["latest_zuz_cursor"], "cursor-2");
    models = { { "qwen3:8b", "Qwen 3", "fast" } };
    EXPECT_EQ(health()["availableLocalModels"].size(), 1u);
    // The list keeps its length and its ID here, so an answer reused on the strength of either one
    // would be caught.
    models[0].tier = "slow";
    EXPECT_EQ(health()["availableLocalModels"][0]["tier"], "slow");
    fixture.desktopMode.setWalkieTalkieVisible(true);
    EXPECT_EQ(health()["walkie_talkie_visible"], true);
    healthyInstances = 1;
    EXPECT_THAT(health()["features"].get<std::vector<std::string>>(), testing::Contains("harness"));
    cursor.clear();
    // An empty cursor removes the key again; it is not sent as an empty string.
    EXPECT_FALSE(health().contains("latest_zuz_cursor"));
}
