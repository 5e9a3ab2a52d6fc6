// Owner-approved links: one owner asks a node to count as theirs, the
// other node's owner accepts or rejects, and both sides keep what came of
// it in the activity log.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/Uuid.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

using LinkChannel = MeshRuntime::Pool::Pointer;

bool channelIsOpen(const LinkChannel& channel) { return channel && !channel->isClosed(); }

// What a link message is called in the reasons, and what its sender learns
// when the node runs an older Kiv that sends no receipt.
struct LinkMessageWords {
    std::string_view name;
    std::string_view unconfirmed;
};

constexpr LinkMessageWords requestWords { "request",
    "the node runs an older Kiv, which does not confirm link requests: it kept the channel open, so the request may await "
    "its owner, and their accept still links the two nodes" };
constexpr LinkMessageWords acceptWords { "accept",
    "the node runs an older Kiv, which does not confirm a link accept, so it is not known to have it; it stays untrusted" };

std::string linkDeliveryFailure(const MeshRuntime::Delivery& delivery, const LinkMessageWords& words)
{
    using Kind = MeshRuntime::Delivery::Kind;
    const auto name = std::string(words.name);
    switch (delivery.kind) {
    case Kind::sendFailed: return "the channel to the node failed: " + delivery.reason;
    case Kind::refused: return "the node did not take the " + name + "; it answered: " + delivery.reason;
    case Kind::closed: return "the node closed the channel before it took the " + name + "; send it again";
    case Kind::silent:
        return "the node did not confirm the " + name + " within " + std::to_string(MeshRuntime::receiptWait.count()) + " s; send it again";
    case Kind::unconfirmed: return std::string(words.unconfirmed);
    case Kind::taken: break;
    }
    return {};
}

} // namespace

Expected<void> MeshRuntime::requestLink(const std::string& nodeID)
{
    const auto id = text::asciiLowercased(nodeID);
    if (id.empty())
        return fail("no node was named");
    // Nothing: no node to ask. A null channel: one to dial first.
    auto held = m_main.run([&]() -> std::optional<LinkChannel> {
        if (id == text::asciiLowercased(m_myNodeID))
            return std::nullopt;
        auto current = m_pool.current(id);
        return channelIsOpen(current) ? current : nullptr;
    });
    if (!held)
        return fail("that is this node's own id");
    auto channel = *held;
    if (!channel) {
        auto dialled = connect(buildPeerEndpoint(id));
        if (!dialled) {
            logLine(MeshIdentityLogLevel::info, "link request to " + id + " not sent: " + dialled.error().description());
            return fail("the node could not be reached: " + dialled.error().description());
        }
        channel = *dialled;
    }
    MeshLinkRequest request;
    request.id = text::asciiUppercased(Uuid::random().text());
    request.senderLabel = m_ownerLabel;
    request.sentAt = MeshDate::now();
    auto encoded = request.encode();
    if (!encoded)
        return fail("the link request could not be written: " + encoded.error().message);
    // Recorded before it goes, so an answer that comes at once still finds it.
    m_main.run([&] { m_outgoingLinkRequests[request.id] = id; });
    const auto delivery = deliver(channel, id, request.id, *encoded, linkRequestSettle);
    using Kind = Delivery::Kind;
    // Kept when the node may still have it, so that its answer counts.
    if (delivery.kind != Kind::taken && delivery.kind != Kind::unconfirmed && delivery.kind != Kind::silent)
        m_main.run([&] { m_outgoingLinkRequests.erase(request.id); });
    if (delivery.kind == Kind::taken || delivery.kind == Kind::unconfirmed) {
        m_main.run([&] {
            const auto label = labelOnMain(nodeID);
            const auto note = delivery.kind == Kind::unconfirmed ? std::string(" (it does not confirm requests)") : std::string();
            appendActivity(MeshActivityLog::EventKind::linkRequest, nodeID, label, "Sent link request to " + label + note);
        });
    }
    if (delivery.kind == Kind::taken)
        return {};
    const auto reason = linkDeliveryFailure(delivery, requestWords);
    logLine(MeshIdentityLogLevel::info, "link request to " + id + " not confirmed: " + reason);
    return fail(reason);
}

