#include "KivBrain/Gateway/GatewayConnection.h"

#include "KivBase/HttpReasons.h"

#include "KivBrain/Gateway/CallerStanding.h"
#include "KivBrain/Gateway/ClientAddress.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/SocketCalls.h"
#include "KivBrain/Gateway/StreamWriterSocket.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <exception>

namespace kiv::brain {

namespace {

constexpr std::size_t firstBodyCapacity = 16384;
constexpr std::string_view busyMessage = "the gateway holds too many request bodies right now; retry shortly";
constexpr std::string_view continueResponse = "HTTP/1.1 100 Continue\r\n\r\n";
static_assert(base::opensWithStatusLine(continueResponse, 100));
// After an answer given before the body was read, what the peer still sends
// is read and dropped for a while, so that closing on unread bytes does not
// reset the connection before the peer has read the answer.
constexpr std::size_t maxDrainedBytes = 1048576;
constexpr std::chrono::seconds drainTimeout { 5 };
// Under crowding, a connection is ended for a newcomer once it has moved less
// than this pace over the last grace, whatever it moved before: any live
// client sends its body faster. A head still awaited counts at once: a live
// client's comes whole with its first bytes. An answer counts once its
// caller has taken nothing for a while, however long it has been reading.
constexpr auto stallGrace = std::chrono::milliseconds(500);
constexpr std::uint64_t minimalBytesPerSecond = 128;
constexpr std::uint64_t paceBytes = minimalBytesPerSecond * stallGrace.count() / 1000;
constexpr auto answerIdleGrace = std::chrono::seconds(2);
constexpr std::string_view loopbackBodyGroup = "";
constexpr std::string_view streamsBusyMessage = "the gateway holds too many open streams right now; retry shortly";
constexpr std::string_view callersBusyMessage
    = "the gateway holds as many connections of callers like this one as it takes right now; retry shortly, or show a paired device's token";
// A body's bytes may each come slowly, but the whole must come within a time
// its size allows: a declared 64 KiB sent at a few hundred bytes a second
// holds its connection for minutes and is no progress.
constexpr auto bodyTimeFloor = std::chrono::seconds(5);
constexpr std::uint64_t bodyFloorBytesPerSecond = 16384;

// The methods whose routes read a body: a DELETE may name what it removes in
// its body as a POST names what it adds, so its body reaches the route too.
bool carriesBody(std::string_view method)
{
    return method == "POST" || method == "PUT" || method == "DELETE";
}

// The head of an answer without its body, for HEAD.
std::string withoutBody(std::string response)
{
    if (auto end = response.find(headerBlockTerminator); end != std::string::npos)
        response.resize(end + headerBlockTerminator.size());
    return response;
}

// A stream's answer to HEAD, as a GET of that client would begin.
std::string streamHeadFor(std::string answer, std::string_view requestHeaderText)
{
    answer = withoutBody(std::move(answer));
    return readsChunkedResponses(requestHeaderText) ? answer : withoutTransferEncoding(answer);
}

// A stray exception from a handler is one failed request; it must not leave
// the thread and end the process.
std::string respondSafely(const GatewayRequestHandler& handler, RouteRequest request, const std::string& clientAddress)
{
    try {
        return handler.respond(std::move(request), clientAddress);
    } catch (const std::exception& failure) {
        return strayFailureResponse(failure);
    }
}

} // namespace

GatewayConnection::GatewayConnection(base::FileDescriptor descriptor, tcp protocol, asio::io_context& io, GatewayCore& core,
    std::string clientAddress, bool loopbackAddress, ConnectionAdmission admission, std::optional<PeerEndpoint> relayedCaller)
    : m_hold(std::move(admission.hold))
    , m_descriptor(std::move(descriptor))
    , m_protocol(protocol)
    , m_socket(io)
    , m_executor(io.get_executor())
    , m_core(core)
    , m_clientAddress(std::move(clientAddress))
    , m_loopbackAddress(loopbackAddress)
    , m_admission(std::move(admission))
    , m_relayedCaller(std::move(relayedCaller))
{
}

GatewayConnection::~GatewayConnection()
{
    if (m_bodyBytesShared > 0)
        m_core.releaseBodyBytes(bodyGroup(), m_bodyBytesShared, m_trustedBody);
    if (m_awaitsHead)
        m_core.headWaitEnds();
    if (m_streamTicket != 0)
        m_core.budget().releaseStream(m_streamTicket);
    // Closed before the hold (the first member) goes, which gives their room back.
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_descriptor.reset();
}

void GatewayConnection::start()
{
    const auto now = asio::steady_timer::clock_type::now();
    m_progressAt.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    m_headerDeadline = now + m_admission.headerDeadline;
    readHead();
}

void GatewayConnection::enterPhase(Phase phase)
{
    m_phaseBytes = 0;
    m_markedBytes = 0;
    const auto now = asio::steady_timer::clock_type::now().time_since_epoch().count();
    m_progressAt.store(now, std::memory_order_relaxed);
    m_phaseAt.store(now, std::memory_order_relaxed);
    m_phase.store(phase, std::memory_order_release);
}

// The clock is read once a pace's worth has come since the last mark, so a
// phase's rate is judged over its latest bytes alone.
void GatewayConnection::countProgress(std::size_t bytes)
{
    m_phaseBytes += bytes;
    if (m_phaseBytes - m_markedBytes < paceBytes)
        return;
    m_markedBytes = m_phaseBytes;
    m_progressAt.store(asio::steady_timer::clock_type::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void GatewayConnection::watchOnce()
{
    if (std::exchange(m_watched, true))
        return;
    m_hold->watch(weak_from_this());
}

bool GatewayConnection::stalled(std::chrono::steady_clock::time_point now) const
{
    if (m_fromDesktop.load(std::memory_order_relaxed))
        return false;
    const auto phase = m_phase.load(std::memory_order_acquire);
    const auto progressAt = asio::steady_timer::time_point(asio::steady_timer::duration(m_progressAt.load(std::memory_order_relaxed)));
    const auto idle = now - progressAt;
    switch (phase) {
    case Phase::head:
    case Phase::draining:
        // Draining: the caller has its answer.
        return true;
    case Phase::body: {
        const auto since = asio::steady_timer::time_point(asio::steady_timer::duration(m_phaseAt.load(std::memory_order_relaxed)));
        return idle > stallGrace || (!m_trustedBody && now - since > m_bodyAllowance.load(std::memory_order_relaxed));
    }
    case Phase::answering:
        // The gateway's own work, not the caller's.
        return false;
    case Phase::writing:
        return idle > answerIdleGrace;
    case Phase::stream: {
        // Judged as the writer judges it, over its whole bound: a reader at
        // a byte a second shows its progress only now and then, and is
        // never ended for a newcomer.
        auto writer = m_writer.lock();
        return writer && writer->stalled(now, writer->sendBound().count() > 0 ? writer->sendBound() : answerIdleGrace);
    }
    }
    return false;
}

void GatewayConnection::end()
{
    asio::post(m_executor, [self = shared_from_this()] { self->evict(); });
}

bool GatewayConnection::adopt()
{
    if (adopted())
        return true;
    boost::system::error_code error;
    m_socket.assign(m_protocol, m_descriptor.get(), error);
    if (error)
        return false;
    m_descriptor.release();
    return true;
}

void GatewayConnection::evict()
{
    if (auto writer = m_writer.lock())
        return writer->endStalled();
    if (!m_closed)
        close();
}

void GatewayConnection::setDeadline(asio::steady_timer::time_point deadline)
{
    if (!m_deadline)
        m_deadline = m_admission.deadlines->add(deadline, weak_from_this());
    else
        m_admission.deadlines->move(*m_deadline, deadline);
}

void GatewayConnection::clearDeadline()
{
    if (m_deadline)
        m_admission.deadlines->move(*m_deadline, asio::steady_timer::time_point::max());
}

void GatewayConnection::dropDeadline()
{
    if (m_deadline)
        m_admission.deadlines->remove(*std::exchange(m_deadline, std::nullopt));
}

void GatewayConnection::onDeadline()
{
    // The entry is gone already.
    m_deadline.reset();
    if (m_closed)
        return;
    m_timedOut = true;
    close();
}

void GatewayConnection::readHead()
{
    if (!adopted()) {
        // Only the first read is made at once: a head that comes in pieces
        // waits in the reactor, so reads never nest a piece deeper each.
        if (m_buffer.empty()) {
            auto received = receiveNow(m_descriptor.get(), m_chunk);
            if (received.wouldBlock && m_admission.headWait.count() > 0)
                received = receiveWithin(m_descriptor.get(), m_chunk, m_admission.headWait);
            if (!received.wouldBlock)
                return onHeadRead(received.error, received.bytes);
        }
        if (!adopt())
            return close();
        setDeadline(m_headerDeadline);
        // Only a connection that waits can be ended for a newcomer: one
        // whose head came with its first read is answered in this same turn
        // of its loop.
        watchOnce();
        m_core.headWaitBegins();
        m_awaitsHead = true;
    }
    m_socket.async_read_some(asio::buffer(m_chunk),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) { self->onHeadRead(error, bytes); });
}

void GatewayConnection::onHeadRead(const boost::system::error_code& error, std::size_t bytes)
{
    // A head's pace is not asked: one still awaited counts as stalled.
    if (error || bytes == 0 || m_timedOut)
        return close();
    // Only the new bytes and the two before them can complete the blank line.
    auto searchFrom = m_buffer.size() >= 2 ? m_buffer.size() - 2 : 0;
    m_buffer.append(m_chunk.data(), bytes);
    if (auto end = findHeaderBlockEndAllowingBareLF(m_buffer, searchFrom))
        return onHeadComplete(*end);
    if (m_buffer.size() >= maxHeaderBlockBytes) {
        if (!finishHead())
            return close();
        clearDeadline();
        return respondBeforeBody(jsonErrorResponse(431,
            "the header block is over " + std::to_string(maxHeaderBlockBytes) + " bytes: send fewer or shorter headers (cookies?)"));
    }
    readHead();
}

bool GatewayConnection::finishHead()
{
    m_phase.store(Phase::answering, std::memory_order_release);
    if (!std::exchange(m_awaitsHead, false))
        return true;
    m_core.headWaitEnds();
    return m_hold->held();
}

bool GatewayConnection::settleStanding(const GatewayRequestHandler& handler)
{
    auto standing = net::CallerStanding::stranger;
    std::string device;
    if (m_head.trust.bearer) {
        standing = handler.poolStanding(m_head.trust, takesGatewayToken(m_clientAddress, transport()));
        if (standing == net::CallerStanding::device)
            device = deviceGroup(*m_head.trust.bearer);
    }
    return m_hold->settle(standing, std::move(device));
}

void GatewayConnection::onHeadComplete(HeaderBlockEnd end)
{
    if (!finishHead())
        return close();
    clearDeadline();
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    m_head = parseRequestHead(std::string_view(m_buffer).substr(0, end.headEnd));
    m_bodyStart = end.bodyStart;
    if (isSharedAddressSpace(m_clientAddress) && transport() == CallerTransport::plain)
        m_localAddress = localAddressOf(adopted() ? m_socket.native_handle() : m_descriptor.get());
    const bool fromDesktop = m_loopbackAddress && transport() == CallerTransport::plain && handler->showsOwnDesktopSecret(m_head.trust);
    m_core.logRequestLine(m_head.method, m_head.rawTarget, m_clientAddress, fromDesktop);
    if (m_head.trust.bearer && m_loopbackAddress && transport() == CallerTransport::plain)
        m_fromDesktop.store(handler->showsOwnDesktopSecret(m_head.trust), std::memory_order_relaxed);
    // Refused at once and closed: a stranger past its part holds nothing
    // while it is told so.
    if (!settleStanding(*handler))
        return respond(jsonErrorResponse(503, std::string(callersBusyMessage)));
    // Whatever the method: a proxy in front may read a head framed two ways
    // differently, and what follows it on the connection is then no one's.
    if (auto fault = headFault(m_head))
        return respondBeforeBody(jsonErrorResponse(400, *fault));
    // HEAD is answered as GET is, without the body; a stream's route tells
    // its head without starting the stream.
    m_headOnly = m_head.method == "HEAD";
    if (m_headOnly)
        m_head.method = "GET";
    if (auto stream = handler->matchStream(m_head.method, m_head.rawTarget); stream && (!m_headOnly || stream->head))
        return checkStream(std::move(*stream));
    if (!carriesBody(m_head.method))
        return answer();
    if (auto refusal = frameBody())
        return respondBeforeBody(std::move(*refusal));
    const bool largeBody = m_chunked.has_value() || m_bodyWanted > m_core.limits().uncheckedBodyBytes;
    const bool loopback = isLoopbackRequest(m_clientAddress, transport(), m_head, *handler);
    // Who sends a body decides whose bytes it counts against: a token is
    // read before any of it is.
    if (m_expectsContinue || m_head.trust.bearer || (largeBody && !loopback))
        return screenThenReadBody(largeBody, loopback);
    startBody();
}

std::optional<std::string> GatewayConnection::frameBody()
{
    const auto framing = bodyFraming(m_head.headerText);
    switch (framing.kind) {
    case BodyFraming::Kind::unsupported:
        return jsonErrorResponse(501, "only a chunked Transfer-Encoding is read: send the body chunked or with Content-Length");
    case BodyFraming::Kind::chunked:
        m_chunked.emplace(maxBodyBytes);
        m_bodyWanted = maxBodyBytes;
        break;
    case BodyFraming::Kind::malformed:
        return jsonErrorResponse(400, framing.fault);
    case BodyFraming::Kind::contentLength:
        if (framing.declaredLength > maxBodyBytes)
            return bodyTooLarge();
        m_bodyWanted = static_cast<std::size_t>(framing.declaredLength);
        break;
    case BodyFraming::Kind::none:
        m_bodyWanted = 0;
        break;
    }
    // A client that sent body bytes with its head waits for no word.
    m_expectsContinue = expectsContinue(m_head.headerText) && m_buffer.size() == m_bodyStart && (m_chunked || m_bodyWanted > 0);
    return std::nullopt;
}

std::string GatewayConnection::bodyTooLarge()
{
    return jsonErrorResponse(413, "the body is over the gateway's " + std::to_string(maxBodyBytes) + "-byte cap");
}

std::optional<std::string> GatewayConnection::answerBeforeBody(const GatewayRequestHandler& handler, bool largeBody, bool loopback)
{
    auto probe = makeRouteRequest(m_head.method, m_head.rawTarget, {}, m_head.headerText, std::nullopt, loopback, m_head.trust);
    probe.transport = transport();
    probe.localAddress = m_localAddress;
    probe.takesGatewayToken = takesGatewayToken(m_clientAddress, transport());
    auto guard = handler.routeGuard(probe);
    // No route takes it: its answer needs no body.
    if (!guard)
        return respondSafely(handler, std::move(probe), m_clientAddress);
    auto access = handler.access();
    RequestCredentials credentials { m_head.trust.bearer, access.gatewayToken, access.tokenVerifier, std::nullopt, loopback, probe.takesGatewayToken };
    auto rejection = rejectionBeforeBody({ *guard, largeBody, access.isAgentToken }, credentials);
    if (!rejection && m_head.trust.bearer) {
        const auto standing = standingOf(access, m_head.trust.bearer, probe.takesGatewayToken);
        m_trustedBody = standing != Standing::stranger;
        m_ownersBody = standing == Standing::owner;
        if (standing == Standing::device)
            m_deviceGroup = deviceGroup(*m_head.trust.bearer);
    }
    return rejection;
}

void GatewayConnection::screenThenReadBody(bool largeBody, bool loopback)
{
    // A paired device's token check may save the device list: not on a network thread.
    asio::post(m_core.workers(), [self = shared_from_this(), largeBody, loopback] {
        std::optional<std::string> answerNow;
        try {
            auto handler = self->m_core.handler();
            answerNow = handler ? self->answerBeforeBody(*handler, largeBody, loopback) : internalServerErrorResponse(strayFailureBody);
        } catch (const std::exception&) {
            answerNow = internalServerErrorResponse(strayFailureBody);
        }
        asio::post(self->m_socket.get_executor(), [self, answerNow = std::move(answerNow)]() mutable {
            if (answerNow)
                return self->respondBeforeBody(std::move(*answerNow));
            self->continueToBody();
        });
    });
}

void GatewayConnection::continueToBody()
{
    if (!m_expectsContinue)
        return startBody();
    std::size_t sent = 0;
    if (!adopted()) {
        auto transfer = sendNow(m_descriptor.get(), continueResponse);
        if (!transfer.wouldBlock && transfer.error)
            return close();
        if (transfer.bytes == continueResponse.size())
            return startBody();
        if (!adopt())
            return close();
        sent = transfer.bytes;
    }
    setDeadline(asio::steady_timer::clock_type::now() + m_core.limits().writeTimeout);
    asio::async_write(m_socket, asio::buffer(continueResponse) + sent, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error || self->m_timedOut)
            return self->close();
        self->startBody();
    });
}

