// The owner's paired devices become trusted peers: the plan made from their
// records, and a runtime on 127.0.0.1 hydrating from them through a relay
// that speaks the real relay protocol.

#include "RelayTestNode.h"
#include "RuntimeNode.h"

#include "KivMesh/Relay/RelayTransport.h"
#include "KivMesh/Runtime/MeshRuntimeRelay.h"
#include "KivTestSupport/FakeRelayServer.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::mesh {
namespace {

using Record = MeshPairingHooks::PairedPeerMetadata;
using Entry = MeshRuntime::HydrationEntry;

// Compares the whole plan, so the order of entries counts as well as their contents.
TEST(MeshHydrationPlan, SkipsThisNodeKeepsTheFirstRecordOfAnIdAndCleansLabelsAndKeys)
{
    const std::string me = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    // The first record is this node itself and the second has no ID, so neither gives an entry.
    // The third and fourth share an ID apart from case: the earlier one wins and key "22" is
    // dropped.
    const std::vector<Record> records {
        { "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Me", "11", {}, {} },
        { "", "No id", std::nullopt, {}, {} },
        { "B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0", "  ", "  ABCDEF\n", {}, {} },
        { "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0", "Later copy", "22", {}, {} },
        { "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0", "  Phone  ", " \t ", {}, {} },
    };
    // IDs and keys come out in lower case, and keys are trimmed: "  ABCDEF\n" becomes "abcdef",
    // and a key of blanks alone becomes nullopt. A blank label turns into "Paired device", but "
    // Phone  " keeps its spaces, since labels are not trimmed.
    const std::vector<Entry> expected {
        { "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0", "Paired device", "abcdef" },
        { "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0", "  Phone  ", std::nullopt },
    };
    // This node's ID is passed in capitals here and in lower case below; its own record is skipped
    // both ways.
    EXPECT_EQ(MeshRuntime::relayHydrationPlan(records, text::asciiUppercased(me)), expected);
    EXPECT_TRUE(MeshRuntime::relayHydrationPlan({ records[0] }, me).empty());
}

// Returns a copy of the peer's row, or nullopt when there is none. The match is exact, so the ID
// must be in the case the runtime lists.
std::optional<MeshRuntime::PeerSnapshot> hydratedRowOf(MeshRuntime& runtime, const std::string& id)
{
    for (const auto& peer : runtime.peers())
        if (peer.id == id)
            return peer;
    return std::nullopt;
}

TEST(MeshHydration, PairedNodesAreTrustedTheirRelaysJoinedAndAPairedPeerGetsInThroughTheRelay)
{
    test::FakeRelayServer relay;
    meshtest::RelayTestNode phone;
    const std::string forgotten = "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0";
    // The pairing hook reads this vector by reference, so it is declared before the node, and
    // later changes to it are seen at the next snapshot.
    std::vector<Record> records;
    RuntimeNode node(0, [&](MeshRuntime::Settings& settings) {
        settings.seams.relay = relayTransportFactory([](std::string_view) { return std::vector<std::string> {}; });
        settings.pairing.pairedPeerMetadataSnapshot = [&] { return records; };
    });
    // The identity is initialized ahead of start() because the records below need the node's own
    // ID, and they must be in place before the first hydration.
    node.runtime.identity().initialize();
    const auto me = node.runtime.identity().nodeID();
    records = {
        { phone.nodeID(), "Ada's phone", phone.keyAgreementKey(), {}, {} },
        { "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0", " ", std::nullopt, { "not a url", "https://relay.example" }, {} },
        { "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0", "Tablet", std::nullopt, {}, {} },
        // This node's own record joins its relay all the same.
        { text::asciiUppercased(me), "This Mac", std::nullopt, { "  " + relay.url() + " " }, {} },
        { forgotten, "Untrusted by the owner", std::nullopt, {}, {} },
    };
    // Adding and then removing the node leaves it marked as forgotten, which a pairing record
    // alone must not undo.
    node.runtime.knownPeers().add(forgotten, "Old");
    node.runtime.knownPeers().remove(forgotten);

    node.runtime.start();
    ASSERT_EQ(node.runtime.status(), MeshRuntime::Status::running());
    // The three are the phone, b0… and c0…. This node's own record and the forgotten one are not
    // counted.
    EXPECT_EQ(node.said.count("hydrated 3 paired mesh peer(s) from pairing store"), 1u);
    EXPECT_EQ(node.said.count("not re-trusting paired mesh node " + forgotten), 1u);
    EXPECT_FALSE(node.runtime.knownPeers().contains(forgotten));
    EXPECT_FALSE(node.runtime.knownPeers().contains(me));
    EXPECT_EQ(node.runtime.knownPeers().get("b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0")->label, "Paired device");
    ASSERT_TRUE(hydratedRowOf(node.runtime, phone.nodeID()));
    EXPECT_TRUE(hydratedRowOf(node.runtime, phone.nodeID())->trusted);
    // Signing in happens in the background, so the test waits for it. The URL came from this
    // node's own record with blanks around it, which did not stop the relay being joined.
    ASSERT_TRUE(relay.waitUntil([&](const auto& r) { return r.isSignedIn(me); }));

    // The phone, pre-registered by its key, reaches the node through the relay.
    RelayTransport phoneRelay(phone.io, phone.identity, "Ada's phone");
    ASSERT_TRUE(phoneRelay.start());
    auto endpoint = PeerEndpoint::make(me, "This Mac", std::nullopt, std::nullopt, { relay.url() }, node.runtime.identity().keyAgreementPublicKeyHex());
    auto dialed = phoneRelay.connect(endpoint, phone.identity, "Ada's phone");
    ASSERT_TRUE(dialed) << dialed.error().message;
    MeshPingMessage ping { .id = "P1", .sequence = 1, .sentAt = MeshDate::now(), .body = "synced" };
    ASSERT_TRUE((*dialed)->sendSigned(*ping.encode()));
    // Waiting for the node's log line ensures the payload has arrived before the ping list is
    // read.
    ASSERT_TRUE(node.said.waitFor("payload from " + phone.nodeID()));
    auto pings = node.runtime.pings();
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].body, "synced");
    EXPECT_EQ(pings[0].direction, PingLogEntry::Direction::received);

    // A second hydration changes no count; the device gone takes its node's
    // trust and channel, and leaves it free to be paired again.
    node.runtime.hydratePairedMeshPeers();
    EXPECT_EQ(node.said.count("hydrated 3 paired mesh peer(s) from pairing store"), 2u);
    EXPECT_EQ(node.said.count("not re-trusting paired mesh node " + forgotten), 1u) << "said once per start";
    // The ID is given in capitals, and the lower-case entry is still found.
    node.runtime.removePairedPeer(text::asciiUppercased(phone.nodeID()));
    EXPECT_FALSE(node.runtime.knownPeers().contains(phone.nodeID()));
    // Unlike the knownPeers().remove() used above, this path leaves no forgotten mark, so a later
    // pairing is not refused.
    EXPECT_FALSE(node.runtime.knownPeers().isForgotten(phone.nodeID()));
    EXPECT_FALSE(node.runtime.channelPool().current(phone.nodeID()));
    phoneRelay.stop();
    node.runtime.stop();
}

} // namespace
} // namespace kiv::mesh
