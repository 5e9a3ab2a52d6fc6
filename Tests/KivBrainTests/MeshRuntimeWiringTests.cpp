// The mesh runtime as the running brain holds it: the owner's mesh routes,
// who may call them, and two brains whose nodes ping each other over a real
// channel on 127.0.0.1.

#include "MeshBrains.h"

#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/NWFrameTransport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "../KivMeshTests/TappedPipe.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

nlohmann::json jsonOf(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

// A caller that is not on this machine, with a paired device's token.
std::string statusLineFromTheNetwork(RunningBrain& running, std::string_view target)
{
    auto answer = kiv::test::roundTrip(running.port,
        "GET " + std::string(target) + " HTTP/1.1\r\nHost: example.test\r\nAuthorization: Bearer " + std::string(ownerToken) + "\r\n\r\n");
    return kiv::test::statusLineOf(answer);
}

RunningBrain::Setup withDeviceTokens(RunningBrain::Setup setup)
{
    auto adjust = setup.adjust;
    setup.adjust = [adjust](BrainOptions& options) {
        if (adjust)
            adjust(options);
        options.tokenVerifier = [](const std::string& token) { return token == ownerToken; };
        options.environment = BrainEnvironment::read();
        options.environment->gatewayToken = "gateway-secret";
    };
    return setup;
}

// The row of `nodeID` in the brain's peer list.
std::optional<nlohmann::json> peerRow(RunningBrain& running, const std::string& nodeID)
{
    const auto list = jsonOf(running.get("/v1/mesh/peers"));
    for (const auto& row : list["peers"]) {
        if (row.value("id", "") == nodeID)
            return row;
    }
    return std::nullopt;
}

bool activityHas(RunningBrain& running, const std::string& message)
{
    const auto log = jsonOf(running.get("/v1/mesh/activity"));
    for (const auto& event : log["events"]) {
        if (event.value("message", "") == message)
            return true;
    }
    return false;
}

TEST(MeshRuntimeWiring, TheOwnersMeshRoutesAnswerOnlyTheOwner)
{
    RunningBrain running(withDeviceTokens({}));
    auto started = running.request("POST", "/v1/mesh/start");
    ASSERT_EQ(started.status, 200) << started.raw;
    EXPECT_EQ(jsonOf(started).value("status", ""), "stopped") << "the setting is off";
    EXPECT_EQ(meshStatus(running).value("status", ""), "stopped");
    EXPECT_TRUE(jsonOf(running.get("/v1/mesh/peers"))["peers"].empty());

    for (const auto* target : { "/v1/mesh/peers", "/v1/mesh/pings", "/v1/mesh/activity", "/v1/mesh/status", "/v1/mesh/links" }) {
        const auto line = statusLineFromTheNetwork(running, target);
        EXPECT_EQ(line, "HTTP/1.1 401 Unauthorized") << target << " answered a device token";
        const auto* services = running.brain->routeServices();
        ASSERT_TRUE(services);
        auto overMesh = dispatchUnaryOverMesh({ "GET", target, {}, {} }, std::string(32, 'a'), *services);
        EXPECT_GE(overMesh.statusCode, 400) << target << " answered a mesh node: " << overMesh.body;
        // A relayed answer goes out with the fields every answer carries, by either road.
        for (const auto& relayed : { overMesh, running.brain->gateway().dispatchUnaryOverMesh({ "GET", target, {}, {} }, std::string(32, 'a')) })
            for (const auto* field : { "Cache-Control", "X-Content-Type-Options", "X-Frame-Options" })
                EXPECT_TRUE(relayed.headers.contains(field)) << target << " relayed without " << field;
    }
    // The owner's link decisions too.
    const auto someone = std::string(32, 'b');
    for (const auto& target : { std::string("/v1/mesh/links"), "/v1/mesh/links/" + someone + "/accept", "/v1/mesh/links/" + someone + "/reject" }) {
        const auto body = R"({"node_id":")" + someone + R"("})";
        auto fromNetwork = kiv::test::roundTrip(running.port, "POST " + target + " HTTP/1.1\r\nHost: example.test\r\nAuthorization: Bearer "
                + std::string(ownerToken) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(kiv::test::statusLineOf(fromNetwork), "HTTP/1.1 401 Unauthorized") << target << " answered a device token";
        auto overMesh = dispatchUnaryOverMesh({ "POST", target, {}, body }, std::string(32, 'a'), *running.brain->routeServices());
        EXPECT_GE(overMesh.statusCode, 400) << target << " answered a mesh node: " << overMesh.body;
    }
}

TEST(MeshRuntimeWiring, APingRequestNeedsANodeIDAndABoundedBody)
{
    RunningBrain running(meshOn());
    struct Case {
        std::string body;
        int status;
    };
    const std::vector<Case> cases {
        { R"({"node_id":"abc","body":"hello"})", 400 },
        { R"({"body":"hello"})", 400 },
        { R"({"node_id":")" + std::string(32, 'b') + R"(","body":7})", 400 },
        { "not json", 400 },
        { R"({"node_id":")" + std::string(32, 'b') + R"(","body":")" + std::string(5000, 'x') + R"("})", 413 },
    };
    for (const auto& [body, status] : cases)
        EXPECT_EQ(running.request("POST", "/v1/mesh/pings", body).status, status) << body.substr(0, 80);
    auto offline = running.request("POST", "/v1/mesh/pings", R"({"node_id":")" + std::string(32, 'b') + R"(","body":"hello"})");
    ASSERT_EQ(offline.status, 200) << offline.raw;
    EXPECT_FALSE(jsonOf(offline).value("sent", true));
    auto pings = jsonOf(running.get("/v1/mesh/pings"))["pings"];
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].value("body", ""), "[unsent — peer offline] hello");
}

