// The relay frame pipe and the relay transport between real identities
// through a real WebSocket relay on 127.0.0.1: the authenticated channel
// running unchanged over sealed payloads, who may open a channel, and what
// a relay that replays or alters traffic achieves.

#include "KivMesh/Relay/RelayTransport.h"
#include "KivMesh/Relay/WSFrameTransport.h"
#include "KivTestSupport/FakeRelayServer.h"
#include "KivText/Text.h"
#include "RelayTestNode.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::mesh {
namespace {

using meshtest::eventually;
using meshtest::RelayTestNode;
using meshtest::SleepRecorder;
using test::FakeRelayServer;
using Answer = FakeRelayServer::SignInAnswer;
using namespace std::chrono_literals;

// Tests two layers over a signed-in relay session: WSFrameTransport, which carries frames to and
// from one peer, and RelayTransport, which dials and answers authenticated channels. The pipe
// tests get their sessions from this helper; the transport tests use RelayPeer, which owns a node
// and its transport. For a dial to be answered, the other side must first have joined the relay
// with ensureInboundRegistration and registered the dialling peer; the accepted channel then comes
// out of its inbound queue. Failures are checked by their exact error, since closed, lost and
// timed out mean different things to a caller.
std::shared_ptr<RelaySession> signedInSession(RelayTestNode& node, const FakeRelayServer& relay, RelaySession::Settings settings = {})
{
    auto session = std::make_shared<RelaySession>(node.io, relay.url(), node.identity, std::move(settings));
    EXPECT_TRUE(session->start());
    return session;
}

TEST(WSFrameTransport, RefusesEmptyAndOversizedPayloadsAndReadsOn)
{
    FakeRelayServer relay;
    RelayTestNode node;
    auto session = signedInSession(node, relay);
    // The key is too short to seal with. That does not matter for receiving, so it comes into play
    // at the send in the end.
    WSFrameTransport pipe(session, "PEER", "00");
    const std::string limit(MeshFrameTransport::maxFrameSize, 'x');
    // What the session hands the pipe once a peer's envelope has opened.
    for (const auto& payload : { limit + "y", limit, std::string(), std::string("next") })
        pipe.inbound()->push(payload);
    // Four payloads were pushed and each receive uses up one: a frame of exactly the limit passes,
    // one character more is refused, and an empty payload gets the same error as an oversized one.
    // A refused payload does not end the pipe.
    EXPECT_EQ(pipe.receiveFrame().error(), MeshTransportError::payloadTooLarge);
    EXPECT_EQ(pipe.receiveFrame().value().size(), limit.size());
    EXPECT_EQ(pipe.receiveFrame().error(), MeshTransportError::payloadTooLarge);
    EXPECT_EQ(pipe.receiveFrame().value(), "next");
    EXPECT_EQ(pipe.sendFrame("frame").error(), MeshTransportError::identityNotInitialized) << "an unusable recipient key";
}

TEST(WSFrameTransport, AnEndedStreamEndsAWaitingReceiveAndAClosedPipeFailsAsClosed)
{
    FakeRelayServer relay;
    RelayTestNode node;
    auto session = signedInSession(node, relay);
    WSFrameTransport pipe(session, "peer", node.keyAgreementKey());
    // Starts out holding an empty string, so an error found in it later must have been written by
    // the reader.
    MeshExpected<std::string> waiting;
    std::jthread reader([&] { waiting = pipe.receiveFrame(); });
    // The reader may or may not be waiting yet. Either way it gets connectionLost, because a
    // stream that has ended also fails later receives, as the second check shows.
    session->stop();
    // The result may be read only after the join, since the thread writes it without a lock.
    reader.join();
    EXPECT_EQ(waiting.error(), MeshTransportError::connectionLost);
    EXPECT_EQ(pipe.receiveFrame().error(), MeshTransportError::connectionLost);
    // With the session stopped the two directions differ: receiving reports a lost connection,
    // sending reports closed. After the pipe's own close both say closed.
    EXPECT_EQ(pipe.sendFrame("frame").error(), MeshTransportError::closed);
    pipe.close();
    EXPECT_EQ(pipe.receiveFrame().error(), MeshTransportError::closed);
    EXPECT_EQ(pipe.sendFrame("frame").error(), MeshTransportError::closed);
}

TEST(WSFrameTransport, TheNewerPipeForAPeerGetsItsFrames)
{
    FakeRelayServer relay;
    RelayTestNode a;
    RelayTestNode b;
    auto sessionA = signedInSession(a, relay);
    auto sessionB = signedInSession(b, relay);
    // Both pipes subscribe to the same peer on one session, which keeps one subscriber per peer.
    // The earlier pipe's stream therefore ends, and its receive fails instead of hanging.
    WSFrameTransport earlier(sessionA, b.nodeID(), b.keyAgreementKey());
    WSFrameTransport later(sessionA, b.nodeID(), b.keyAgreementKey());
    WSFrameTransport fromB(sessionB, a.nodeID(), a.keyAgreementKey());
    // The space after \x10 ends the escape; a hex digit such as "f" directly behind it would be
    // read as part of the number.
    ASSERT_TRUE(fromB.sendFrame("\x10 frame one"));
    EXPECT_EQ(later.receiveFrame().value(), "\x10 frame one");
    EXPECT_EQ(earlier.receiveFrame().error(), MeshTransportError::connectionLost);
}

TEST(WSFrameTransport, SendsFailAsClosedWhileTheSessionBacksOffAndWorkAgainAfter)
{
    FakeRelayServer relay;
    RelayTestNode a;
    RelayTestNode b;
    SleepRecorder recorder;
    // Holds A in its first back-off until the release. B gets a recorder of its own that does not
    // hold, so that the count waited for below is A's alone and B reconnects by itself.
    recorder.holdFrom = 1;
    RelaySession::Settings settings;
    settings.backoffSleep = recorder.sleep();
    SleepRecorder quick;
    RelaySession::Settings quickSettings;
    quickSettings.backoffSleep = quick.sleep();
    auto sessionA = signedInSession(a, relay, settings);
    auto sessionB = signedInSession(b, relay, quickSettings);
    WSFrameTransport toB(sessionA, b.nodeID(), b.keyAgreementKey());
    WSFrameTransport fromA(sessionB, a.nodeID(), a.keyAgreementKey());

    relay.dropConnections();
    // Once the wait is recorded, A is sure to be backing off, so the send cannot go out over the
    // old connection.
    recorder.waitFor(1);
    EXPECT_EQ(toB.sendFrame("\x10 during").error(), MeshTransportError::closed);
    recorder.release();
    ASSERT_TRUE(eventually([&] { return sessionA->state() == RelaySession::State::authenticated; }));
    ASSERT_TRUE(eventually([&] { return sessionB->state() == RelaySession::State::authenticated; }));
    // Both ends must be signed in at the relay, or the frame might find no recipient.
    ASSERT_TRUE(relay.waitUntil([&](const auto& r) { return r.isSignedIn(a.nodeID()) && r.isSignedIn(b.nodeID()); }));
    ASSERT_TRUE(toB.sendFrame("\x10 after"));
    // The pipe made before the outage still receives: its subscription outlives the lost
    // connection.
    EXPECT_EQ(fromA.receiveFrame().value(), "\x10 after");
}

// The last forward message the relay carried to `nodeID`, as sent.
std::string lastForwardTo(const FakeRelayServer& relay, const std::string& nodeID)
{
    const auto forwards = relay.forwards();
    // Searches from the newest message back and compares the id exactly, letter case included. If
    // nothing went to that node, the result is an empty string.
    for (auto forward = forwards.rbegin(); forward != forwards.rend(); ++forward) {
        if (nlohmann::json::parse(*forward)["to"] == nodeID)
            return *forward;
    }
    return {};
}

// One side of a relay conversation. The order of the fields matters: the transport is built from
// the node and the label, and the inbound queue is taken from the transport.
struct RelayPeer {
    // Passes this->label, because the parameter of the same name has already been moved from.
    explicit RelayPeer(std::string label, RelayTransport::Settings settings = {})
        : label(std::move(label))
        , transport(node.io, node.identity, this->label, std::move(settings))
    {
        EXPECT_TRUE(transport.start());
    }
    PeerEndpoint endpoint(std::vector<std::string> relayURLs) const
    {
        return PeerEndpoint::make(node.nodeID(), label, std::nullopt, std::nullopt, std::move(relayURLs), node.keyAgreementKey());
    }
    // Registers in one direction: this side will answer the other. For both to answer, each has to
    // call it.
    void pairWith(const RelayPeer& other) { transport.registerPairedPeer(other.node.nodeID(), other.node.keyAgreementKey()); }

