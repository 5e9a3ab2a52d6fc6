// Owner-approved links between a running node and peers that speak the
// link messages by hand over real channels on 127.0.0.1: what the node
// sends when its owner asks, accepts or rejects, and which answers count.

#include "RuntimeNode.h"

#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kiv::mesh {
namespace {

std::vector<std::string> messagesOf(const MeshRuntime& runtime)
{
    std::vector<std::string> messages;
    for (const auto& event : runtime.activity())
        messages.push_back(event.message);
    return messages;
}

bool logged(const MeshRuntime& runtime, const std::string& message)
{
    auto messages = messagesOf(runtime);
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::string requestFrom(const std::string& id, const std::string& label)
{
    return MeshLinkRequest { "link-request", id, label, MeshDate { 300 } }.encode().value();
}

// A peer that dialled the node and has been heard by it.
struct ConnectedPeer {
    ConnectedPeer(RuntimeNode& node, const std::string& label)
        : channel(peer.dial(node.port(), label))
    {
    }
    std::string id() { return peer.id(); }
    // Sends and waits until the node has dispatched it.
    void send(RuntimeNode& node, const std::string& payload)
    {
        ASSERT_TRUE(channel->sendSigned(payload));
        ASSERT_TRUE(node.said.waitFor("payload from " + id(), ++sent));
    }
    nlohmann::json heard()
    {
        auto payload = channel->receiveSigned();
        EXPECT_TRUE(payload) << payload.error().message;
        return payload ? nlohmann::json::parse(*payload, nullptr, false) : nlohmann::json();
    }

    DialingPeer peer;
    std::unique_ptr<MeshAuthenticatedChannel> channel;
    std::size_t sent { 0 };
};

// Accepting tells the requester which request it answers and makes it a
// trusted, same-owner node, even one the owner had forgotten; rejecting
// tells it why. Each decision takes the node's request away, so a second
// one finds nothing.
TEST(MeshRuntimeLinks, AcceptingAndRejectingAnswerTheRequestAndRecordTheOutcome)
{
    RuntimeNode node;
    node.runtime.start();
    ConnectedPeer studio(node, "Studio");
    ASSERT_TRUE(studio.channel);
    node.runtime.knownPeers().add(studio.id(), "Studio");
    node.runtime.knownPeers().remove(studio.id());
    ASSERT_TRUE(node.runtime.knownPeers().isForgotten(studio.id()));
    studio.send(node, requestFrom("REQ-1", "Studio desk"));
    studio.send(node, requestFrom("REQ-2", "Studio Mac"));
    ASSERT_EQ(node.runtime.pendingLinkRequests().size(), 1u);

    ASSERT_TRUE(node.runtime.acceptLinkRequest(studio.id()));
    auto accept = studio.heard();
    EXPECT_EQ(accept.value("kind", ""), "link-accept");
    EXPECT_EQ(accept.value("request_id", ""), "REQ-2") << "the newer request replaced the older one";
    EXPECT_TRUE(accept["accepted_at"].is_number());
    EXPECT_TRUE(node.runtime.pendingLinkRequests().empty());
    EXPECT_TRUE(node.runtime.sameOwnerNodeIDs().contains(studio.id()));
    EXPECT_TRUE(node.runtime.sameOwnerPeers().contains(studio.id())) << "kept on disk";
    ASSERT_TRUE(node.runtime.knownPeers().get(studio.id()));
    EXPECT_EQ(node.runtime.knownPeers().get(studio.id())->label, "Studio Mac");
    EXPECT_FALSE(node.runtime.knownPeers().isForgotten(studio.id()));
    EXPECT_TRUE(logged(node.runtime, "Linked with Studio Mac"));
    EXPECT_FALSE(node.runtime.acceptLinkRequest(studio.id())) << "nothing waits any more";

    // Trusted now, its ping is taken.
    studio.send(node, MeshPingMessage { "ping", "P1", 1, MeshDate { 310 }, "hello" }.encode().value());
    EXPECT_EQ(node.runtime.pings().size(), 1u);

    studio.send(node, requestFrom("REQ-3", "Studio Mac"));
    ASSERT_TRUE(node.runtime.rejectLinkRequest(studio.id(), "busy"));
    auto reject = studio.heard();
    EXPECT_EQ(reject.value("kind", ""), "link-reject");
    EXPECT_EQ(reject.value("request_id", ""), "REQ-3");
    EXPECT_EQ(reject.value("reason", ""), "busy");
    EXPECT_TRUE(node.runtime.pendingLinkRequests().empty());
    EXPECT_TRUE(logged(node.runtime, "Rejected link from Studio Mac"));
    EXPECT_FALSE(node.runtime.rejectLinkRequest(studio.id(), std::nullopt));
}

// A requester whose channel is gone cannot be told: accepting it fails and
// drops its request without linking; rejecting it still stands.
TEST(MeshRuntimeLinks, ARequesterThatHasGoneIsNeitherLinkedNorLeftWaiting)
{
    RuntimeNode node;
    node.runtime.start();
    ConnectedPeer visitor(node, "Visitor");
    ASSERT_TRUE(visitor.channel);
    visitor.send(node, requestFrom("REQ-1", "Visitor"));
    ASSERT_EQ(node.runtime.pendingLinkRequests().size(), 1u);
    node.runtime.channelPool().current(visitor.id())->close();

    EXPECT_FALSE(node.runtime.acceptLinkRequest(visitor.id()));
    EXPECT_TRUE(node.runtime.pendingLinkRequests().empty());
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(visitor.id()));
    EXPECT_FALSE(node.runtime.knownPeers().contains(visitor.id()));
    EXPECT_FALSE(logged(node.runtime, "Linked with Visitor"));
}

// The node's own request names it and gets an id of its own; only the asked
// node's answer to that id counts. A rejection with a reason is logged with
// it; an acceptance links the nodes.
TEST(MeshRuntimeLinks, OnlyTheAskedNodesAnswerToTheSentRequestCounts)
{
    RuntimeNode node;
    node.runtime.start();
    ConnectedPeer studio(node, "Studio");
    ConnectedPeer stranger(node, "Stranger");
    ASSERT_TRUE(studio.channel && stranger.channel);
    studio.send(node, requestFrom("WARM-UP", "Studio"));
    stranger.send(node, requestFrom("WARM-UP", "Stranger"));

    ASSERT_TRUE(node.runtime.requestLink(studio.id()));
    auto first = studio.heard();
    EXPECT_EQ(first.value("kind", ""), "link-request");
    EXPECT_EQ(first.value("sender_label", ""), node.runtime.ownerLabel());
    const auto firstID = first.value("id", "");
    EXPECT_EQ(firstID.size(), 36u);
    EXPECT_EQ(firstID, text::asciiUppercased(firstID));
    EXPECT_EQ(node.runtime.outgoingLinkRequests(), (std::map<std::string, std::string> { { firstID, studio.id() } }));
    EXPECT_TRUE(logged(node.runtime, "Sent link request to Studio"));

    const auto before = messagesOf(node.runtime).size();
    studio.send(node, MeshLinkAccept { "link-accept", "NEVER-SENT", MeshDate { 320 } }.encode().value());
    stranger.send(node, MeshLinkAccept { "link-accept", firstID, MeshDate { 321 } }.encode().value());
    stranger.send(node, MeshLinkReject { "link-reject", firstID, MeshDate { 322 }, "not mine" }.encode().value());
    EXPECT_EQ(messagesOf(node.runtime).size(), before) << "ignored answers log nothing";
    EXPECT_TRUE(node.runtime.sameOwnerNodeIDs().empty());
    EXPECT_EQ(node.runtime.outgoingLinkRequests().size(), 1u);

    studio.send(node, MeshLinkReject { "link-reject", firstID, MeshDate { 323 }, "busy" }.encode().value());
    EXPECT_TRUE(logged(node.runtime, "Studio rejected the link — busy"));
    EXPECT_TRUE(node.runtime.outgoingLinkRequests().empty());
    studio.send(node, MeshLinkAccept { "link-accept", firstID, MeshDate { 324 } }.encode().value());
    EXPECT_TRUE(node.runtime.sameOwnerNodeIDs().empty()) << "an answered request is not answered twice";

    // A reason reaches the owner's log cleaned and capped, as a label does.
    ASSERT_TRUE(node.runtime.requestLink(studio.id()));
    const auto hostileID = studio.heard().value("id", "");
    const auto hostile = "away\x1b[2J\n" + std::string(5000, 'z');
    studio.send(node, MeshLinkReject { "link-reject", hostileID, MeshDate { 325 }, hostile }.encode().value());
    EXPECT_TRUE(logged(node.runtime, "Studio rejected the link — " + MeshLabelSanitizer::sanitize(hostile)));
    EXPECT_LT(messagesOf(node.runtime).back().size(), 400u);

    ASSERT_TRUE(node.runtime.requestLink(text::asciiUppercased(studio.id())));
    const auto secondID = studio.heard().value("id", "");
    EXPECT_NE(secondID, firstID);
    studio.send(node, MeshLinkAccept { "link-accept", secondID, MeshDate { 330 } }.encode().value());
    EXPECT_TRUE(logged(node.runtime, "Studio accepted the link"));
    EXPECT_TRUE(node.runtime.sameOwnerNodeIDs().contains(studio.id()));
    EXPECT_TRUE(node.runtime.knownPeers().contains(studio.id())) << "the owner asked for it, so it is trusted";
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(stranger.id()));
}

// No channel and no way to reach the node: nothing is sent or logged.
TEST(MeshRuntimeLinks, ARequestToANodeThatCannotBeReachedIsNotSent)
{
    RuntimeNode node;
    node.runtime.start();
    DialingPeer absent;
    EXPECT_FALSE(node.runtime.requestLink(absent.id()));
    EXPECT_FALSE(node.runtime.requestLink(node.runtime.myNodeID())) << "not to itself";
    EXPECT_TRUE(node.runtime.outgoingLinkRequests().empty());
    EXPECT_FALSE(logged(node.runtime, "Sent link request to " + node.runtime.peerLabel(absent.id())));
}

} // namespace
} // namespace kiv::mesh