// Each trusts the other. A's node dials B over its LAN transport; a ping the
// owner sends through A's route is listed by B. A frame replayed into B, and
// one altered on the wire, each end their channel, and B shows A offline.
TEST(MeshRuntimeWiring, TwoTrustingBrainsPingAndARefusedFrameShowsThePeerOffline)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto statusB = meshStatus(b);
    const auto idB = statusB.value("nodeID", "");
    const auto portB = statusB.value("listenPort", 0);
    ASSERT_EQ(idA.size(), 32u);
    ASSERT_GT(portB, 0);
    nodeA.knownPeers().add(idB, "Studio B");
    nodeB.knownPeers().add(idA, "Desk A");

    auto dialed = nodeA.connect(mesh::PeerEndpoint::make(idB, "Studio B", "127.0.0.1:" + std::to_string(portB), std::nullopt, {}, std::nullopt));
    ASSERT_TRUE(dialed) << dialed.error().description();
    auto sent = a.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idB + R"(","body":"hello from the desk"})");
    ASSERT_EQ(sent.status, 200) << sent.raw;
    EXPECT_TRUE(jsonOf(sent).value("sent", false)) << sent.body;
    ASSERT_TRUE(b.waitForLog("[Mesh] received ping from " + idA));
    auto pings = jsonOf(b.get("/v1/mesh/pings"))["pings"];
    ASSERT_EQ(pings.size(), 1u) << pings.dump();
    EXPECT_EQ(pings[0].value("direction", ""), "received");
    EXPECT_EQ(pings[0].value("peerNodeID", ""), idA);
    EXPECT_EQ(pings[0].value("body", ""), "hello from the desk");
    EXPECT_EQ(pings[0].value("sequence", 0), 1);
    EXPECT_TRUE(activityHas(b, "Connected to Desk A"));
    EXPECT_TRUE(peerRow(b, idA).value_or(nlohmann::json::object()).value("isOnline", false));

    // A second channel of A's node, with its frames in the test's hands; it
    // takes the first one's place on B.
    auto tappedChannel = [&] {
        auto pipe = std::make_unique<meshtest::TappedPipe>(mesh::NWFrameTransport::connect(nodeA.io(), "127.0.0.1", portB).value());
        auto* tap = pipe.get();
        auto channel = mesh::MeshAuthenticatedChannel::connectOver(std::move(pipe), nodeA.identity(), nodeA.ownerLabel(), {});
        EXPECT_TRUE(channel) << channel.error().message;
        return std::pair { tap, std::move(channel.value()) };
    };
    const auto ping = mesh::MeshPingMessage { "ping", "P-1", 9, mesh::MeshDate { 60 }, "once only" }.encode().value();
    const auto ended = "[Mesh] channel from " + idA + " ended: ";
    auto [replayTap, replayed] = tappedChannel();
    ASSERT_TRUE(b.waitForLog(ended)) << "the new channel replaced the dialled one";
    ASSERT_TRUE(replayed->sendSigned(ping));
    ASSERT_TRUE(b.waitForLogCount("[Mesh] received ping from " + idA, 2));
    // The handshake took frames 0 and 1; the ping was frame 2.
    ASSERT_TRUE(replayTap->sendRaw(replayTap->sent(2)));
    ASSERT_TRUE(b.waitForLogCount(ended, 2));
    EXPECT_TRUE(activityHas(b, "Disconnected from Desk A"));
    EXPECT_FALSE(peerRow(b, idA).value_or(nlohmann::json::object()).value("isOnline", true));

    auto [flipTap, flipped] = tappedChannel();
    flipTap->flipByteOfNextFrame(40);
    ASSERT_TRUE(flipped->sendSigned(ping));
    ASSERT_TRUE(b.waitForLogCount(ended, 3));
    EXPECT_EQ(jsonOf(b.get("/v1/mesh/pings"))["pings"].size(), 2u) << "neither refused frame was logged";
    EXPECT_FALSE(peerRow(b, idA).value_or(nlohmann::json::object()).value("isOnline", true));
}

