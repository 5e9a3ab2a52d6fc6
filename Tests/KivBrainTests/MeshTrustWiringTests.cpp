// The running brain's mesh trust: its known-peer file decides which nodes'
// federation pushes it takes, and two brains pair through an invite that one
// mints and the other verifies, records and will not take twice; the node
// that took it then dials the other over the LAN transport.

#include "MeshBrains.h"
#include "MeshFrameRelay.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Time.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/InviteCodec.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

// Plays a remote node without running one. Each instance generates its own key pair, so two of
// them have different node IDs and both can sign valid pushes.
struct Signer {
    base::ed25519::KeyPair keys = base::ed25519::generate().value();
    // The ID is the first 32 hex digits, 16 bytes, of the public key's SHA-256, so a key carried
    // in a push can be matched to a peer entry that holds only an ID.
    std::string nodeID() const { return base::sha256Hex(keys.publicKey).substr(0, 32); }
    std::string push(std::string_view text) const
    {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        // The payload is serialised once, and that same string is both signed and embedded as a
        // string. Nesting it as an object would let a later dump change the bytes, and the
        // signature would no longer match.
        auto payload = nlohmann::json { { "iat", now }, { "text", text }, { "category", "fact" }, { "origin_node", "studio.local" } }.dump();
        return nlohmann::json { { "envelope_version", 1 }, { "payload", payload },
            { "signature_hex", base::hexEncode(base::ed25519::sign(keys.privateKey, payload).value()) }, { "pub_hex", base::hexEncode(keys.publicKey) } }
            .dump();
    }
};

TEST(MeshTrustWiring, FederationPushesAreTakenFromTheNodesTheKnownPeerFileHolds)
{
    Signer b;
    Signer c;
    auto setup = meshOn([&](RunningBrain& running) {
        auto folder = running.data.path() + "/mesh";
        // An ASSERT inside this lambda leaves only the lambda; the test body would carry on after
        // the recorded failure.
        ASSERT_TRUE(base::createDirectories(folder));
        // Only b is entered, by node ID and without its public key.
        auto peers = nlohmann::json::array({ { { "nodeID", b.nodeID() }, { "label", "Studio" }, { "trustedAt", 800000000.0 } } });
        ASSERT_TRUE(base::writeFileAtomically(folder + "/mesh-known-peers.json", peers.dump()));
    });
    // The verifier accepts the owner token that both pushes carry, so the two answers differ by
    // signer and not by login.
    setup.adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; };
    RunningBrain running(setup);

    auto fromB = running.request("POST", "/v1/zuz/federation/push", b.push("the hives are on the north field"), ownerHeader);
    EXPECT_EQ(fromB.status, 200) << fromB.body;
    auto fromC = running.request("POST", "/v1/zuz/federation/push", c.push("the hives moved"), ownerHeader);
    EXPECT_EQ(fromC.status, 403);
    // The text is checked as well as the status, since a push with the mesh off is also answered
    // 403.
    EXPECT_NE(fromC.body.find("federation push pub_hex is not on the paired-peer allowlist"), std::string::npos) << fromC.body;
}

TEST(MeshTrustWiring, WithTheMeshOffPushesAreRefusedAsUnwired)
{
    Signer b;
    // The setup does not go through meshOn, so there is no trust store to ask, and even a well
    // signed push is refused.
    RunningBrain running({ .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } });
    auto answer = running.request("POST", "/v1/zuz/federation/push", b.push("the hives are on the north field"), ownerHeader);
    EXPECT_EQ(answer.status, 403);
    EXPECT_NE(answer.body.find("no trust store wired (mesh off)"), std::string::npos) << answer.body;
}

TEST(MeshTrustWiring, TwoBrainsPairThroughAnInviteAcceptedOnce)
{
    TwoMeshBrains brains;
    auto& nodeA = nodeOf(brains.a);
    auto& nodeB = nodeOf(brains.b);
    const auto idA = meshStatus(brains.a).value("nodeID", "");

    auto minted = nodeA.identity().mintInvite("Sam's laptop", { "wss://relay.example/mesh" }, mesh::InviteCodec::defaultExpiresInSeconds);
    ASSERT_TRUE(minted);
    const auto text = mesh::InviteCodec::encode(*minted);

    // Accepts in a fixed order: decode, verify against B's consumed invites, trust the minter,
    // record the invite. A failure returns before either store is changed, so a refused invite
    // adds no peer.
    auto accept = [&](const std::string& invite) -> mesh::InviteExpected<mesh::InvitePayload> {
        auto code = mesh::InviteCodec::decode(invite);
        if (!code)
            return std::unexpected(code.error());
        auto payload = mesh::InviteCodec::verify(*code, nodeB.consumedInvites(), mesh::InviteCodec::nowEpochSeconds());
        if (!payload)
            return payload;
        nodeB.knownPeers().add(payload->nodeID, payload->displayLabel());
        // The invitation ID recorded here is what the second accept of the same text meets, giving
        // alreadyConsumed.
        nodeB.consumedInvites().record(payload->invitationID, payload->nodeID);
        return payload;
    };
    auto first = accept(text);
    ASSERT_TRUE(first) << mesh::InviteCodec::message(first.error());
    EXPECT_EQ(first->nodeID, idA);
    EXPECT_TRUE(nodeB.knownPeers().contains(idA));
    EXPECT_EQ(nodeB.knownPeers().get(idA)->label, "Sam's laptop");

    auto again = accept(text);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), mesh::InviteCodeError::alreadyConsumed);

    // The copy keeps the old signature while one letter of the label changes. Its invitation ID is
    // already consumed too, yet the error is signatureInvalid, so the signature is judged before
    // reuse.
    auto tampered = *minted;
    tampered.payload.label = "Sam's laptoq";
    auto changed = accept(mesh::InviteCodec::encode(tampered));
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), mesh::InviteCodeError::signatureInvalid);

    // B dials the node it now trusts at A's address, through a relay that
    // can play a frame again.
    const auto idB = meshStatus(brains.b).value("nodeID", "");
    // The relay stands between B and A's listening port, so B is given the relay's port as A's LAN
    // address. The tailnet address stays empty, which leaves that as the way in.
    FrameRelay relay(static_cast<std::uint16_t>(meshStatus(brains.a).value("listenPort", 0)));
    auto channel = nodeB.connect(mesh::PeerEndpoint::make(
        first->nodeID, first->displayLabel(), "127.0.0.1:" + std::to_string(relay.port()), std::nullopt, {}, std::nullopt));
    ASSERT_TRUE(channel) << channel.error().description();
    const std::string ping = R"({"kind":"ping","body":"paired at last"})";
    // Success here means that B sent the frame; what A did with it shows only in A's log.
    ASSERT_TRUE((*channel)->sendSigned(ping));
    // A has not trusted B: the ping arrives and is dropped, said once.
    const auto received = "dropping messages from untrusted node " + idB;
    EXPECT_TRUE(brains.a.waitForLog(received));
    ASSERT_TRUE(relay.replay(2));
    // Waiting for the channel to end makes sure A has dealt with the replayed frame before the
    // lines are counted. A count of two would mean the ping had been handled again.
    EXPECT_TRUE(brains.a.waitForLog("[Mesh] channel from " + idB + " ended: "));
    EXPECT_EQ(brains.a.log.occurrences(received), 1u);
}

} // namespace
} // namespace kiv::brain::test
