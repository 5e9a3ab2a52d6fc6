// Who holds a channel slot: a peer's channel admitted into the pool, the one
// that gives way when two exist, and the bounded share of strangers, whose
// channels give way to one another by address and idleness.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace kiv::mesh {

namespace {

// Keys of rate-limited notes kept before the stale ones go.
constexpr std::size_t maxNotedKeys = 1024;

// How far apart two channels to one peer, one dialled by each side, count as
// dials that crossed rather than a peer that came back.
constexpr std::chrono::seconds crossedDialWindow { 30 };

// Two nodes that dial each other at once each hold two channels to the
// other. Both keep the one dialled by the node whose id sorts first, so they
// keep the same one; had each kept its newer one, each would close the
// channel the other kept, and what was sent on it would be lost. Otherwise
// the newer channel takes the place of the older.
bool keepsOver(const MeshAuthenticatedChannel& candidate, const MeshAuthenticatedChannel& held, const std::string& mine, const std::string& peer)
{
    if (held.isClosed() || candidate.role() == held.role())
        return true;
    const auto apart = candidate.establishedAt() - held.establishedAt();
    if (apart > crossedDialWindow || apart < -crossedDialWindow)
        return true;
    const bool mineSortsFirst = text::asciiLowercased(mine) < text::asciiLowercased(peer);
    return (candidate.role() == MeshAuthenticatedChannel::Role::initiator) == mineSortsFirst;
}

bool announcesReceipts(const MeshAuthenticatedChannel& channel)
{
    const auto& peer = channel.peerIdentity();
    return peer && peer->announces(receiptsCapability);
}

} // namespace

// Trust is not given here: a node the owner has not trusted keeps its
// channel, but only its link messages are taken (see dispatchInbound).
void MeshRuntime::acceptOnMain(const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    const auto& document = channel->peerIdentity();
    if (!document) {
        channel->close();
        return;
    }
    const auto nodeID = document->nodeID;
    if (!m_knownPeers.contains(nodeID) && !admitUntrusted(nodeID, channel)) {
        channel->close();
        return;
    }
    // Not joined to a dial of ours under way: which of the two stays is for
    // `keepsOver` to say once both exist.
    m_pool.offer(nodeID, channel, [this](const Pool::Pointer& loser) { setAside(loser); }, replacesHeld(nodeID));
    startReceiveLoop(nodeID, channel, LoopStart::fresh);
}

// The peer may have sent on the loser before it learnt of the other
// channel: a trusted peer's loser stops sending, and its loop reads on until
// the peer, which sets the same one aside, ends it. A stranger's closes.
void MeshRuntime::setAside(const Pool::Pointer& loser)
{
    m_main.run([&] {
        const auto peer = text::asciiLowercased(loser->peerNodeID().value_or(""));
        if (!m_knownPeers.contains(peer)) {
            loser->close();
            return;
        }
        loser->closeSending();
        auto& held = m_setAside[peer];
        if (auto earlier = held.channel.lock(); earlier && earlier != loser)
            earlier->close();
        if (held.cancelLimit)
            held.cancelLimit();
        held.channel = loser;
        held.cancelLimit = m_main.runAfter(setAsideReadLimit, [weak = std::weak_ptr(loser)] {
            if (auto channel = weak.lock())
                channel->close();
        });
    });
}

MeshRuntime::Pool::Replaces MeshRuntime::replacesHeld(const std::string& peerNodeID) const
{
    return [mine = m_identity.nodeID(), peerNodeID](const Pool::Pointer& candidate, const Pool::Pointer& held) {
        return keepsOver(*candidate, *held, mine, peerNodeID);
    };
}