// B is not trusted on A: B's ping is not listed on A, and B is told so at
// once; its link request is listed.
TEST(MeshRuntimeWiring, AnUntrustedBrainsPingIsDroppedAndItsLinkRequestListed)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    auto& nodeB = nodeOf(b);
    const auto statusA = meshStatus(a);
    const auto idA = statusA.value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    nodeB.knownPeers().add(idA, "Desk A");
    auto dialed = nodeB.connect(mesh::PeerEndpoint::make(idA, "Desk A", "127.0.0.1:" + std::to_string(statusA.value("listenPort", 0)), std::nullopt, {}, std::nullopt));
    ASSERT_TRUE(dialed) << dialed.error().description();

    auto sent = b.request("POST", "/v1/mesh/pings", R"({"node_id":")" + idA + R"(","body":"let me in"})");
    EXPECT_EQ(jsonOf(sent).value("sent", true), false) << sent.raw;
    EXPECT_EQ(jsonOf(sent).value("reason", ""), "the node did not take the ping; it answered: this node does not trust you") << sent.raw;
    ASSERT_TRUE((*dialed)->sendSigned(mesh::MeshLinkRequest { "link-request", "REQ-7", "Studio B", mesh::MeshDate { 5 } }.encode().value()));
    ASSERT_TRUE(a.waitForLog("[Mesh] received link-request from " + idB));
    EXPECT_TRUE(a.waitForLog("[Mesh] dropping messages from untrusted node " + idB));
    EXPECT_TRUE(jsonOf(a.get("/v1/mesh/pings"))["pings"].empty());
    auto pending = jsonOf(a.get("/v1/mesh/peers"))["pendingLinkRequests"];
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    EXPECT_EQ(pending[0].value("requesterNodeID", ""), idB);
    EXPECT_EQ(pending[0].value("requestID", ""), "REQ-7");
    EXPECT_TRUE(activityHas(a, "Studio B requested a link"));
}

} // namespace
} // namespace kiv::brain::test
