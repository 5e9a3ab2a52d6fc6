// HTTP requests over the mesh: this node's calls to a peer's gateway, and
// the answers to a trusted peer's calls to the gateway of this node.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/Uuid.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cmath>

namespace kiv::mesh {

namespace {

constexpr std::string_view moduleDistributionPrefix = "/v1/modules/";
constexpr std::string_view moduleDistributionRefusal = "module distribution is gated to the Vir Urodo — mesh forwarding refused";
// A call's timer runs at most this long, whatever it was asked for.
constexpr double longestTimeoutSeconds = 365.0 * 24 * 3600;

std::chrono::nanoseconds timerDelay(std::chrono::duration<double> timeout)
{
    const double seconds = timeout.count();
    // Written as a negated test so that NaN, for which each comparison is false, gives zero as
    // well as 0 and negative values do.
    if (!(seconds > 0))
        return std::chrono::nanoseconds::zero();
    // The cap is applied before the cast: 365 days is about 3.15e16 ns, which fits in 64 bits,
    // while a far larger or infinite number of seconds would overflow the conversion.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::min(seconds, longestTimeoutSeconds)));
}

} // namespace

// Tests the text before the first '?': "/v1/modules/a?x=1" is judged as "/v1/modules/a". When
// nothing stands before the '?', as in "?/v1/modules/a", the text after it is judged instead, and
// a lone "?" is judged as it stands.
bool MeshRuntime::isModuleDistributionPath(std::string_view path)
{
    const auto question = path.find('?');
    auto first = path.substr(0, question);
    if (first.empty() && question != std::string_view::npos)
        first = path.substr(question + 1);
    if (first.empty())
        first = path;
    return first.starts_with(moduleDistributionPrefix);
}

// Blocks the calling thread until the call's entry is resolved by an answer, a failed send, the
// timer or shutdown. Each way of failing returns nullopt, with the reason at most in the log. An
// answer with an error status such as 403 is still an answer and is returned.
std::optional<MeshRuntime::GatewayAnswer> MeshRuntime::requestOverMesh(const std::string& nodeID, const std::string& method,
    const std::string& path, const std::map<std::string, std::string>& headers, const std::string& body, std::chrono::duration<double> timeout)
{
    const auto peerID = text::asciiLowercased(nodeID);
    auto channel = m_pool.current(peerID);
    if (!channel || channel->isClosed()) {
        auto dialled = connect(buildPeerEndpoint(peerID));
        if (!dialled) {
            logLine(MeshIdentityLogLevel::info, "gateway call to " + peerID + " not made: " + dialled.error().description());
            return std::nullopt;
        }
        channel = *dialled;
    }
    MeshGatewayRequest request;
    request.requestID = Uuid::random().text();
    request.method = method;
    request.path = path;
    request.headers = headers;
    request.body = body;
    const auto encoded = request.encode();

    // The entry is in place before the first send, so that even an immediate answer finds it.
    // Counting and adding share one run on m_main; calls that lost their channel still count
    // towards the limit until they are resolved.
    auto steps = m_main.run([&]() -> std::shared_ptr<Channel<GatewayStep>> {
        const auto pending = std::count_if(m_pendingGatewayResponses.begin(), m_pendingGatewayResponses.end(),
            [&](const auto& entry) { return entry.second.peerID == peerID; });
        if (static_cast<std::size_t>(pending) >= maxPendingGatewayCallsPerPeer) {
            logLine(MeshIdentityLogLevel::info, "gateway call to " + peerID + " not made: " + std::to_string(maxPendingGatewayCallsPerPeer)
                    + " calls to it already await their answer");
            return nullptr;
        }
        auto& entry = m_pendingGatewayResponses[request.requestID];
        entry.peerID = peerID;
        entry.steps = std::make_shared<Channel<GatewayStep>>();
        entry.sentOn = channel;
        // Asking twice for a GET or HEAD is harmless, but a repeated POST could take effect twice
        // on the peer. Other methods therefore never go out again.
        entry.repeatable = method == "GET" || method == "HEAD";
        // One timer covers the whole call: sending again doesn't restart it. The id is captured by
        // value because the callback may outlive this function's locals.
        entry.cancelTimeout = m_main.runAfter(timerDelay(timeout), [this, id = request.requestID] { resolvePendingGateway(id, std::nullopt); });
        return entry.steps;
    });
    if (!steps)
        return std::nullopt;
    // Each pass sends once, then waits for one step: either the end of the call, or a new channel
    // to send the same encoded request on.
    for (auto sendOn = channel;;) {
        if (auto sent = sendOn->sendSigned(encoded); !sent) {
            logLine(MeshIdentityLogLevel::info, "gateway call to " + peerID + " not sent: " + sent.error().message);
            // Resolving removes the entry and its timer and queues the nullopt that ends the wait
            // below. If the call was already resolved, this does nothing.
            m_main.run([&] { resolvePendingGateway(request.requestID, std::nullopt); });
        }
        auto step = steps->pop();
        if (!step)
            return std::nullopt;
        if (auto* end = std::get_if<std::optional<GatewayAnswer>>(&*step))
            return std::move(*end);
        sendOn = std::get<std::shared_ptr<MeshAuthenticatedChannel>>(std::move(*step));
        logLine(MeshIdentityLogLevel::info, "gateway call " + request.requestID + " to " + peerID + " sent again: its channel ended unanswered");
    }
}

void MeshRuntime::takeGatewayPayload(std::string_view kind, const std::string& payload, const std::string& peerID, const Pool::Pointer& channel)
{
    if (kind == MeshGatewayRequest::requestKind) {
        auto request = MeshGatewayRequest::decode(payload);
        if (!request) {
            logLine(MeshIdentityLogLevel::info, "dropping a gateway request from " + peerID + ": " + request.error().message);
            return;
        }
        // Held by channel rather than answered here; a later request on the same channel replaces
        // one still held.
        m_gatewayRequestsToAnswer.insert_or_assign(channel, std::move(*request));
        return;
    }
    if (auto chunk = MeshGatewayResponseChunk::decode(payload))
        handleGatewayResponseChunk(*chunk, peerID);
}

// Trust is asked again here: the owner may have untrusted the peer since its
// request was taken.
void MeshRuntime::handleGatewayRequest(
    const MeshGatewayRequest& request, const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    // The sink refers to the caller's channel pointer, so it may be used only until this method
    // returns. A failed send is ignored.
    const MeshGatewayBridge::ChunkSink sink = [&channel](const MeshGatewayResponseChunk& chunk) { (void)channel->sendSigned(chunk.encode()); };
    if (!m_main.run([&] { return m_knownPeers.contains(peerID); })) {
        sink(MeshGatewayResponseChunk::jsonError(request.requestID, 403, "peer not trusted"));
        return;
    }
    if (isModuleDistributionPath(request.path)) {
        sink(MeshGatewayResponseChunk::jsonError(request.requestID, 403, moduleDistributionRefusal));
        return;
    }
    auto handler = m_gatewayBridge.handler.get();
    if (!handler) {
        sink(MeshGatewayResponseChunk::jsonError(request.requestID, 503, "mesh_gateway_bridge_unavailable"));
        return;
    }
    handler(request, peerID, sink);
}

// Only the peer a call went to answers it: the same request id from any
// other node is ignored.
void MeshRuntime::handleGatewayResponseChunk(const MeshGatewayResponseChunk& chunk, const std::string& peerID)
{
    // A chunk that comes after its call was resolved finds no entry and is dropped.
    auto entry = m_pendingGatewayResponses.find(chunk.requestID);
    if (entry == m_pendingGatewayResponses.end() || entry->second.peerID != text::asciiLowercased(peerID))
        return;
    auto& gathered = entry->second.gathered;
    if (chunk.statusCode)
        gathered.statusCode = *chunk.statusCode;
    if (chunk.headers)
        gathered.headers = *chunk.headers;
    // The gathered body never passes the limit, so the subtraction can't wrap. With a limit of 100
    // and 90 bytes held, a chunk of 10 is taken and one of 11 ends the call.
    if (chunk.bodyChunk.size() > maxGatewayAnswerBytes - gathered.body.size()) {
        logLine(MeshIdentityLogLevel::warn, "the answer of " + peerID + " to gateway call " + chunk.requestID + " passed "
                + std::to_string(maxGatewayAnswerBytes) + " bytes; the call ends without it");
        resolvePendingGateway(chunk.requestID, std::nullopt);
        // Resolving removed the entry, so gathered must not be touched after it.
        return;
    }
    gathered.body += chunk.bodyChunk;
    if (chunk.eof)
        resolvePendingGateway(chunk.requestID, std::move(gathered));
}

void MeshRuntime::resolvePendingGateway(const std::string& requestID, std::optional<GatewayAnswer> value)
{
    // Taking the entry out first lets just one outcome win: whichever comes later finds nothing
    // and returns.
    auto entry = m_pendingGatewayResponses.extract(requestID);
    if (!entry)
        return;
    // On a timeout this runs from within the timer's own callback.
    if (entry.mapped().cancelTimeout)
        entry.mapped().cancelTimeout();
    entry.mapped().steps->push(std::move(value));
}

// Only once the channel's loop has ended: no chunk of the first answer can
// then mix with one of the answer to the request sent again.
void MeshRuntime::orphanGatewayCalls(const std::shared_ptr<MeshAuthenticatedChannel>& ended)
{
    // A null sentOn marks a call as waiting for a new channel. Calls that can't be repeated are
    // marked too, but stay pending until their timer ends them.
    for (auto& [id, call] : m_pendingGatewayResponses)
        if (call.sentOn == ended)
            call.sentOn = nullptr;
}

void MeshRuntime::resendOrphanedGatewayCalls(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    for (auto& [id, call] : m_pendingGatewayResponses) {
        if (call.sentOn || !call.repeatable || call.peerID != text::asciiLowercased(peerID))
            continue;
        // Setting the channel keeps a second pass from queueing the same call twice. The partial
        // answer is cleared because body chunks are appended, and the new answer starts from its
        // beginning.
        call.sentOn = channel;
        call.gathered = {};
        // Wakes the thread waiting in requestOverMesh, which does the sending itself.
        call.steps->push(channel);
    }
}

// Only as the node goes away: a stop leaves the calls to their timers.
void MeshRuntime::endPendingGatewayCalls()
{
    // Resolving erases the entry, so each round starts again from begin() instead of keeping an
    // iterator.
    while (!m_pendingGatewayResponses.empty()) {
        const auto id = m_pendingGatewayResponses.begin()->first;
        resolvePendingGateway(id, std::nullopt);
    }
}

} // namespace kiv::mesh