bool MeshRuntime::admitUntrusted(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    std::erase_if(m_untrustedChannels, [&](const auto& entry) { return m_knownPeers.contains(entry.first) || !m_pool.current(entry.first); });
    const auto address = channel->remoteAddress();
    const auto shownAddress = address.empty() ? std::string("a relay") : address;
    for (auto slot = untrustedToDrop(nodeID, address); slot.kind != UntrustedSlot::Kind::room; slot = untrustedToDrop(nodeID, address)) {
        if (slot.kind == UntrustedSlot::Kind::refuseNewcomer) {
            if (admitOnTrial(nodeID, channel))
                return true;
            if (noteDue("refused " + address))
                logLine(MeshIdentityLogLevel::info, fmt::format("refusing a channel of an untrusted node from {} ({}): every place it could take, and "
                                                                "every trial place, holds a channel whose first message has not arrived yet",
                                                        shownAddress, nodeID));
            return false;
        }
        const auto dropped = slot.heldNodeID;
        const auto from = m_untrustedChannels.at(dropped).address;
        m_untrustedChannels.erase(dropped);
        displaceUntrusted(dropped);
        if (noteDue("dropped " + from))
            logLine(MeshIdentityLogLevel::info, fmt::format("closing the longest idle channel of an untrusted node at {} ({}) for one from {} (caps {} and {} per address)",
                from.empty() ? std::string("a relay") : from, dropped, shownAddress, maxUntrustedChannels, maxUntrustedChannelsPerAddress));
    }
    const auto now = std::chrono::steady_clock::now();
    m_untrustedChannels[nodeID] = { address, now, now, false, false, false, {}, announcesReceipts(*channel) };
    return true;
}

// Strangers that dialled from a node's address just before it hold every
// place there for their grace, though they may never speak; the node, which
// speaks at once, waits beside them on trial instead of being refused. Trials
// are few, a silent one lasts the grace at most, and a newer newcomer takes
// the place of the oldest trial of its address that has sent nothing since
// its handshake (a node that speaks at once has, even while a flood keeps
// this thread from taking its frame yet).
bool MeshRuntime::admitOnTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    const auto address = channel->remoteAddress();
    std::size_t trials = 0;
    std::size_t trialsHere = 0;
    std::optional<std::string> oldestSilent;
    std::chrono::steady_clock::time_point oldestAt;
    for (const auto& [id, held] : m_untrustedChannels) {
        if (id == nodeID || !held.onTrial)
            continue;
        ++trials;
        if (held.address != address)
            continue;
        ++trialsHere;
        const auto trial = m_pool.current(id);
        const bool spoken = held.heardFrom || (trial && trial->peerHasSpoken());
        if (!spoken && (!oldestSilent || held.admittedAt < oldestAt)) {
            oldestSilent = id;
            oldestAt = held.admittedAt;
        }
    }
    if (trialsHere >= maxTrialsPerAddress) {
        if (!oldestSilent)
            return false;
        m_untrustedChannels.erase(*oldestSilent);
        if (auto held = m_pool.current(*oldestSilent))
            held->close();
    } else if (trials >= maxUntrustedChannels) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    m_untrustedChannels[nodeID] = { address, now, now, false, true, false, {}, announcesReceipts(*channel) };
    armTrial(nodeID, channel, now + m_settings.freshChannelGrace);
    if (noteDue("trial " + address))
        logLine(MeshIdentityLogLevel::info, fmt::format("letting a channel of an untrusted node from {} ({}) wait on trial: every place there holds a "
                                                        "channel that has not spoken yet or awaits the owner",
                                                address.empty() ? std::string("a relay") : address, nodeID));
    return true;
}

void MeshRuntime::armTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel, std::chrono::steady_clock::time_point at)
{
    auto& entry = m_untrustedChannels.at(nodeID);
    if (entry.cancelTrial)
        entry.cancelTrial();
    const auto delay = std::max(std::chrono::steady_clock::duration::zero(), at - std::chrono::steady_clock::now()) + std::chrono::milliseconds(1);
    entry.cancelTrial = m_main.runAfter(delay, [this, nodeID, weak = std::weak_ptr(channel)] {
        const auto held = m_untrustedChannels.find(nodeID);
        const auto live = weak.lock();
        if (held == m_untrustedChannels.end() || !held->second.onTrial || !live || m_pool.current(nodeID) != live)
            return;
        // It spoke as it came, but its frame waits behind others' work here:
        // one more grace, once.
        if (!held->second.heardFrom && !held->second.graceExtended && live->peerHasSpoken()) {
            held->second.graceExtended = true;
            armTrial(nodeID, live, std::chrono::steady_clock::now() + m_settings.freshChannelGrace);
            return;
        }
        // Its loop ends with the channel and clears up after it.
        if (!settleTrial(nodeID, live))
            live->close();
    });
}

