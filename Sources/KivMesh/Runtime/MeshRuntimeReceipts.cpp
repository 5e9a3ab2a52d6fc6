// Receipts: a node that announces them answers every link request and ping
// with whether it took it, so the sender says "sent" only once the other
// side has it. Answers go out on a thread of their own, as the main thread
// never waits on a peer that does not read.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Trust/MeshLabelSanitizer.h"
#include "KivText/Text.h"

#include <chrono>
#include <thread>

namespace kiv::mesh {

namespace {

constexpr std::chrono::milliseconds settleCheckInterval { 20 };

bool closesWithin(const MeshRuntime::Pool::Pointer& channel, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!channel->isClosed()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(settleCheckInterval);
    }
    return true;
}

// The reason a node gives a node it has not trusted for not taking its ping.
constexpr std::string_view notTrustedReason = "this node does not trust you";

} // namespace

MeshRuntime::Delivery MeshRuntime::deliver(const Pool::Pointer& channel, const std::string& peerID, const std::string& messageID,
    const std::string& payload, std::chrono::milliseconds settle)
{
    const auto& peer = channel->peerIdentity();
    const bool confirms = peer && peer->announces(receiptsCapability);
    ReceiptAnswer answer;
    // Awaited before it goes, so a receipt that comes at once finds it.
    if (confirms) {
        answer = std::make_shared<Channel<std::optional<MeshReceipt>>>();
        m_main.run([&] { m_awaitedReceipts[messageID] = { text::asciiLowercased(peerID), channel, answer }; });
    }
    auto sent = channel->sendSigned(payload);
    if (!confirms) {
        if (!sent)
            return { Delivery::Kind::sendFailed, sent.error().message };
        return { closesWithin(channel, settle) ? Delivery::Kind::closed : Delivery::Kind::unconfirmed, {} };
    }
    if (sent)
        answer->waitFor({}, receiptWait);
    m_main.run([&] { m_awaitedReceipts.erase(messageID); });
    if (!sent)
        return { Delivery::Kind::sendFailed, sent.error().message };
    auto receipt = answer->tryPop();
    if (!receipt || !*receipt)
        return { channel->isClosed() ? Delivery::Kind::closed : Delivery::Kind::silent, {} };
    if ((*receipt)->taken)
        return { Delivery::Kind::taken, {} };
    // The other machine's text, shown to the owner: cleaned and capped as a label is.
    auto reason = MeshLabelSanitizer::sanitize((*receipt)->reason.value_or(""));
    return { Delivery::Kind::refused, reason.empty() ? std::string("it gave no reason") : std::move(reason) };
}

// Only the node a message went to answers it: a receipt from any other, or
// for nothing this node sent, is ignored.
void MeshRuntime::handleInboundReceipt(const MeshReceipt& receipt, const std::string& peerID)
{
    auto awaited = m_awaitedReceipts.find(receipt.messageID);
    if (awaited == m_awaitedReceipts.end() || awaited->second.peerID != text::asciiLowercased(peerID))
        return;
    awaited->second.answer->push(receipt);
    m_awaitedReceipts.erase(awaited);
}

void MeshRuntime::sendReceipt(const Pool::Pointer& channel, const std::string& messageID, std::optional<std::string> refusal)
{
    const auto& peer = channel->peerIdentity();
    if (!peer || !peer->announces(receiptsCapability))
        return;
    MeshReceipt receipt;
    receipt.messageID = messageID;
    receipt.taken = !refusal;
    receipt.reason = std::move(refusal);
    if (auto encoded = receipt.encode())
        reply(channel, std::move(*encoded));
}

// A gateway call gets the answer a peer untrusted since its call was taken
// gets, which nodes of an older Kiv understand too.
void MeshRuntime::refuseUntrusted(std::string_view kind, const std::string& payload, const Pool::Pointer& channel)
{
    if (kind == "ping") {
        if (auto ping = MeshPingMessage::decode(payload))
            sendReceipt(channel, ping->id, std::string(notTrustedReason));
        return;
    }
    if (kind == MeshGatewayRequest::requestKind) {
        if (auto request = MeshGatewayRequest::decode(payload))
            reply(channel, MeshGatewayResponseChunk::jsonError(request->requestID, 403, "peer not trusted").encode());
    }
}

// A full queue drops the answer: its sender then says it had none.
void MeshRuntime::reply(const Pool::Pointer& channel, std::string payload, AfterReply after)
{
    if (m_replies.push({ channel, std::move(payload), after }))
        return;
    if (noteDue("replies full"))
        logLine(MeshIdentityLogLevel::info, "dropping a receipt: " + std::to_string(maxQueuedReplies) + " wait to be sent");
    if (after == AfterReply::close)
        channel->close();
}

void MeshRuntime::runReplySender(std::stop_token stop)
{
    while (auto next = m_replies.pop(stop)) {
        const auto& channel = next->channel;
        const auto& payload = next->payload;
        if (channel->isClosed())
            continue;
        // A peer that reads nothing loses its channel instead of holding
        // every other node's answers.
        auto cancel = m_main.run([&] {
            return m_main.runAfter(replySendLimit, [weak = std::weak_ptr(channel)] {
                if (auto held = weak.lock())
                    held->close();
            });
        });
        if (auto sent = channel->sendSigned(payload); !sent)
            logLine(MeshIdentityLogLevel::info, "a receipt to " + channel->peerNodeID().value_or("?") + " was not sent: " + sent.error().message);
        m_main.run([&] {
            cancel();
            cancel = {};
        });
        if (next->after == AfterReply::close)
            channel->close();
    }
}

} // namespace kiv::mesh
