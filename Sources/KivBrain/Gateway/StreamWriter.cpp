#include "KivBrain/Gateway/StreamWriter.h"

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/SocketCalls.h"
#include "KivBrain/Gateway/StreamWriterSocket.h"
#include "KivNet/CallerProgress.h"
#include "KivNet/ConnectionBudget.h"
#include "KivText/Text.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::brain {

namespace asio = boost::asio;

namespace {

constexpr std::string_view lastChunk = "0\r\n\r\n";
// How often what the caller took is read from the socket.
constexpr auto takeCheckInterval = std::chrono::seconds(1);
constexpr std::string_view transferEncoding = "transfer-encoding";

std::string chunk(std::string_view bytes)
{
    // An empty chunk would be the last one.
    if (bytes.empty())
        return {};
    return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

bool declaresChunked(std::string_view head)
{
    auto value = parseHeaderValue(transferEncoding, head);
    return value && text::asciiLowercased(*value).find("chunked") != std::string::npos;
}

} // namespace

std::string withoutTransferEncoding(std::string_view head)
{
    std::string kept;
    while (!head.empty()) {
        auto end = head.find("\r\n");
        auto line = head.substr(0, end == std::string_view::npos ? head.size() : end + 2);
        head.remove_prefix(line.size());
        auto colon = line.find(':');
        if (colon == std::string_view::npos || text::asciiLowercased(line.substr(0, colon)) != transferEncoding)
            kept += line;
    }
    return kept;
}

bool readsChunkedResponses(std::string_view headerText)
{
    auto requestLine = headerText.substr(0, headerText.find("\r\n"));
    auto version = requestLine.substr(requestLine.rfind(' ') + 1);
    if (!version.starts_with("HTTP/") || version.size() < 8 || version[6] != '.')
        return false;
    return version[5] > '1' || (version[5] == '1' && version.substr(7) != "0");
}

StreamWriter::StreamWriter(std::unique_ptr<Socket> socket, std::size_t maxQueuedBytes, std::shared_ptr<void> slot, bool clientReadsChunks,
    std::chrono::milliseconds sendBound)
    : m_socket(std::move(socket))
    , m_maxQueuedBytes(maxQueuedBytes)
    , m_clientReadsChunks(clientReadsChunks)
    , m_sendBound(sendBound)
    , m_slot(std::move(slot))
{
}

StreamWriter::~StreamWriter()
{
    boost::system::error_code ignored;
    m_socket->connection().close(ignored);
}

void StreamWriter::start()
{
    m_takenAt.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    asio::dispatch(m_socket->executor, [self = shared_from_this()] {
        self->watchForClose();
        self->checkTaken();
    });
}

bool StreamWriter::stalled(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration grace) const
{
    if (!m_waiting.load(std::memory_order_relaxed))
        return false;
    const auto takenAt = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_takenAt.load(std::memory_order_relaxed)));
    return now - takenAt > grace;
}

// The kernel takes a reply into its send buffer as it is written, so the
// writer's own queue empties whether or not the caller reads: what the
// caller took is what its side acknowledged on the socket that reaches it
// (a relay's, for a caller of the TLS port, whose buffers and socket pair
// would swallow a reply as well). A caller that takes nothing for the send
// bound is gone, however much the buffers still hold; one that takes a
// little at a time is never cut.
void StreamWriter::checkTaken()
{
    if (!m_open)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::optional<net::CallerProgress> progress;
    if (m_delivery) {
        if (m_delivery->measured.load(std::memory_order_acquire))
            progress = net::CallerProgress { m_delivery->taken.load(std::memory_order_relaxed), m_delivery->waiting.load(std::memory_order_relaxed) };
    } else if (m_kernelCounts) {
        progress = net::callerProgress(m_socket->connection().native_handle());
        m_kernelCounts = progress.has_value();
    }
    bool waiting = m_queuedBytes.load() > 0;
    auto taken = m_handedBytes;
    if (progress) {
        taken = progress->taken;
        waiting = waiting || progress->unsent > 0;
    }
    if (taken != m_takenBytes || !waiting) {
        m_takenBytes = taken;
        m_takenAt.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }
    m_waiting.store(waiting, std::memory_order_relaxed);
    if (m_sendBound.count() > 0 && stalled(now, m_sendBound))
        return endStalledOnStrand();
    m_socket->takeCheck.expires_after(takeCheckInterval);
    m_socket->takeCheck.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self)
            self->checkTaken();
    });
}

void StreamWriter::watchForClose()
{
    if (!m_open)
        return;
    m_socket->asyncReadDiscarded([self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        if (error)
            return self->closeOnStrand();
        self->watchForClose();
    });
}

bool StreamWriter::write(std::string bytes)
{
    if (!m_open)
        return false;
    auto size = bytes.size();
    auto before = m_queuedBytes.fetch_add(size);
    if (before > 0 && before + size > m_maxQueuedBytes) {
        m_queuedBytes -= size;
        close();
        return false;
    }
    asio::dispatch(m_socket->executor, [self = shared_from_this(), bytes = std::move(bytes)]() mutable { self->enqueue(std::move(bytes)); });
    return true;
}