void GatewayConnection::checkStream(StreamRoute route)
{
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    StreamRequest request { m_head.method, m_head.rawTarget, m_head.headerText, m_clientAddress,
        isLoopbackRequest(m_clientAddress, transport(), m_head, *handler) };
    request.transport = transport();
    request.localAddress = m_localAddress;
    request.trust = m_head.trust;
    // A paired device's token check may save the device list: not on a network thread.
    asio::post(m_core.workers(), [self = shared_from_this(), route = std::move(route), request = std::move(request)]() mutable {
        // A refusal, or for HEAD the head a GET would get.
        std::optional<std::string> answerNow;
        try {
            if (auto handler = self->m_core.handler()) {
                auto access = handler->access();
                if (access.plainPortRefusal && request.transport == CallerTransport::plain)
                    answerNow = access.plainPortRefusal(request.clientAddress, request.localAddress,
                        std::string_view(request.target).substr(0, request.target.find('?')), request.trust);
                if (!answerNow)
                    answerNow = guardReject(route.guard,
                        { request.trust.bearer, access.gatewayToken, access.tokenVerifier, std::nullopt, request.loopbackCaller,
                            takesGatewayToken(request.clientAddress, request.transport) });
                if (!answerNow && self->m_headOnly)
                    answerNow = streamHeadFor(route.head(request), request.headerText);
                if (!answerNow)
                    self->m_streamCaller = self->streamCallerOf(access, request);
            } else {
                answerNow = internalServerErrorResponse(strayFailureBody);
            }
        } catch (const std::exception&) {
            answerNow = internalServerErrorResponse(strayFailureBody);
        }
        asio::post(self->m_socket.get_executor(),
            [self, answerNow = std::move(answerNow), route = std::move(route), request = std::move(request)]() mutable {
                if (answerNow)
                    return self->respondToRequest(std::move(*answerNow));
                // Held streams leave the rest of the pool to everything else,
                // counted in what each holds: its socket and what its work
                // opens on its behalf. The owner's (the desktop's, the gateway
                // token's) always open.
                const bool owner = self->m_streamCaller.owner;
                const auto holds = std::max<std::size_t>(route.holds, 1);
                self->m_streamTicket = self->m_core.budget().admitStream(self->m_streamCaller, holds, self->weak_from_this());
                if (self->m_streamTicket == 0)
                    return self->respondToRequest(jsonErrorResponse(503, std::string(streamsBusyMessage)));
                if (auto draw = self->m_hold->draw(holds - 1))
                    self->m_streamDraw.emplace(std::move(*draw));
                else if (!owner)
                    return self->respondToRequest(jsonErrorResponse(503, std::string(streamsBusyMessage)));
                if (route.readsBody)
                    return self->readStreamBody(std::move(route), std::move(request));
                self->handOver(route, request);
            });
    });
}

