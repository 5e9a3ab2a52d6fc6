// The mesh runtime between real nodes on 127.0.0.1: its start and stop, the
// channels peers open to it, what it takes from trusted and untrusted
// nodes, and the pings it sends.

#include "KivKeychain/Keychain.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "RuntimeNode.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace kiv::mesh {
namespace {

std::string pingPayload(std::uint64_t sequence, double sentAt, const std::string& body, const std::string& dateKey = "sentAt")
{
    return nlohmann::json { { "kind", "ping" }, { "id", "A1B2" }, { "sequence", sequence }, { dateKey, sentAt }, { "body", body } }.dump();
}

std::string linkRequestPayload(const std::string& label)
{
    return MeshLinkRequest { "link-request", "REQ-1", label, MeshDate { 120 } }.encode().value();
}

bool hasActivity(const MeshRuntime& runtime, const std::string& message)
{
    auto events = runtime.activity();
    return std::any_of(events.begin(), events.end(), [&](const MeshActivityLog::Event& event) { return event.message == message; });
}

TEST(MeshRuntime, OffItStartsNothingAndASecondStartDuringAStartReturnsAtOnce)
{
    RuntimeNode node;
    node.enabled = false;
    node.runtime.start();
    EXPECT_EQ(node.runtime.status(), MeshRuntime::Status::stopped());
    EXPECT_EQ(node.runtime.lanTransport(), nullptr);
    EXPECT_EQ(node.runtime.identity().nodeID(), "") << "no key is made while the setting is off";

    node.enabled = true;
    std::promise<void> entered;
    std::promise<void> release;
    node.ownerSubject = [&]() -> std::optional<std::string> {
        entered.set_value();
        release.get_future().wait();
        return std::nullopt;
    };
    std::jthread first([&] { node.runtime.start(); });
    entered.get_future().wait();
    node.runtime.start();
    EXPECT_EQ(node.runtime.status(), MeshRuntime::Status::starting());
    release.set_value();
    first.join();
    EXPECT_EQ(node.runtime.status(), MeshRuntime::Status::running());
    EXPECT_EQ(node.runtime.myNodeID(), node.runtime.identity().nodeID());
    EXPECT_GT(node.port(), 0);

    node.runtime.stop();
    EXPECT_EQ(node.runtime.status(), MeshRuntime::Status::stopped());
    EXPECT_EQ(node.runtime.lanTransport(), nullptr);
    EXPECT_EQ(node.runtime.myNodeID().size(), 32u) << "a stop keeps the published node id";
}

TEST(MeshRuntime, AStopDuringAStartWinsAndLeavesNoTransport)
{
    RuntimeNode node;
    std::promise<void> entered;
    std::promise<void> release;
    node.ownerSubject = [&]() -> std::optional<std::string> {
        entered.set_value();
        release.get_future().wait();
        return std::nullopt;
    };
    std::jthread first([&] { node.runtime.start(); });
    entered.get_future().wait();
    node.runtime.stop();
    release.set_value();
    first.join();
    EXPECT_EQ(node.runtime.status(), MeshRuntime::Status::stopped());
    EXPECT_EQ(node.runtime.lanTransport(), nullptr);
}

TEST(MeshRuntime, ALanTransportThatCannotListenIsAnErrorWithTheNodeIDAlreadyPublished)
{
    RuntimeNode holder;
    holder.runtime.start();
    ASSERT_EQ(holder.runtime.status(), MeshRuntime::Status::running());
    RuntimeNode node(holder.port());
    node.runtime.start();
    const auto status = node.runtime.status();
    EXPECT_EQ(status.kind, MeshRuntime::Status::Kind::error);
    EXPECT_TRUE(status.errorText.starts_with("lan transport: ")) << status.errorText;
    EXPECT_EQ(node.runtime.myNodeID().size(), 32u);
    EXPECT_EQ(node.runtime.lanTransport(), nullptr);
}

// A trusted peer's ping is logged with the peer's clock and number and is
// not answered; a ping with "sent_at" and an unknown kind are dropped; a
// drop takes the peer's link request away and shows it offline.
TEST(MeshRuntime, ATrustedPeersPingIsLoggedUnansweredAndItsDropIsShown)
{
    RuntimeNode node;
    node.runtime.start();
    DialingPeer peer;
    node.runtime.knownPeers().add(peer.id(), "Studio");
    auto channel = peer.dial(node.port());
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->sendSigned(R"({"kind":"pong","id":"X"})"));
    ASSERT_TRUE(channel->sendSigned(pingPayload(3, 30, "dated the wrong way", "sent_at")));
    ASSERT_TRUE(channel->sendSigned(pingPayload(7, 60, std::string(MeshRuntime::maxLoggedPingBody + 10, 'x'))));
    ASSERT_TRUE(channel->sendSigned(linkRequestPayload("Studio desk")));
    ASSERT_TRUE(node.said.waitFor("payload from " + peer.id(), 4));

