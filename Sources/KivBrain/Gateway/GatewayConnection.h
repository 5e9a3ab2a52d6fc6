#pragma once

// The gateway's network machinery, shared by GatewayServer and its
// connections; not for use outside the gateway.

#include <utility>

#include "KivBrain/BrainError.h"
#include "KivBrain/Gateway/RequestLogWriter.h"
#include "KivBrain/Gateway/AcceptPace.h"
#include "KivBrain/Gateway/ChunkedBodyDecoder.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Gateway/GatewayRequestHandler.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBase/FileDescriptor.h"
#include "KivNet/ConnectionBudget.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <condition_variable>
#include <optional>
#include <stop_token>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::brain {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

class GatewayConnection;

// When each connection of one network loop is dropped unless it got further,
// in order under the loop's one timer: a connection's deadline moves at each
// step of a request without a timer of its own being armed, cancelled and
// freed, which costs the reactor's lock and a system call every time. Used on
// its loop's thread only.
class ConnectionDeadlines {
public:
    using Clock = asio::steady_timer::clock_type;
    using Entries = std::multimap<Clock::time_point, std::weak_ptr<GatewayConnection>>;
    using Entry = Entries::iterator;

    explicit ConnectionDeadlines(asio::io_context& io);
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

    // Names `connection` to be dropped when `deadline` passes.
    Entry add(Clock::time_point deadline, std::weak_ptr<GatewayConnection> connection);
    // Moves an entry to another deadline; time_point::max() holds it unarmed.
    void move(Entry& entry, Clock::time_point deadline);
    void remove(Entry entry);

private:
    void arm();
    void onTimer(const boost::system::error_code& error);

    Entries m_entries;
    asio::steady_timer m_timer;
    // When the pending wait ends; max when none is pending.
    Clock::time_point m_armedFor { Clock::time_point::max() };
};

// A connection's place in the budget: its hold counts it until it goes (a
// relayed TLS caller shares the relay's), and its header deadline is shorter
// when the pool is crowded.
struct ConnectionAdmission {
    net::SharedHold hold;
    std::chrono::milliseconds headerDeadline {};
    // How long the first read may look for a head that is on its way before
    // the connection waits on its loop's reactor; zero: not at all.
    std::chrono::microseconds headWait {};
    // The deadlines of the network loop that serves this one.
    ConnectionDeadlines* deadlines { nullptr };
    // That loop's copy of the handler, read on its thread alone.
    const std::shared_ptr<const GatewayRequestHandler>* handler { nullptr };
};

class GatewayCore {
public:
    GatewayCore(std::shared_ptr<const GatewayRequestHandler> handler, ConnectionLimits limits,
        std::function<void(std::string_view)> requestLog, bool logsOwnPolls = false);
    ~GatewayCore();
    GatewayCore(const GatewayCore&) = delete;
    GatewayCore& operator=(const GatewayCore&) = delete;

    // Binds the socket without listening, so a port another process holds
    // fails here while callers are still refused; answers the bound port.
    BrainExpected<std::uint16_t> bind(const std::string& bindHost, std::uint16_t port);
    // Listens on the bound socket and takes callers.
    BrainExpected<void> listen();
    void stopListening();
    bool isBound() const { return m_bound.load(); }
    bool isListening() const { return m_listening.load(); }

    // Empty once the gateway is shutting down: a connection still reading
    // then closes instead of answering.
    std::shared_ptr<const GatewayRequestHandler> handler() const { return m_handler.load(); }
    const ConnectionLimits& limits() const { return m_limits; }
    asio::thread_pool& workers() { return m_workers; }

    // The one count of every connection both ports hold.
    net::ConnectionBudget& budget() { return *m_budget; }
    const std::shared_ptr<net::ConnectionBudget>& sharedBudget() const { return m_budget; }
    std::size_t openConnections() { return m_budget->openConnections(); }
    // Connections waiting on the reactor for their head, which tells a
    // lone caller from a crowd.
    void headWaitBegins() { m_awaitingHeads.fetch_add(1, std::memory_order_relaxed); }
    void headWaitEnds() { m_awaitingHeads.fetch_sub(1, std::memory_order_relaxed); }