net::ConnectionBudget::StreamCaller GatewayConnection::streamCallerOf(const GatewayAccess& access, const StreamRequest& request) const
{
    net::ConnectionBudget::StreamCaller caller;
    const auto standing = standingOf(access, request.trust.bearer, takesGatewayToken(request.clientAddress, request.transport));
    caller.owner = standing == Standing::owner || m_fromDesktop.load(std::memory_order_relaxed);
    if (standing == Standing::device)
        caller.group = deviceGroup(*request.trust.bearer);
    else if (!m_hold->loopback())
        caller.group = m_hold->group();
    return caller;
}

void GatewayConnection::readStreamBody(StreamRoute route, StreamRequest request)
{
    if (!adopt())
        return close();
    if (m_relayedCaller) {
        request.remoteEndpoint = m_relayedCaller;
    } else {
        boost::system::error_code error;
        auto remote = m_socket.remote_endpoint(error);
        if (!error)
            request.remoteEndpoint = peerEndpoint(remote);
    }
    if (auto refusal = frameBody())
        return respondBeforeBody(std::move(*refusal));
    m_pendingStream.emplace(std::move(route), std::move(request));
    continueToBody();
}

void GatewayConnection::handOver(const StreamRoute& route, const StreamRequest& request)
{
    if (!adopt())
        return close();
    // The socket becomes the stream's; no deadline of this connection applies.
    m_closed = true;
    dropDeadline();
    auto writer = std::make_shared<StreamWriter>(std::make_unique<StreamWriter::Socket>(std::move(m_socket)),
        m_core.limits().maxQueuedStreamBytes, shared_from_this(), readsChunkedResponses(request.headerText), m_core.limits().writeTimeout);
    m_writer = writer;
    if (m_relayedCaller)
        writer->measureThrough(&m_hold->delivery());
    enterPhase(Phase::stream);
    watchOnce();
    writer->start();
    try {
        route.handler(request, writer, m_core.limits());
    } catch (const std::exception&) {
        // A stream that failed to start is one lost request, not a dead gateway.
        writer->close();
    }
}

