/*
 * Accepts TCP connections on the io context's loop, gives each admitted one a worker thread for
 * the responder's handshake, and queues the channels that succeed for nextChannel(). A connection
 * passes from acceptNext() to admit(), then to runHandshake() on its own thread, which puts the
 * channel in m_pending and wakes the waiters. The acceptor and its retry timer are touched only by
 * handlers on the io context and without a lock, so those handlers must not overlap. Attempts,
 * counts, refusal notes and pending channels are guarded by m_mutex, which no thread may hold
 * while joining a worker, since a worker takes it to finish.
 */
#include "KivMesh/Transport/MeshAuthenticatedListener.h"

#include "KivBase/KIVLog.h"

#include "KivMesh/Transport/NWFrameTransport.h"

#include <boost/asio/post.hpp>

#include <fmt/format.h>

#include <future>
#include <system_error>
#include <thread>

namespace kiv::mesh {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Addresses whose refusals are remembered before the stale ones go.
constexpr std::size_t maxRefusalNotes = 1024;
// How long the acceptor rests after an accept failed (out of descriptors):
// the callers wait in the queue meanwhile.
constexpr auto acceptRetryDelay = std::chrono::milliseconds(50);

// Lends the channel a pipe the listener can still close from outside, so a
// stopping node need not wait out a handshake's time limit.
class SharedPipe final : public MeshFrameTransport {
public:
    explicit SharedPipe(std::shared_ptr<MeshFrameTransport> pipe)
        : m_pipe(std::move(pipe))
    {
    }
    MeshExpected<void> sendFrame(std::string_view frame) override { return m_pipe->sendFrame(frame); }
    MeshExpected<std::string> receiveFrame() override { return m_pipe->receiveFrame(); }
    MeshExpected<std::string> receiveFrameWithin(std::size_t limit) override { return m_pipe->receiveFrameWithin(limit); }
    bool receivesAsynchronously() const override { return m_pipe->receivesAsynchronously(); }
    void receiveFrameAsync(FrameHandler done) override { m_pipe->receiveFrameAsync(std::move(done)); }
    void close() override { m_pipe->close(); }
    void closeSending() override { m_pipe->closeSending(); }
    std::string remoteAddress() const override { return m_pipe->remoteAddress(); }
    bool hasWaitingInput() const override { return m_pipe->hasWaitingInput(); }
    std::uint64_t receivedBytes() const override { return m_pipe->receivedBytes(); }

private:
    std::shared_ptr<MeshFrameTransport> m_pipe;
};

} // namespace

// One handshake worker and what the listener needs to end or account for it. The worker keeps a
// reference to it, so it lives behind a unique_ptr and stays at one address when its list node
// moves.
struct MeshAuthenticatedListener::Attempt {
    // Weak, so that a finished attempt waiting to be joined does not keep a connection alive.
    std::weak_ptr<MeshFrameTransport> pipe;
    std::string address;
    std::atomic<bool> done { false };
    // Declared last and so destroyed first: the join happens while the fields the worker uses
    // still exist.
    std::jthread thread;
};

MeshAuthenticatedListener::MeshAuthenticatedListener(std::shared_ptr<MeshIO> io, MeshIdentity& identity, Settings settings)
    : m_io(std::move(io))
    , m_identity(identity)
    , m_settings(std::move(settings))
{
}

MeshAuthenticatedListener::~MeshAuthenticatedListener()
{
    stop();
    // Handshakes still running end now rather than at their time limit.
    std::list<std::unique_ptr<Attempt>> attempts;
    std::vector<std::shared_ptr<MeshFrameTransport>> running;
    {
        // The swap and the weak locks share one critical section with the end of runHandshake(),
        // so a worker has either given up its pipe and queued its channel, or its pipe is closed
        // below.
        std::lock_guard lock(m_mutex);
        attempts.swap(m_attempts);
        for (auto& attempt : attempts)
            if (auto pipe = attempt->pipe.lock())
                running.push_back(std::move(pipe));
    }
    for (auto& pipe : running)
        pipe->close();
    running.clear();
    // Joins every worker, with the mutex free because each needs it to finish. The pipes were
    // closed first so that the joins are short.
    attempts.clear();
    std::lock_guard lock(m_mutex);
    // A worker may have delivered after stop() emptied the queue; with all of them joined, nothing
    // can be added after this.
    m_pending.clear();
}

// noteRefusal() calls this with m_mutex held, so a log function from the settings must not call
// back into methods that lock it, such as inflightCount().
void MeshAuthenticatedListener::log(const std::string& line) const
{
    if (m_settings.log)
        m_settings.log(line);
    else
        base::KIVLog::info(line, "Mesh");
}

