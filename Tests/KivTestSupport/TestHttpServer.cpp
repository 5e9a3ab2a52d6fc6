/*
 * Runs a scripted HTTP server as coroutines on one background thread. The accept loop starts one
 * coroutine per connection, which does the TLS handshake if asked, then reads a request, records
 * it, looks up its reply and writes it, until the connection ends. Routes and recorded requests
 * are shared with the test's threads under one mutex; the port, address and certificate path are
 * set before the thread starts and only read afterwards. Replies are framed by hand rather than by
 * Beast, so that a script can send broken or unfinished ones.
 */
#include "KivTestSupport/TestHttpServer.h"

#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestCertificate.h"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kiv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kStallReadBufferBytes = 4096;
// How often a chunk held by its gate looks again; the server has no other way to be woken.
constexpr std::chrono::milliseconds kGatePollInterval { 1 };

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string pathOf(std::string_view target)
{
    // Without a query, find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
    return std::string(target.substr(0, target.find('?')));
}

bool hasHeader(const ScriptedReply& reply, std::string_view name)
{
    for (const auto& [fieldName, value] : reply.headers) {
        if (equalsIgnoringCase(fieldName, name))
            return true;
    }
    return false;
}

// The size line is hexadecimal and counts the bytes without the closing line break: 26 bytes are
// framed as "1a", the bytes, then CRLF.
std::string chunkFrame(std::string_view bytes)
{
    char size[32];
    int length = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return std::string(size, static_cast<std::size_t>(length)) + std::string(bytes) + "\r\n";
}

} // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const
{
    for (const auto& [fieldName, value] : headers) {
        if (equalsIgnoringCase(fieldName, name))
            return value;
    }
    return std::nullopt;
}

struct TestHttpServer::Impl {
    Impl(Transport transport, std::string address);

    awaitable<void> acceptLoop();
    awaitable<void> serve(tcp::socket socket);
    template <typename Stream>
    awaitable<void> converse(Stream& stream);
    template <typename Stream>
    awaitable<bool> sendReply(Stream& stream, const ScriptedReply& reply, bool keepAlive);
    template <typename Stream>
    awaitable<void> waitForClientToLeave(Stream& stream);
    awaitable<void> pause(std::chrono::milliseconds duration);
    ScriptedReply answer(const ReceivedRequest& request);

    Transport transport;
    // Kept as a member so the directory object lives as long as the server whose caFile points
    // into it.
    std::optional<TempDir> certificateDir;
    std::string caFile;
    asio::ssl::context tls { asio::ssl::context::tls_server };
    asio::io_context io;
    // Declared after io, which it is built on and must not outlive.
    tcp::acceptor acceptor { io };
    std::uint16_t port { 0 };
    std::string address;

    // Guards routes and received, which the server's thread and the test's threads both use.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, ReplyHandler> routes;
    std::vector<ReceivedRequest> received;

    std::thread thread;
};

TestHttpServer::Impl::Impl(Transport transport, std::string address)
    : transport(transport)
    , address(std::move(address))
{
    if (transport == Transport::tls) {
        auto certificate = makeSelfSignedCertificate();
        certificateDir.emplace();
        caFile = certificateDir->file("test-ca.pem");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a client can be given its path.
        std::ofstream(caFile) << certificate.certificatePem;
        tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
        tls.use_private_key(asio::buffer(certificate.privateKeyPem), asio::ssl::context::pem);
    }
    // Port 0 lets the system pick a free port; the real number is read back once the acceptor is
    // bound.
    tcp::endpoint endpoint(asio::ip::make_address(this->address), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    // Listening starts in the constructor, so a client that connects before the accept loop runs
    // waits in the backlog instead of being refused.
    acceptor.listen();
    port = acceptor.local_endpoint().port();
}

awaitable<void> TestHttpServer::Impl::acceptLoop()
{
    try {
        while (true) {
            tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
            // Each connection has its own coroutine, so a stalled or gated reply does not hold up
            // the others.
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    } catch (const std::exception&) {
        // The acceptor closes when the server stops.
    }
}

awaitable<void> TestHttpServer::Impl::serve(tcp::socket socket)
{
    // A client that goes away mid-exchange ends only its own connection.
    try {
        // Small chunks go out at once instead of being held back to be merged with later ones.
        socket.set_option(tcp::no_delay(true));
        if (transport == Transport::plain) {
            co_await converse(socket);
            boost::system::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            co_return;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
        co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        co_await converse(stream);
    } catch (const std::exception&) {
    }
}

template <typename Stream>
awaitable<void> TestHttpServer::Impl::converse(Stream& stream)
{
    // Outlives the single request because a read may already take in bytes of the next one. The
    // parser is made anew each round, as it handles one message.
    boost::beast::flat_buffer buffer;
    while (true) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxRequestBodyBytes);
        // A client closing its connection surfaces here as an exception, which serve() catches;
        // that is the usual end of a kept-alive conversation.
        co_await http::async_read(stream, buffer, parser, use_awaitable);
        auto message = parser.release();

        ReceivedRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message)
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = message.body();
        {
            // Recorded before the reply is worked out, so a client that has its answer can count
            // on the request being in requests(). The lock is released before anything is awaited.
            std::lock_guard lock(mutex);
            received.push_back(request);
        }
        if (!co_await sendReply(stream, answer(request), message.keep_alive()))
            co_return;
    }
}

