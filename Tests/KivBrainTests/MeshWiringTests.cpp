// The mesh node as the running brain makes it: with the mesh switched on it
// loads or creates this node's identity at start and the status route shows
// it; two brains in one process are two nodes that can begin a handshake over
// framed connections on 127.0.0.1.

#include "MeshBrains.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/MeshHandshake.h"
#include "KivMesh/Transport/NWFrameTransport.h"
#include "KivUserDefaults/UserDefaults.h"
#include "../KivMeshTests/TappedPipe.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace kiv::brain::test {
namespace {

using mesh::MeshTransportError;

const mesh::MeshIdentity::AccountNames accounts;

std::optional<std::string> storedKey(RunningBrain& running, const std::string& account)
{
    auto keys = keychain::Keychain::forDataDirectory(running.data.path());
    return keys->get(mesh::MeshKeychain::service, account).value_or(std::nullopt);
}

TEST(MeshWiring, WithTheMeshOnTheStatusShowsTheNodeAndARestartKeepsIt)
{
    auto setup = meshOn();
    // The node's identity is a developer's line.
    setup.verbosity = Verbosity::verbose;
    RunningBrain running(std::move(setup));
    auto status = meshStatus(running);
    const auto nodeID = status.value("nodeID", "");
    EXPECT_TRUE(std::regex_match(nodeID, std::regex("[0-9a-f]{32}"))) << status.dump();
    EXPECT_EQ(nodeID, base::sha256Hex(base::hexDecode(storedKey(running, accounts.publicKey).value_or("")).value_or("")).substr(0, 32));
    EXPECT_TRUE(std::regex_match(status.value("fingerprint", ""), std::regex("([0-9A-F]{2}:){15}[0-9A-F]{2}"))) << status.dump();
    EXPECT_TRUE(status.value("running", false)) << status.dump();
    EXPECT_EQ(status.value("status", ""), "running");
    EXPECT_GT(status.value("listenPort", 0), 0) << status.dump();
    EXPECT_TRUE(running.waitForLog("[Mesh] Generated Mesh identity: " + nodeID));

    running.restart();
    EXPECT_EQ(meshStatus(running).value("nodeID", ""), nodeID);
    EXPECT_TRUE(running.waitForLog("[Mesh] Loaded Mesh identity: " + nodeID));
}

TEST(MeshWiring, AMismatchedStoredPairIsReplacedAndTheBrainLogSaysSo)
{
    auto first = base::ed25519::generate().value();
    auto other = base::ed25519::generate().value();
    RunningBrain running(meshOn([&](RunningBrain& r) {
        auto keys = keychain::Keychain::forDataDirectory(r.data.path());
        ASSERT_TRUE(keys->set(mesh::MeshKeychain::service, accounts.privateKey, base::hexEncode(first.privateKey)));
        ASSERT_TRUE(keys->set(mesh::MeshKeychain::service, accounts.publicKey, base::hexEncode(other.publicKey)));
    }));
    EXPECT_TRUE(running.waitForLog("[Mesh] Mesh signing keypair MISMATCH (priv≠pub) — regenerating identity"));
    const auto nodeID = meshStatus(running).value("nodeID", "");
    EXPECT_EQ(nodeID.size(), 32u);
    EXPECT_NE(nodeID, base::sha256Hex(other.publicKey).substr(0, 32));
    EXPECT_NE(storedKey(running, accounts.privateKey), base::hexEncode(first.privateKey));
}

TEST(MeshWiring, WithTheSettingAbsentNoKeyIsMade)
{
    RunningBrain running;
    auto status = meshStatus(running);
    EXPECT_EQ(status.value("nodeID", "x"), "");
    EXPECT_FALSE(status.contains("listenPort")) << status.dump();
    for (const auto* account : { &accounts.privateKey, &accounts.publicKey, &accounts.keyAgreementPrivateKey, &accounts.keyAgreementPublicKey })
        EXPECT_FALSE(storedKey(running, *account)) << *account;
}

// One end of a framed connection on 127.0.0.1: B listens, A dials.
struct FramedPair {
    explicit FramedPair(const std::shared_ptr<mesh::MeshIO>& io)
        : acceptor(io->context(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        const auto port = acceptor.local_endpoint().port();
        std::jthread dial([&] { dialed = mesh::NWFrameTransport::connect(io, "127.0.0.1", port); });
        boost::asio::ip::tcp::socket socket(io->context());
        acceptor.accept(socket);
        accepted = std::make_unique<mesh::NWFrameTransport>(io, std::move(socket));
    }
    mesh::NWFrameTransport& initiator() { return **dialed; }
    mesh::NWFrameTransport& responder() { return *accepted; }

    boost::asio::ip::tcp::acceptor acceptor;
    mesh::MeshExpected<std::unique_ptr<mesh::NWFrameTransport>> dialed { mesh::meshFail(MeshTransportError::notStarted) };
    std::unique_ptr<mesh::NWFrameTransport> accepted;
};

struct InitiatorHello {
    mesh::MeshHandshakeHello hello;
    std::string frame;
};

InitiatorHello helloFrom(mesh::MeshIdentity& identity)
{
    InitiatorHello made;
    auto& hello = made.hello;
    hello.identityDocument = identity.generateIdentityDocument("Sam's laptop", {});
    hello.nonceHex = base::hexEncode(base::secureRandomBytes(32));
    hello.ephemeralPublicKeyHex = base::hexEncode(base::secureRandomBytes(32));
    hello.helloSignature = identity.sign(mesh::MeshHandshakeHello::canonicalBytes(hello.identityDocument.nodeID, hello.nonceHex, hello.ephemeralPublicKeyHex));
    made.frame = mesh::encodeMeshMessage(mesh::MeshTransportMessageType::hello, hello.toJSON().dump());
    return made;
}

// B's side of the first two steps: read a hello, verify it, answer with an ack.
mesh::MeshExpected<void> respond(mesh::MeshIdentity& identity, mesh::MeshFrameTransport& pipe)
{
    auto payload = KIV_TRY(pipe.receiveFrame());
    auto body = KIV_TRY(mesh::readHandshakeBody(payload, mesh::MeshTransportMessageType::hello));
    auto hello = KIV_TRY(mesh::MeshHandshakeHello::fromJSON(body));
    KIV_TRY(mesh::verifyHello(hello));
    mesh::MeshHandshakeAck ack;
    ack.identityDocument = identity.generateIdentityDocument("studio", {});
    ack.nonceHex = base::hexEncode(base::secureRandomBytes(32));
    ack.ephemeralPublicKeyHex = base::hexEncode(base::secureRandomBytes(32));
    ack.jointSignature = identity.sign(mesh::MeshHandshakeAck::canonicalBytes(hello.identityDocument.nodeID, ack.identityDocument.nodeID, hello.nonceHex,
        ack.nonceHex, hello.ephemeralPublicKeyHex, ack.ephemeralPublicKeyHex));
    return pipe.sendFrame(mesh::encodeMeshMessage(mesh::MeshTransportMessageType::helloAck, ack.toJSON().dump()));
}

TEST(MeshWiring, TwoRunningBrainsBeginTheHandshakeAndRefuseTamperedOrReplayedMessages)
{
    TwoMeshBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    // Told of each other by the test: each knows the other's node id from its status.
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_EQ(idA.size(), 32u);
    ASSERT_EQ(idB.size(), 32u);
    ASSERT_NE(idA, idB);

    FramedPair pipes(nodeB.io());
    ASSERT_TRUE(pipes.dialed);
    auto first = helloFrom(nodeA.identity());
    ASSERT_TRUE(pipes.initiator().sendFrame(first.frame));
    ASSERT_TRUE(respond(nodeB.identity(), pipes.responder()));
    auto ackPayload = pipes.initiator().receiveFrame();
    ASSERT_TRUE(ackPayload);
    auto ack = mesh::MeshHandshakeAck::fromJSON(mesh::readHandshakeBody(*ackPayload, mesh::MeshTransportMessageType::helloAck).value()).value();
    EXPECT_EQ(ack.identityDocument.nodeID, idB);
    EXPECT_TRUE(mesh::verifyAck(ack, idA, first.hello.nonceHex, first.hello.ephemeralPublicKeyHex));

    // B's ack replayed into a second handshake of A, with its new nonce.
    auto second = helloFrom(nodeA.identity());
    EXPECT_EQ(mesh::verifyAck(ack, idA, second.hello.nonceHex, second.hello.ephemeralPublicKeyHex).error(), MeshTransportError::handshakeSignatureInvalid);

    // A hello with one hex digit changed, and one whose nonce holds a "|".
    auto tampered = second.hello;
    tampered.helloSignature[7] = tampered.helloSignature[7] == '0' ? '1' : '0';
    ASSERT_TRUE(pipes.initiator().sendFrame(mesh::encodeMeshMessage(mesh::MeshTransportMessageType::hello, tampered.toJSON().dump())));
    EXPECT_EQ(respond(nodeB.identity(), pipes.responder()).error(), MeshTransportError::handshakeSignatureInvalid);
    auto barred = second.hello;
    barred.nonceHex[20] = '|';
    ASSERT_TRUE(pipes.initiator().sendFrame(mesh::encodeMeshMessage(mesh::MeshTransportMessageType::hello, barred.toJSON().dump())));
    auto refused = respond(nodeB.identity(), pipes.responder());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isMalformedMessage()) << refused.error().message;
}

// B is told A's port and node id, dials it and sends a ping; A's node reads
// it off the channel. A replayed frame, and one with a ciphertext byte
// flipped, each end their channel.
TEST(MeshWiring, ABrainDialsAnotherBrainsListenerAndItsSignedPingArrives)
{
    TwoMeshBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto statusA = meshStatus(a);
    const auto idA = statusA.value("nodeID", "");
    const auto portA = static_cast<std::uint16_t>(statusA.value("listenPort", 0));
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_NE(portA, 0);
    auto& nodeB = nodeOf(b);
    // A trusts B, so B's pings are taken.
    nodeOf(a).knownPeers().add(idB, "Studio");

    struct Dialed {
        meshtest::TappedPipe* pipe { nullptr };
        std::unique_ptr<mesh::MeshAuthenticatedChannel> channel;
    };
    auto dial = [&] {
        Dialed dialed;
        auto pipe = std::make_unique<meshtest::TappedPipe>(mesh::NWFrameTransport::connect(nodeB.io(), "127.0.0.1", portA).value());
        dialed.pipe = pipe.get();
        auto channel = mesh::MeshAuthenticatedChannel::connectOver(std::move(pipe), nodeB.identity(), nodeB.ownerLabel(), {});
        EXPECT_TRUE(channel) << channel.error().message;
        dialed.channel = std::move(channel.value());
        return dialed;
    };
    const std::string ping = R"({"kind":"ping","body":"hello from the studio"})";
    const auto receivedLine = "[Mesh] received ping from " + idB + " (" + std::to_string(ping.size()) + " bytes)";
    const auto refusedLine = "[Mesh] channel from " + idB + " ended: decryptionFailed";

    auto first = dial();
    EXPECT_EQ(first.channel->peerNodeID(), idA);
    ASSERT_TRUE(first.channel->sendSigned(ping));
    EXPECT_TRUE(a.waitForLog(receivedLine));
    // The handshake took frames 0 and 1 (hello, complete); the ping was frame 2.
    ASSERT_TRUE(first.pipe->sendRaw(first.pipe->sent(2)));
    EXPECT_TRUE(a.waitForLog(refusedLine));

    // On a new channel the first ping goes out with one ciphertext byte flipped.
    auto second = dial();
    second.pipe->flipByteOfNextFrame(40);
    ASSERT_TRUE(second.channel->sendSigned(ping));
    EXPECT_TRUE(a.waitForLogCount(refusedLine, 2));
    EXPECT_EQ(a.log.occurrences(receivedLine), 1u);
}

} // namespace
} // namespace kiv::brain::test