    RelayTestNode node;
    std::string label;
    RelayTransport transport;
    // Taken once, as the peer is built, and used by all tests: a later call to incoming() returns
    // a queue that is already closed.
    std::shared_ptr<InboundChannels> inbound = transport.incoming();
};

TEST(RelayTransport, TwoPairedNodesTalkThroughTheRelayAndItCanNeitherReadNorReplay)
{
    FakeRelayServer relay;
    RelayPeer a("studio");
    RelayPeer b("desk");
    a.transport.ensureInboundRegistration({ relay.url() });
    a.pairWith(b);
    b.pairWith(a);
    // One responder for one registered peer on one session.
    EXPECT_EQ(a.transport.activePumpCount(), 1u);

    auto dialed = b.transport.connect(a.endpoint({ relay.url() }), b.node.identity, "desk");
    ASSERT_TRUE(dialed) << dialed.error().message;
    auto outbound = *dialed;
    // Waits until the responder has accepted the dial, so no separate wait is needed.
    auto accepted = a.inbound->pop();
    ASSERT_TRUE(accepted);
    auto inbound = *accepted;
    EXPECT_EQ(outbound->peerNodeID(), a.node.nodeID());
    EXPECT_EQ(inbound->peerNodeID(), b.node.nodeID());
    EXPECT_EQ(inbound->peerIdentity()->ownerLabel, "desk");

    ASSERT_TRUE(outbound->sendSigned(R"({"kind":"ping","from":"desk"})"));
    EXPECT_EQ(inbound->receiveSigned().value(), R"({"kind":"ping","from":"desk"})");
    ASSERT_TRUE(inbound->sendSigned(R"({"kind":"ping","from":"studio"})"));
    EXPECT_EQ(outbound->receiveSigned().value(), R"({"kind":"ping","from":"studio"})");
    for (const auto& forward : relay.forwards())
        EXPECT_EQ(forward.find("ping"), std::string::npos) << "the relay sees only sealed text";

    // A copy of B's last frame with one character of its box altered does
    // not open, so the channel never sees it and reads on.
    auto altered = nlohmann::json::parse(lastForwardTo(relay, a.node.nodeID()));
    auto ciphertext = altered["ciphertext"].get<std::string>();
    // Character 80 starts byte 60 of the box (80 / 4 x 3), well behind the 32-byte key at the
    // front. Swapping A and B keeps the text valid Base64, so the copy decodes and then fails to
    // open.
    ciphertext[80] = ciphertext[80] == 'A' ? 'B' : 'A';
    altered["ciphertext"] = ciphertext;
    ASSERT_TRUE(relay.deliver(a.node.nodeID(), altered.dump()));
    ASSERT_TRUE(outbound->sendSigned("second"));
    // "second" being the next thing received shows that the altered copy was dropped without
    // closing the channel.
    EXPECT_EQ(inbound->receiveSigned().value(), "second");

    // The relay playing B's frame again gets it refused by its number.
    ASSERT_TRUE(relay.deliver(a.node.nodeID(), lastForwardTo(relay, a.node.nodeID())));
    // Unlike the altered copy, this one is intact and opens, so it reaches the channel. There the
    // refusal is final and closes it.
    auto replayed = inbound->receiveSigned();
    ASSERT_FALSE(replayed);
    EXPECT_TRUE(inbound->isClosed());
}

TEST(RelayTransport, ANodeThatIsNotRegisteredReachesNoResponder)
{
    FakeRelayServer relay;
    RelayPeer a("studio");
    RelayPeer b("desk");
    RelayTransport::Settings quick;
    // A dialler that is not registered is not told so; its dial ends when the deadline passes, so
    // a short one keeps the test quick.
    quick.dialDeadline = 300ms;
    RelayPeer stranger("stranger", quick);
    a.transport.ensureInboundRegistration({ relay.url() });
    // A registers B, but B does not register A and still gets through below: registration counts
    // on the answering side.
    a.pairWith(b);

    auto refused = stranger.transport.connect(a.endpoint({ relay.url() }), stranger.node.identity, "stranger");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MeshTransportError::timeout);
    EXPECT_FALSE(relay.forwards().empty()) << "its hello reached the relay";
    EXPECT_EQ(a.inbound->size(), 0u);
    EXPECT_EQ(a.transport.activePumpCount(), 1u) << "the paired peer's responder is untouched";