// Does the opening on the loop and blocks until it reports back, so it must not be called from the
// only thread running that loop.
MeshExpected<std::uint16_t> MeshAuthenticatedListener::start(const std::string& host, std::uint16_t port)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto claimed = claimFirstStart(m_started, m_stopped); !claimed)
            return std::unexpected(claimed.error());
    }
    auto opened = std::make_shared<std::promise<MeshExpected<std::uint16_t>>>();
    auto future = opened->get_future();
    asio::post(m_io->context(), [this, opened, host, port] {
        error_code error;
        // Takes a literal IP address; a host name is not resolved and fails here.
        auto address = asio::ip::make_address(host, error);
        if (error) {
            log("the listener could not open: " + error.message());
            opened->set_value(meshFail(MeshTransportError::connectionLost));
            return;
        }
        auto acceptor = std::make_unique<tcp::acceptor>(m_io->context());
        const tcp::endpoint endpoint(address, port);
        // Each step runs only if the one before succeeded, so `error` keeps the first failure. The
        // address reuse option has to be set between open and bind to affect the bind.
        acceptor->open(endpoint.protocol(), error);
        if (!error)
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor->bind(endpoint, error);
        if (!error)
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            log("the listener could not open: " + error.message());
            opened->set_value(meshFail(MeshTransportError::connectionLost));
            return;
        }
        // Read back from the socket, because with port 0 the system picks the number during bind.
        const auto bound = acceptor->local_endpoint().port();
        m_acceptor = std::move(acceptor);
        // Made before the first accept, since acceptLater() uses the timer without a null check.
        m_acceptRetry = std::make_unique<asio::steady_timer>(m_io->context());
        acceptNext();
        opened->set_value(bound);
    });
    MeshExpected<std::uint16_t> bound = meshFail(MeshTransportError::connectionLost);
    try {
        bound = future.get();
    } catch (const std::future_error&) {
        return meshFail(MeshTransportError::connectionLost);
    }
    // Announced only after a successful bind, when the real port is known.
    if (bound && m_settings.advertiser)
        m_settings.advertiser->advertise(*bound, m_settings.serviceName, m_settings.txtRecord);
    return bound;
}

void MeshAuthenticatedListener::acceptNext()
{
    m_acceptor->async_accept([this](error_code error, tcp::socket socket) {
        // Closing the acceptor ends a waiting accept with operation_aborted. An accept that had
        // already succeeded finds the acceptor shut and its socket closes as it goes out of scope.
        if (error == asio::error::operation_aborted || !m_acceptor || !m_acceptor->is_open())
            return;
        if (error)
            return acceptLater();
        admit(std::move(socket));
        acceptNext();
    });
}

void MeshAuthenticatedListener::acceptLater()
{
    m_acceptRetry->expires_after(acceptRetryDelay);
    m_acceptRetry->async_wait([this](error_code error) {
        // stop() cancels the timer, which arrives here as an error; the open check covers a timer
        // that had already expired when the acceptor closed.
        if (error || !m_acceptor || !m_acceptor->is_open())
            return;
        acceptNext();
    });
}

// Runs on the loop's thread, so it only counts the connection and starts a worker; the handshake
// itself would hold up further accepts.
void MeshAuthenticatedListener::admit(tcp::socket socket)
{
    // Joined here, as connections come, so a stream of connections that
    // fail at once holds no more workers than are in flight.
    reapFinishedAttempts();
    error_code error;
    // Fails if the peer has already gone. Nothing has been counted yet, so closing the socket is
    // enough.
    const auto remote = socket.remote_endpoint(error);
    if (error) {
        socket.close(error);
        return;
    }
    const auto address = remote.address().to_string();
    // Held until the thread is stored in its attempt. A worker needs this mutex to mark itself
    // done, so even one that fails at once cannot be reaped before `placed.thread` is set.
    std::lock_guard lock(m_mutex);
    if (auto reason = refusalReason(address)) {
        noteRefusal(address, *reason);
        socket.close(error);
        return;
    }
    ++m_inflight;
    ++m_inflightByAddress[address];
    std::shared_ptr<MeshFrameTransport> pipe = std::make_shared<NWFrameTransport>(m_io, std::move(socket));
    auto attempt = std::make_unique<Attempt>();
    attempt->pipe = pipe;
    attempt->address = address;
    auto& placed = *m_attempts.emplace_back(std::move(attempt));
    try {
        placed.thread = std::jthread([this, &placed, pipe]() mutable { runHandshake(placed, std::move(pipe)); });
    } catch (const std::system_error& failure) {
        // The mutex is still held, so the last entry is the one just added. The counts are undone
        // here because no runHandshake() will run to do it.
        m_attempts.pop_back();
        m_inflight = m_inflight > 0 ? m_inflight - 1 : 0;
        if (auto held = m_inflightByAddress.find(address); held != m_inflightByAddress.end() && --held->second == 0)
            m_inflightByAddress.erase(held);
        pipe->close();
        noteRefusal(address, std::string("no handshake worker could start: ") + failure.what());
    }
}

// Needs the mutex held. The counts do not yet include the new connection: with 49 in flight it is
// admitted as the 50th, and with 50 it is refused.
std::optional<std::string> MeshAuthenticatedListener::refusalReason(const std::string& address) const
{
    if (m_inflight >= maxInflightHandshakes)
        return fmt::format("{} handshakes in flight (cap {})", m_inflight, maxInflightHandshakes);
    auto fromAddress = m_inflightByAddress.find(address);
    if (fromAddress != m_inflightByAddress.end() && fromAddress->second >= maxInflightHandshakesPerAddress)
        return fmt::format("{} handshakes in flight from this address (cap {})", fromAddress->second, maxInflightHandshakesPerAddress);
    return std::nullopt;
}

