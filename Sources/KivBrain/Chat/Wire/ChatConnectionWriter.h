#pragma once

#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Gateway/StreamWriter.h"

#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>

namespace kiv::brain::chat {

// The byte side of one chat connection, shared by the turn, its tool
// callbacks and its keep-alive.
class ChatConnection {
public:
    virtual ~ChatConnection() = default;

    // Hands `bytes` over as one send: sends made at the same time never mix
    // their bytes, and go out in the order they were made. Returns once the
    // bytes are out or the connection has ended; a failure is not reported,
    // the turn runs on and its later sends go nowhere.
    virtual void send(std::string bytes) = 0;

    // True once the client has gone or the turn was told to stop: a turn
    // stops asking its model for more as soon as it sees this.
    virtual bool isClosed() const { return false; }

    // Stop is requested when the connection closes: hang a stop_callback on
    // it to cancel a model stream the turn is blocked on.
    virtual std::stop_token stopToken() const { return {}; }

    // Why Kiv ended the connection, when Kiv did rather than its caller.
    virtual std::optional<std::string> endedBecause() const { return std::nullopt; }

    // Whether the turn's `done` went out to a caller still there: a reply
    // told whole was answered, whoever closes first afterwards.
    bool doneDelivered() const { return m_doneDelivered.load(std::memory_order_acquire); }
    void noteDoneDelivered() { m_doneDelivered.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_doneDelivered { false };
};

// A chat connection over the gateway's stream writer. A send waits until the
// writer's backlog has gone out, which holds a fast turn back to the pace of
// a slow client; a client that takes nothing for `stallTimeout` is cut off so
// that the turn cannot hang on it. A send made on the gateway's own threads
// only queues: waiting there would stop the very sending it waits for.
class StreamWriterConnection final : public ChatConnection {
    struct Key {
        explicit Key() = default;
    };

public:
    static constexpr std::chrono::milliseconds defaultStallTimeout = std::chrono::seconds(30);

    // Takes over the writer's close and drain handlers; callable from any
    // thread.
    static std::shared_ptr<StreamWriterConnection> create(std::shared_ptr<StreamWriter> writer,
        std::chrono::milliseconds stallTimeout = defaultStallTimeout);

    void send(std::string bytes) override;
    bool isClosed() const override { return !m_writer->isOpen(); }
    std::stop_token stopToken() const override { return m_closed.get_token(); }
    std::optional<std::string> endedBecause() const override { return m_writer->endedBecause(); }

    // Closes the connection once everything queued is out: the end of the turn.
    void finish();

    // Ends the connection now, dropping what is unsent.
    void close() { m_writer->close(); }

    StreamWriterConnection(Key, std::shared_ptr<StreamWriter> writer, std::chrono::milliseconds stallTimeout);

private:
    bool onWriterThread() const;
    void wakeWaiters();

    const std::shared_ptr<StreamWriter> m_writer;
    const std::chrono::milliseconds m_stallTimeout;
    std::mutex m_mutex;
    std::condition_variable m_progress;
    std::stop_source m_closed;
};

// The turn's low-level writers; none of them fails or reports whether the
// bytes reached the client.
void rawSend(ChatConnection& connection, std::string bytes);

// Frames and sends one event; an event with no JSON form is dropped.
void writeEvent(ChatConnection& connection, const nlohmann::json& event);

void writePlain(ChatConnection& connection, int status, std::string_view body);

// The turn's event writer for callbacks that arrive from the model stream and
// from tool runs at the same time: each event is one send, so they never
// interleave.
class ConnectionWriter {
public:
    explicit ConnectionWriter(std::shared_ptr<ChatConnection> connection);

    void writeEvent(const nlohmann::json& event);

private:
    std::shared_ptr<ChatConnection> m_connection;
};

// Writes the keep-alive comment every `interval` from its own thread, the
// first one `interval` after it starts, until cancelled or destroyed.
class ChatKeepAlive {
public:
    explicit ChatKeepAlive(std::shared_ptr<ChatConnection> connection,
        std::chrono::milliseconds interval = chat::keepAliveInterval);
    ~ChatKeepAlive();
    ChatKeepAlive(const ChatKeepAlive&) = delete;
    ChatKeepAlive& operator=(const ChatKeepAlive&) = delete;

    // Returns once no comment can be written any more, so a "done" written
    // after it is the last thing on the connection.
    void cancel();

private:
    void run(std::stop_token stop);

    const std::shared_ptr<ChatConnection> m_connection;
    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable_any m_wakeup;
    std::jthread m_thread;
};

} // namespace kiv::brain::chat