    // The paired peer still gets through.
    EXPECT_TRUE(b.transport.connect(a.endpoint({ relay.url() }), b.node.identity, "desk"));
    EXPECT_TRUE(a.inbound->pop());
}

TEST(RelayTransport, ADialGivesUpWhenItsRaceIsCancelled)
{
    FakeRelayServer relay;
    RelayPeer a("studio");
    RelayTransport::Settings patient;
    // Far longer than the test may take, so that the cancellation and not the deadline must end
    // the dial.
    patient.dialDeadline = std::chrono::minutes(10);
    RelayPeer b("desk", patient);
    // A has not registered B, so nothing answers B's hello.
    a.transport.ensureInboundRegistration({ relay.url() });
    std::stop_source race;
    // Starts with a different error from the one expected, so a dial that wrote no result could
    // not pass.
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> dialed = meshFail(MeshTransportError::notStarted);
    std::jthread dial([&] { dialed = b.transport.connect(a.endpoint({ relay.url() }), b.node.identity, "desk", race.get_token()); });
    // Cancels only once the hello has passed through the relay, so the stop meets a dial that is
    // waiting for its answer.
    ASSERT_TRUE(relay.waitUntil([](const auto& r) { return !r.forwards().empty(); }));
    race.request_stop();
    dial.join();
    EXPECT_EQ(dialed.error(), MeshTransportError::connectionLost);
}

