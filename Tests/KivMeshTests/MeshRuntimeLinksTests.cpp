// Owner-approved links between a running node and peers that speak the
// link messages by hand over real channels on 127.0.0.1: what the node
// sends when its owner asks, accepts or rejects, and which answers count.

#include "RuntimeNode.h"

#include "KivMesh/Runtime/MeshGatewayMessages.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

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

std::string receipt(const std::string& messageID, std::optional<std::string> refusal)
{
    return MeshReceipt { "receipt", messageID, !refusal, refusal }.encode().value();
}

// A peer that dialled the node and has been heard by it.
struct ConnectedPeer {
    // The node's owner trusted the peer before it dialled.
    static constexpr struct Trusted {
    } trusted {};
    ConnectedPeer(RuntimeNode& node, const std::string& label, std::vector<std::string> capabilities = {})
        : channel(peer.dial(node.port(), label, std::move(capabilities)))
    {
    }
    ConnectedPeer(RuntimeNode& node, const std::string& label, std::vector<std::string> capabilities, Trusted)
    {
        node.runtime.knownPeers().add(peer.id(), label);
        channel = peer.dial(node.port(), label, std::move(capabilities));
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
    ConnectedPeer studio(node, "Studio", ownMeshCapabilities());
    ASSERT_TRUE(studio.channel);
    node.runtime.knownPeers().add(studio.id(), "Studio");
    node.runtime.knownPeers().remove(studio.id());
    ASSERT_TRUE(node.runtime.knownPeers().isForgotten(studio.id()));
    studio.send(node, requestFrom("REQ-1", "Studio desk"));
    studio.send(node, requestFrom("REQ-2", "Studio Mac"));
    ASSERT_EQ(node.runtime.pendingLinkRequests().size(), 1u);
    for (const auto* id : { "REQ-1", "REQ-2" })
        ASSERT_EQ(studio.heard().value("message_id", ""), id);

    // Accepted once the studio's receipt says it has the accept.
    auto accepted = std::async(std::launch::async, [&] { return node.runtime.acceptLinkRequest(studio.id()); });
    auto accept = studio.heard();
    EXPECT_EQ(accept.value("kind", ""), "link-accept");
    EXPECT_EQ(accept.value("request_id", ""), "REQ-2") << "the newer request replaced the older one";
    EXPECT_TRUE(accept["accepted_at"].is_number());
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(studio.id())) << "not before the receipt";
    studio.send(node, receipt("REQ-2", std::nullopt));
    auto outcome = accepted.get();
    ASSERT_TRUE(outcome) << outcome.error().message;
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
    EXPECT_EQ(studio.heard().value("message_id", ""), "P1");