// A channel on trial that has spoken takes the place of one of its address
// that has not spoken (or the longest idle) once that one's grace is over,
// so no channel loses its place before its first frame or its grace; false
// when it has not spoken in its own grace, or every place there awaits the
// owner, and it goes. A channel holding its node's own place holds none of
// its address's.
bool MeshRuntime::settleTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    auto& entry = m_untrustedChannels.at(nodeID);
    if (!entry.heardFrom)
        return false;
    const auto now = std::chrono::steady_clock::now();
    std::size_t holding = 0;
    std::optional<std::string> chosen;
    std::pair<bool, std::chrono::steady_clock::time_point> chosenRank;
    std::optional<std::chrono::steady_clock::time_point> nextGraceEnd;
    for (const auto& [id, held] : m_untrustedChannels) {
        if (id == nodeID || held.onTrial || held.address != entry.address || holdsOwnPlace(id, held))
            continue;
        ++holding;
        if (awaitsOwner(id))
            continue;
        if (!held.heardFrom && now - held.admittedAt < m_settings.freshChannelGrace) {
            const auto graceEnd = held.admittedAt + m_settings.freshChannelGrace;
            nextGraceEnd = nextGraceEnd ? std::min(*nextGraceEnd, graceEnd) : graceEnd;
            continue;
        }
        // Silent first, then the longest idle.
        const std::pair rank { held.heardFrom, held.lastActive };
        if (!chosen || rank < chosenRank) {
            chosen = id;
            chosenRank = rank;
        }
    }
    if (holding >= maxUntrustedChannelsPerAddress && !chosen) {
        if (!nextGraceEnd)
            return false;
        armTrial(nodeID, channel, *nextGraceEnd);
        return true;
    }
    entry.onTrial = false;
    if (entry.cancelTrial)
        entry.cancelTrial();
    entry.cancelTrial = {};
    if (holding < maxUntrustedChannelsPerAddress)
        return true;
    const auto address = entry.address;
    const bool silent = !chosenRank.first;
    m_untrustedChannels.erase(*chosen);
    if (auto held = m_pool.current(*chosen))
        held->close();
    if (noteDue("dropped " + address))
        logLine(MeshIdentityLogLevel::info, fmt::format("closing the {} channel of an untrusted node at {} ({}) for one from there that spoke",
                                                silent ? "silent" : "longest idle", address.empty() ? std::string("a relay") : address, *chosen));
    return true;
}

// Its loop ends with the channel and clears up after it.
void MeshRuntime::displaceUntrusted(const std::string& nodeID)
{
    auto held = m_pool.current(nodeID);
    if (!held)
        return;
    auto pending = std::find_if(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(),
        [&](const PendingLinkRequest& request) { return request.requesterNodeID == nodeID; });
    if (pending == m_pendingLinkRequests.end() || held->isClosed()) {
        held->close();
        return;
    }
    MeshLinkReject displaced;
    displaced.requestID = pending->requestID;
    displaced.reason = std::string(displacedReason);
    displaced.rejectedAt = MeshDate::now();
    const auto label = pending->requesterLabel;
    m_pendingLinkRequests.erase(pending);
    appendActivity(MeshActivityLog::EventKind::linkRejected, nodeID, label, "The link request of " + label + " gave way to a newer one from its address");
    auto encoded = displaced.encode();
    if (!encoded) {
        held->close();
        return;
    }
    reply(held, std::move(*encoded), AfterReply::close);
}

bool MeshRuntime::awaitsOwner(const std::string& nodeID) const
{
    return std::any_of(m_pendingLinkRequests.begin(), m_pendingLinkRequests.end(),
        [&](const PendingLinkRequest& request) { return request.requesterNodeID == nodeID; });
}

