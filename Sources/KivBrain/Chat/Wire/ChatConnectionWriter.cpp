/*
 * Lets a sender write to a client through the gateway's asynchronous writer at the client's pace.
 * A send queues its bytes and then sleeps on a condition variable; the handlers that create sets
 * on the writer wake it when the backlog drains or the connection closes. Events and keep-alive
 * comments both pass through rawSend, so the same waiting and cut-off apply to them.
 */
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"

#include "KivBrain/Gateway/StreamWriterSocket.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace kiv::brain::chat {

namespace asio = boost::asio;

std::shared_ptr<StreamWriterConnection> StreamWriterConnection::create(std::shared_ptr<StreamWriter> writer,
    std::chrono::milliseconds stallTimeout)
{
    auto connection = std::make_shared<StreamWriterConnection>(Key {}, std::move(writer), stallTimeout);
    // The handlers hold the connection weakly: it owns the writer they are set on, so a strong
    // pointer would form a cycle that frees neither.
    std::weak_ptr<StreamWriterConnection> weak = connection;
    auto wake = [weak] {
        if (auto self = weak.lock())
            self->wakeWaiters();
    };
    auto closed = [weak] {
        if (auto self = weak.lock()) {
            self->m_closed.request_stop();
            self->wakeWaiters();
        }
    };
    // This may run after create has returned, so the isOpen check makes up for a close that came
    // before the handlers.
    asio::dispatch(connection->m_writer->socket().executor, [writer = connection->m_writer, wake, closed] {
        writer->setDrainHandler(wake);
        writer->setCloseHandler(closed);
        if (!writer->isOpen())
            closed();
        // A backlog that went out before the handlers were in place woke no one.
        wake();
    });
    return connection;
}

StreamWriterConnection::StreamWriterConnection(Key, std::shared_ptr<StreamWriter> writer, std::chrono::milliseconds stallTimeout)
    : m_writer(std::move(writer))
    , m_stallTimeout(stallTimeout)
{
}

void StreamWriterConnection::send(std::string bytes)
{
    if (!m_writer->write(std::move(bytes)) || onWriterThread())
        return;
    std::unique_lock lock(m_mutex);
    // A closed writer counts as settled, so a close ends the wait even with bytes still queued.
    auto settled = [this] { return !m_writer->isOpen() || m_writer->queuedBytes() == 0; };
    if (m_progress.wait_for(lock, m_stallTimeout, settled))
        return;
    // The close handler takes m_mutex in wakeWaiters; run on this thread under the lock, it would
    // deadlock.
    lock.unlock();
    m_writer->close();
}

void StreamWriterConnection::finish()
{
    m_writer->finish();
}

// For a strand this asks whether the thread runs the io_context beneath it, so a pool thread
// outside the strand counts too. For an executor of another type it answers false, and send waits.
bool StreamWriterConnection::onWriterThread() const
{
    const auto& executor = m_writer->socket().executor;
    if (auto strand = executor.target<asio::strand<asio::io_context::executor_type>>())
        return strand->get_inner_executor().running_in_this_thread();
    if (auto plain = executor.target<asio::io_context::executor_type>())
        return plain->running_in_this_thread();
    return false;
}

void StreamWriterConnection::wakeWaiters()
{
    // Taken so that a sender between its check and its wait cannot miss this.
    std::lock_guard lock(m_mutex);
    m_progress.notify_all();
}

void rawSend(ChatConnection& connection, std::string bytes)
{
    connection.send(std::move(bytes));
}

void writeEvent(ChatConnection& connection, const nlohmann::json& event)
{
    auto frame = eventFrame(event);
    if (!frame)
        return;
    // Read before the send: a caller that has the whole reply may close at once.
    const bool doneToAnOpenCaller = event.is_object() && event.value("type", "") == "done" && !connection.isClosed();
    rawSend(connection, std::move(*frame));
    if (doneToAnOpenCaller)
        connection.noteDoneDelivered();
}

void writePlain(ChatConnection& connection, int status, std::string_view body)
{
    rawSend(connection, plainResponse(status, body));
}

ConnectionWriter::ConnectionWriter(std::shared_ptr<ChatConnection> connection)
    : m_connection(std::move(connection))
{
}

void ConnectionWriter::writeEvent(const nlohmann::json& event)
{
    chat::writeEvent(*m_connection, event);
}

ChatKeepAlive::ChatKeepAlive(std::shared_ptr<ChatConnection> connection, std::chrono::milliseconds interval)
    : m_connection(std::move(connection))
    , m_interval(interval)
    , m_thread([this](std::stop_token stop) { run(stop); })
{
}

ChatKeepAlive::~ChatKeepAlive()
{
    cancel();
}

// The stop request wakes the wait through its token, but a comment already being sent is waited
// for. The joinable test makes a second call, such as the destructor's, harmless.
void ChatKeepAlive::cancel()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

// The interval counts from the end of the previous send, so a send that blocks pushes the next
// comment back.
void ChatKeepAlive::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::unique_lock lock(m_mutex);
        // Nothing but cancellation ends the wait early.
        m_wakeup.wait_for(lock, stop, m_interval, [] { return false; });
        if (stop.stop_requested())
            return;
        lock.unlock();
        chat::rawSend(*m_connection, std::string(chat::keepAliveComment));
    }
}

} // namespace kiv::brain::chat