    // Serves a caller of the pairing port, whose bytes `plainEnd` relays out
    // of TLS, on one of the network loops, under the same caps as the rest.
    // `hold` is the relay's, counted in before its handshake.
    void serveRelayed(base::FileDescriptor plainEnd, const tcp::endpoint& caller, net::SharedHold hold);

    // Sets aside body bytes for a caller of `group` (empty: loopback), or
    // answers false: every group has a bounded share, and bodies of callers
    // who showed no credential share one allowance besides, which those who
    // did (`trusted`) never wait for.
    bool holdBodyBytes(const std::string& group, std::size_t bytes, bool trusted);
    void releaseBodyBytes(const std::string& group, std::size_t bytes, bool trusted);

    // "[Brain.INFO] [Gateway] METHOD path from client", the query left out
    // (it may carry what was searched for). Who asks decides, never what is
    // asked: the desktop's own requests (`fromDesktop`: they carry its
    // per-launch secret) are debug lines, written only when the log is
    // verbose; every other caller's is an info line, whatever its path.
    void logRequestLine(std::string_view method, std::string_view target, std::string_view client, bool fromDesktop = false) const;

private:
    struct NetworkLoop;
    static std::vector<std::unique_ptr<NetworkLoop>> makeLoops();
    // Runs `task` on every network loop and returns once all have run it.
    void onEveryLoop(const std::function<void(NetworkLoop&)>& task);
    void acceptWaiting(NetworkLoop& loop);
    void awaitCallers(NetworkLoop& loop);
    static std::expected<void, boost::system::error_code> openAcceptor(tcp::acceptor& acceptor, tcp::endpoint& endpoint, bool dualStack);
    void serve(NetworkLoop& loop, base::FileDescriptor descriptor, const tcp::endpoint& peer, net::SharedHold relayedHold = nullptr);
    std::chrono::microseconds headWaitFor(NetworkLoop& loop);
    void setPace(NetworkLoop& loop, AcceptPace::Change change);
    static void closeAcceptor(NetworkLoop& loop);

    const ConnectionLimits m_limits;
    // Declared first so it outlives every connection that counts itself.
    std::shared_ptr<net::ConnectionBudget> m_budget;
    std::atomic<std::size_t> m_awaitingHeads { 0 };
    std::mutex m_bodiesMutex;
    std::size_t m_untrustedBodyBytes { 0 };
    std::unordered_map<std::string, std::size_t> m_bodyBytesPerGroup;
    std::atomic<std::shared_ptr<const GatewayRequestHandler>> m_handler;
    std::unique_ptr<RequestLogWriter> m_logWriter;
    const std::function<void(std::string_view)> m_requestLog;
    const bool m_logsOwnPolls;
    // One context per network thread, each run by its own thread alone, so
    // a connection's reads, writes and deadlines never cross threads. Each
    // loop accepts on its own copy of the listening socket and serves what
    // it accepts.
    struct NetworkLoop {
        explicit NetworkLoop()
            : io(1)
            , workGuard(asio::make_work_guard(io))
            , acceptor(io)
            , acceptRetry(io)
            , deadlines(io)
        {
        }
        asio::io_context io;
        asio::executor_work_guard<asio::io_context::executor_type> workGuard;
        tcp::acceptor acceptor;
        asio::steady_timer acceptRetry;
        ConnectionDeadlines deadlines;
        // The core's handler, held apart so that the connections of this loop
        // read it without the atomic's lock and count, which both loops would
        // otherwise take for every request; emptied on the loop's thread when
        // the gateway stops.
        std::shared_ptr<const GatewayRequestHandler> handler;
    };
    std::vector<std::unique_ptr<NetworkLoop>> m_loops;
    asio::thread_pool m_workers;
    std::atomic<bool> m_bound { false };
    std::atomic<bool> m_listening { false };
    std::uint16_t m_boundPort { 0 };
    std::vector<std::thread> m_networkThreads;
    std::atomic<std::size_t> m_nextRelayLoop { 0 };
    AcceptPace m_acceptPace;
    // Orders the loops' settings of the listener, so the last one set is the pace's latest.
    std::mutex m_paceMutex;
};