bool MeshRuntime::holdsOwnPlace(const std::string& nodeID, const UntrustedChannel& held) const { return held.confirms && awaitsOwner(nodeID); }

// Over the cap per address, one of the newcomer's own address goes, or the
// newcomer when each of them is fresh or awaits the owner; over the cap in
// all, one whose request does not await the owner before one whose does,
// one heard from before a fresh one, then one of the address that holds the
// most, the newcomer counted, and the longest idle first. A channel holding
// its node's own place counts against the cap in all but not its address's.
MeshRuntime::UntrustedSlot MeshRuntime::untrustedToDrop(const std::string& nodeID, const std::string& address) const
{
    const auto now = std::chrono::steady_clock::now();
    std::map<std::string, std::size_t> byAddress { { address, 1 } };
    std::size_t atOwnAddress = 1;
    std::size_t total = 0;
    for (const auto& [id, held] : m_untrustedChannels) {
        if (id == nodeID)
            continue;
        ++total;
        ++byAddress[held.address];
        if (held.address == address && !holdsOwnPlace(id, held))
            ++atOwnAddress;
    }
    const bool ownAddressFull = atOwnAddress > maxUntrustedChannelsPerAddress;
    if (!ownAddressFull && total < maxUntrustedChannels)
        return {};
    using Rank = std::tuple<bool, bool, std::size_t, std::chrono::steady_clock::time_point>;
    std::optional<std::string> chosen;
    Rank chosenRank;
    for (const auto& [id, held] : m_untrustedChannels) {
        if (id == nodeID || (ownAddressFull && held.address != address))
            continue;
        // A stranger from the same address waits for a fresh channel, or
        // one whose request awaits the owner, rather than close it; one from
        // elsewhere takes the place of such a channel only when every other
        // is one too.
        const bool fresh = !held.heardFrom && now - held.admittedAt < m_settings.freshChannelGrace;
        const bool awaits = awaitsOwner(id);
        if (ownAddressFull && (fresh || awaits))
            continue;
        // Fewer held from its address ranks it later, hence the count's complement.
        const Rank rank { awaits, fresh, std::numeric_limits<std::size_t>::max() - byAddress[held.address], held.lastActive };
        if (!chosen || rank < chosenRank) {
            chosen = id;
            chosenRank = rank;
        }
    }
    if (!chosen)
        return { UntrustedSlot::Kind::refuseNewcomer, {} };
    return { UntrustedSlot::Kind::dropHeld, *chosen };
}

void MeshRuntime::closeIdleUntrustedChannels()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<Pool::Pointer> idle;
    m_main.run([&] {
        for (const auto& [id, held] : m_untrustedChannels) {
            if (awaitsOwner(id) || m_knownPeers.contains(id) || now - held.lastActive < untrustedIdleTimeout)
                continue;
            if (auto channel = m_pool.current(id))
                idle.push_back(channel);
        }
    });
    // Closing ends the channel's loop, which clears up after it.
    for (const auto& channel : idle)
        channel->close();
}

bool MeshRuntime::noteDue(const std::string& key)
{
    const auto now = std::chrono::steady_clock::now();
    if (auto noted = m_notedAt.find(key); noted != m_notedAt.end() && now - noted->second < untrustedNoteInterval)
        return false;
    if (m_notedAt.size() >= maxNotedKeys)
        std::erase_if(m_notedAt, [&](const auto& entry) { return now - entry.second >= untrustedNoteInterval; });
    m_notedAt[key] = now;
    return true;
}

// A trusted node's every connection is shown; an untrusted one's once a
// minute at most, and among the few such events the log keeps.
void MeshRuntime::appendConnectionActivity(MeshActivityLog::EventKind kind, const std::string& peerID, const std::string& label, std::string message)
{
    if (m_knownPeers.contains(peerID)) {
        appendActivity(kind, peerID, label, std::move(message));
        return;
    }
    if (!noteDue("activity " + peerID))
        return;
    m_activity.append({ Uuid::random().text(), kind, peerID, label, std::move(message), MeshDate::now() }, MeshActivityLog::Origin::untrusted);
}

} // namespace kiv::mesh