void GatewayConnection::startBody()
{
    m_bodyAllowance.store(std::chrono::duration_cast<asio::steady_timer::duration>(
                              bodyTimeFloor + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(m_bodyWanted / bodyFloorBytesPerSecond))),
        std::memory_order_relaxed);
    enterPhase(Phase::body);
    m_bodyDeadline = asio::steady_timer::clock_type::now() + m_core.limits().bodyDeadline;
    std::string_view carried = std::string_view(m_buffer).substr(m_bodyStart);
    if (!takeBodyBytes(carried))
        return;
    // The header block is parsed and copied; its bytes are not held for the body's life.
    std::string().swap(m_buffer);
    if (bodyComplete())
        return answer();
    readBody();
}

bool GatewayConnection::takeBodyBytes(std::string_view bytes)
{
    if (!m_chunked)
        return appendBody(bytes.substr(0, std::min(bytes.size(), m_bodyWanted - m_body.size())));
    const auto state = m_chunked->feed(bytes, m_decoded);
    if (!m_decoded.empty() && !appendBody(m_decoded))
        return false;
    m_decoded.clear();
    if (state == ChunkedBodyDecoder::State::malformed) {
        takeBody();
        respondBeforeBody(jsonErrorResponse(400, "malformed chunked body: " + m_chunked->problem()));
        return false;
    }
    if (state == ChunkedBodyDecoder::State::tooLarge) {
        takeBody();
        respondBeforeBody(bodyTooLarge());
        return false;
    }
    return true;
}

