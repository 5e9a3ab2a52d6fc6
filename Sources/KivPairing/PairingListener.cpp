#include "KivPairing/PairingListener.h"

#include "KivNet/CallerProgress.h"
#include "KivNet/ListeningSocket.h"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace kiv::pairing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using local = boost::asio::local::stream_protocol;

namespace {

constexpr std::size_t relayChunkBytes = 16 * 1024;
// How often a relay reads what its caller has taken, for the reader's stream.
constexpr auto deliveryInterval = std::chrono::seconds(1);
// Handshakes cost processor time: on several threads, a flood of them does
// not hold back the relays of callers already through theirs.
constexpr unsigned maxNetworkThreads = 4;

unsigned networkThreads() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, maxNetworkThreads); }

} // namespace

struct PairingListener::Core {
    Core(Settings given, Forward forward)
        : settings(std::move(given))
        , forward(std::move(forward))
        , budget(settings.budget ? settings.budget : std::make_shared<net::ConnectionBudget>(net::ConnectionBudget::sizedForProcess()))
    {
    }

    void log(std::string_view level, std::string_view message) const
    {
        if (settings.log)
            settings.log(level, message);
    }

    void acceptNext();
    void acceptLater();
    void take(tcp::socket socket);

    const Settings settings;
    const Forward forward;
    std::shared_ptr<net::ConnectionBudget> budget;
    // Declared before the context: every stream the context still holds at
    // its end needs it.
    ssl::context tls { ssl::context::tls_server };
    asio::io_context io { static_cast<int>(networkThreads()) };
    tcp::acceptor acceptor { io };
    asio::steady_timer acceptRetry { io };
    std::vector<std::thread> network;
    std::atomic<bool> running { false };
    std::uint16_t boundPort { 0 };
};

namespace {

// One caller: the handshake, then its bytes each way between the TLS
// connection and the plain end of a socket pair, until the reader closes
// its end. Its work runs on a strand of its own, on any of the listener's
// network threads, one piece at a time.
class Relay final : public std::enable_shared_from_this<Relay>, public net::HeldConnection {
public:
    Relay(PairingListener::Core& core, tcp::socket socket, tcp::endpoint caller, net::SharedHold hold)
        : m_hold(std::move(hold))
        , m_core(core)
        , m_tls(std::move(socket), core.tls)
        , m_plain(m_tls.get_executor())
        , m_timer(m_tls.get_executor())
        , m_meter(m_tls.get_executor())
        , m_caller(std::move(caller))
    {
    }

    // The hold, the first member, goes after both descriptors are closed.
    ~Relay() override
    {
        boost::system::error_code ignored;
        m_tls.next_layer().close(ignored);
        m_plain.close(ignored);
    }

