#pragma once

#include "KivBase/Channel.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

namespace kiv::net {
struct CallerDelivery;
}

namespace kiv::brain {

// The write side of a connection handed to a streaming route: the route
// writes its whole response through it, piece by piece, for as long as it
// likes. No read or idle deadline applies. Each write is one send, so two
// writers (an event and a heartbeat) never interleave inside a piece.
//
// The writer keeps itself alive while its connection is open. It watches the
// socket for the client going away (the client sends nothing after its
// request, so any end of the read side means it is gone), and ends the
// stream on the first failed send or when the unsent backlog would pass its
// cap. Handlers run on the connection's strand; a route that owns the writer
// should capture itself weakly in them, or the two keep each other alive.
//
// The first piece is the response head, and the writer frames the body as
// that head declares: after a head with "Transfer-Encoding: chunked" every
// piece goes out as one chunk and finish() ends the body with the last
// chunk, while a stream cut short (close(), a failed send) has none, so the
// client can tell a cut from an end. A client that cannot read chunks (an
// HTTP/1.0 request) gets the head without that line and a body that runs
// until the connection closes.
class StreamWriter : public std::enable_shared_from_this<StreamWriter> {
public:
    // The connection's socket and strand. Complete in StreamWriterSocket.h,
    // for the gateway and for routes that run timers on the strand: a route's
    // header names the writer without paying for the networking headers.
    struct Socket;

    // `slot` is held until the writer is gone, so the stream keeps counting
    // against the gateway's connection cap. A send the client takes nothing
    // of for `sendBound` ends the stream, however full the gateway is: a
    // client that reads nothing holds no descriptors for long. Zero: no bound.
    StreamWriter(std::unique_ptr<Socket> socket, std::size_t maxQueuedBytes, std::shared_ptr<void> slot, bool clientReadsChunks = true,
        std::chrono::milliseconds sendBound = {});
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // What the caller took is read from `delivery`, which the relay in
    // front of it sets, rather than from the writer's own socket, whose
    // other end is the relay's. Called by the gateway before start(); the
    // delivery outlives the writer's slot.
    void measureThrough(const net::CallerDelivery* delivery) { m_delivery = delivery; }

    // Starts watching for the client going away. Called once by the gateway
    // before the route gets the writer.
    void start();

    // Queues `bytes` as one send; callable from any thread. False when the
    // stream has ended, or when the backlog would pass the cap, which ends
    // the stream (a client that stopped reading is cut off rather than let
    // grow the gateway's memory). A piece sent into an empty queue is always
    // accepted, whatever its size.
    bool write(std::string bytes);

    // Closes the connection once everything queued is sent; callable from
    // any thread.
    void finish();

    // Ends the stream now, dropping what is unsent; callable from any thread.
    void close();

    // Ends it as one whose caller took nothing for the send bound.
    void endStalled();

    // Why Kiv ended the stream, when it did: its caller took nothing for
    // the send bound. None while it runs, and for a stream that ended by
    // itself or because its caller left.
    std::optional<std::string> endedBecause() const;

    // The bound past which a caller that takes nothing is gone.
    std::chrono::milliseconds sendBound() const { return m_sendBound; }

    bool isOpen() const { return m_open.load(); }

    // Bytes accepted by write() and not yet sent.
    std::size_t queuedBytes() const { return m_queuedBytes.load(); }

    // Whether the caller has taken nothing for longer than `grace` while
    // bytes wait for it, in the writer's queue or in the kernel's send
    // buffer, which swallows a reply as it is written; callable from any thread.
    bool stalled(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration grace) const;

    // Called once, on the strand, when the stream ends for any reason; at
    // once when it has already ended. Set on the strand.
    void setCloseHandler(std::function<void()> handler);

    // Called on the strand each time the queue has been sent out completely.
    // Set on the strand.
    void setDrainHandler(std::function<void()> handler);

    Socket& socket() const { return *m_socket; }

private:
    enum class BodyFraming {
        beforeHead,
        asWritten,
        chunked,
    };

    void watchForClose();
    std::string framed(std::string piece);
    void enqueue(std::string bytes);
    void sendNext();
    void onSent(bool failed, std::size_t size);
    void sendFrom(std::size_t offset);
    void armSendBound();
    void checkTaken();
    void endStalledOnStrand();
    void closeOnStrand();

    const std::unique_ptr<Socket> m_socket;
    const std::size_t m_maxQueuedBytes;
    const bool m_clientReadsChunks;
    const std::chrono::milliseconds m_sendBound;
    std::shared_ptr<void> m_slot;
    std::atomic<bool> m_open { true };
    std::atomic<std::size_t> m_queuedBytes { 0 };
    // Touched only on the strand. The piece being sent stays in m_inFlight
    // until its send completes, since the socket reads it meanwhile.
    Channel<std::string> m_queue;
    std::string m_inFlight;
    bool m_sending { false };
    // Bytes the socket has taken from the writer, and of those what the
    // caller had taken at the last check; on the strand.
    std::uint64_t m_handedBytes { 0 };
    std::uint64_t m_takenBytes { 0 };
    // Cleared once the socket turns out not to tell what its caller took.
    bool m_kernelCounts { true };
    const net::CallerDelivery* m_delivery { nullptr };
    std::atomic<bool> m_endedStalled { false };
    // When the caller last took a byte, or had nothing waiting.
    std::atomic<std::chrono::steady_clock::rep> m_takenAt { 0 };
    std::atomic<bool> m_waiting { false };
    bool m_finishing { false };
    BodyFraming m_framing { BodyFraming::beforeHead };
    std::function<void()> m_closeHandler;
    std::function<void()> m_drainHandler;
};

// Whether the request whose header block is `headerText` (request line
// first) may be answered with a chunked body: HTTP/1.1 and later.
bool readsChunkedResponses(std::string_view headerText);

// The head without its Transfer-Encoding line, for a client that reads the
// body to the end of the connection instead.
std::string withoutTransferEncoding(std::string_view head);

} // namespace kiv::brain
