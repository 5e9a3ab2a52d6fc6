#include "KivPairing/PairingListener.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Json.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <algorithm>
#include <thread>
#include <vector>

namespace kiv::pairing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// Handlers may wait on the owner (a consent prompt) or stream for long: each
// holds a worker, and the others go on.
constexpr std::size_t workerCount = 16;
constexpr std::size_t readChunkBytes = 64 * 1024;
constexpr std::string_view headEnd = "\r\n\r\n";

bool isLoopbackClient(std::string_view address)
{
    return address == "127.0.0.1" || address == "::1" || address.starts_with("127.");
}

std::string errorBody(std::string_view message) { return json::dump(json::Value { { "error", message } }); }

PairingHTTPResponse jsonError(int status, std::string_view message)
{
    return { status, { { "Content-Type", "application/json" } }, errorBody(message) };
}

} // namespace

struct PairingListener::Core {
    Core(Settings given, Handler handler, StreamHandler streams)
        : settings(std::move(given))
        , handler(std::move(handler))
        , streams(std::move(streams))
    {
    }

    void log(std::string_view level, std::string_view message) const
    {
        if (settings.log)
            settings.log(level, message);
    }

    // Whether a connection from `address` may go on; records it when so.
    bool admit(const std::string& address)
    {
        if (isLoopbackClient(address))
            return true;
        const auto now = settings.now();
        const auto cutoff = now - rateWindow;
        std::lock_guard lock(rateMutex);
        auto& times = timestamps[address];
        std::erase_if(times, [cutoff](auto at) { return at <= cutoff; });
        if (times.size() >= maxConnectionsPerIPPerMinute) {
            log("warn", fmt::format("pairing rate-limit hit for {} ({} in {}s) — refusing connection", address, times.size(), rateWindow.count()));
            return false;
        }
        times.push_back(now);
        if (timestamps.size() >= pruneAtAddresses) {
            for (auto it = timestamps.begin(); it != timestamps.end();) {
                std::erase_if(it->second, [cutoff](auto at) { return at <= cutoff; });
                it = it->second.empty() ? timestamps.erase(it) : std::next(it);
            }
        }
        return true;
    }

    void acceptNext();

    const Settings settings;
    const Handler handler;
    const StreamHandler streams;
    // Declared before the context: every stream the context still holds at
    // its end needs it.
    ssl::context tls { ssl::context::tls_server };
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    asio::thread_pool workers { workerCount };
    std::thread network;
    std::atomic<bool> running { false };
    std::uint16_t boundPort { 0 };
    std::mutex rateMutex;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> timestamps;
};

namespace {

// One accepted connection: the handshake, one request, one answer, unless a
// streamed answer takes the connection. Everything but the handler runs on
// the network thread.
class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(PairingListener::Core& core, tcp::socket socket, std::string clientIP)
        : m_core(core)
        , m_stream(std::make_unique<PairingListener::TLSStream>(std::move(socket), core.tls))
        , m_timer(core.io)
        , m_clientIP(std::move(clientIP))
    {
    }

    void start()
    {
        armDeadline();
        m_stream->async_handshake(ssl::stream_base::server, [self = shared_from_this()](const boost::system::error_code& error) {
            if (error)
                return self->close();
            self->readMore();
        });
    }

private:
    void armDeadline()
    {
        m_timer.expires_after(PairingListener::requestDeadline);
        m_timer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            if (error)
                return;
            if (auto self = weak.lock())
                self->close();
        });
    }

    void readMore()
    {
        m_stream->async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
            self->onRead(error, bytes);
        });
    }

    void onRead(const boost::system::error_code& error, std::size_t bytes)
    {
        if (m_closed)
            return;
        if (bytes > 0) {
            m_buffer.append(m_chunk.data(), bytes);
            if (m_buffer.size() > PairingListener::maxRequestSize) {
                m_core.log("warn", fmt::format("Request exceeds {} bytes — closing", PairingListener::maxRequestSize));
                return close();
            }
            if (PairingListener::isRequestComplete(m_buffer))
                return dispatch();
        }
        if (!error)
            return readMore();
        // The client finished sending (or failed): what arrived is its request.
        if (m_buffer.empty())
            return close();
        dispatch();
    }

    void dispatch()
    {
        m_timer.cancel();
        asio::post(m_core.workers, [self = shared_from_this()] { self->answer(); });
    }

    // On a worker: the handler may take long. Nothing of the connection runs
    // on the network thread meanwhile.
    void answer()
    {
        auto request = PairingListener::parseRequest(m_buffer, m_clientIP);
        PairingHTTPResponse response;
        try {
            if (!request)
                response = jsonError(400, "Malformed HTTP request");
            else if (!m_core.running.load())
                response = jsonError(503, "Listener has no handler attached");
            else if (m_core.streams && m_core.streams(*request, m_stream))
                return;
            else
                response = m_core.handler(*request);
        } catch (const std::exception&) {
            response = jsonError(500, "Internal server error");
        }
        if (!m_stream)
            return;
        asio::post(m_core.io, [self = shared_from_this(), bytes = PairingListener::serialize(response)]() mutable {
            self->m_answer = std::move(bytes);
            self->armDeadline();
            asio::async_write(*self->m_stream, asio::buffer(self->m_answer), [self](const boost::system::error_code& error, std::size_t) {
                if (error)
                    return self->close();
                self->m_stream->async_shutdown([self](const boost::system::error_code&) { self->close(); });
            });
        });
    }

    void close()
    {
        if (m_closed || !m_stream)
            return;
        m_closed = true;
        m_timer.cancel();
        boost::system::error_code ignored;
        m_stream->lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream->lowest_layer().close(ignored);
    }

    PairingListener::Core& m_core;
    std::unique_ptr<PairingListener::TLSStream> m_stream;
    asio::steady_timer m_timer;
    const std::string m_clientIP;
    std::array<char, readChunkBytes> m_chunk;
    std::string m_buffer;
    std::string m_answer;
    bool m_closed { false };
};

