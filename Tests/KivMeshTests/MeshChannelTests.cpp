// The authenticated channel and listener between two real identities over
// real sockets on 127.0.0.1: the handshake, sealed frames in both directions,
// what a replayed, reflected or altered frame meets, and the listener's cap,
// time limit and stop.

#include "KivKeychain/Keychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/MeshAuthenticatedListener.h"
#include "KivMesh/Transport/NWFrameTransport.h"
#include "KivTestSupport/TempDir.h"
#include "RelayTestNode.h"
#include "TappedPipe.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <thread>
#include <vector>

namespace kiv::mesh {
namespace {

using namespace std::chrono_literals;
using ChannelPtr = std::unique_ptr<MeshAuthenticatedChannel>;

// One complete node on its own temporary folder. The order of the members matters: the keychain
// needs the folder, the runtime needs the keychain, the folder and the notification centre, and
// the reference needs the runtime. Destruction runs in reverse, so the folder goes last.
struct Identity {
    // The body runs once all members are built, so the runtime exists by the time its identity is
    // initialised.
    Identity() { node.identity().initialize(); }
    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
    MeshIdentity& identity = node.identity();
};

using meshtest::TappedPipe;

// Two connected framed pipes on 127.0.0.1.
std::pair<std::unique_ptr<NWFrameTransport>, std::unique_ptr<NWFrameTransport>> connectedPipes(const std::shared_ptr<MeshIO>& io)
{
    namespace asio = boost::asio;
    // Port 0 lets the system choose a free port, which the dialling thread reads back from the
    // acceptor, so parallel test runs do not collide.
    asio::ip::tcp::acceptor acceptor(io->context(), { asio::ip::make_address("127.0.0.1"), 0 });
    // A placeholder error, since the variable needs some value until the dialling thread assigns
    // the real result.
    MeshExpected<std::unique_ptr<NWFrameTransport>> dialed = meshFail(MeshTransportError::notStarted);
    std::jthread dial([&] { dialed = NWFrameTransport::connect(io, "127.0.0.1", acceptor.local_endpoint().port()); });
    asio::ip::tcp::socket socket(io->context());
    acceptor.accept(socket);
    // The join must come before `dialed` is read below; without it, this thread could read the
    // result while the other still writes it.
    dial.join();
    // The first pipe is the dialling end and the second the accepted one. ChannelPair relies on
    // this order to give out the initiator and responder roles.
    return { std::move(dialed.value()), std::make_unique<NWFrameTransport>(io, std::move(socket)) };
}

struct ChannelPair {
    // Runs a real handshake between two identities. Each side waits for messages from the other,
    // so the responder works on its own thread while the initiator runs here; one after the other,
    // they would block. Both pipes use the first identity's I/O context.
    ChannelPair(Identity& a, Identity& b)
    {
        auto [outbound, inbound] = connectedPipes(a.node.io());
        auto tappedOut = std::make_unique<TappedPipe>(std::move(outbound));
        auto tappedIn = std::make_unique<TappedPipe>(std::move(inbound));
        // The plain pointers are taken before the pipes are moved away. They own nothing and are
        // valid only while the channels that took the pipes live.
        initiatorPipe = tappedOut.get();
        responderPipe = tappedIn.get();
        MeshExpected<ChannelPtr> accepted = meshFail(MeshTransportError::notStarted);
        std::jthread respond([&] { accepted = MeshAuthenticatedChannel::wrapInboundOver(std::move(tappedIn), b.identity, "studio", {}); });
        auto dialed = MeshAuthenticatedChannel::connectOver(std::move(tappedOut), a.identity, "desk", {});
        // `accepted` is written by the other thread and may be read only after this join.
        respond.join();
        // A constructor cannot use ASSERT_TRUE, which returns from the function on failure, so
        // these checks only record the error message.
        EXPECT_TRUE(dialed) << dialed.error().message;
        EXPECT_TRUE(accepted) << accepted.error().message;
        initiator = std::move(dialed.value());
        responder = std::move(accepted.value());
    }
    ChannelPtr initiator;
    ChannelPtr responder;
    TappedPipe* initiatorPipe { nullptr };
    TappedPipe* responderPipe { nullptr };
};

TEST(MeshChannel, TwoIdentitiesAuthenticateEachOtherAndExchangeSealedPayloads)
{
    Identity a;
    Identity b;
    ChannelPair pair(a, b);
    EXPECT_EQ(pair.initiator->peerNodeID(), b.identity.nodeID());
    EXPECT_EQ(pair.responder->peerNodeID(), a.identity.nodeID());
    // The additional data is the frame number as eight bytes, highest first, then one direction
    // byte: 1 from the initiator, 2 from the responder. The length 9 is given explicitly because a
    // string built from the bare literal would end at its first zero byte.
    EXPECT_EQ(MeshAuthenticatedChannel::sessionAAD(1, MeshSessionDirection::initiatorToResponder), std::string("\0\0\0\0\0\0\0\1\1", 9));
    EXPECT_EQ(MeshAuthenticatedChannel::sessionAAD(1, MeshSessionDirection::responderToInitiator).back(), '\2');

    ASSERT_TRUE(pair.initiator->sendSigned(R"({"kind":"ping"})"));
    EXPECT_EQ(pair.responder->receiveSigned().value(), R"({"kind":"ping"})");
    // An empty payload is a legitimate message and must arrive as one, not as an end or an error.
    ASSERT_TRUE(pair.responder->sendSigned(""));
    EXPECT_EQ(pair.initiator->receiveSigned().value(), "");
    const std::string largest(MeshAuthenticatedChannel::maxPayloadSize, 'p');
    ASSERT_TRUE(pair.initiator->sendSigned(largest));
    // Compared inside EXPECT_TRUE so that a failure does not print two payloads of the largest
    // size.
    EXPECT_TRUE(pair.responder->receiveSigned().value() == largest);
    EXPECT_EQ(pair.initiator->sendSigned(largest + "p").error(), MeshTransportError::payloadTooLarge);
    // The refused payload used no number: the next one still opens.
    ASSERT_TRUE(pair.initiator->sendSigned("after"));
    EXPECT_EQ(pair.responder->receiveSigned().value(), "after");
}

// How a channel that gave way to another ends: its side sends nothing
// more, the peer reads what came before and then the end, and what the peer
// sends meanwhile is still read.
TEST(MeshChannel, ASideThatStopsSendingKeepsReceivingAndThePeerReadsUpToItsEnd)
{
    Identity a;
    Identity b;
    ChannelPair pair(a, b);
    ASSERT_TRUE(pair.initiator->sendSigned("before"));
    // Only the sending half ends. isClosed() already says true at this point although receiving
    // still works, so it must not be read as "nothing more will arrive".
    pair.initiator->closeSending();
    EXPECT_TRUE(pair.initiator->isClosed());
    EXPECT_EQ(pair.initiator->sendSigned("after").error(), MeshTransportError::closed);
    EXPECT_EQ(pair.responder->receiveSigned().value(), "before");
    // The peer sees connectionLost once the earlier message is read, while the side that closed
    // gets `closed` from its own send.
    EXPECT_EQ(pair.responder->receiveSigned().error(), MeshTransportError::connectionLost);
    ASSERT_TRUE(pair.responder->sendSigned("still heard"));
    EXPECT_EQ(pair.initiator->receiveSigned().value(), "still heard");
}

TEST(MeshChannel, AReplayedReflectedOrAlteredFrameIsRefusedAndClosesTheChannel)
{
    Identity a;
    Identity b;
    struct Case {
        std::string name;
        // Puts a bad frame in front of the receiving side and names that side.
        std::function<MeshAuthenticatedChannel&(ChannelPair&)> inject;
    };
    const Case cases[] = {
        { "replayed to the same channel",
            [](ChannelPair& p) -> MeshAuthenticatedChannel& {
                // The first delivery must succeed, so that the frame sent again below is refused
                // for being a repeat and not for its content.
                EXPECT_TRUE(p.initiator->sendSigned("once"));
                EXPECT_EQ(p.responder->receiveSigned().value(), "once");
                EXPECT_TRUE(p.initiatorPipe->sendRaw(p.initiatorPipe->sent(2)));
                return *p.responder;
            } },
        { "reflected to its sender",
            [](ChannelPair& p) -> MeshAuthenticatedChannel& {
                EXPECT_TRUE(p.initiator->sendSigned("mine"));
                // The initiator gets its own frame back. It was sealed with direction byte 1,
                // while the initiator opens incoming frames with 2, so authentication fails
                // although the frame is unaltered.
                EXPECT_TRUE(p.responderPipe->sendRaw(p.initiatorPipe->sent(2)));
                return *p.initiator;
            } },
        { "one ciphertext byte flipped",
            [](ChannelPair& p) -> MeshAuthenticatedChannel& {
                // This has to be set before the send, as it acts on the next frame to leave. The
                // send itself still succeeds; only the receiver can notice the change.
                p.initiatorPipe->flipByteOfNextFrame(20);
                EXPECT_TRUE(p.initiator->sendSigned("seal"));
                return *p.responder;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh pair because a refused frame closes the channel for good. The
        // identities can be shared.
        ChannelPair pair(a, b);
        auto& receiver = c.inject(pair);
        // The first read reports why the frame was refused, and later reads report only that the
        // channel is closed. One bad frame is enough; the receiver does not skip it and carry on.
        EXPECT_EQ(receiver.receiveSigned().error(), MeshTransportError::decryptionFailed);
        EXPECT_TRUE(receiver.isClosed());
        EXPECT_EQ(receiver.receiveSigned().error(), MeshTransportError::closed);
    }
}

// A hand-made responder that answers the hello with a crafted ack.
MeshExpected<ChannelPtr> dialAgainst(Identity& a, Identity& b, const std::function<std::string(const MeshHandshakeHello&)>& ackBody)
{
    auto [outbound, inbound] = connectedPipes(a.node.io());
    // The thread's closure owns the inbound pipe. After sending the ack it waits for one more
    // frame, which keeps the connection open while the initiator judges the ack; it ends when the
    // initiator sends something or drops the connection.
    std::jthread responder([&, pipe = std::move(inbound)] {
        auto payload = pipe->receiveFrame();
        // The hello is really parsed, since an ack can only be signed over the nonce, the key and
        // the node ID it brought.
        auto hello = MeshHandshakeHello::fromJSON(readHandshakeBody(payload.value(), MeshTransportMessageType::hello).value()).value();
        (void)pipe->sendFrame(encodeMeshMessage(MeshTransportMessageType::helloAck, ackBody(hello)));
        (void)pipe->receiveFrame();
    });
    (void)b;
    // The result is made before the thread object is destroyed, and that destruction joins the
    // responder, so the captured references stay valid for as long as it runs.
    return MeshAuthenticatedChannel::connectOver(std::move(outbound), a.identity, "desk", {});
}

// Everything but the given ephemeral key is genuine, and the signature covers that key too. A
// refusal therefore comes from the key itself and not from a broken signature.
MeshHandshakeAck honestAck(MeshIdentity& responder, const MeshHandshakeHello& hello, std::string ephemeralHex)
{
    MeshHandshakeAck ack;
    ack.identityDocument = responder.generateIdentityDocument("studio", {});
    ack.nonceHex = MeshAuthenticatedChannel::generateNonceHex();
    ack.ephemeralPublicKeyHex = std::move(ephemeralHex);
    // The signed values go in pairs, the initiator's first: node IDs, nonces, ephemeral keys. The
    // fields of the ack must be filled in before this line because the signature reads them.
    ack.jointSignature = responder.sign(MeshHandshakeAck::canonicalBytes(hello.identityDocument.nodeID, ack.identityDocument.nodeID, hello.nonceHex,
        ack.nonceHex, hello.ephemeralPublicKeyHex, ack.ephemeralPublicKeyHex));
    return ack;
}

TEST(MeshChannel, TheInitiatorRefusesAnOversizedAckAndAShortEphemeralKey)
{
    Identity a;
    Identity b;
    // 16385 is 16 × 1024 + 1. Blanks are no valid ack either, so getting payloadTooLarge shows
    // that the size is judged before the content.
    auto oversized = dialAgainst(a, b, [](const MeshHandshakeHello&) { return std::string(16385, ' '); });
    EXPECT_EQ(oversized.error(), MeshTransportError::payloadTooLarge);
    // Sixty-two digits are 31 bytes of valid hex, so it is the length that is refused.
    auto shortKey = dialAgainst(a, b, [&](const MeshHandshakeHello& hello) { return honestAck(b.identity, hello, std::string(62, 'a')).toJSON().dump(); });
    EXPECT_EQ(shortKey.error(), MeshTransportError::ephemeralKeyInvalid);
}

// Collects the listener's log. The lock is needed because lines are added while the listener works
// and counted from the test's thread.
struct ListenerLines {
    void operator()(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::size_t count(std::string_view text)
    {
        std::lock_guard lock(mutex);
        // Counts the lines that contain the text, not its occurrences, so a short text also
        // matches longer lines.
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(MeshListener, HandsOutAuthenticatedChannelsCapsSilentClientsInAllAndPerAddressAndCutsThem)
{
    Identity a;
    Identity b;
    auto lines = std::make_shared<ListenerLines>();
    MeshAuthenticatedListener::Settings settings;
    settings.ownerLabel = "studio";
    // The limit pulls two ways: all fifty silent clients must connect before the first of them is
    // cut, yet the test later waits until every one has run out.
    settings.handshakeTimeout = 5s;
    // The callback holds a shared pointer by value, so the collected lines live as long as any
    // copy of the settings.
    settings.log = [lines](const std::string& line) { (*lines)(line); };
    MeshAuthenticatedListener listener(b.node.io(), b.identity, settings);
    auto port = listener.start("127.0.0.1", 0);
    ASSERT_TRUE(port);
    ASSERT_NE(*port, 0);
    EXPECT_EQ(listener.start("127.0.0.1", 0).error(), MeshTransportError::alreadyStarted);

    // This returns before nextChannel() is called, so the listener completes handshakes by itself
    // and keeps the finished channels until they are fetched.
    auto dialed = MeshAuthenticatedChannel::connect(a.node.io(), "127.0.0.1", *port, a.identity, "desk", {});
    ASSERT_TRUE(dialed) << dialed.error().message;
    auto accepted = listener.nextChannel();
    ASSERT_TRUE(accepted);
    EXPECT_EQ((*accepted)->peerNodeID(), a.identity.nodeID());
    ASSERT_TRUE((*dialed)->sendSigned("hello"));
    EXPECT_EQ((*accepted)->receiveSigned().value(), "hello");

    // Silent clients from one address take that address's slots only: its
    // next two are refused at once, said in one line, and a client from
    // another address still completes its handshake.
    auto silentFrom = [&](const std::string& source) {
        boost::asio::ip::tcp::socket socket(a.node.io()->context());
        socket.open(boost::asio::ip::tcp::v4());
        // Binding before connecting fixes the source address, which is what the listener counts
        // by. Other 127.x.x.x addresses let one machine pose as many clients.
        socket.bind({ boost::asio::ip::make_address(source), 0 });
        socket.connect({ boost::asio::ip::make_address("127.0.0.1"), *port });
        return std::make_unique<NWFrameTransport>(a.node.io(), std::move(socket));
    };
    constexpr auto perAddress = MeshAuthenticatedListener::maxInflightHandshakesPerAddress;
    std::vector<std::unique_ptr<NWFrameTransport>> silent;
    // With a cap of 8 this opens ten connections: indexes 0 to 7 hold their slots in silence, and
    // 8 and 9 are refused.
    for (std::size_t index = 0; index < perAddress + 2; ++index)
        silent.push_back(silentFrom("127.0.0.2"));
    // The read waits until the listener drops the connection, so the refusals have happened before
    // the log is checked.
    EXPECT_EQ(silent[perAddress]->receiveFrame().error(), MeshTransportError::connectionLost);
    EXPECT_EQ(silent[perAddress + 1]->receiveFrame().error(), MeshTransportError::connectionLost);
    EXPECT_EQ(lines->count("listener refusing inbound from 127.0.0.2 — 8 handshakes in flight from this address (cap 8)"), 1u);
    EXPECT_EQ(lines->count("refusing inbound from 127.0.0.2"), 1u) << "a refused address is said once a minute";
    auto meanwhile = MeshAuthenticatedChannel::connect(a.node.io(), "127.0.0.1", *port, a.identity, "desk", {});
    ASSERT_TRUE(meanwhile) << meanwhile.error().message;
    ASSERT_TRUE(listener.nextChannel());
    // Only the two refused clients go. The first eight stay connected and count towards the total
    // below.
    silent.erase(silent.begin() + perAddress, silent.end());

    // Fifty silent clients in all fill every slot; the next is refused at once.
    for (int host = 3; silent.size() < MeshAuthenticatedListener::maxInflightHandshakes; ++host)
        for (std::size_t index = 0; index < perAddress && silent.size() < MeshAuthenticatedListener::maxInflightHandshakes; ++index)
            silent.push_back(silentFrom("127.0.0." + std::to_string(host)));
    ASSERT_TRUE(meshtest::eventually([&] { return listener.inflightCount() == MeshAuthenticatedListener::maxInflightHandshakes; }));
    // This address has no handshake open, so only the overall cap can refuse it.
    auto refused = silentFrom("127.0.0.99");
    EXPECT_EQ(refused->receiveFrame().error(), MeshTransportError::connectionLost);
    EXPECT_EQ(lines->count("listener refusing inbound from 127.0.0.99 — 50 handshakes in flight (cap 50)"), 1u);
    // The others are cut at the time limit, and their workers reaped.
    for (auto& client : silent)
        EXPECT_EQ(client->receiveFrame().error(), MeshTransportError::connectionLost);
    // A client may see its connection end slightly before its worker is cleared away, hence the
    // wait. The connection after it proves that the slots can be used again.
    ASSERT_TRUE(meshtest::eventually([&] { return listener.inflightCount() == 0; }));
    auto last = MeshAuthenticatedChannel::connect(a.node.io(), "127.0.0.1", *port, a.identity, "desk", {});
    ASSERT_TRUE(last) << last.error().message;
    ASSERT_TRUE(listener.nextChannel());
    // The attempt that just succeeded may not be cleared away yet, so one is allowed; more would
    // mean that finished attempts pile up.
    EXPECT_LE(listener.attemptCount(), 1u);

    // Whether the thread is already waiting when stop() runs or asks only afterwards, it must get
    // `closed`. If stop() failed to wake it, the join below would hang.
    std::jthread waiter([&] { EXPECT_EQ(listener.nextChannel().error(), MeshTransportError::closed); });
    listener.stop();
    waiter.join();
    EXPECT_EQ(listener.nextChannel().error(), MeshTransportError::closed);
    // Stopping is final: a stopped listener answers a new start as if it were still running.
    EXPECT_EQ(listener.start("127.0.0.1", 0).error(), MeshTransportError::alreadyStarted);
}

} // namespace
} // namespace kiv::mesh
