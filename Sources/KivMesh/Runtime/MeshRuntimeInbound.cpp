#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>

// The channels peers opened or this node dialled, read to their end: one
// loop per channel, the reads the main thread takes, and what each payload
// is handed to.
namespace kiv::mesh {

namespace {

// The envelope's "kind", when the payload is an object that has a text one.
std::optional<std::string> envelopeKind(const std::string& payload)
{
    auto envelope = nlohmann::json::parse(payload, nullptr, false);
    if (!envelope.is_object())
        return std::nullopt;
    auto kind = envelope.find("kind");
    if (kind == envelope.end() || !kind->is_string())
        return std::nullopt;
    return kind->get<std::string>();
}

// What a node the owner has not trusted may send: its link messages, and
// the receipts of what this node sent it.
bool isTakenFromStrangers(std::string_view kind)
{
    return kind == "link-request" || kind == "link-accept" || kind == "link-reject" || kind == MeshReceipt::receiptKind;
}

} // namespace

void MeshRuntime::followInbound(const std::shared_ptr<InboundChannels>& inbound)
{
    while (auto channel = inbound->pop()) {
        const auto peer = (*channel)->peerNodeID().value_or("");
        logLine(MeshIdentityLogLevel::info, "inbound channel from " + (peer.empty() ? std::string("?") : peer));
        acceptInboundChannel(*channel);
    }
}

void MeshRuntime::acceptInboundChannel(std::shared_ptr<MeshAuthenticatedChannel> channel)
{
    m_main.run([&] { acceptOnMain(channel); });
}

void MeshRuntime::EventLoopReads::finish()
{
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    changed.notify_all();
}

void MeshRuntime::EventLoopReads::waitEnded()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return ended; });
}

// Never on the main thread while reads are outstanding: their last step
// runs there. The runtime ends them by closing the channel first.
MeshRuntime::ReceiveTask::~ReceiveTask()
{
    if (reads)
        reads->waitEnded();
}

void MeshRuntime::ReceiveTask::requestStop()
{
    thread.request_stop();
    if (reads)
        reads->stopRequested = true;
}

bool MeshRuntime::ReceiveTask::hasEnded() const
{
    if (!reads)
        return ended.load();
    std::lock_guard guard(reads->lock);
    return reads->ended;
}

void MeshRuntime::reapEndedLoops()
{
    std::erase_if(m_retiredTasks, [](const std::unique_ptr<ReceiveTask>& task) { return task->hasEnded(); });
}

// Every channel the pool was offered gets a loop: the peer's current one,
// or one set aside since, which is read to its end beside it.
void MeshRuntime::startReceiveLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, LoopStart start)
{
    reapEndedLoops();
    const bool current = m_pool.current(peerID) == channel;
    if (!current && !m_knownPeers.contains(peerID))
        return;
    if (auto running = m_receiveTasks.find(peerID); current && running != m_receiveTasks.end()) {
        // A loop of another channel goes on: that channel was set aside or
        // has ended.
        if (running->second->channel == channel || running->second->reads)
            running->second->requestStop();
        m_retiredTasks.push_back(std::move(running->second));
        m_receiveTasks.erase(running);
    }
    auto task = std::make_unique<ReceiveTask>();
    task->channel = channel;
    if (!m_knownPeers.contains(peerID) && channel->receivesAsynchronously()) {
        task->reads = std::make_shared<EventLoopReads>();
        readOnEventLoop(peerID, channel, task->reads);
    } else {
        auto* ended = &task->ended;
        task->thread = std::jthread([this, peerID, channel, ended](std::stop_token stop) {
            runReceiveLoop(stop, peerID, channel);
            *ended = true;
        });
    }
    if (!current) {
        m_retiredTasks.push_back(std::move(task));
        return;
    }
    m_receiveTasks.emplace(peerID, std::move(task));
    resendOrphanedGatewayCalls(peerID, channel);
    m_main.post([this] { refreshPeerList(); });
    if (start == LoopStart::fresh) {
        const auto label = labelOnMain(peerID);
        appendConnectionActivity(MeshActivityLog::EventKind::connection, peerID, label, "Connected to " + label);
    }
}

