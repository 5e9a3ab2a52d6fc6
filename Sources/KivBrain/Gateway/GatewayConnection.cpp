#include "KivBrain/Gateway/GatewayConnection.h"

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

bool isLoopbackRequest(const std::string& clientAddress, const std::string& headerText, const GatewayRequestHandler& handler)
{
    if (!isLoopbackAddress(clientAddress))
        return false;
    std::vector<std::string> allowedOrigins;
    if (parseHeaderValue("Origin", headerText)) {
        if (auto access = handler.access(); access.allowedOrigins)
            allowedOrigins = access.allowedOrigins();
    }
    return isLoopbackCaller(clientAddress, headerText, allowedOrigins);
}

// A stray exception from a handler is one failed request; it must not leave
// the thread and end the process.
std::string respondSafely(const GatewayRequestHandler& handler, RouteRequest request, const std::string& clientAddress)
{
    try {
        return handler.respond(std::move(request), clientAddress);
    } catch (const std::exception&) {
        return internalServerErrorResponse(strayFailureBody);
    }
}

// Credentials good enough to have a large body read: what a guarded route
// accepts from a caller off this machine, the per-launch MCP token or a
// running task's agent token.
std::optional<std::string> largeBodyRejection(const std::string& headerText, const GatewayRequestHandler& handler)
{
    auto access = handler.access();
    RequestCredentials credentials { headerText, access.gatewayToken, access.tokenVerifier, std::nullopt, false };
    auto rejection = guardReject(RouteGuard::guarded, credentials);
    if (rejection && !guardReject(RouteGuard::mcp, credentials))
        return std::nullopt;
    if (auto token = bearerToken(headerText); rejection && token && access.isAgentToken && access.isAgentToken(*token))
        return std::nullopt;
    return rejection;
}

} // namespace

GatewayConnection::GatewayConnection(base::FileDescriptor descriptor, tcp protocol, asio::io_context& io, GatewayCore& core,
    std::string clientAddress, bool loopbackAddress, ConnectionAdmission admission)
    : m_descriptor(std::move(descriptor))
    , m_protocol(protocol)
    , m_socket(io)
    , m_core(core)
    , m_clientAddress(std::move(clientAddress))
    , m_loopbackAddress(loopbackAddress)
    , m_admission(admission)
{
}

GatewayConnection::~GatewayConnection()
{
    m_core.releaseBodyBytes(m_bodyBytesCounted);
    m_core.release(m_clientAddress, m_loopbackAddress, m_admission.ticket);
}

void GatewayConnection::start()
{
    m_headerDeadline = asio::steady_timer::clock_type::now() + m_admission.headerDeadline;
    readHead();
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
            if (!received.wouldBlock)
                return onHeadRead(received.error, received.bytes);
        }
        if (!adopt())
            return close();
        setDeadline(m_headerDeadline);
    }
    m_socket.async_read_some(asio::buffer(m_chunk),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) { self->onHeadRead(error, bytes); });
}

void GatewayConnection::onHeadRead(const boost::system::error_code& error, std::size_t bytes)
{
    if (error || bytes == 0 || m_timedOut)
        return close();
    // Only the new bytes and the three before them can complete the terminator.
    auto searchFrom = m_buffer.size() >= headerBlockTerminator.size() - 1 ? m_buffer.size() - (headerBlockTerminator.size() - 1) : 0;
    m_buffer.append(m_chunk.data(), bytes);
    auto end = m_buffer.find(headerBlockTerminator, searchFrom);
    if (end != std::string::npos)
        return onHeadComplete(end);
    if (m_buffer.size() >= maxHeaderBlockBytes)
        return close();
    readHead();
}