// One accepted connection: reads one bounded request, hands it to the route
// chain on a worker thread, writes the answer and closes. A streaming route
// gets the live connection instead and writes for as long as it runs.
// What can be read or written at once is, on the bare descriptor; only a
// connection that has to wait is given to the loop's reactor, which costs a
// registration, a mode switch and a deregistration, and arms its deadline.
class GatewayConnection : public std::enable_shared_from_this<GatewayConnection>, public net::HeldConnection {
public:
    // The connection was admitted for `clientAddress` and is released from
    // the caps when it goes. `descriptor` is a connected, non-blocking socket
    // of `protocol`, served on `io`.
    // `relayedCaller` names the caller of the pairing port whose bytes the
    // descriptor relays, already out of TLS.
    GatewayConnection(base::FileDescriptor descriptor, tcp protocol, asio::io_context& io, GatewayCore& core, std::string clientAddress,
        bool loopbackAddress, ConnectionAdmission admission, std::optional<PeerEndpoint> relayedCaller = std::nullopt);
    ~GatewayConnection();
    GatewayConnection(const GatewayConnection&) = delete;
    GatewayConnection& operator=(const GatewayConnection&) = delete;

    void start();
    // Ends the connection, or its stream, for a newcomer; run on its executor.
    void evict();
    bool stalled(std::chrono::steady_clock::time_point now) const override;
    void end() override;
    const std::string& clientAddress() const { return m_clientAddress; }

private:
    friend class ConnectionDeadlines;
    // Gives the descriptor to the loop's reactor, before the first wait.
    bool adopt();
    bool adopted() const { return m_socket.is_open(); }
    void setDeadline(asio::steady_timer::time_point deadline);
    void clearDeadline();
    void dropDeadline();
    // Called by the loop's deadlines once this connection's has passed.
    void onDeadline();
    void readHead();
    void onHeadRead(const boost::system::error_code& error, std::size_t bytes);
    void onHeadComplete(HeaderBlockEnd end);
    // False when the connection was dropped for a newcomer while it waited.
    bool finishHead();
    // The head read, the caller takes its place by who it shows it is;
    // false when there is none for it.
    bool settleStanding(const GatewayRequestHandler& handler);
    // Where the request stands, as the budget reads it from another thread.
    enum class Phase : std::uint8_t { head, body, answering, writing, stream, draining };
    void enterPhase(Phase phase);
    void countProgress(std::size_t bytes);
    // Once it has to wait, the connection may be ended for a newcomer.
    void watchOnce();
    // While a route makes its answer: the caller closing its side raises the
    // request's callerGone.
    void watchCallerWhileAnswering();
    void checkStream(StreamRoute route);
    void handOver(const StreamRoute& route, const StreamRequest& request);
    void readStreamBody(StreamRoute route, StreamRequest request);
    // Whose part of the stream share the stream takes. Run on a worker.
    net::ConnectionBudget::StreamCaller streamCallerOf(const GatewayAccess& access, const StreamRequest& request) const;
    // How the body comes, from the head; the answer to give at once when
    // it cannot be read.
    std::optional<std::string> frameBody();
    static std::string bodyTooLarge();
    // The answer the head alone decides, if any: no route, or a route that
    // refuses the caller. Run on a worker.
    std::optional<std::string> answerBeforeBody(const GatewayRequestHandler& handler, bool largeBody, bool loopback);
    void screenThenReadBody(bool largeBody, bool loopback);
    const std::string& bodyGroup() const;
    // Says "100 Continue" first to a client that waits for it.
    void continueToBody();
    void startBody();
    // False when the body ended the request with an answer.
    bool takeBodyBytes(std::string_view bytes);
    bool bodyComplete() const;
    bool appendBody(std::string_view bytes);
    void readBody();
    void onBodyRead(const boost::system::error_code& error, std::size_t bytes);
    void answer();
    // The route's answer; only its head for HEAD.
    void respondToRequest(std::string response);
    // An answer given while the peer may still be sending its request.
    void respondBeforeBody(std::string response);
    void afterAnswer();
    void drain();
    void respond(std::string response);
    void writeRest();
    void close();
    std::string takeBody();
    // The handler as this connection's network thread sees it; empty once
    // the gateway is stopping. Worker threads ask the core.
    const GatewayRequestHandler* loopHandler() const { return m_admission.handler->get(); }
    CallerTransport transport() const { return m_relayedCaller ? CallerTransport::tls : CallerTransport::plain; }