    void start()
    {
        m_hold->watch(weak_from_this());
        boost::system::error_code ignored;
        m_tls.next_layer().set_option(tcp::no_delay(true), ignored);
        armDeadline(PairingListener::handshakeDeadline);
        m_tls.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const boost::system::error_code& error) {
            self->m_handshaking = false;
            self->m_timer.cancel();
            if (error || self->m_closed)
                return self->close();
            self->connectReader();
        });
    }

    // Under crowding the oldest handshake still running goes first, as the
    // oldest head still awaited does on the plain port. Once its bytes reach
    // the reader, the reader's connection tells how the caller stands, on
    // the same hold; once the reader has answered, the relay does again, and
    // a caller that has not said TLS's closing words soon after is stalled.
    bool stalled(std::chrono::steady_clock::time_point now) const override
    {
        if (m_handshaking.load(std::memory_order_relaxed))
            return true;
        const auto answered = m_answeredAt.load(std::memory_order_relaxed);
        return answered != 0
            && now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(answered)) > PairingListener::shutdownGrace;
    }

    void end() override
    {
        asio::post(m_tls.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:

    void armDeadline(std::chrono::seconds after)
    {
        m_timer.expires_after(after);
        m_timer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            if (error)
                return;
            if (auto self = weak.lock())
                self->close();
        });
    }

    void connectReader()
    {
        if (!m_hold->grow(PairingListener::relayDescriptors))
            return close();
        std::array<int, 2> ends {};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends.data()) != 0) {
            m_core.log("warn", "A TLS caller could not be relayed: no socket pair");
            return close();
        }
        base::FileDescriptor ours(ends[0]);
        base::FileDescriptor theirs(ends[1]);
        boost::system::error_code error;
        m_plain.assign(local(), ours.get(), error);
        if (error)
            return close();
        ours.release();
        m_core.forward(std::move(theirs), m_caller, m_hold);
        readFromCaller();
        readFromReader();
        measureDelivery();
    }

    // What the caller took, as its side of the TLS connection tells: the
    // relay's own buffers and the socket pair take the reader's bytes
    // whether or not the caller reads them.
    void measureDelivery()
    {
        if (m_closed)
            return;
        if (auto progress = net::callerProgress(m_tls.next_layer().native_handle())) {
            auto& delivery = m_hold->delivery();
            delivery.taken.store(progress->taken, std::memory_order_relaxed);
            delivery.waiting.store(progress->unsent + (m_writingToCaller ? 1 : 0), std::memory_order_relaxed);
            delivery.measured.store(true, std::memory_order_release);
        }
        m_meter.expires_after(deliveryInterval);
        m_meter.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            if (error)
                return;
            if (auto self = weak.lock())
                self->measureDelivery();
        });
    }

    void readFromCaller()
    {
        m_readingCaller = true;
        m_tls.async_read_some(asio::buffer(m_fromCaller), [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
            self->m_readingCaller = false;
            if (self->m_closed)
                return;
            if (self->m_answered)
                return self->shutDownTLS();
            if (error || bytes == 0) {
                // The caller sends no more: the reader sees the end of its request.
                boost::system::error_code ignored;
                self->m_plain.shutdown(local::socket::shutdown_send, ignored);
                return;
            }
            asio::async_write(self->m_plain, asio::buffer(self->m_fromCaller.data(), bytes),
                [self](const boost::system::error_code& writeError, std::size_t) {
                    if (writeError)
                        return self->close();
                    self->readFromCaller();
                });
        });
    }

    void readFromReader()
    {
        m_plain.async_read_some(asio::buffer(m_fromReader), [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
            if (self->m_closed)
                return;
            if (error || bytes == 0)
                return self->readerClosed();
            self->armDeadline(PairingListener::writeDeadline);
            self->m_writingToCaller = true;
            asio::async_write(self->m_tls, asio::buffer(self->m_fromReader.data(), bytes), [self](const boost::system::error_code& writeError, std::size_t) {
                self->m_writingToCaller = false;
                if (writeError)
                    return self->close();
                self->m_timer.cancel();
                self->readFromReader();
            });
        });
    }

    // The reader has answered and closed its end; TLS says goodbye once no
    // read of the caller's is under way, since shutting down reads too.
    void readerClosed()
    {
        // Ended for a newcomer: its place is already another's, so its
        // descriptors go now rather than after the closing words.
        if (!m_hold->held())
            return close();
        m_answered = true;
        m_answeredAt.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        // The reader's connection watched the hold until it closed.
        m_hold->watch(weak_from_this());
        armDeadline(PairingListener::shutdownDeadline);
        if (!m_readingCaller)
            return shutDownTLS();
        boost::system::error_code ignored;
        m_tls.next_layer().cancel(ignored);
    }

    void shutDownTLS()
    {
        m_tls.async_shutdown([self = shared_from_this()](const boost::system::error_code&) { self->close(); });
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_timer.cancel();
        m_meter.cancel();
        boost::system::error_code ignored;
        m_tls.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        m_tls.next_layer().close(ignored);
        m_plain.close(ignored);
    }

    const net::SharedHold m_hold;
    PairingListener::Core& m_core;
    ssl::stream<tcp::socket> m_tls;
    local::socket m_plain;
    asio::steady_timer m_timer;
    asio::steady_timer m_meter;
    const tcp::endpoint m_caller;
    std::atomic<bool> m_handshaking { true };
    // When the reader had answered; zero before.
    std::atomic<std::chrono::steady_clock::rep> m_answeredAt { 0 };
    std::array<char, relayChunkBytes> m_fromCaller;
    std::array<char, relayChunkBytes> m_fromReader;
    bool m_readingCaller { false };
    bool m_writingToCaller { false };
    bool m_answered { false };
    bool m_closed { false };
};

tcp::endpoint withoutMapping(tcp::endpoint endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return { asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()), endpoint.port() };
    return endpoint;
}

