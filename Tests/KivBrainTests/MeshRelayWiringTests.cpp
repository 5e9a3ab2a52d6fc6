// The relay as the running brain holds it: the owner's relays read from the
// brain's settings, the node signed in on them at start, and two brains
// that cannot see each other talking only through one relay on 127.0.0.1.

#include "MeshBrains.h"

#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivTestSupport/FakeRelayServer.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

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

// Each node signs in on the owner's enabled relay only. Each trusts the
// other and lets the relay responder take the other's channels, as an
// accepted invite does; B is dialled through the relay alone (no LAN
// address, no shared directory) and the pings go both ways.
TEST(MeshRelayWiring, TwoBrainsSignedInOnOneRelayPingEachOtherThroughIt)
{
    kiv::test::FakeRelayServer relay;
    RunningBrain a(onRelay(relay));
    RunningBrain b(onRelay(relay));
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_TRUE(relay.waitUntil([&](const auto& server) { return server.isSignedIn(idA) && server.isSignedIn(idB); }));
    EXPECT_EQ(meshStatus(a).value("relay", ""), "signedIn");
    EXPECT_EQ(relay.signIns().size(), 2u) << "the relay new invites do not offer is not signed in on";

    const auto kaA = nodeA.identity().keyAgreementPublicKeyHex();
    const auto kaB = nodeB.identity().keyAgreementPublicKeyHex();
    nodeA.knownPeers().add(idB, "Studio B");
    nodeB.knownPeers().add(idA, "Desk A");
    ASSERT_TRUE(nodeA.registerInvitedPeer(idB, kaB));
    ASSERT_TRUE(nodeB.registerInvitedPeer(idA, kaA));

    auto dialed = nodeA.connect(mesh::PeerEndpoint::make(idB, "Studio B", std::nullopt, std::nullopt, { relay.url() }, kaB));
    ASSERT_TRUE(dialed) << dialed.error().description();
    EXPECT_EQ(sentPing(a, idB, "through the relay"), "");
    ASSERT_TRUE(b.waitForLog("[Mesh] received ping from " + idA));
    EXPECT_EQ(sentPing(b, idA, "and back again"), "");
    ASSERT_TRUE(a.waitForLog("[Mesh] received ping from " + idB));
    EXPECT_EQ(answerJSON(a.get("/v1/mesh/pings"))["pings"][0].value("body", ""), "and back again");
    EXPECT_FALSE(relay.forwards().empty());

    // An invite the owner mints offers this node's relay and its key.
    auto minted = a.request("POST", "/v1/mesh/invites", R"({"label":"Desk A","expires_in":600})");
    ASSERT_EQ(minted.status, 200) << minted.raw;
    auto code = mesh::InviteCodec::decode(answerJSON(minted).value("invite", ""));
    ASSERT_TRUE(code);
    auto payload = mesh::InviteCodec::verify(*code, mesh::InviteCodec::nowEpochSeconds());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->relayEndpoints, std::vector<std::string> { relay.url() });
    EXPECT_EQ(payload->keyAgreementPublicKeyHex, kaA);
}

} // namespace
} // namespace kiv::brain::test