TEST(RelayTransport, ConnectTriesTheRelaysInOrderAndNamesWhatIsMissing)
{
    FakeRelayServer refusing;
    FakeRelayServer working;
    const Answer notAdmitted { Answer::Action::answer, false, std::string("not_allowlisted"), false };
    // Two refusals for the two dials that try this relay. With one, the second dial would be let
    // in, since a relay whose script has run out accepts.
    refusing.scriptSignIns({ notAdmitted, notAdmitted });
    RelayPeer a("studio");
    RelayPeer b("desk");
    a.transport.ensureInboundRegistration({ working.url() });
    a.pairWith(b);

    auto dialed = b.transport.connect(a.endpoint({ refusing.url(), working.url() }), b.node.identity, "desk");
    ASSERT_TRUE(dialed) << dialed.error().message;
    // The relay that refused leaves no session behind; just the working one is kept.
    EXPECT_EQ(b.transport.sessionURLs(), std::vector<std::string> { working.url() });

    auto noRelays = a.endpoint({});
    auto noKey = a.endpoint({ working.url() });
    noKey.keyAgreementPublicKeyHex.reset();
    // No relays and no key are different errors, so a caller can tell an unreachable peer from an
    // incomplete endpoint.
    EXPECT_EQ(b.transport.connect(noRelays, b.node.identity, "desk").error(), MeshTransportError::notStarted);
    EXPECT_EQ(b.transport.connect(noKey, b.node.identity, "desk").error(), MeshTransportError::identityDocumentInvalid);
    auto onlyRefusing = b.transport.connect(a.endpoint({ refusing.url() }), b.node.identity, "desk");
    ASSERT_FALSE(onlyRefusing);
    // When no relay is left to try, the message keeps the relay's own reason.
    EXPECT_NE(onlyRefusing.error().message.find("not_allowlisted"), std::string::npos) << onlyRefusing.error().message;

    // Stopping is final: the transport neither dials nor starts again.
    b.transport.stop();
    EXPECT_EQ(b.transport.connect(a.endpoint({ working.url() }), b.node.identity, "desk").error(), MeshTransportError::closed);
    EXPECT_EQ(b.transport.start().error(), MeshTransportError::closed);
}