Expected<void> MeshRuntime::acceptLinkRequest(const std::string& nodeID)
{
    struct Taken {
        PendingLinkRequest entry;
        LinkChannel channel;
    };
    auto dropPending = [&] {
        std::erase_if(m_pendingLinkRequests, [&](const PendingLinkRequest& pending) { return pending.requesterNodeID == nodeID; });
    };
    auto taken = m_main.run([&]() -> std::optional<Taken> {
        auto entry = std::find_if(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(),
            [&](const PendingLinkRequest& pending) { return pending.requesterNodeID == nodeID; });
        if (entry == m_pendingLinkRequests.end())
            return std::nullopt;
        Taken found { *entry, m_pool.current(text::asciiLowercased(nodeID)) };
        // A requester that has gone cannot be told; its request goes too.
        if (!channelIsOpen(found.channel))
            dropPending();
        return found;
    });
    if (!taken)
        return fail("no link request from that node awaits an answer");
    if (!channelIsOpen(taken->channel))
        return fail("the node is no longer connected, so it cannot be told; its request was dropped, and it stays untrusted");
    MeshLinkAccept accept;
    accept.requestID = taken->entry.requestID;
    accept.acceptedAt = MeshDate::now();
    auto encoded = accept.encode();
    if (!encoded)
        return fail("the link accept could not be written: " + encoded.error().message);
    // Its receipt answers under the request's id: the accept is the answer to it.
    const auto delivery = deliver(taken->channel, nodeID, accept.requestID, *encoded, linkRequestSettle);
    if (delivery.kind == Delivery::Kind::silent) {
        withdrawAccept(taken->channel, nodeID, accept.requestID);
        m_main.run(dropPending);
        const auto reason = withdrawnAcceptReason();
        logLine(MeshIdentityLogLevel::info, "link accept to " + nodeID + " withdrawn: " + reason);
        return fail(reason);
    }
    if (delivery.kind != Delivery::Kind::taken) {
        const auto reason = linkDeliveryFailure(delivery, acceptWords);
        logLine(MeshIdentityLogLevel::info, "link accept to " + nodeID + " not confirmed: " + reason);
        if (delivery.kind == Delivery::Kind::closed || delivery.kind == Delivery::Kind::sendFailed)
            m_main.run(dropPending);
        return fail(reason);
    }
    m_main.run([&] {
        const auto id = text::asciiLowercased(nodeID);
        markSameOwner(id);
        if (!m_knownPeers.contains(id))
            m_knownPeers.add(id, taken->entry.requesterLabel);
        dropPending();
        refreshPeerList();
        const auto& label = taken->entry.requesterLabel;
        appendActivity(MeshActivityLog::EventKind::linkAccepted, nodeID, label, "Linked with " + label);
    });
    return {};
}

std::string MeshRuntime::withdrawnAcceptReason()
{
    return "the node did not confirm the accept within " + std::to_string(receiptWait.count())
        + " s, so the accept is withdrawn: should the node read it later, it is told at once that it was withdrawn and does not list this "
          "node as trusted; the node must ask for the link again";
}

// Sent behind the accept on the same channel, so a node that reads the
// accept late reads this next and takes back what the accept gave.
void MeshRuntime::withdrawAccept(const Pool::Pointer& channel, const std::string& nodeID, const std::string& requestID)
{
    MeshLinkReject withdrawal;
    withdrawal.requestID = requestID;
    withdrawal.reason = std::string(acceptWithdrawnReason);
    withdrawal.rejectedAt = MeshDate::now();
    auto encoded = withdrawal.encode();
    if (!encoded || !channelIsOpen(channel))
        return;
    if (auto sent = channel->sendSigned(*encoded); !sent)
        logLine(MeshIdentityLogLevel::info, "link accept withdrawal to " + nodeID + " not sent: " + sent.error().message);
}

bool MeshRuntime::rejectLinkRequest(const std::string& nodeID, const std::optional<std::string>& reason)
{
    auto taken = m_main.run([&]() -> std::optional<std::pair<PendingLinkRequest, LinkChannel>> {
        auto entry = std::find_if(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(),
            [&](const PendingLinkRequest& pending) { return pending.requesterNodeID == nodeID; });
        if (entry == m_pendingLinkRequests.end())
            return std::nullopt;
        return std::pair { *entry, m_pool.current(text::asciiLowercased(nodeID)) };
    });
    if (!taken)
        return false;
    auto& [entry, channel] = *taken;
    MeshLinkReject reject;
    reject.requestID = entry.requestID;
    reject.reason = reason;
    reject.rejectedAt = MeshDate::now();
    auto encoded = reject.encode();
    // The rejection stands even when the node cannot be told.
    if (channelIsOpen(channel) && encoded) {
        if (auto sent = channel->sendSigned(*encoded); !sent)
            logLine(MeshIdentityLogLevel::info, "link reject to " + nodeID + " not sent: " + sent.error().message);
    }
    m_main.run([&] {
        std::erase_if(m_pendingLinkRequests, [&](const PendingLinkRequest& pending) { return pending.requesterNodeID == nodeID; });
        appendActivity(MeshActivityLog::EventKind::linkRejected, nodeID, entry.requesterLabel, "Rejected link from " + entry.requesterLabel);
    });
    return true;
}

std::map<std::string, std::string> MeshRuntime::outgoingLinkRequests() const
{
    return m_main.run([&] { return m_outgoingLinkRequests; });
}