void GatewayConnection::onHeadComplete(std::size_t headEnd)
{
    if (!m_loopbackAddress && !m_core.finishHead(m_admission.ticket))
        return close();
    clearDeadline();
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    auto head = parseRequestHead(std::string_view(m_buffer).substr(0, headEnd));
    if (!head)
        return respond(std::string(notFoundResponse));
    m_head = std::move(*head);
    m_headEnd = headEnd;
    m_core.logRequestLine(m_head.method, m_head.rawTarget, m_clientAddress);
    if (auto stream = handler->matchStream(m_head.method, m_head.rawTarget))
        return checkStream(std::move(*stream));
    if (m_head.method != "POST" && m_head.method != "PUT")
        return answer();
    auto declared = parseContentLength(m_head.headerText);
    m_bodyWanted = static_cast<std::size_t>(std::clamp<long long>(declared, 0, static_cast<long long>(maxBodyBytes)));
    if (m_bodyWanted > m_core.limits().uncheckedBodyBytes && !isLoopbackRequest(m_clientAddress, m_head.headerText, *handler))
        return checkCredentialsThenReadBody();
    startBody();
}

void GatewayConnection::checkCredentialsThenReadBody()
{
    // A paired device's token check may save the device list: not on a network thread.
    asio::post(m_core.workers(), [self = shared_from_this()] {
        std::optional<std::string> rejection;
        try {
            auto handler = self->m_core.handler();
            rejection = handler ? largeBodyRejection(self->m_head.headerText, *handler) : internalServerErrorResponse(strayFailureBody);
        } catch (const std::exception&) {
            rejection = internalServerErrorResponse(strayFailureBody);
        }
        asio::post(self->m_socket.get_executor(), [self, rejection = std::move(rejection)]() mutable {
            if (rejection)
                return self->respond(std::move(*rejection));
            self->startBody();
        });
    });
}

void GatewayConnection::checkStream(StreamRoute route)
{
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    StreamRequest request { m_head.method, m_head.rawTarget, m_head.headerText, m_clientAddress,
        isLoopbackRequest(m_clientAddress, m_head.headerText, *handler) };
    // A paired device's token check may save the device list: not on a network thread.
    asio::post(m_core.workers(), [self = shared_from_this(), route = std::move(route), request = std::move(request)]() mutable {
        std::optional<std::string> rejection;
        try {
            if (auto handler = self->m_core.handler()) {
                auto access = handler->access();
                if (access.plainPortRefusal)
                    rejection = access.plainPortRefusal(request.clientAddress, std::string_view(request.target).substr(0, request.target.find('?')), request.headerText);
                if (!rejection)
                    rejection = guardReject(route.guard,
                        { request.headerText, access.gatewayToken, access.tokenVerifier, std::nullopt, request.loopbackCaller });
            } else {
                rejection = internalServerErrorResponse(strayFailureBody);
            }
        } catch (const std::exception&) {
            rejection = internalServerErrorResponse(strayFailureBody);
        }
        asio::post(self->m_socket.get_executor(),
            [self, rejection = std::move(rejection), route = std::move(route), request = std::move(request)]() mutable {
                if (rejection)
                    return self->respond(std::move(*rejection));
                if (route.readsBody)
                    return self->readStreamBody(std::move(route), std::move(request));
                self->handOver(route, request);
            });
    });
}

void GatewayConnection::readStreamBody(StreamRoute route, StreamRequest request)
{
    if (!adopt())
        return close();
    boost::system::error_code error;
    auto remote = m_socket.remote_endpoint(error);
    if (!error)
        request.remoteEndpoint = peerEndpoint(remote);
    auto declared = parseContentLength(m_head.headerText);
    m_bodyWanted = static_cast<std::size_t>(std::clamp<long long>(declared, 0, static_cast<long long>(maxBodyBytes)));
    m_pendingStream.emplace(std::move(route), std::move(request));
    startBody();
}