    studio.send(node, requestFrom("REQ-3", "Studio Mac"));
    EXPECT_EQ(studio.heard().value("message_id", ""), "REQ-3");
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

// An accept the requester never confirms links nothing: the owner is told
// why. One a node that confirms did not confirm in time is withdrawn: the
// requester is sent the withdrawal behind the accept, and its request is
// answered; an older node's request still awaits the owner.
TEST(MeshRuntimeLinks, AnAcceptTheRequesterDoesNotConfirmLeavesItUntrustedAndSaysWhy)
{
    struct Case {
        std::string label;
        std::vector<std::string> capabilities;
        std::string said;
        bool withdrawn;
    };
    const std::vector<Case> cases {
        { "Silent", ownMeshCapabilities(), MeshRuntime::withdrawnAcceptReason(), true },
        { "Older", {}, "the node runs an older Kiv, which does not confirm a link accept, so it is not known to have it; it stays untrusted", false },
    };
    RuntimeNode node;
    node.runtime.start();
    for (const auto& c : cases) {
        ConnectedPeer requester(node, c.label, c.capabilities);
        ASSERT_TRUE(requester.channel);
        requester.send(node, requestFrom("REQ-" + c.label, c.label));
        auto outcome = node.runtime.acceptLinkRequest(requester.id());
        ASSERT_FALSE(outcome) << c.label;
        EXPECT_EQ(outcome.error().message, c.said);
        EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(requester.id())) << c.label;
        EXPECT_FALSE(node.runtime.knownPeers().contains(requester.id())) << c.label;
        EXPECT_FALSE(logged(node.runtime, "Linked with " + c.label));
        auto pending = node.runtime.pendingLinkRequests();
        EXPECT_EQ(std::any_of(pending.begin(), pending.end(), [&](const auto& request) { return request.requesterNodeID == requester.id(); }),
            !c.withdrawn)
            << c.label << "'s request awaits the owner only while the accept was not withdrawn";
        if (c.withdrawn) {
            // The node's other messages (its receipt for the request among
            // them) may come first; the withdrawal comes behind the accept.
            std::vector<std::string> kinds;
            nlohmann::json withdrawal;
            while (kinds.size() < 16 && withdrawal.is_null()) {
                auto message = requester.heard();
                kinds.push_back(message.value("kind", ""));
                if (kinds.back() == "link-reject")
                    withdrawal = message;
            }
            ASSERT_FALSE(withdrawal.is_null()) << c.label;
            const auto accept = std::find(kinds.begin(), kinds.end(), "link-accept");
            EXPECT_NE(accept, kinds.end()) << "the accept went first";
            EXPECT_EQ(withdrawal.value("request_id", ""), "REQ-" + c.label);
            EXPECT_EQ(withdrawal.value("reason", ""), MeshRuntime::acceptWithdrawnReason);
        }
    }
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

    // The studio speaks as a node of an older Kiv, which sends no receipt:
    // the request went and is kept, so its answer counts, but it is not
    // said to be taken.
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.requestLink(studio.id())));
    auto first = studio.heard();
    EXPECT_EQ(first.value("kind", ""), "link-request");
    EXPECT_EQ(first.value("sender_label", ""), node.runtime.ownerLabel());
    const auto firstID = first.value("id", "");
    EXPECT_EQ(firstID.size(), 36u);
    EXPECT_EQ(firstID, text::asciiUppercased(firstID));
    EXPECT_EQ(node.runtime.outgoingLinkRequests(), (std::map<std::string, std::string> { { firstID, studio.id() } }));
    EXPECT_TRUE(logged(node.runtime, "Sent link request to Studio (it does not confirm requests)"));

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
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.requestLink(studio.id())));
    const auto hostileID = studio.heard().value("id", "");
    const auto hostile = "away\x1b[2J\n" + std::string(5000, 'z');
    studio.send(node, MeshLinkReject { "link-reject", hostileID, MeshDate { 325 }, hostile }.encode().value());
    EXPECT_TRUE(logged(node.runtime, "Studio rejected the link — " + MeshLabelSanitizer::sanitize(hostile)));
    EXPECT_LT(messagesOf(node.runtime).back().size(), 400u);

    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.requestLink(text::asciiUppercased(studio.id()))));
    const auto secondID = studio.heard().value("id", "");
    EXPECT_NE(secondID, firstID);
    studio.send(node, MeshLinkAccept { "link-accept", secondID, MeshDate { 330 } }.encode().value());
    EXPECT_TRUE(logged(node.runtime, "Studio accepted the link"));
    EXPECT_TRUE(node.runtime.sameOwnerNodeIDs().contains(studio.id()));
    EXPECT_TRUE(node.runtime.knownPeers().contains(studio.id())) << "the owner asked for it, so it is trusted";
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(stranger.id()));

    // The studio withdraws the accept (it came too late to count there):
    // what the accept gave goes; no other node can withdraw it.
    stranger.send(node, MeshLinkReject { "link-reject", secondID, MeshDate { 331 }, "withdrawn" }.encode().value());
    EXPECT_TRUE(node.runtime.knownPeers().contains(studio.id()));
    studio.send(node, MeshLinkReject { "link-reject", secondID, MeshDate { 332 }, std::string(MeshRuntime::acceptWithdrawnReason) }.encode().value());
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(studio.id()));
    EXPECT_FALSE(node.runtime.knownPeers().contains(studio.id()));
    EXPECT_TRUE(logged(node.runtime, "Studio withdrew its accept of the link, which came too late to count; ask for the link again"));

    // A node trusted before the link keeps that trust when its accept is withdrawn.
    node.runtime.knownPeers().add(studio.id(), "Studio");
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.requestLink(studio.id())));
    const auto thirdID = studio.heard().value("id", "");
    studio.send(node, MeshLinkAccept { "link-accept", thirdID, MeshDate { 340 } }.encode().value());
    studio.send(node, MeshLinkReject { "link-reject", thirdID, MeshDate { 341 }, std::string(MeshRuntime::acceptWithdrawnReason) }.encode().value());
    EXPECT_FALSE(node.runtime.sameOwnerNodeIDs().contains(studio.id()));
    EXPECT_TRUE(node.runtime.knownPeers().contains(studio.id()));
}