// Every interface, as the plain port listens: IPv6 and IPv4 on one socket,
// or IPv4 alone on a machine without IPv6. A specific address alone otherwise.
Expected<void> openListening(tcp::acceptor& acceptor, tcp::endpoint endpoint)
{
    const bool everywhere = endpoint.address().is_unspecified();
    if (everywhere)
        endpoint = tcp::endpoint(asio::ip::address_v6::any(), endpoint.port());
    // A TLS 1.3 server writes its tickets after the handshake, and the
    // answer must not wait behind them for the client's acknowledgement.
    auto error = net::bindListeningSocket(acceptor, endpoint, everywhere);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return fail(error.message());
    return {};
}

} // namespace

void PairingListener::Core::acceptNext()
{
    // Each caller's socket comes on a strand of its own, which its relay keeps.
    acceptor.async_accept(asio::make_strand(io), [this](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!error) {
            take(std::move(socket));
            return acceptNext();
        }
        // Out of descriptors, or a like passing state of the system: the
        // caller waits in the queue while the acceptor rests, instead of
        // the acceptor spinning on it.
        if (error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system || error == asio::error::no_buffer_space
            || error == asio::error::no_memory)
            return acceptLater();
        acceptNext();
    });
}

void PairingListener::Core::acceptLater()
{
    acceptRetry.expires_after(acceptRetryDelay);
    acceptRetry.async_wait([this](const boost::system::error_code& error) {
        if (!error && acceptor.is_open())
            acceptNext();
    });
}

// A caller is counted in before its handshake; one the budget has no room
// for is closed at once, which gives its descriptor back. It is never a
// loopback caller, whatever its address: a forwarder of this port on this
// computer relays strangers from 127.0.0.1.
void PairingListener::Core::take(tcp::socket socket)
{
    boost::system::error_code peerError;
    auto peer = socket.remote_endpoint(peerError);
    if (peerError)
        return;
    peer = withoutMapping(peer);
    const auto address = peer.address().to_string();
    auto hold = budget->admit(address, false);
    if (!hold)
        return;
    std::make_shared<Relay>(*this, std::move(socket), peer, std::move(hold))->start();
}

Expected<std::unique_ptr<PairingListener>> PairingListener::start(Settings settings, Forward forward)
{
    auto core = std::make_shared<Core>(std::move(settings), std::move(forward));
    const auto& identity = core->settings.identity;
    boost::system::error_code error;
    core->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1
        | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    core->tls.use_certificate_chain(asio::buffer(identity.certificatePem), error);
    if (!error)
        core->tls.use_private_key(asio::buffer(identity.privateKeyPem), ssl::context::pem, error);
    if (error)
        return fail(fmt::format("Bind failed: the TLS identity does not load ({})", error.message()));

    const auto bindHost = core->settings.bindHost;
    const auto port = core->settings.port;
    auto address = asio::ip::make_address(bindHost == "localhost" ? "127.0.0.1" : bindHost, error);
    if (error)
        return fail(fmt::format("Bind failed: {} is not an address to bind ({})", bindHost, error.message()));
    if (auto opened = openListening(core->acceptor, tcp::endpoint(address, port)); !opened)
        return fail(fmt::format("Bind failed: {}", opened.error().message));
    core->boundPort = core->acceptor.local_endpoint().port();
    core->running = true;
    core->acceptNext();
    for (unsigned thread = 0; thread < networkThreads(); ++thread)
        core->network.emplace_back([raw = core.get()] { raw->io.run(); });
    core->log("debug", fmt::format("the TLS listener is bound to {}:{}", bindHost, core->boundPort));
    return std::unique_ptr<PairingListener>(new PairingListener(std::move(core)));
}

PairingListener::PairingListener(std::shared_ptr<Core> core)
    : m_core(std::move(core))
{
}

PairingListener::~PairingListener() { stop(); }

std::uint16_t PairingListener::port() const { return m_core->boundPort; }

void PairingListener::stop()
{
    if (!m_core->running.exchange(false))
        return;
    asio::post(m_core->io, [core = m_core.get()] {
        boost::system::error_code ignored;
        core->acceptRetry.cancel();
        core->acceptor.close(ignored);
    });
    m_core->io.stop();
    for (auto& thread : m_core->network)
        thread.join();
    m_core->log("debug", "the TLS listener stopped");
}

} // namespace kiv::pairing