// A forgotten node's request is listed too: the owner may want it back.
// Computers behind one router, or on the relay, share an address: each
// node's request waits on its own (see maxUntrustedChannels), up to the
// limit in all.
std::optional<std::string> MeshRuntime::handleInboundLinkRequest(const MeshLinkRequest& request, const std::string& peerID)
{
    // A node's newer request replaces its own, so only the others count.
    const auto others = std::count_if(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(),
        [&](const PendingLinkRequest& pending) { return pending.requesterNodeID != peerID; });
    if (static_cast<std::size_t>(others) >= maxPendingLinkRequests) {
        const auto reason = std::to_string(maxPendingLinkRequests) + " requests already await the owner";
        if (noteDue("link requests full"))
            logLine(MeshIdentityLogLevel::info, "not taking a link request from " + peerID + ": " + reason);
        return reason;
    }
    if (auto source = m_untrustedChannels.find(peerID); source != m_untrustedChannels.end() && !source->second.confirms) {
        const bool sourceHasOne = std::any_of(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(), [&](const PendingLinkRequest& pending) {
            auto other = m_untrustedChannels.find(pending.requesterNodeID);
            return pending.requesterNodeID != peerID && other != m_untrustedChannels.end() && other->second.address == source->second.address;
        });
        if (sourceHasOne) {
            if (noteDue("link request slot " + source->second.address))
                logLine(MeshIdentityLogLevel::info, "dropping a link request from " + peerID + ": a request from the same address already awaits the owner");
            return std::string("a request from your address already awaits the owner");
        }
    }
    std::erase_if(m_pendingLinkRequests, [&](const PendingLinkRequest& pending) { return pending.requesterNodeID == peerID; });
    const auto label = MeshLabelSanitizer::safeDisplay(request.senderLabel, MeshKnownPeersRegistry::unnamedPeer);
    m_pendingLinkRequests.push_back({ peerID, label, request.id, request.sentAt });
    appendActivity(MeshActivityLog::EventKind::linkRequest, peerID, label, label + " requested a link");
    return std::nullopt;
}

// This node's owner asked for the link, so the node that accepted it is
// trusted as well as recorded as the same owner's.
std::optional<std::string> MeshRuntime::handleInboundLinkAccept(const MeshLinkAccept& accept, const std::string& peerID)
{
    const auto id = text::asciiLowercased(peerID);
    auto sent = m_outgoingLinkRequests.find(accept.requestID);
    if (sent == m_outgoingLinkRequests.end() || sent->second != id)
        return std::string("no link request of this node awaits that answer");
    m_outgoingLinkRequests.erase(sent);
    const auto label = labelOnMain(peerID);
    TakenLinkAccept taken { id, !m_knownPeers.contains(id), !m_sameOwnerNodeIDs.contains(id) };
    m_takenLinkAccepts[accept.requestID] = taken;
    markSameOwner(id);
    if (taken.addedTrust)
        m_knownPeers.add(id, label);
    refreshPeerList();
    appendActivity(MeshActivityLog::EventKind::linkAccepted, peerID, label, label + " accepted the link");
    return std::nullopt;
}

// Only an answer to a request sent to that node counts, so a node cannot
// fill the owner's log with rejections of requests never made.
void MeshRuntime::handleInboundLinkReject(const MeshLinkReject& reject, const std::string& peerID)
{
    const auto id = text::asciiLowercased(peerID);
    if (auto taken = m_takenLinkAccepts.find(reject.requestID); taken != m_takenLinkAccepts.end() && taken->second.nodeID == id) {
        takeBackAccept(taken->second, peerID);
        m_takenLinkAccepts.erase(taken);
        return;
    }
    auto sent = m_outgoingLinkRequests.find(reject.requestID);
    if (sent == m_outgoingLinkRequests.end() || sent->second != id)
        return;
    m_outgoingLinkRequests.erase(sent);
    const auto label = labelOnMain(peerID);
    // The reason is the other machine's text, shown in the owner's log: it
    // is cleaned and capped as a label is.
    const auto reason = reject.reason ? MeshLabelSanitizer::sanitize(*reject.reason) : std::string();
    appendActivity(MeshActivityLog::EventKind::linkRejected, peerID, label,
        label + " rejected the link" + (reason.empty() ? std::string() : " — " + reason));
}

// The node withdrew an accept this node took (it came too late for the
// node to count it): what the accept gave goes, and nothing else.
void MeshRuntime::takeBackAccept(const TakenLinkAccept& taken, const std::string& peerID)
{
    const auto label = labelOnMain(peerID);
    if (taken.addedSameOwner) {
        m_sameOwnerPeers.remove(taken.nodeID);
        m_sameOwnerNodeIDs.erase(taken.nodeID);
    }
    if (taken.addedTrust)
        m_knownPeers.remove(taken.nodeID, MeshKnownPeersRegistry::Forget::no);
    refreshPeerList();
    appendActivity(MeshActivityLog::EventKind::linkRejected, peerID, label,
        label + " withdrew its accept of the link, which came too late to count; ask for the link again");
}

} // namespace kiv::mesh