bool GatewayConnection::bodyComplete() const
{
    return m_chunked ? m_chunked->state() == ChunkedBodyDecoder::State::done : m_body.size() == m_bodyWanted;
}

bool GatewayConnection::appendBody(std::string_view bytes)
{
    const auto needed = m_body.size() + bytes.size();
    if (needed > m_bodyBytesCounted) {
        // Grown by doubling as bytes arrive, never to more than was declared:
        // a declared length alone holds nothing.
        const auto grown = std::min(std::max({ needed, m_bodyBytesCounted * 2, firstBodyCapacity }), m_bodyWanted);
        // A body up to the unchecked size is the connection's own, bounded
        // by the pool; the desktop's are never refused for another's.
        const auto own = m_fromDesktop.load(std::memory_order_relaxed) || m_ownersBody ? grown : m_core.limits().uncheckedBodyBytes;
        const auto shared = grown > own ? grown - own : 0;
        if (shared > m_bodyBytesShared && !m_core.holdBodyBytes(bodyGroup(), shared - m_bodyBytesShared, m_trustedBody)) {
            // What the refused body holds is free before the refusal goes
            // out, not once the connection is gone: a client that retries on
            // the answer must find the room again.
            takeBody();
            respond(jsonErrorResponse(503, busyMessage));
            return false;
        }
        m_bodyBytesShared = std::max(shared, m_bodyBytesShared);
        m_bodyBytesCounted = grown;
        m_body.reserve(grown);
    }
    m_body.append(bytes);
    return true;
}