void MeshRuntime::runReceiveLoop(std::stop_token stop, const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    bool refusalLogged = false;
    while (!stop.stop_requested()) {
        // First, as after each payload: a channel handed over from the event
        // loop can bring the request whose arrival made the node trusted.
        answerTakenGatewayRequest(peerID, channel);
        auto payload = channel->receiveSigned();
        if (!payload) {
            // Closed here too, so a peer still reading it sees its end.
            channel->close();
            m_main.run([&] { endReceiveLoop(peerID, channel); });
            logLine(MeshIdentityLogLevel::info, "channel from " + peerID + " ended: " + payload.error().message);
            return;
        }
        const bool taken = m_main.run([&] { return dispatchInbound(*payload, peerID, channel, refusalLogged); });
        if (taken && m_settings.onPayload)
            m_settings.onPayload(peerID, *payload);
    }
}

// Answered here, off the main thread: the peer's next payload waits for the
// answer, other peers' do not.
void MeshRuntime::answerTakenGatewayRequest(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    auto request = m_main.run([&]() -> std::optional<MeshGatewayRequest> {
        auto taken = m_gatewayRequestsToAnswer.extract(channel);
        return taken ? std::optional(std::move(taken.mapped())) : std::nullopt;
    });
    if (request)
        handleGatewayRequest(*request, peerID, channel);
}

void MeshRuntime::readOnEventLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, std::shared_ptr<EventLoopReads> reads)
{
    // The read ends on the event loop's thread, which must not wait for the
    // main one: the payload is opened and taken there instead.
    channel->receiveSealedAsync([this, peerID, channel, reads](MeshExpected<std::string> sealed) mutable {
        m_main.post([this, peerID, channel = std::move(channel), reads = std::move(reads), sealed = std::move(sealed)]() mutable {
            takeEventLoopRead(peerID, channel, reads, std::move(sealed));
        });
    });
}

// On the main thread, as the reads of one channel come in, one at a time.
void MeshRuntime::takeEventLoopRead(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel,
    const std::shared_ptr<EventLoopReads>& reads, MeshExpected<std::string> sealed)
{
    if (reads->stopRequested) {
        reads->finish();
        return;
    }
    auto payload = sealed ? channel->openSealed(*sealed) : MeshExpected<std::string>(std::unexpected(std::move(sealed).error()));
    if (!payload) {
        channel->close();
        endReceiveLoop(peerID, channel);
        logLine(MeshIdentityLogLevel::info, "channel from " + peerID + " ended: " + payload.error().message);
        reads->finish();
        // A stranger's ended channel leaves nothing behind, however many come.
        if (auto running = m_receiveTasks.find(peerID); running != m_receiveTasks.end() && running->second->reads == reads)
            m_receiveTasks.erase(running);
        return;
    }
    const bool taken = dispatchInbound(*payload, peerID, channel, reads->refusalLogged);
    if (taken && m_settings.onPayload)
        m_settings.onPayload(peerID, *payload);
    // Trusted meanwhile (its link was accepted): the channel goes on with a
    // receiver of its own, as a trusted node's does, which answers its
    // gateway requests.
    if (m_knownPeers.contains(peerID) && m_pool.current(peerID) == channel) {
        reads->finish();
        startReceiveLoop(peerID, channel, LoopStart::reinstall);
        return;
    }
    readOnEventLoop(peerID, channel, reads);
}

