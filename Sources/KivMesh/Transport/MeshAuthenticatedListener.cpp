#include "KivMesh/Transport/MeshAuthenticatedListener.h"

#include "KivMesh/Transport/NWFrameTransport.h"

#include <boost/asio/post.hpp>

#include <fmt/format.h>

#include <future>
#include <iostream>
#include <thread>

namespace kiv::mesh {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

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
    void close() override { m_pipe->close(); }

private:
    std::shared_ptr<MeshFrameTransport> m_pipe;
};

} // namespace

struct MeshAuthenticatedListener::Attempt {
    std::weak_ptr<MeshFrameTransport> pipe;
    std::atomic<bool> done { false };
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
        std::lock_guard lock(m_mutex);
        attempts.swap(m_attempts);
        for (auto& attempt : attempts)
            if (auto pipe = attempt->pipe.lock())
                running.push_back(std::move(pipe));
    }
    for (auto& pipe : running)
        pipe->close();
    running.clear();
    attempts.clear();
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}

void MeshAuthenticatedListener::log(const std::string& line) const
{
    if (m_settings.log)
        m_settings.log(line);
    else
        std::cerr << line << '\n';
}

MeshExpected<std::uint16_t> MeshAuthenticatedListener::start(const std::string& host, std::uint16_t port)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return meshFail(MeshTransportError::alreadyStarted);
        if (m_stopped)
            return meshFail(MeshTransportError::closed);
        m_started = true;
    }
    auto opened = std::make_shared<std::promise<MeshExpected<std::uint16_t>>>();
    auto future = opened->get_future();
    asio::post(m_io->context(), [this, opened, host, port] {
        error_code error;
        auto address = asio::ip::make_address(host, error);
        if (error) {
            log("[Mesh.listener] listener init threw: " + error.message());
            opened->set_value(meshFail(MeshTransportError::connectionLost));
            return;
        }
        auto acceptor = std::make_unique<tcp::acceptor>(m_io->context());
        const tcp::endpoint endpoint(address, port);
        acceptor->open(endpoint.protocol(), error);
        if (!error)
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor->bind(endpoint, error);
        if (!error)
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            log("[Mesh.listener] listener init threw: " + error.message());
            opened->set_value(meshFail(MeshTransportError::connectionLost));
            return;
        }
        const auto bound = acceptor->local_endpoint().port();
        m_acceptor = std::move(acceptor);
        log("[Mesh.listener] state=ready");
        acceptNext();
        opened->set_value(bound);
    });
    MeshExpected<std::uint16_t> bound = meshFail(MeshTransportError::connectionLost);
    try {
        bound = future.get();
    } catch (const std::future_error&) {
        return meshFail(MeshTransportError::connectionLost);
    }
    if (bound && m_settings.advertiser)
        m_settings.advertiser->advertise(*bound, m_settings.serviceName, m_settings.txtRecord);
    return bound;
}

void MeshAuthenticatedListener::acceptNext()
{
    m_acceptor->async_accept([this](error_code error, tcp::socket socket) {
        if (error || !m_acceptor || !m_acceptor->is_open())
            return;
        admit(std::move(socket));
        acceptNext();
    });
}

void MeshAuthenticatedListener::admit(tcp::socket socket)
{
    std::lock_guard lock(m_mutex);
    if (m_inflight >= maxInflightHandshakes) {
        log(fmt::format("[Mesh.listener] refusing inbound — {} handshakes in flight (cap {})", m_inflight, maxInflightHandshakes));
        error_code ignored;
        socket.close(ignored);
        return;
    }
    ++m_inflight;
    std::shared_ptr<MeshFrameTransport> pipe = std::make_shared<NWFrameTransport>(m_io, std::move(socket));
    auto attempt = std::make_unique<Attempt>();
    attempt->pipe = pipe;
    auto& placed = *m_attempts.emplace_back(std::move(attempt));
    placed.thread = std::jthread([this, &placed, pipe = std::move(pipe)]() mutable { runHandshake(placed, std::move(pipe)); });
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
    if (channel) {
        m_pending.push_back(std::move(*channel));
        m_delivered.notify_all();
    }
    attempt.done = true;
}

void MeshAuthenticatedListener::reapFinishedAttempts()
{
    std::list<std::unique_ptr<Attempt>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            auto next = std::next(it);
            if ((*it)->done)
                finished.splice(finished.end(), m_attempts, it);
            it = next;
        }
    }
    finished.clear();
}

MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> MeshAuthenticatedListener::nextChannel()
{
    reapFinishedAttempts();
    std::unique_lock lock(m_mutex);
    const auto ticket = m_nextTicket++;
    m_delivered.wait(lock, [&] { return (!m_pending.empty() && ticket == m_servedTicket) || m_stopped; });
    if (!m_pending.empty() && ticket == m_servedTicket) {
        auto channel = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_servedTicket;
        m_delivered.notify_all();
        return channel;
    }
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

} // namespace kiv::mesh