ScriptedReply TestHttpServer::Impl::answer(const ReceivedRequest& request)
{
    ReplyHandler handler;
    {
        std::lock_guard lock(mutex);
        auto path = pathOf(request.target);
        auto found = routes.find({ request.method, path });
        if (found != routes.end())
            handler = found->second;
        for (auto route = routes.begin(); !handler && route != routes.end(); ++route) {
            const auto& [method, pattern] = route->first;
            if (method == request.method && pattern.ends_with('*') && path.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1)))
                handler = route->second;
        }
    }
    // Called on a copy and outside the lock, so a handler may itself call requests() or handle()
    // without deadlock. It runs on the server's only thread, so one that blocks holds up every
    // connection; one that throws ends its own connection.
    if (handler)
        return handler(request);
    ScriptedReply missing;
    missing.status = 404;
    missing.headers = { { "Content-Type", "text/plain" } };
    missing.body = "no reply scripted for " + request.method + " " + pathOf(request.target);
    return missing;
}

template <typename Stream>
awaitable<bool> TestHttpServer::Impl::sendReply(Stream& stream, const ScriptedReply& reply, bool keepAlive)
{
    const bool chunked = !reply.chunks.empty();
    // A reply cut short leaves the client unable to tell where the next one starts, so its
    // connection cannot be reused.
    const bool staysOpen = keepAlive && reply.ending == ReplyEnding::complete;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " "
        + std::string(http::obsolete_reason(static_cast<http::status>(reply.status))) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // A script that sets its own framing header gets exactly what it asked for.
    if (!hasHeader(reply, "Content-Length") && !hasHeader(reply, "Transfer-Encoding"))
        head += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (!staysOpen)
        head += "Connection: close\r\n";
    head += "\r\n";

    if (!chunked) {
        // The Content-Length above still gives the full size, so the client knows bytes are
        // missing: an 11-byte body sends 5.
        auto sent = reply.ending == ReplyEnding::complete ? reply.body : reply.body.substr(0, reply.body.size() / 2);
        co_await asio::async_write(stream, asio::buffer(head + sent), use_awaitable);
    } else {
        co_await asio::async_write(stream, asio::buffer(head), use_awaitable);
        for (const auto& chunk : reply.chunks) {
            co_await pause(chunk.pauseBefore);
            while (chunk.gate && !chunk.gate->isOpen())
                co_await pause(kGatePollInterval);
            // An empty chunk would end the body; it only stands for its pause.
            if (!chunk.bytes.empty())
                co_await asio::async_write(stream, asio::buffer(chunkFrame(chunk.bytes)), use_awaitable);
        }
        if (reply.ending == ReplyEnding::complete)
            co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), use_awaitable);
    }
    // The wait ends by exception when the client leaves, so a stalled reply does not reach the
    // return below.
    if (reply.ending == ReplyEnding::stall)
        co_await waitForClientToLeave(stream);
    co_return staysOpen;
}

template <typename Stream>
awaitable<void> TestHttpServer::Impl::waitForClientToLeave(Stream& stream)
{
    std::array<char, kStallReadBufferBytes> discard;
    // Reading is how the server notices the client leaving; whatever arrives until then is thrown
    // away.
    while (true)
        co_await stream.async_read_some(asio::buffer(discard), use_awaitable);
}

awaitable<void> TestHttpServer::Impl::pause(std::chrono::milliseconds duration)
{
    // No pause means no timer and no trip through the event loop.
    if (duration.count() <= 0)
        co_return;
    asio::steady_timer timer(io, duration);
    co_await timer.async_wait(use_awaitable);
}

TestHttpServer::TestHttpServer(Transport transport, std::string address)
    : m_impl(std::make_unique<Impl>(transport, std::move(address)))
{
    // Queued before the thread starts, since run() returns at once when it has no work.
    asio::co_spawn(m_impl->io, m_impl->acceptLoop(), asio::detached);
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

TestHttpServer::~TestHttpServer() { stop(); }

// Pending coroutines are abandoned where they wait. A second call finds nothing to join and does
// no harm, which the destructor relies on. It must not be called from a handler, as the server's
// thread would then join itself.
void TestHttpServer::stop()
{
    m_impl->io.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void TestHttpServer::reply(std::string method, std::string path, ScriptedReply reply)
{
    // Every matching request gets a copy of the same reply. The copies share their chunk gates, so
    // a gate opened for one request is open for later ones too.
    handle(std::move(method), std::move(path), [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

void TestHttpServer::handle(std::string method, std::string path, ReplyHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{ std::move(method), std::move(path) }] = std::move(handler);
}

std::vector<ReceivedRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

std::uint16_t TestHttpServer::port() const
{
    return m_impl->port;
}

std::string TestHttpServer::baseUrl() const
{
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" becomes
    // "[::1]".
    auto host = m_impl->address.find(':') == std::string::npos ? m_impl->address : "[" + m_impl->address + "]";
    return std::string(m_impl->transport == Transport::tls ? "https" : "http") + "://" + host + ":" + std::to_string(m_impl->port);
}

std::string TestHttpServer::url(std::string_view path) const
{
    return baseUrl() + std::string(path);
}

const std::string& TestHttpServer::caFile() const
{
    return m_impl->caFile;
}

} // namespace kiv::test