TEST(RelayTransport, APeersRelayPassesTheScreenButTheNodesOwnRelaysDoNot)
{
    FakeRelayServer relay;
    std::vector<std::string> screened;
    RelayTransport::Settings settings;
    // Records each URL it is asked about and blocks it, so the list shows when the screen was
    // used. It refers to `screened`, which must therefore outlive the peer that holds these
    // settings.
    settings.screenPeerURL = [&](std::string_view url) -> std::expected<std::vector<std::string>, std::string> {
        screened.emplace_back(url);
        return std::unexpected(std::string("Blocked: this machine"));
    };
    RelayPeer a("studio");
    RelayPeer b("desk", settings);
    a.transport.ensureInboundRegistration({ relay.url() });
    a.pairWith(b);

    auto blocked = b.transport.connect(a.endpoint({ relay.url() }), b.node.identity, "desk");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message.find("Blocked: this machine"), std::string::npos);
    EXPECT_TRUE(b.transport.sessionURLs().empty());

    // The same URL now belongs to B's own relays, so the dial passes without the screen being
    // asked again and the list stays at one entry.
    b.transport.ensureInboundRegistration({ relay.url() });
    EXPECT_TRUE(b.transport.connect(a.endpoint({ relay.url() }), b.node.identity, "desk"));
    EXPECT_EQ(screened, std::vector<std::string> { relay.url() });
}

TEST(RelayTransport, KeepsOneResponderPerRegisteredPeerAndSession)
{
    FakeRelayServer first;
    FakeRelayServer second;
    RelayPeer a("studio");
    // The unreachable relay comes first, so reaching the second shows that the failure does not
    // end the loop.
    auto missed = a.transport.ensureInboundRegistration({ "ws://127.0.0.1:1/relay", first.url() });
    EXPECT_EQ(a.transport.sessionURLs(), std::vector<std::string> { first.url() }) << "an unreachable relay is skipped";
    ASSERT_EQ(missed.size(), 1u) << "and named with why";
    EXPECT_TRUE(missed[0].starts_with("ws://127.0.0.1:1/relay: The relay connection failed: ")) << missed[0];

    // Made-up id and key in upper case. No such node has to exist, because a responder can wait
    // for a hello that does not come.
    const std::string nodeID(32, 'A');
    const std::string key(64, 'B');
    a.transport.registerPairedPeer(nodeID, key);
    // Repeating a registration adds no second responder. Both id and key are stored in lower case,
    // so spelling cannot create a duplicate either.
    a.transport.registerPairedPeer(nodeID, key);
    const auto lower = text::asciiLowercased(nodeID);
    EXPECT_EQ(a.transport.preRegisteredPeers(), (std::map<std::string, RelayTransport::PreRegisteredPeer> { { lower, { lower, std::string(64, 'b') } } }));
    EXPECT_EQ(a.transport.activePumpCount(), 1u);
    // The new relay joins the first one and does not replace it: one peer on two sessions makes
    // two responders. Unregistering removes both.
    a.transport.ensureInboundRegistration({ second.url() });
    EXPECT_EQ(a.transport.activePumpCount(), 2u);
    a.transport.unregisterPairedPeer(nodeID);
    EXPECT_EQ(a.transport.activePumpCount(), 0u);
    EXPECT_TRUE(a.transport.registeredPeerIDs().empty());

    auto again = a.transport.incoming();
    EXPECT_TRUE(again->isClosed());
    a.transport.stop();
    a.transport.stop();
    EXPECT_TRUE(a.inbound->isClosed());
    // After stopping, a registration is ignored and leaves nothing in the map.
    a.transport.registerPairedPeer(nodeID, key);
    EXPECT_TRUE(a.transport.preRegisteredPeers().empty());
    EXPECT_TRUE(first.waitUntil([](const auto& r) { return !r.closeCodes().empty(); }));
}

} // namespace
} // namespace kiv::mesh