void GatewayConnection::readBody()
{
    if (!adopt())
        return close();
    watchOnce();
    setDeadline(std::min(asio::steady_timer::clock_type::now() + m_core.limits().bodyIdleTimeout, m_bodyDeadline));
    auto room = m_chunked ? m_chunk.size() : std::min(m_bodyWanted - m_body.size(), m_chunk.size());
    m_socket.async_read_some(asio::buffer(m_chunk.data(), room),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) { self->onBodyRead(error, bytes); });
}

void GatewayConnection::onBodyRead(const boost::system::error_code& error, std::size_t bytes)
{
    if (m_timedOut)
        return;
    countProgress(bytes);
    if (bytes > 0 && !takeBodyBytes(std::string_view(m_chunk.data(), bytes)))
        return;
    // A peer that closes early has its request handled with what it sent;
    // a chunked body cut short is not a body.
    if (error || bytes == 0 || bodyComplete()) {
        clearDeadline();
        if (!bodyComplete() && m_chunked) {
            takeBody();
            return respond(jsonErrorResponse(400, "malformed chunked body: it ended before its last chunk"));
        }
        return answer();
    }
    readBody();
}

std::string GatewayConnection::takeBody()
{
    if (m_bodyBytesShared > 0)
        m_core.releaseBodyBytes(bodyGroup(), m_bodyBytesShared, m_trustedBody);
    m_bodyBytesShared = 0;
    m_bodyBytesCounted = 0;
    return std::exchange(m_body, {});
}