// A node that announces receipts is taken at its word: a request or ping is
// sent once its receipt says taken, and otherwise the owner is told why.
TEST(MeshRuntimeLinks, TheAskedNodesReceiptSaysWhetherItTookTheRequestOrPing)
{
    RuntimeNode node;
    node.runtime.start();
    ConnectedPeer studio(node, "Studio", ownMeshCapabilities());
    ASSERT_TRUE(studio.channel);
    studio.send(node, requestFrom("WARM-UP", "Studio"));
    ASSERT_EQ(studio.heard().value("taken", false), true) << "the node's own receipt for the studio's request";

    struct Case {
        std::string kind;
        std::optional<std::string> refusal;
        std::string said;
    };
    const std::vector<Case> cases {
        { "link-request", std::nullopt, "" },
        { "link-request", "16 requests already await the owner", "the node did not take the request; it answered: 16 requests already await the owner" },
        { "ping", std::nullopt, "" },
        { "ping", "this node does not trust you", "the node did not take the ping; it answered: this node does not trust you" },
    };
    for (const auto& c : cases) {
        auto asked = std::async(std::launch::async, [&] {
            return c.kind == "ping" ? node.runtime.sendPing(studio.id(), "hello") : node.runtime.requestLink(studio.id());
        });
        auto heard = studio.heard();
        ASSERT_EQ(heard.value("kind", ""), c.kind);
        // Only the asked node's receipt for this message counts.
        studio.send(node, receipt("NEVER-SENT", std::nullopt));
        studio.send(node, receipt(heard.value("id", ""), c.refusal));
        auto outcome = asked.get();
        EXPECT_EQ(outcome.has_value(), !c.refusal) << c.kind;
        EXPECT_EQ(outcome ? std::string() : outcome.error().message, c.said);
    }
    EXPECT_EQ(node.runtime.outgoingLinkRequests().size(), 1u) << "a refused request is not kept";
    EXPECT_TRUE(logged(node.runtime, "Sent link request to Studio"));
    EXPECT_EQ(node.runtime.pings()[0].body, "[not taken: this node does not trust you] hello");
    EXPECT_EQ(node.runtime.pings()[1].body, "hello");

    // A node that ends the channel before its receipt never took it.
    auto asked = std::async(std::launch::async, [&] { return node.runtime.requestLink(studio.id()); });
    ASSERT_EQ(studio.heard().value("kind", ""), "link-request");
    studio.channel->close();
    auto outcome = asked.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "the node closed the channel before it took the request; send it again");
}