void MeshRuntime::endReceiveLoop(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    const auto label = labelOnMain(peerID);
    // Only this loop's own channel: a newer one of the peer stays.
    m_pool.dropIfCurrent(peerID, channel);
    m_gatewayRequestsToAnswer.erase(channel);
    if (auto held = m_setAside.find(peerID); held != m_setAside.end() && held->second.channel.lock() == channel) {
        if (held->second.cancelLimit)
            held->second.cancelLimit();
        m_setAside.erase(held);
    }
    orphanGatewayCalls(channel);
    for (auto awaited = m_awaitedReceipts.begin(); awaited != m_awaitedReceipts.end();) {
        if (awaited->second.channel != channel) {
            ++awaited;
            continue;
        }
        awaited->second.answer->close();
        awaited = m_awaitedReceipts.erase(awaited);
    }
    // A channel that gave way to another of the same peer (dials that
    // crossed, or the peer dialling anew) is no departure: the peer is still
    // here, on that other channel.
    if (auto current = m_pool.current(peerID); current && !current->isClosed()) {
        resendOrphanedGatewayCalls(peerID, current);
        return;
    }
    if (!m_pool.current(peerID))
        m_untrustedChannels.erase(peerID);
    std::erase_if(m_pendingLinkRequests, [&](const PendingLinkRequest& request) { return request.requesterNodeID == peerID; });
    m_preferences.clear(text::asciiLowercased(peerID));
    rearmRelayResponderIfPossible(peerID);
    refreshPeerList();
    appendConnectionActivity(MeshActivityLog::EventKind::disconnection, peerID, label, "Disconnected from " + label);
}

bool MeshRuntime::dispatchInbound(const std::string& payload, const std::string& peerID, const Pool::Pointer& channel, bool& refusalLogged)
{
    const auto kind = envelopeKind(payload);
    const bool trusted = m_knownPeers.contains(peerID);
    if (auto untrusted = m_untrustedChannels.find(peerID); untrusted != m_untrustedChannels.end()) {
        untrusted->second.heardFrom = true;
        if (untrusted->second.onTrial && !settleTrial(peerID, channel)) {
            channel->close();
            return false;
        }
    }
    // Nothing from a node the owner has not trusted reaches what the owner
    // is shown; a link request is how such a node asks. A ping or gateway
    // call it sends is told so at once, instead of waiting out its time.
    if (!trusted && (!kind || !isTakenFromStrangers(*kind))) {
        refuseUntrusted(kind.value_or(""), payload, channel);
        if (!refusalLogged)
            logLine(MeshIdentityLogLevel::info, "dropping messages from untrusted node " + peerID + " (only link requests are taken)");
        refusalLogged = true;
        return false;
    }
    if (!kind)
        return true;
    if (auto untrusted = m_untrustedChannels.find(peerID); untrusted != m_untrustedChannels.end())
        untrusted->second.lastActive = std::chrono::steady_clock::now();
    if (*kind == "ping") {
        auto message = MeshPingMessage::decode(payload);
        if (!message)
            return true;
        auto body = std::string(text::prefixForLog(message->body, maxLoggedPingBody));
        m_pings.append({ Uuid::random().text(), peerID, PingLogEntry::Direction::received, std::move(body), message->sentAt, message->sequence });
        refreshPeerList();
        sendReceipt(channel, message->id, std::nullopt);
        return true;
    }
    if (*kind == MeshGatewayRequest::requestKind || *kind == MeshGatewayResponseChunk::chunkKind) {
        takeGatewayPayload(*kind, payload, peerID, channel);
        return true;
    }
    if (*kind == "link-request") {
        if (auto request = MeshLinkRequest::decode(payload))
            sendReceipt(channel, request->id, handleInboundLinkRequest(*request, peerID));
        return true;
    }
    if (*kind == MeshReceipt::receiptKind) {
        if (auto receipt = MeshReceipt::decode(payload))
            handleInboundReceipt(*receipt, peerID);
        return true;
    }
    if (*kind == "link-accept") {
        if (auto accept = MeshLinkAccept::decode(payload))
            sendReceipt(channel, accept->requestID, handleInboundLinkAccept(*accept, peerID));
        return true;
    }
    if (*kind == "link-reject") {
        if (auto reject = MeshLinkReject::decode(payload))
            handleInboundLinkReject(*reject, peerID);
    }
    return true;
}

} // namespace kiv::mesh