// Called with the mutex held; the line is written once per address and
// interval, with the count of the refusals it stands for.
void MeshAuthenticatedListener::noteRefusal(const std::string& address, const std::string& reason)
{
    const auto now = std::chrono::steady_clock::now();
    auto& note = m_refusalNotes[address];
    // For example, a refusal at 0 s is logged, four more within the minute only raise `unlogged`
    // to 4, and one at 61 s is logged with "4 more".
    if (note.loggedAt && now - *note.loggedAt < refusalLogInterval) {
        ++note.unlogged;
        return;
    }
    const auto suppressed = note.unlogged;
    note.loggedAt = now;
    note.unlogged = 0;
    // The entry just stamped has age zero and survives the sweep, as do all others younger than
    // the interval.
    if (m_refusalNotes.size() > maxRefusalNotes)
        std::erase_if(m_refusalNotes, [&](const auto& entry) { return entry.second.loggedAt && now - *entry.second.loggedAt >= refusalLogInterval; });
    log(fmt::format("listener refusing inbound from {} — {}{}", address, reason,
        suppressed ? fmt::format(" ({} more refused in the last minute)", suppressed) : std::string()));
}

void MeshAuthenticatedListener::runHandshake(Attempt& attempt, std::shared_ptr<MeshFrameTransport> pipe)
{
    auto channel = MeshAuthenticatedChannel::wrapInboundOver(
        std::make_unique<SharedPipe>(pipe), m_identity, m_settings.ownerLabel, m_settings.capabilities, m_settings.handshakeTimeout);
    if (!channel)
        pipe->close();
    pipe.reset();
    std::lock_guard lock(m_mutex);
    // A delivered channel's pipe is the channel's alone from here on.
    attempt.pipe.reset();
    m_inflight = m_inflight > 0 ? m_inflight - 1 : 0;
    // The decrement happens only if the address is found. Going from 2 to 1 keeps the entry, from
    // 1 to 0 erases it, so the map holds just the addresses with handshakes in flight.
    if (auto held = m_inflightByAddress.find(attempt.address); held != m_inflightByAddress.end() && --held->second == 0)
        m_inflightByAddress.erase(held);
    if (channel) {
        m_pending.push_back(std::move(*channel));
        m_delivered.notify_all();
    }
    // Set last, still under the mutex: once it is seen, the attempt may be taken off the list and
    // destroyed as soon as this thread returns.
    attempt.done = true;
}

void MeshAuthenticatedListener::reapFinishedAttempts()
{
    std::list<std::unique_ptr<Attempt>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            // Taken before the splice, which moves the node into the other list and with it the
            // iterator's successor.
            auto next = std::next(it);
            if ((*it)->done)
                finished.splice(finished.end(), m_attempts, it);
            it = next;
        }
    }
    // Joins outside the mutex, so that deliveries and other callers do not wait on it. These
    // workers have only to return.
    finished.clear();
}

MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> MeshAuthenticatedListener::nextChannel()
{
    reapFinishedAttempts();
    std::unique_lock lock(m_mutex);
    // Tickets serve callers in the order they came. With tickets 0 and 1 waiting, a delivery wakes
    // both, but only 0 matches m_servedTicket; taking the channel raises that to 1 and wakes the
    // other to look again.
    const auto ticket = m_nextTicket++;
    m_delivered.wait(lock, [&] { return (!m_pending.empty() && ticket == m_servedTicket) || m_stopped; });
    if (!m_pending.empty() && ticket == m_servedTicket) {
        auto channel = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_servedTicket;
        m_delivered.notify_all();
        return channel;
    }
    // A caller leaving empty-handed also counts as served. Once all waiters have left, both
    // counters agree again, and a later call can still take a channel delivered after the stop.
    ++m_servedTicket;
    m_delivered.notify_all();
    return meshFail(MeshTransportError::closed);
}

void MeshAuthenticatedListener::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        // Channels nobody has taken yet are dropped here.
        m_pending.clear();
        m_delivered.notify_all();
    }
    if (!m_started)
        return;
    if (m_settings.advertiser)
        m_settings.advertiser->withdraw();
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(m_io->context(), [this, done] {
        if (m_acceptor) {
            error_code ignored;
            m_acceptor->close(ignored);
        }
        if (m_acceptRetry)
            m_acceptRetry->cancel();
        done->set_value();
    });
    try {
        future.get();
    } catch (const std::future_error&) {
        // The loop ended first, and the acceptor with it.
    }
}

std::size_t MeshAuthenticatedListener::inflightCount() const
{
    std::lock_guard lock(m_mutex);
    return m_inflight;
}

// Can exceed inflightCount(): with three handshakes running and two ended but not yet reaped, this
// gives 5 and the other 3.
std::size_t MeshAuthenticatedListener::attemptCount() const
{
    std::lock_guard lock(m_mutex);
    return m_attempts.size();
}

} // namespace kiv::mesh