const std::string& GatewayConnection::bodyGroup() const
{
    static const std::string loopback(loopbackBodyGroup);
    if (!m_deviceGroup.empty())
        return m_deviceGroup;
    return m_hold->loopback() ? loopback : m_hold->group();
}

void GatewayConnection::answer()
{
    m_phase.store(Phase::answering, std::memory_order_release);
    if (m_pendingStream) {
        auto [route, request] = std::move(*m_pendingStream);
        m_pendingStream.reset();
        request.body = takeBody();
        return handOver(route, request);
    }
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    bool loopback = isLoopbackRequest(m_clientAddress, transport(), m_head, *handler);
    // The head is the request's from here on: nothing of this connection reads it again.
    auto request = makeRouteRequest(std::move(m_head.method), std::move(m_head.rawTarget), takeBody(), std::move(m_head.headerText), std::nullopt,
        loopback, std::move(m_head.trust));
    request.transport = transport();
    request.localAddress = m_localAddress;
    request.takesGatewayToken = takesGatewayToken(m_clientAddress, transport());
    if (handler->answersAtOnce(request))
        return respondToRequest(respondSafely(*handler, std::move(request), m_clientAddress));
    if (handler->endsWithItsCaller(request)) {
        request.callerGone = m_callerGone.get_token();
        watchCallerWhileAnswering();
    }
    asio::post(m_core.workers(), [self = shared_from_this(), request = std::move(request)]() mutable {
        auto handler = self->m_core.handler();
        auto response = handler ? respondSafely(*handler, std::move(request), self->m_clientAddress) : internalServerErrorResponse(strayFailureBody);
        asio::post(self->m_socket.get_executor(), [self, response = std::move(response)]() mutable { self->respondToRequest(std::move(response)); });
    });
}

void GatewayConnection::respondToRequest(std::string response)
{
    respond(m_headOnly ? withoutBody(std::move(response)) : std::move(response));
}

void GatewayConnection::respondBeforeBody(std::string response)
{
    m_drainAfterAnswer = true;
    respond(std::move(response));
}

void GatewayConnection::afterAnswer()
{
    if (!m_drainAfterAnswer || !adopt())
        return close();
    m_drainAfterAnswer = false;
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    m_drainLeft = maxDrainedBytes;
    enterPhase(Phase::draining);
    watchOnce();
    setDeadline(asio::steady_timer::clock_type::now() + drainTimeout);
    drain();
}

void GatewayConnection::drain()
{
    m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        if (error || bytes == 0 || self->m_timedOut || bytes >= self->m_drainLeft)
            return self->close();
        self->m_drainLeft -= bytes;
        self->drain();
    });
}

void GatewayConnection::respond(std::string response)
{
    m_response = withSecurityHeaders(std::move(response));
    if (!adopted()) {
        auto sent = sendNow(m_descriptor.get(), m_response);
        if (!sent.wouldBlock)
            return sent.error ? close() : afterAnswer();
        if (!adopt())
            return close();
        m_responseSent = sent.bytes;
    }
    enterPhase(Phase::writing);
    watchOnce();
    writeRest();
}

// Piece by piece, so that the budget sees the caller take its answer.
void GatewayConnection::writeRest()
{
    setDeadline(asio::steady_timer::clock_type::now() + m_core.limits().writeTimeout);
    m_socket.async_write_some(asio::buffer(m_response) + m_responseSent, [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        if (error || self->m_timedOut)
            return self->close();
        self->m_responseSent += bytes;
        self->countProgress(bytes);
        if (self->m_responseSent >= self->m_response.size())
            return self->afterAnswer();
        self->writeRest();
    });
}

void GatewayConnection::close()
{
    m_closed = true;
    dropDeadline();
    if (!adopted()) {
        if (m_descriptor.valid())
            shutdownBoth(m_descriptor.get());
        m_descriptor.reset();
        return;
    }
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

} // namespace kiv::brain