    auto pings = node.runtime.pings();
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].direction, PingLogEntry::Direction::received);
    EXPECT_EQ(pings[0].peerNodeID, peer.id());
    EXPECT_EQ(pings[0].at, MeshDate { 60 });
    EXPECT_EQ(pings[0].sequence, 7u);
    EXPECT_EQ(pings[0].body.size(), MeshRuntime::maxLoggedPingBody);
    EXPECT_TRUE(hasActivity(node.runtime, "Connected to Studio"));
    ASSERT_EQ(node.runtime.pendingLinkRequests().size(), 1u);

    // The first thing the peer hears is what the node sends now: nothing
    // came back for the ping. The peer announced no receipts, so the node
    // sent it none and cannot say whether its own ping was taken.
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.sendPing(peer.id(), "after")));
    auto heard = channel->receiveSigned();
    ASSERT_TRUE(heard);
    EXPECT_EQ(MeshPingMessage::decode(*heard).value().body, "after");

    channel->close();
    ASSERT_TRUE(node.said.waitFor("channel from " + peer.id() + " ended: "));
    EXPECT_TRUE(hasActivity(node.runtime, "Disconnected from Studio"));
    EXPECT_TRUE(node.runtime.pendingLinkRequests().empty());
    auto peers = node.runtime.peers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].id, peer.id());
    EXPECT_FALSE(peers[0].isOnline);
    EXPECT_TRUE(peers[0].lastMessageAt);
}

// A node the owner has not trusted keeps its channel, but only its link
// request gets through; its other messages are dropped, said once.
TEST(MeshRuntime, AnUntrustedNodeGetsOnlyItsLinkRequestThrough)
{
    RuntimeNode node;
    node.runtime.start();
    DialingPeer peer;
    auto channel = peer.dial(node.port(), "Visitor");
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->sendSigned(pingPayload(1, 10, "hello")));
    ASSERT_TRUE(channel->sendSigned(pingPayload(2, 11, "hello again")));
    ASSERT_TRUE(channel->sendSigned(linkRequestPayload("  \x1b[31mVisitor\x1b[0m  ")));
    // Only the link request is taken; the pings before it were dropped.
    ASSERT_TRUE(node.said.waitFor("payload from " + peer.id()));
    EXPECT_EQ(node.said.count("payload from " + peer.id()), 1u);

    EXPECT_TRUE(node.runtime.pings().empty());
    EXPECT_FALSE(node.runtime.knownPeers().contains(peer.id())) << "an inbound channel gives no trust";
    EXPECT_EQ(node.said.count("dropping messages from untrusted node " + peer.id()), 1u);
    auto pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].requesterNodeID, peer.id());
    EXPECT_EQ(pending[0].requestID, "REQ-1");
    EXPECT_EQ(pending[0].receivedAt, MeshDate { 120 });
    EXPECT_TRUE(hasActivity(node.runtime, pending[0].requesterLabel + " requested a link"));
    EXPECT_EQ(pending[0].requesterLabel.find('\x1b'), std::string::npos) << pending[0].requesterLabel;
}

// A node asks once at a time: its new request replaces its old one. Past
// 16 waiting requests a new node's request is dropped. The nodes are
// trusted: untrusted ones from one address get two channels at most.
TEST(MeshRuntime, LinkRequestsWaitOnePerNodeAndAtMostSixteen)
{
    RuntimeNode node;
    node.runtime.start();
    std::vector<std::unique_ptr<DialingPeer>> peers(MeshRuntime::maxPendingLinkRequests + 1);
    std::vector<std::unique_ptr<MeshAuthenticatedChannel>> channels;
    for (auto& peer : peers) {
        peer = std::make_unique<DialingPeer>();
        node.runtime.knownPeers().add(peer->id(), "Desk");
        channels.push_back(peer->dial(node.port()));
        ASSERT_TRUE(channels.back());
        ASSERT_TRUE(channels.back()->sendSigned(linkRequestPayload("Desk")));
        ASSERT_TRUE(node.said.waitFor("payload from " + peer->id()));
    }
    ASSERT_TRUE(channels.front()->sendSigned(MeshLinkRequest { "link-request", "REQ-2", "Desk", MeshDate { 130 } }.encode().value()));
    ASSERT_TRUE(node.said.waitFor("payload from " + peers.front()->id(), 2));

    auto pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), MeshRuntime::maxPendingLinkRequests);
    EXPECT_EQ(std::count_if(pending.begin(), pending.end(), [&](const auto& request) { return request.requesterNodeID == peers.front()->id(); }), 1);
    EXPECT_EQ(pending.back().requestID, "REQ-2");
    EXPECT_TRUE(std::none_of(pending.begin(), pending.end(), [&](const auto& request) { return request.requesterNodeID == peers.back()->id(); }));
}