std::string StreamWriter::framed(std::string piece)
{
    if (m_framing == BodyFraming::asWritten)
        return piece;
    if (m_framing == BodyFraming::chunked)
        return chunk(piece);
    // The stream's head, which carries the fields every answer does.
    piece = withSecurityHeaders(std::move(piece));
    auto headEnd = piece.find("\r\n\r\n");
    if (headEnd == std::string::npos || !declaresChunked(std::string_view(piece).substr(0, headEnd + 2))) {
        m_framing = BodyFraming::asWritten;
        return piece;
    }
    auto head = std::string_view(piece).substr(0, headEnd + 4);
    auto body = std::string_view(piece).substr(head.size());
    if (!m_clientReadsChunks) {
        m_framing = BodyFraming::asWritten;
        return withoutTransferEncoding(head) + std::string(body);
    }
    m_framing = BodyFraming::chunked;
    return std::string(head) + chunk(body);
}

void StreamWriter::enqueue(std::string bytes)
{
    // Nothing goes after the last chunk.
    if (!m_open || (m_finishing && m_framing == BodyFraming::chunked)) {
        m_queuedBytes -= bytes.size();
        return;
    }
    auto piece = framed(bytes);
    // Added before the piece as written is taken off, so the count never
    // dips below what is really queued.
    m_queuedBytes += piece.size();
    m_queuedBytes -= bytes.size();
    if (piece.empty())
        return;
    m_queue.push(std::move(piece));
    if (!m_sending)
        sendNext();
}

void StreamWriter::sendNext()
{
    auto next = m_queue.tryPop();
    if (!next)
        return;
    m_inFlight = std::move(*next);
    m_sending = true;
    sendFrom(0);
}

// Piece by piece as the socket takes it, so that what it took is known and
// the send bound counts from the latest bytes taken, not from the piece's start.
void StreamWriter::sendFrom(std::size_t offset)
{
    armSendBound();
    m_socket->asyncWriteSome(std::string_view(m_inFlight).substr(offset),
        [self = shared_from_this(), offset](const boost::system::error_code& error, std::size_t bytes) {
            if (!self->m_open || error)
                return self->onSent(true, self->m_inFlight.size());
            self->m_handedBytes += bytes;
            if (offset + bytes < self->m_inFlight.size())
                return self->sendFrom(offset + bytes);
            self->onSent(false, self->m_inFlight.size());
        });
}

void StreamWriter::armSendBound()
{
    if (m_sendBound.count() <= 0)
        return;
    m_socket->sendBound.expires_after(m_sendBound);
    m_socket->sendBound.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self && self->m_sending)
            self->endStalledOnStrand();
    });
}

void StreamWriter::onSent(bool failed, std::size_t size)
{
    m_sending = false;
    m_socket->sendBound.cancel();
    if (!m_open)
        return;
    if (failed)
        return closeOnStrand();
    m_queuedBytes -= size;
    m_inFlight.clear();
    if (m_queue.size() > 0)
        return sendNext();
    if (m_finishing)
        return closeOnStrand();
    if (m_drainHandler)
        m_drainHandler();
}

void StreamWriter::finish()
{
    asio::dispatch(m_socket->executor, [self = shared_from_this()] {
        if (self->m_finishing || !self->m_open)
            return;
        if (self->m_framing == BodyFraming::chunked) {
            self->m_queuedBytes += lastChunk.size();
            self->m_queue.push(std::string(lastChunk));
            self->m_finishing = true;
            if (!self->m_sending)
                self->sendNext();
            return;
        }
        self->m_finishing = true;
        if (!self->m_sending && self->m_queue.size() == 0)
            self->closeOnStrand();
    });
}

void StreamWriter::close()
{
    asio::dispatch(m_socket->executor, [self = shared_from_this()] { self->closeOnStrand(); });
}

void StreamWriter::endStalled()
{
    asio::dispatch(m_socket->executor, [self = shared_from_this()] { self->endStalledOnStrand(); });
}

void StreamWriter::endStalledOnStrand()
{
    if (m_open)
        m_endedStalled.store(true, std::memory_order_release);
    closeOnStrand();
}

std::optional<std::string> StreamWriter::endedBecause() const
{
    if (!m_endedStalled.load(std::memory_order_acquire))
        return std::nullopt;
    return fmt::format("the caller took nothing for {} s", std::chrono::duration_cast<std::chrono::seconds>(m_sendBound).count());
}

void StreamWriter::closeOnStrand()
{
    if (!m_open.exchange(false))
        return;
    m_socket->sendBound.cancel();
    m_socket->takeCheck.cancel();
    boost::system::error_code ignored;
    m_socket->connection().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket->connection().close(ignored);
    // A piece still being sent counts as unsent: its completion, arriving
    // after the close, no longer subtracts it.
    std::size_t unsent = m_inFlight.size();
    for (const auto& piece : m_queue.takeAll())
        unsent += piece.size();
    m_queuedBytes -= unsent;
    m_drainHandler = nullptr;
    // Taken out first: the handler may drop the last owner of its route.
    auto handler = std::exchange(m_closeHandler, nullptr);
    if (handler)
        handler();
}

void StreamWriter::setCloseHandler(std::function<void()> handler)
{
    if (!m_open) {
        if (handler)
            handler();
        return;
    }
    m_closeHandler = std::move(handler);
}

void StreamWriter::setDrainHandler(std::function<void()> handler)
{
    m_drainHandler = std::move(handler);
}

} // namespace kiv::brain