void GatewayConnection::handOver(const StreamRoute& route, const StreamRequest& request)
{
    if (!adopt())
        return close();
    // The socket becomes the stream's; no deadline of this connection applies.
    m_closed = true;
    dropDeadline();
    auto writer = std::make_shared<StreamWriter>(std::make_unique<StreamWriter::Socket>(std::move(m_socket)),
        m_core.limits().maxQueuedStreamBytes, shared_from_this(), readsChunkedResponses(request.headerText));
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
    m_bodyDeadline = asio::steady_timer::clock_type::now() + m_core.limits().bodyDeadline;
    std::string_view carried = std::string_view(m_buffer).substr(m_headEnd + headerBlockTerminator.size());
    if (!appendBody(carried.substr(0, std::min(carried.size(), m_bodyWanted))))
        return;
    // The header block is parsed and copied; its bytes are not held for the body's life.
    std::string().swap(m_buffer);
    if (m_body.size() == m_bodyWanted)
        return answer();
    readBody();
}

bool GatewayConnection::appendBody(std::string_view bytes)
{
    const auto needed = m_body.size() + bytes.size();
    if (needed > m_bodyBytesCounted) {
        // Grown by doubling as bytes arrive, never to more than was declared:
        // a declared length alone holds nothing.
        const auto grown = std::min(std::max({ needed, m_bodyBytesCounted * 2, firstBodyCapacity }), m_bodyWanted);
        if (!m_core.holdBodyBytes(grown - m_bodyBytesCounted)) {
            // What the refused body holds is free before the refusal goes
            // out, not once the connection is gone: a client that retries on
            // the answer must find the room again.
            takeBody();
            respond(jsonErrorResponse(503, "Service Unavailable", busyMessage));
            return false;
        }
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
    setDeadline(std::min(asio::steady_timer::clock_type::now() + m_core.limits().bodyIdleTimeout, m_bodyDeadline));
    auto room = std::min(m_bodyWanted - m_body.size(), m_chunk.size());
    m_socket.async_read_some(asio::buffer(m_chunk.data(), room),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) { self->onBodyRead(error, bytes); });
}

void GatewayConnection::onBodyRead(const boost::system::error_code& error, std::size_t bytes)
{
    if (m_timedOut)
        return;
    if (bytes > 0 && !appendBody(std::string_view(m_chunk.data(), bytes)))
        return;
    // A peer that closes early has its request handled with what it sent.
    if (error || bytes == 0 || m_body.size() == m_bodyWanted) {
        clearDeadline();
        return answer();
    }
    readBody();
}

std::string GatewayConnection::takeBody()
{
    m_core.releaseBodyBytes(m_bodyBytesCounted);
    m_bodyBytesCounted = 0;
    return std::exchange(m_body, {});
}

void GatewayConnection::answer()
{
    if (m_pendingStream) {
        auto [route, request] = std::move(*m_pendingStream);
        m_pendingStream.reset();
        request.body = takeBody();
        return handOver(route, request);
    }
    const auto* handler = loopHandler();
    if (!handler)
        return close();
    bool loopback = isLoopbackRequest(m_clientAddress, m_head.headerText, *handler);
    auto request = makeRouteRequest(m_head.method, m_head.rawTarget, takeBody(), m_head.headerText, std::nullopt, loopback);
    if (handler->answersAtOnce(request))
        return respond(respondSafely(*handler, std::move(request), m_clientAddress));
    asio::post(m_core.workers(), [self = shared_from_this(), request = std::move(request)]() mutable {
        auto handler = self->m_core.handler();
        auto response = handler ? respondSafely(*handler, std::move(request), self->m_clientAddress) : internalServerErrorResponse(strayFailureBody);
        asio::post(self->m_socket.get_executor(), [self, response = std::move(response)]() mutable { self->respond(std::move(response)); });
    });
}

void GatewayConnection::respond(std::string response)
{
    m_response = std::move(response);
    if (!adopted()) {
        auto sent = sendNow(m_descriptor.get(), m_response);
        if (!sent.wouldBlock || !adopt())
            return close();
        m_responseSent = sent.bytes;
    }
    setDeadline(asio::steady_timer::clock_type::now() + m_core.limits().writeTimeout);
    asio::async_write(m_socket, asio::buffer(m_response) + m_responseSent,
        [self = shared_from_this()](const boost::system::error_code&, std::size_t) { self->close(); });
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