std::string endpointText(const tcp::endpoint& endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6() && !address.to_v6().is_v4_mapped())
        return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
    const auto v4 = address.is_v6() ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()) : address.to_v4();
    return fmt::format("{}:{}", v4.to_string(), endpoint.port());
}

} // namespace

void PairingListener::Core::acceptNext()
{
    acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!error) {
            boost::system::error_code peerError;
            auto peer = socket.remote_endpoint(peerError);
            if (!peerError) {
                auto address = stripPort(endpointText(peer));
                if (admit(address)) {
                    std::make_shared<Connection>(*this, std::move(socket), std::move(address))->start();
                } else {
                    boost::system::error_code ignored;
                    socket.close(ignored);
                }
            }
        }
        acceptNext();
    });
}

Expected<std::unique_ptr<PairingListener>> PairingListener::start(Settings settings, Handler handler, StreamHandler streams)
{
    auto core = std::make_shared<Core>(std::move(settings), std::move(handler), std::move(streams));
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
    tcp::endpoint endpoint(address, port);
    core->acceptor.open(endpoint.protocol(), error);
    if (!error)
        core->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        core->acceptor.bind(endpoint, error);
    if (!error)
        core->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return fail(fmt::format("Bind failed: {}", error.message()));
    core->boundPort = core->acceptor.local_endpoint().port();
    core->running = true;
    core->acceptNext();
    core->network = std::thread([raw = core.get()] { raw->io.run(); });
    core->log("debug", fmt::format("PairingHTTPListener bound to {}:{}", bindHost, core->boundPort));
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
        core->acceptor.close(ignored);
    });
    m_core->io.stop();
    if (m_core->network.joinable())
        m_core->network.join();
    m_core->workers.join();
    m_core->log("debug", "PairingHTTPListener stopped");
}

bool PairingListener::isRequestComplete(std::string_view data)
{
    const auto end = data.find(headEnd);
    if (end == std::string_view::npos)
        return false;
    const auto head = data.substr(0, end);
    if (std::any_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    const auto firstLine = head.substr(0, head.find("\r\n"));
    const auto method = firstLine.substr(0, firstLine.find(' '));
    if (method == "GET" || method == "OPTIONS" || method == "DELETE" || method == "HEAD")
        return true;
    const auto bodyBytes = data.size() - end - headEnd.size();
    const auto lowered = text::asciiLowercased(head);
    for (auto line : text::split(lowered, "\r\n")) {
        constexpr std::string_view name = "content-length:";
        if (!line.starts_with(name))
            continue;
        auto value = text::trimmed(line.substr(name.size()), " \t");
        auto digits = value;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (value.front() == '-')
            return true;
        if (digits.size() > 18)
            return false;
        return bodyBytes >= std::stoull(std::string(digits));
    }
    return true;
}

std::optional<PairingHTTPRequest> PairingListener::parseRequest(std::string_view data, const std::string& clientIP)
{
    const auto end = data.find(headEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    const auto head = data.substr(0, end);
    if (!text::isValidUtf8(head))
        return std::nullopt;
    auto lines = text::split(head, "\r\n");
    auto pieces = text::split(lines.front(), ' ');
    if (pieces.size() < 2)
        return std::nullopt;
    PairingHTTPRequest request;
    request.method = std::string(pieces[0]);
    request.path = std::string(pieces[1].substr(0, pieces[1].find('?')));
    request.target = std::string(pieces[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = text::asciiLowercased(text::trimmedWhitespace(lines[i].substr(0, colon)));
        request.headers[name] = text::trimmedWhitespace(lines[i].substr(colon + 1));
    }
    request.body = std::string(data.substr(end + headEnd.size()));
    request.clientIP = clientIP;
    return request;
}

std::string PairingListener::serialize(const PairingHTTPResponse& response)
{
    auto headers = response.headers;
    // A 204 carries no body and so no length.
    if (response.statusCode != 204)
        headers["Content-Length"] = std::to_string(response.body.size());
    headers["Connection"] = "close";
    headers.try_emplace("X-Content-Type-Options", "nosniff");
    headers.try_emplace("X-Frame-Options", "DENY");
    headers.try_emplace("Cache-Control", "no-store");
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.statusCode, statusText(response.statusCode));
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head + response.body;
}

std::string_view PairingListener::statusText(int status)
{
    return base::httpReasonPhrase(status).value_or("Unknown");
}

std::string PairingListener::stripPort(std::string_view endpoint)
{
    if (auto slash = endpoint.rfind('/'); slash != std::string_view::npos)
        endpoint.remove_prefix(slash + 1);
    if (endpoint.starts_with('[')) {
        if (auto close = endpoint.find(']'); close != std::string_view::npos)
            return std::string(endpoint.substr(1, close - 1));
    }
    const auto colons = std::count(endpoint.begin(), endpoint.end(), ':');
    if (colons == 1)
        return std::string(endpoint.substr(0, endpoint.find(':')));
    if (colons == 0)
        return std::string(endpoint);
    // An IPv6 form with the port after a dot: the digits after the last dot go.
    const auto dot = endpoint.rfind('.');
    const auto digits = dot == std::string_view::npos ? std::string_view() : endpoint.substr(dot + 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(endpoint);
    return std::string(endpoint.substr(0, dot));
}

} // namespace kiv::pairing