// Computers behind one router share its address: each node's request awaits
// the owner on its own, past the address's two channel places, and its
// receipt says so. Nodes the owner has not trusted hold the strangers' eight
// places at most, a newer one taking the longest idle one's, so the owner's
// trusted computers still find room up to the limit; the one over it is told
// why. A node that is not trusted is told so for a ping and a gateway call,
// at once.
TEST(MeshRuntimeLinks, EveryNodeBehindOneAddressGetsItsOwnPendingRequestUpToTheLimit)
{
    RuntimeNode node;
    node.runtime.start();
    auto asks = [&](ConnectedPeer& peer, const std::string& requestID, std::optional<std::string> refusal) {
        peer.send(node, requestFrom(requestID, "Laptop"));
        auto heard = peer.heard();
        EXPECT_EQ(heard.value("kind", ""), "receipt");
        EXPECT_EQ(heard.value("message_id", ""), requestID);
        EXPECT_EQ(heard.value("taken", !!refusal), !refusal) << requestID;
        EXPECT_EQ(heard.value("reason", ""), refusal.value_or("")) << requestID;
    };
    std::vector<std::unique_ptr<ConnectedPeer>> strangers;
    for (std::size_t index = 0; index <= MeshRuntime::maxUntrustedChannels; ++index) {
        strangers.push_back(std::make_unique<ConnectedPeer>(node, "Laptop " + std::to_string(index), ownMeshCapabilities()));
        ASSERT_TRUE(strangers.back()->channel);
        if (index == MeshRuntime::maxUntrustedChannels) {
            ASSERT_TRUE(node.said.waitFor("closing the longest idle channel of an untrusted node at 127.0.0.1 (" + strangers[0]->id() + ")"));
            ASSERT_TRUE(node.said.waitFor("channel from " + strangers[0]->id() + " ended"));
        }
        asks(*strangers.back(), "REQ-" + std::to_string(index), std::nullopt);
    }
    auto pending = node.runtime.pendingLinkRequests();
    ASSERT_EQ(pending.size(), MeshRuntime::maxUntrustedChannels);
    EXPECT_TRUE(std::none_of(pending.begin(), pending.end(), [&](const auto& request) { return request.requesterNodeID == strangers[0]->id(); }))
        << "the longest idle stranger's request went with its channel";
    // And the stranger is told why before its channel ends.
    auto told = strangers[0]->heard();
    EXPECT_EQ(told.value("kind", ""), "link-reject");
    EXPECT_EQ(told.value("request_id", ""), "REQ-0");
    EXPECT_EQ(told.value("reason", ""), MeshRuntime::displacedReason);

    std::vector<std::unique_ptr<ConnectedPeer>> computers;
    for (std::size_t index = MeshRuntime::maxUntrustedChannels; index <= MeshRuntime::maxPendingLinkRequests; ++index) {
        computers.push_back(std::make_unique<ConnectedPeer>(node, "Studio " + std::to_string(index), ownMeshCapabilities(), ConnectedPeer::trusted));
        ASSERT_TRUE(computers.back()->channel);
        const bool overLimit = index == MeshRuntime::maxPendingLinkRequests;
        asks(*computers.back(), "OWN-" + std::to_string(index), overLimit ? std::optional<std::string>("16 requests already await the owner") : std::nullopt);
    }
    EXPECT_EQ(node.runtime.pendingLinkRequests().size(), MeshRuntime::maxPendingLinkRequests);

    auto& stranger = *strangers.back();
    // Not taken, so not dispatched: the refusal is what comes back.
    ASSERT_TRUE(stranger.channel->sendSigned(MeshPingMessage { "ping", "P1", 1, MeshDate { 310 }, "hello" }.encode().value()));
    auto refusal = stranger.heard();
    EXPECT_EQ(refusal.value("message_id", ""), "P1");
    EXPECT_EQ(refusal.value("taken", true), false);
    EXPECT_EQ(refusal.value("reason", ""), "this node does not trust you");
    EXPECT_TRUE(node.runtime.pings().empty());
    MeshGatewayRequest call;
    call.requestID = "G1";
    call.method = "GET";
    call.path = "/v1/creations/manifest";
    ASSERT_TRUE(stranger.channel->sendSigned(call.encode()));
    auto answer = stranger.heard();
    EXPECT_EQ(answer.value("kind", ""), "gw-response-chunk");
    EXPECT_EQ(answer.value("request_id", ""), "G1");
    EXPECT_EQ(answer.value("status_code", 0), 403);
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
