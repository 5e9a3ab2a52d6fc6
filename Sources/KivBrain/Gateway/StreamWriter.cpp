#include "KivBrain/Gateway/StreamWriter.h"

#include "KivBrain/Gateway/StreamWriterSocket.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>

namespace kiv::brain {

namespace asio = boost::asio;

StreamWriter::StreamWriter(std::unique_ptr<Socket> socket, std::size_t maxQueuedBytes, std::shared_ptr<void> slot)
    : m_socket(std::move(socket))
    , m_maxQueuedBytes(maxQueuedBytes)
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
    asio::dispatch(m_socket->executor, [self = shared_from_this()] { self->watchForClose(); });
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

void StreamWriter::enqueue(std::string bytes)
{
    if (!m_open) {
        m_queuedBytes -= bytes.size();
        return;
    }
    m_queue.push(std::move(bytes));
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
    m_socket->asyncWrite(m_inFlight,
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) { self->onSent(error.failed(), self->m_inFlight.size()); });
}

void StreamWriter::onSent(bool failed, std::size_t size)
{
    m_sending = false;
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
        self->m_finishing = true;
        if (!self->m_sending && self->m_queue.size() == 0)
            self->closeOnStrand();
    });
}

void StreamWriter::close()
{
    asio::dispatch(m_socket->executor, [self = shared_from_this()] { self->closeOnStrand(); });
}

void StreamWriter::closeOnStrand()
{
    if (!m_open.exchange(false))
        return;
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