    // First, so that it goes after every descriptor of the connection has closed.
    net::SharedHold m_hold;
    // Held here until the connection first has to wait; then m_socket's.
    base::FileDescriptor m_descriptor;
    std::stop_source m_callerGone;
    const tcp m_protocol;
    tcp::socket m_socket;
    const asio::io_context::executor_type m_executor;
    GatewayCore& m_core;
    std::string m_clientAddress;
    bool m_loopbackAddress { false };
    const ConnectionAdmission m_admission;
    const std::optional<PeerEndpoint> m_relayedCaller;
    // Where a caller in 100.64.0.0/10 reached this machine; empty for others.
    std::string m_localAddress;
    // The header deadline counts from the accept, whenever the first wait arms it.
    asio::steady_timer::time_point m_headerDeadline {};
    std::string m_buffer;
    // Left unfilled: a read writes it before anything reads it, and zeroing
    // 16 kB for every connection shows in a busy gateway's profile.
    std::array<char, 16384> m_chunk;
    RequestHead m_head;
    // Grows as bytes arrive.
    std::string m_body;
    std::size_t m_bodyWanted { 0 };
    // Capacity set aside for m_body (what it may grow to); beyond the first
    // unchecked bytes, which the connection's own place covers, it is
    // counted against the caller's group.
    std::size_t m_bodyBytesCounted { 0 };
    std::size_t m_bodyBytesShared { 0 };
    // The caller showed a device's or the gateway's token before its body.
    std::atomic<bool> m_trustedBody { false };
    // The gateway's token: its body counts against no one's bytes.
    bool m_ownersBody { false };
    // A paired device's bodies count against the device, from any address.
    std::string m_deviceGroup;
    // How long the whole body may take, from its size, before it is no progress.
    std::atomic<asio::steady_timer::duration> m_bodyAllowance { asio::steady_timer::duration::max() };
    asio::steady_timer::time_point m_bodyDeadline {};
    // Where the body's first bytes start in m_buffer.
    std::size_t m_bodyStart { 0 };
    // Set for a chunked body; m_bodyWanted is then the cap.
    std::optional<ChunkedBodyDecoder> m_chunked;
    // Decoded chunk data on its way into m_body.
    std::string m_decoded;
    bool m_headOnly { false };
    bool m_expectsContinue { false };
    // Set for an answer given before the body was read.
    bool m_drainAfterAnswer { false };
    std::size_t m_drainLeft { 0 };
    // Set while the body of a streaming route is read.
    std::optional<std::pair<StreamRoute, StreamRequest>> m_pendingStream;
    std::string m_response;
    // What of m_response went out at once.
    std::size_t m_responseSent { 0 };
    bool m_timedOut { false };
    bool m_closed { false };
    // Set from its first wait for the head until the head is in.
    bool m_awaitsHead { false };
    // Its place among the loop's deadlines from its first wait to close.
    std::optional<ConnectionDeadlines::Entry> m_deadline;
    // Written on the loop's thread, read by the budget on any.
    std::atomic<Phase> m_phase { Phase::head };
    // When the phase last moved a pace's worth of bytes (or began).
    std::atomic<asio::steady_timer::clock_type::rep> m_progressAt { 0 };
    // When the phase began.
    std::atomic<asio::steady_timer::clock_type::rep> m_phaseAt { 0 };
    std::uint64_t m_phaseBytes { 0 };
    std::uint64_t m_markedBytes { 0 };
    // The desktop's own request (its per-launch secret): never ended for a newcomer.
    std::atomic<bool> m_fromDesktop { false };
    bool m_watched { false };
    // Of the stream share, and what the stream's work opens on its behalf.
    net::ConnectionBudget::StreamCaller m_streamCaller;
    std::uint64_t m_streamTicket { 0 };
    std::optional<net::BudgetDraw> m_streamDraw;
    // Set before the phase turns to stream, and not after.
    std::weak_ptr<StreamWriter> m_writer;
};

} // namespace kiv::brain
