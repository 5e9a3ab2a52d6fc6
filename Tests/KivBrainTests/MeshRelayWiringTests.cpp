// The relay as the running brain holds it: the owner's relays read from the
// brain's settings, the node signed in on them at start, and two brains
// that cannot see each other and trust each other by invite talking only
// through one relay on 127.0.0.1.

#include "Eventually.h"
#include "MeshBrains.h"

#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivTestSupport/FakeRelayServer.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

using namespace std::chrono_literals;

nlohmann::json answerJSON(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

// The owner's relay list as the settings keep it: one relay new invites
// offer and one they do not.
RunningBrain::Setup onRelay(const kiv::test::FakeRelayServer& relay)
{
    return meshOn([url = relay.url()](RunningBrain& running) {
        defaults::UserDefaults settings(running.settings.path() + "/ai.qavo.Kiv.json");
        const nlohmann::json relays = nlohmann::json::array({
            { { "id", "5A6C0F3E-7D1B-4C2A-9E8F-0123456789AB" }, { "label", "Home relay" }, { "url", url }, { "enabledByDefault", true } },
            { { "id", "6B7D1A4F-8E2C-4D3B-8F90-123456789ABC" }, { "label", "Old relay" }, { "url", "ws://127.0.0.1:9/relay" },
                { "enabledByDefault", false } },
        });
        ASSERT_TRUE(settings.setString("kiv.mesh.relays", relays.dump()));
    });
}

std::string sentPing(RunningBrain& from, const std::string& to, const std::string& body)
{
    auto sent = from.request("POST", "/v1/mesh/pings", R"({"node_id":")" + to + R"(","body":")" + body + R"("})");
    return answerJSON(sent).value("sent", false) ? "" : sent.raw;
}

std::string inviteOf(RunningBrain& running, const std::string& label)
{
    auto minted = running.request("POST", "/v1/mesh/invites", nlohmann::json { { "label", label }, { "expires_in", 600 } }.dump());
    EXPECT_EQ(minted.status, 200) << minted.raw;
    return answerJSON(minted).value("invite", "");
}

bool listsReceivedPing(RunningBrain& running, const std::string& from, const std::string& body)
{
    auto pingsBody = answerJSON(running.get("/v1/mesh/pings"));
    for (const auto& ping : pingsBody["pings"])
        if (ping.value("direction", "") == "received" && ping.value("peerNodeID", "") == from && ping.value("body", "") == body)
            return true;
    return false;
}

bool listedOnline(RunningBrain& running, const std::string& nodeID)
{
    auto peersBody = answerJSON(running.get("/v1/mesh/peers"));
    for (const auto& peer : peersBody["peers"])
        if (peer.value("id", "") == nodeID)
            return peer.value("isOnline", false);
    return false;
}

// Each node signs in on the owner's enabled relay only. Each owner accepts
// the other's invite, which trusts its node, registers it with the relay
// responder and keeps the relays it offered; the nodes cannot see each other
// (no LAN address, no shared directory), so they meet through the relay and
// the pings go both ways.
TEST(MeshRelayWiring, TwoBrainsTrustedByInviteMeetThroughTheRelayTheInvitesOffer)
{
    kiv::test::FakeRelayServer relay;
    RunningBrain a(onRelay(relay));
    RunningBrain b(onRelay(relay));
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_TRUE(relay.waitUntil([&](const auto& server) { return server.isSignedIn(idA) && server.isSignedIn(idB); }));
    EXPECT_EQ(meshStatus(a).value("relay", ""), "signedIn");
    EXPECT_EQ(relay.signIns().size(), 2u) << "the relay new invites do not offer is not signed in on";

    const auto inviteA = inviteOf(a, "Desk A");
    const auto inviteB = inviteOf(b, "Studio B");
    auto acceptedByB = b.request("POST", "/v1/mesh/invites/accept", nlohmann::json { { "invite", inviteA } }.dump());
    ASSERT_EQ(acceptedByB.status, 200) << acceptedByB.raw;
    EXPECT_TRUE(answerJSON(acceptedByB).value("trusted", false)) << acceptedByB.body;
    EXPECT_TRUE(answerJSON(acceptedByB).value("relay_registered", false)) << acceptedByB.body;
    auto acceptedByA = a.request("POST", "/v1/mesh/invites/accept", nlohmann::json { { "invite", inviteB } }.dump());
    ASSERT_EQ(acceptedByA.status, 200) << acceptedByA.raw;
    EXPECT_TRUE(answerJSON(acceptedByA).value("trusted", false)) << acceptedByA.body;

    // B dialled A on accepting, before A knew B; A's dial on accepting, or
    // the reconnect pass after it, meets B's relay responder.
    ASSERT_TRUE(eventually([&] { return listedOnline(a, idB) && listedOnline(b, idA); }, 60s)) << a.log.output() << b.log.output();
    EXPECT_EQ(sentPing(a, idB, "through the relay"), "");
    ASSERT_TRUE(eventually([&] { return listsReceivedPing(b, idA, "through the relay"); }, RunningBrain::waitLimit)) << b.log.output();
    EXPECT_EQ(sentPing(b, idA, "and back again"), "");
    ASSERT_TRUE(eventually([&] { return listsReceivedPing(a, idB, "and back again"); }, RunningBrain::waitLimit)) << a.log.output();
    EXPECT_FALSE(relay.forwards().empty());

    // The invite offered this node's relay and its key.
    auto code = mesh::InviteCodec::decode(inviteA);
    ASSERT_TRUE(code);
    auto payload = mesh::InviteCodec::verify(*code, mesh::InviteCodec::nowEpochSeconds());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->relayEndpoints, std::vector<std::string> { relay.url() });
    EXPECT_EQ(payload->keyAgreementPublicKeyHex, nodeOf(a).identity().keyAgreementPublicKeyHex());
}

} // namespace
} // namespace kiv::brain::test
