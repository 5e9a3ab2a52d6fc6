// Two "Kiv" programs that trust nobody at first link through their owners
// and then ask each other's gateway over the mesh; B reaches A through a
// frame relay on 127.0.0.1, so the test can replay or alter B's frames. A
// third program that nobody trusts is not answered.

#include "MeshProgram.h"
#include "../KivBrainTests/MeshFrameRelay.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <thread>

namespace kiv::meshprogram {
namespace {

std::string errorIn(const std::string& body) { return nlohmann::json::parse(body, nullptr, false).value("error", ""); }

TEST(MeshGatewayProgram, LinkedProgramsAskEachOthersCreationsAndNothingElse)
{
    test::TempDir shared;
    const auto folderA = shared.path() + "/discovery-a";
    const auto folderB = shared.path() + "/discovery-b";
    std::filesystem::create_directories(folderA);
    std::filesystem::create_directories(folderB);
    RunningProgram a({ { "KIV_MESH_DISCOVERY_DIR", folderA } }, {}, meshOnSettings);
    ASSERT_EQ(a.port.wait_for(patience), std::future_status::ready) << a.problem;
    ASSERT_TRUE(within([&] { return meshField(a, "listenPort").size() > 1; }));
    const auto idA = meshField(a, "nodeID");
    ASSERT_EQ(idA.size(), 32u);
    std::filesystem::create_directories(a.home.path() + "/kiv/spawner_creations/orbit-1");
    std::ofstream(a.home.path() + "/kiv/spawner_creations/orbit-1/scene.json") << "{}";

    // B finds A at the relay's port.
    brain::test::FrameRelay relay(static_cast<std::uint16_t>(std::stoi(meshField(a, "listenPort"))));
    mesh::FolderServiceDirectory directoryB(folderB);
    auto relayed = directoryB.advertiser("127.0.0.1", mesh::LANTransport::serviceType);
    relayed->advertise(relay.port(), idA, {});
    RunningProgram b({ { "KIV_MESH_DISCOVERY_DIR", folderB } }, {}, meshOnSettings);
    ASSERT_EQ(b.port.wait_for(patience), std::future_status::ready) << b.problem;
    ASSERT_TRUE(within([&] { return meshField(b, "nodeID").size() == 32; }));
    const auto idB = meshField(b, "nodeID");
    ASSERT_TRUE(within([&] { return peerRow(b, idA).has_value(); }));
    EXPECT_FALSE(peerRow(b, idA)->value("trusted", true));

    // B's owner asks A for a link; A's owner sees it and accepts.
    auto linked = ask(b, "POST", "/v1/mesh/links", { { "node_id", idA } });
    ASSERT_EQ(linked.status, "HTTP/1.1 200 OK") << linked.body;
    ASSERT_TRUE(within([&] {
        auto pending = ask(a, "GET", "/v1/mesh/links").body;
        return pending.is_object() && pending["pending"].size() == 1 && pending["pending"][0].value("requesterNodeID", "") == idB;
    }));
    ASSERT_EQ(ask(a, "POST", "/v1/mesh/links/" + idB + "/accept").body.value("accepted", false), true);
    EXPECT_TRUE(trustedSameOwner(a, idB));
    ASSERT_TRUE(within([&] { return trustedSameOwner(b, idA); }));

    // B asks A's gateway: the manifest comes back as A serves it.
    auto manifest = askPeer(b, idA, "/v1/creations/manifest");
    ASSERT_EQ(manifest.status, 200) << manifest.routeStatus << " " << manifest.body;
    EXPECT_EQ(nlohmann::json::parse(manifest.body), nlohmann::json::parse(R"({"entries":[{"kind":"spawner","uuid":"orbit-1"}]})"));
    // The peer's call writes its request line, as every caller's does.
    EXPECT_TRUE(a.sawLines("[Gateway] GET /v1/creations/manifest from mesh node " + idB, 1));
    auto health = askPeer(b, idA, "/v1/health");
    EXPECT_EQ(health.status, 403);
    EXPECT_EQ(errorIn(health.body), "route not offered over the mesh");

    // A request frame played again, or altered on the wire, is refused: A
    // ends the channel and answers nothing.
    const std::string received = "received gw-request from " + idB;
    const std::string ended = "channel from " + idB + " ended";
    // A notes each request as it takes it, before it answers; the line can
    // still be on its way to this test when the answer is here. The two
    // requests above were answered, so both lines come.
    ASSERT_TRUE(a.sawLines(received, 2));
    const auto answered = a.linesHolding(received);
    const auto endings = a.linesHolding(ended);
    relay.flipByteOfNextFrame(40);
    EXPECT_EQ(askPeer(b, idA, "/v1/creations/manifest", 2).routeStatus, "HTTP/1.1 504 Gateway Timeout");
    ASSERT_TRUE(a.sawLines(ended, endings + 1));
    EXPECT_EQ(a.linesHolding(received), answered);
    ASSERT_TRUE(within([&] { return askPeer(b, idA, "/v1/creations/manifest", 5).status == 200; }));
    // The request answered on the new channel was taken, and noted.
    ASSERT_TRUE(a.sawLines(received, answered + 1));
    const auto beforeReplay = a.linesHolding(received);
    const auto endingsBeforeReplay = a.linesHolding(ended);
    // Frames 0 and 1 of the new connection were the handshake.
    ASSERT_TRUE(relay.replay(2));
    ASSERT_TRUE(a.sawLines(ended, endingsBeforeReplay + 1));
    EXPECT_EQ(a.linesHolding(received), beforeReplay);

    // A third program that nobody trusts reaches A's node but gets no answer.
    RunningProgram c({ { "KIV_MESH_DISCOVERY_DIR", folderA } }, {}, meshOnSettings);
    ASSERT_EQ(c.port.wait_for(patience), std::future_status::ready) << c.problem;
    ASSERT_TRUE(within([&] { return meshField(c, "nodeID").size() == 32 && peerRow(c, idA).has_value(); }));
    const auto idC = meshField(c, "nodeID");
    EXPECT_EQ(askPeer(c, idA, "/v1/creations/manifest", 2).routeStatus, "HTTP/1.1 504 Gateway Timeout");
    EXPECT_TRUE(a.sawLines("dropping messages from untrusted node " + idC, 1));
    EXPECT_EQ(a.linesHolding("received gw-request from " + idC), 0u) << "dropped, never said as received";

    // Once A's owner untrusts B, B's requests are not served: refused, or
    // lost with the channel A closed.
    ASSERT_EQ(ask(a, "DELETE", "/v1/mesh/peers/" + idB).status, "HTTP/1.1 200 OK");
    auto untrusted = askPeer(b, idA, "/v1/creations/manifest", 2);
    EXPECT_TRUE(untrusted.status == 403 || untrusted.routeStatus == "HTTP/1.1 504 Gateway Timeout") << untrusted.routeStatus << " " << untrusted.body;
    EXPECT_FALSE(peerRow(a, idB).value_or(nlohmann::json::object()).value("trusted", false));

    c.stop();
    b.stop();
    a.stop();
    EXPECT_TRUE(a.exitedCleanly && b.exitedCleanly && c.exitedCleanly);
}

} // namespace
} // namespace kiv::meshprogram
