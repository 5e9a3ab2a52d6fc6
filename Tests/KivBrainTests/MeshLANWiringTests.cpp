// Two running brains on one machine as neighbours on the network: through
// one directory each finds the other and the status route counts it, and one
// dials the other over the LAN transport through its channel pool. What
// travels is watched by a relay between them that can play a frame again or
// alter one; a dial that reaches a third node is refused.

#include "Eventually.h"
#include "MeshBrains.h"
#include "MeshFrameRelay.h"

#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <thread>


namespace kiv::brain::test {
namespace {

using mesh::MeshTransportError;
using mesh::PeerEndpoint;

// Waits for the node to have recorded `nodeID` among the nodes it found,
// which the status route counts.
bool sees(mesh::MeshRuntime& node, const std::string& nodeID)
{
    return eventually(
        [&] {
            auto found = node.discovered();
            return std::any_of(found.begin(), found.end(), [&](const mesh::MeshRuntime::DiscoveredPeer& peer) { return peer.id == nodeID; });
        },
        RunningBrain::waitLimit);
}

// Waits until each node holds an open channel to the other and both are
// the same one: one node dialled it, the other answered it. While either
// still dials, the channel it holds may yet give way to that dial's.
bool holdOneChannel(mesh::MeshRuntime& nodeA, const std::string& idB, mesh::MeshRuntime& nodeB, const std::string& idA)
{
    using Role = mesh::MeshAuthenticatedChannel::Role;
    return eventually(
        [&] {
            if (nodeA.channelPool().connecting(idB) || nodeB.channelPool().connecting(idA))
                return false;
            auto toB = nodeA.channelPool().current(idB);
            auto toA = nodeB.channelPool().current(idA);
            return toB && toA && !toB->isClosed() && !toA->isClosed() && (toB->role() == Role::initiator) != (toA->role() == Role::initiator);
        },
        RunningBrain::waitLimit);
}

PeerEndpoint peer(const std::string& nodeID, std::optional<std::string> lanHostPort = std::nullopt)
{
    return PeerEndpoint::make(nodeID, std::nullopt, std::move(lanHostPort), std::nullopt, {}, std::nullopt);
}

const std::string ping = R"({"kind":"ping","body":"hello from the studio"})";

TEST(MeshLANWiring, NeighbourBrainsSeeEachOtherAndOneDialsTheOtherThroughItsPool)
{
    TwoNeighbourBrains brains;
    auto& nodeA = nodeOf(brains.a);
    auto& nodeB = nodeOf(brains.b);
    const auto idA = meshStatus(brains.a).value("nodeID", "");
    const auto idB = meshStatus(brains.b).value("nodeID", "");
    ASSERT_TRUE(sees(nodeA, idB));
    ASSERT_TRUE(sees(nodeB, idA));
    EXPECT_EQ(meshStatus(brains.a).value("discoveredCount", -1), 1);
    EXPECT_EQ(meshStatus(brains.b).value("discoveredCount", -1), 1);
    EXPECT_EQ(meshStatus(brains.a).value("peerCount", -1), 0);

    // Only the node id: browsing tells A where B is. Each trusts the other,
    // so the ping is taken.
    nodeA.knownPeers().add(idB, "Studio B");
    nodeB.knownPeers().add(idA, "Desk A");
    auto channel = nodeA.connect(peer(idB));
    ASSERT_TRUE(channel) << channel.error().description();
    EXPECT_EQ((*channel)->peerNodeID(), idB);
    EXPECT_EQ(nodeA.channelPool().current(idB), *channel);
    EXPECT_EQ(nodeA.connect(peer(idB)).value(), *channel) << "a live channel is reused";
    ASSERT_TRUE((*channel)->sendSigned(ping));
    EXPECT_TRUE(brains.b.waitForLog("[Mesh] received ping from " + idA + " (" + std::to_string(ping.size()) + " bytes)"));
    EXPECT_NE(nodeB.channelPool().current(idA), nullptr);
    EXPECT_EQ(meshStatus(brains.a).value("peerCount", -1), 1);

    // B's address answered by a third node, which is not who was asked for.
    RunningBrain c(meshOn());
    const auto portC = meshStatus(c).value("listenPort", 0);
    const auto strangerAt = "127.0.0.1:" + std::to_string(portC);
    auto stranger = nodeA.lanTransport()->connect(peer(std::string(32, 'e'), strangerAt), nodeA.identity(), nodeA.ownerLabel());
    EXPECT_EQ(stranger.error(), MeshTransportError::identityDocumentInvalid);
    auto raced = nodeA.connect(peer(std::string(32, 'e'), strangerAt));
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error().description(), "All transports failed for peer " + std::string(32, 'e') + ": lan");
    EXPECT_EQ(nodeA.connect(peer(std::string(32, 'f'))).error().description(), "No mesh transport available for peer " + std::string(32, 'f'));
}

TEST(MeshLANWiring, AReplayedOrAlteredFrameEndsTheChannelAndTheReceiverDropsItFromItsPool)
{
    // Each on its own directory: A reaches B only by the relay's address.
    RunningBrain a(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    RunningBrain b(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto statusB = meshStatus(b);
    const auto idB = statusB.value("nodeID", "");
    FrameRelay relay(static_cast<std::uint16_t>(statusB.value("listenPort", 0)));
    const auto viaRelay = peer(idB, "127.0.0.1:" + std::to_string(relay.port()));
    const auto received = "[Mesh] received ping from " + idA + " (" + std::to_string(ping.size()) + " bytes)";
    const auto inbound = "[Mesh] inbound channel from " + idA;
    const auto refusedByB = "[Mesh] channel from " + idA + " ended: ";
    const auto endedOnA = "[Mesh] channel from " + idB + " ended: ";

    // B trusts A, so A's ping is taken.
    nodeB.knownPeers().add(idA, "Desk A");
    auto first = nodeA.connect(viaRelay);
    ASSERT_TRUE(first) << first.error().description();
    ASSERT_TRUE((*first)->sendSigned(ping));
    ASSERT_TRUE(b.waitForLog(received));
    ASSERT_TRUE(b.waitForLog(inbound));
    EXPECT_NE(nodeB.channelPool().current(idA), nullptr);
    // Frames 0 and 1 were the handshake; the ping was frame 2.
    ASSERT_TRUE(relay.replay(2));
    EXPECT_TRUE(b.waitForLog(refusedByB));
    EXPECT_EQ(nodeB.channelPool().current(idA), nullptr);
    // B hung up, so A's side ends too and leaves A's pool.
    EXPECT_TRUE(a.waitForLog(endedOnA));
    EXPECT_EQ(nodeA.channelPool().current(idB), nullptr);

    auto second = nodeA.connect(viaRelay);
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_NE(*second, *first);
    ASSERT_TRUE(b.waitForLogCount(inbound, 2));
    relay.flipByteOfNextFrame(40);
    ASSERT_TRUE((*second)->sendSigned(ping));
    EXPECT_TRUE(b.waitForLogCount(refusedByB, 2));
    EXPECT_EQ(b.log.occurrences(received), 1u);
    EXPECT_EQ(nodeB.channelPool().current(idA), nullptr);
}

// Each dials the other at the same moment, by address: had each kept its
// newer channel, each would close the one the other kept.
TEST(MeshLANWiring, TwoNodesDiallingEachOtherAtOnceKeepOneChannelBetweenThem)
{
    RunningBrain a(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    RunningBrain b(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    const auto statusA = meshStatus(a);
    const auto statusB = meshStatus(b);
    const auto idA = statusA.value("nodeID", "");
    const auto idB = statusB.value("nodeID", "");
    nodeA.knownPeers().add(idB, "Studio");
    nodeB.knownPeers().add(idA, "Desk");
    const auto atA = "127.0.0.1:" + std::to_string(statusA.value("listenPort", 0));
    const auto atB = "127.0.0.1:" + std::to_string(statusB.value("listenPort", 0));

    std::latch ready(2);
    std::optional<bool> dialledB;
    std::optional<bool> dialledA;
    {
        std::jthread fromA([&] {
            ready.arrive_and_wait();
            dialledB = nodeA.connect(peer(idB, atB)).has_value();
        });
        std::jthread fromB([&] {
            ready.arrive_and_wait();
            dialledA = nodeB.connect(peer(idA, atA)).has_value();
        });
    }
    EXPECT_TRUE(dialledB.value_or(false));
    EXPECT_TRUE(dialledA.value_or(false));
    ASSERT_TRUE(holdOneChannel(nodeA, idB, nodeB, idA)) << a.log.output() << b.log.output();
    ASSERT_TRUE(nodeA.sendPing(idB, "from the desk"));
    ASSERT_TRUE(nodeB.sendPing(idA, "from the studio"));
    EXPECT_TRUE(b.waitForLog("[Mesh] received ping from " + idA)) << b.log.output();
    EXPECT_TRUE(a.waitForLog("[Mesh] received ping from " + idB)) << a.log.output();
}

// Each comes to trust the other; a third node that nobody trusts also
// dials B.
TEST(MeshLANWiring, PingsBetweenTrustedNeighboursAreLoggedAndAStrangersAreNot)
{
    TwoNeighbourBrains brains;
    auto& nodeA = nodeOf(brains.a);
    auto& nodeB = nodeOf(brains.b);
    const auto idA = nodeA.identity().nodeID();
    const auto idB = nodeB.identity().nodeID();
    ASSERT_TRUE(sees(nodeA, idB));
    ASSERT_TRUE(sees(nodeB, idA));

    // Trusting nobody yet, neither has dialled.
    EXPECT_FALSE(nodeA.sendPing(idB, "hello"));
    ASSERT_FALSE(nodeA.pings().empty());
    EXPECT_EQ(nodeA.pings().front().body, "[unsent — peer offline] hello");

    // A dials on trusting B, and B's reconnect pass may dial A meanwhile,
    // so two dials may cross; both then keep the same one of the two
    // channels (one dialled it, the other answered), and connecting reuses
    // it.
    nodeB.knownPeers().add(idA, "Sam's laptop");
    nodeA.trust(idB, "Studio");
    EXPECT_TRUE(holdOneChannel(nodeA, idB, nodeB, idA)) << brains.a.log.output() << brains.b.log.output();
    auto channel = nodeA.connect(peer(idB));
    ASSERT_TRUE(channel) << channel.error().description();
    ASSERT_TRUE(nodeA.sendPing(idB, "hello again"));
    ASSERT_TRUE(brains.b.waitForLog("[Mesh] received ping from " + idA)) << brains.a.log.output() << brains.b.log.output();
    auto received = nodeB.pings();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].direction, mesh::PingLogEntry::Direction::received);
    EXPECT_EQ(received[0].peerNodeID, idA);
    EXPECT_EQ(received[0].body, "hello again");
    EXPECT_NE(nodeA.pings().front().body.find("hello again"), std::string::npos);

    RunningBrain c(meshOn({}, brains.directory));
    auto& nodeC = nodeOf(c);
    ASSERT_TRUE(sees(nodeC, idB));
    ASSERT_TRUE(nodeC.connect(peer(idB)));
    // B says why at once, instead of leaving C to think it was taken.
    auto refused = nodeC.sendPing(idB, "let me in");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the node did not take the ping; it answered: this node does not trust you");
    EXPECT_EQ(nodeC.pings().front().body, "[not taken: this node does not trust you] let me in");
    ASSERT_TRUE(brains.b.waitForLog("[Mesh] dropping messages from untrusted node " + nodeC.identity().nodeID()));
    EXPECT_EQ(nodeB.pings().size(), 1u);

    // A leaves: B shows it gone under the label B gave it.
    (*channel)->close();
    ASSERT_TRUE(brains.b.waitForLog("[Mesh] channel from " + idA + " ended: "));
    // The ended channel is logged before its loop records the departure,
    // and C's own arrival may be recorded after it, so the departure is
    // looked for among the events rather than at their head.
    std::vector<mesh::MeshActivityLog::Event> departures;
    EXPECT_TRUE(eventually(
        [&] {
            departures.clear();
            for (const auto& event : nodeB.activity())
                if (event.kind == mesh::MeshActivityLog::EventKind::disconnection)
                    departures.push_back(event);
            return !departures.empty();
        },
        RunningBrain::waitLimit));
    ASSERT_EQ(departures.size(), 1u);
    EXPECT_EQ(departures.front().message, "Disconnected from Sam's laptop");
}

} // namespace
} // namespace kiv::brain::test