// Strangers from a new node's own address that arrive before its first
// message has been read cannot close its channel: they wait on trial beside
// it, and its link request, sent after them, is taken.
TEST(MeshRuntime, StrangersFromANewNodesAddressCannotCloseItBeforeItSpeaks)
{
    // Held fresh for the whole test, however slowly the dials go.
    RuntimeNode node(0, [](MeshRuntime::Settings& settings) { settings.freshChannelGrace = std::chrono::minutes(5); });
    node.runtime.start();
    DialingPeer newcomer;
    auto channel = newcomer.dial(node.port());
    ASSERT_TRUE(channel);
    std::vector<std::unique_ptr<DialingPeer>> strangers(4);
    std::vector<std::unique_ptr<MeshAuthenticatedChannel>> held;
    for (auto& stranger : strangers) {
        stranger = std::make_unique<DialingPeer>();
        held.push_back(stranger->dial(node.port()));
    }
    ASSERT_TRUE(node.said.waitFor("wait on trial: every place there holds a channel that has not spoken yet"));

    ASSERT_TRUE(channel->sendSigned(linkRequestPayload("Desk")));
    ASSERT_TRUE(node.said.waitFor("payload from " + newcomer.id()));
    auto pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].requesterNodeID, newcomer.id());
    EXPECT_EQ(node.said.count("closing the silent channel"), 0u);
    EXPECT_EQ(node.said.count("closing the longest idle channel"), 0u);
}

// A node that speaks at once, dialling from an address whose places the
// strangers before it hold without a word, is not refused: its request is
// taken at once, and once their grace is over a silent one gives way to it.
// A stranger on trial that never speaks goes at the end of its grace.
TEST(MeshRuntime, SilentStrangersOnANodesAddressGiveWayToItOnceItSpeaks)
{
    RuntimeNode node(0, [](MeshRuntime::Settings& settings) { settings.freshChannelGrace = std::chrono::seconds(1); });
    node.runtime.start();
    std::vector<std::unique_ptr<DialingPeer>> strangers(3);
    std::vector<std::unique_ptr<MeshAuthenticatedChannel>> held;
    for (auto& stranger : strangers) {
        stranger = std::make_unique<DialingPeer>();
        held.push_back(stranger->dial(node.port()));
        ASSERT_TRUE(held.back());
    }
    DialingPeer speaker;
    auto channel = speaker.dial(node.port());
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->sendSigned(linkRequestPayload("Desk")));
    ASSERT_TRUE(node.said.waitFor("payload from " + speaker.id()));
    auto pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].requesterNodeID, speaker.id());

    ASSERT_TRUE(node.said.waitFor("closing the silent channel of an untrusted node at 127.0.0.1 (" + strangers[0]->id() + ") for one from there that spoke"));
    ASSERT_TRUE(node.said.waitFor("channel from " + strangers[2]->id() + " ended"));
    pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), 1u) << "the speaker's channel stays";
    EXPECT_EQ(pending[0].requesterNodeID, speaker.id());
    EXPECT_EQ(node.said.count("refusing a channel"), 0u);
}

// An offline ping keeps its number; a failed send uses one up; ids in other
// letter case count apart.
TEST(MeshRuntime, PingsCountPerIdAndEveryOutcomeIsLogged)
{
    RuntimeNode node;
    node.runtime.start();
    DialingPeer peer;
    EXPECT_FALSE(node.runtime.sendPing(peer.id(), "hello"));
    ASSERT_EQ(node.runtime.pings().size(), 1u);
    EXPECT_EQ(node.runtime.pings()[0].body, "[unsent — peer offline] hello");
    EXPECT_EQ(node.runtime.pings()[0].direction, PingLogEntry::Direction::sent);

    auto channel = peer.dial(node.port());
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->sendSigned(linkRequestPayload("Studio")));
    ASSERT_TRUE(node.said.waitFor("payload from " + peer.id()));

    EXPECT_FALSE(node.runtime.sendPing(peer.id(), std::string(MeshAuthenticatedChannel::maxPayloadSize, 'x')));
    EXPECT_TRUE(node.runtime.pings()[0].body.starts_with("[send failed: ")) << node.runtime.pings()[0].body.substr(0, 80);
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.sendPing(peer.id(), "hi")));
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.sendPing(text::asciiUppercased(peer.id()), "HI")));
    EXPECT_EQ(node.runtime.pings()[0].body, "[unconfirmed] HI");

    auto first = MeshPingMessage::decode(channel->receiveSigned().value()).value();
    EXPECT_EQ(first.body, "hi");
    EXPECT_EQ(first.sequence, 2u);
    auto second = MeshPingMessage::decode(channel->receiveSigned().value()).value();
    EXPECT_EQ(second.sequence, 1u);
    EXPECT_EQ(node.runtime.pings().size(), 4u);
}

} // namespace
} // namespace kiv::mesh
