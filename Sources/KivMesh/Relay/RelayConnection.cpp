#include "KivMesh/Relay/RelayConnection.h"

#include "KivText/Text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <charconv>
#include <future>
#include <mutex>

namespace kiv::mesh {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

// How long a close frame may take to go out before the socket is dropped.
constexpr std::chrono::seconds kCloseGrace { 1 };

// Answers a waiting caller once, whichever of an operation and its timer
// finishes first. Used on the loop's one thread only.
template <typename R>
class Reply {
public:
    std::future<R> future() { return m_promise.get_future(); }
    void operator()(R result)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_promise.set_value(std::move(result));
    }

private:
    std::promise<R> m_promise;
    bool m_answered { false };
};

// Runs `start` on the loop and waits for the answer it gives; a loop that
// ends first leaves the promise unkept, which counts as a lost connection.
template <typename R, typename Start>
R awaitOnLoop(MeshIO& io, Start start, R ifLoopEnded)
{
    auto reply = std::make_shared<Reply<R>>();
    auto future = reply->future();
    asio::post(io.context(), [reply, start = std::move(start)]() mutable { start(reply); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return ifLoopEnded;
    }
}

RelayClientError relayConnectionFailure(const error_code& error) { return RelayClientError::connectionFailed(error.message()); }

bool parseRelayPort(std::string_view text, std::uint16_t& port)
{
    const auto* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, port);
    return !text.empty() && error == std::errc() && stop == end && port != 0;
}

template <typename NextLayer>
class BeastRelayConnection final : public RelayConnection {
public:
    BeastRelayConnection(std::shared_ptr<MeshIO> io, std::unique_ptr<asio::ssl::context> tls, std::size_t maxMessageBytes)
        : m_io(std::move(io))
        , m_tls(std::move(tls))
        , m_ws(makeStream())
        , m_timer(m_io->context())
    {
        m_ws.read_message_max(maxMessageBytes);
    }

    ~BeastRelayConnection() override
    {
        close(Ending::abort);
        // Handlers the close cancelled are queued before this marker; once
        // it has run none of them still refers to this connection.
        std::promise<void> drained;
        asio::post(m_io->context(), [this, &drained] {
            m_alive.reset();
            drained.set_value();
        });
        drained.get_future().wait();
    }

    RelayExpected<void> open(const RelayURL& url, const Options& options)
    {
        using Result = RelayExpected<void>;
        return awaitOnLoop<Result>(*m_io, [this, url, options](std::shared_ptr<Reply<Result>> reply) {
            m_timer.expires_after(options.openDeadline);
            m_timer.async_wait([this, reply](error_code error) {
                if (error)
                    return;
                dropSocket();
                (*reply)(relayFail(RelayClientError::connectionFailed("The relay did not accept the connection in time.")));
            });
            auto connected = [this, url, reply](error_code error) {
                if (error)
                    return finishOpen(reply, relayFail(relayConnectionFailure(error)));
                secureThenUpgrade(url, reply);
            };
            if (!options.addresses.empty()) {
                std::vector<tcp::endpoint> endpoints;
                for (const auto& address : options.addresses) {
                    error_code invalid;
                    auto ip = asio::ip::make_address(address, invalid);
                    if (!invalid)
                        endpoints.emplace_back(ip, url.port);
                }
                beast::get_lowest_layer(m_ws).async_connect(endpoints, [connected](error_code error, const tcp::endpoint&) { connected(error); });
                return;
            }
            auto resolver = std::make_shared<tcp::resolver>(m_io->context());
            // A name lookup answers whenever it is done, even after the
            // connection has gone, so it looks first whether it still is.
            std::weak_ptr<void> alive = m_alive;
            resolver->async_resolve(url.host, std::to_string(url.port), [this, alive, resolver, connected, reply](error_code error, tcp::resolver::results_type found) {
                if (alive.expired())
                    return;
                if (error)
                    return finishOpen(reply, relayFail(relayConnectionFailure(error)));
                beast::get_lowest_layer(m_ws).async_connect(found, [connected](error_code connectError, const tcp::endpoint&) { connected(connectError); });
            });
        }, relayFail(RelayClientError::connectionFailed("The mesh's event loop has stopped.")));
    }

    RelayExpected<void> send(std::string_view bytes) override
    {
        using Result = RelayExpected<void>;
        std::lock_guard sending(m_sendMutex);
        if (m_closed)
            return relayFail(RelayClientError::alreadyClosed());
        auto copy = std::make_shared<std::string>(bytes);
        return awaitOnLoop<Result>(*m_io, [this, copy](std::shared_ptr<Reply<Result>> reply) {
            if (m_closed)
                return (*reply)(relayFail(RelayClientError::alreadyClosed()));
            m_writing = true;
            m_ws.binary(true);
            m_ws.async_write(asio::buffer(*copy), [this, copy, reply](error_code error, std::size_t) {
                m_writing = false;
                if (error)
                    return (*reply)(relayFail(relayConnectionFailure(error)));
                (*reply)({});
            });
        }, relayFail(RelayClientError::connectionFailed("The mesh's event loop has stopped.")));
    }

    RelayExpected<Message> receive(std::optional<std::chrono::milliseconds> timeout) override
    {
        using Result = RelayExpected<Message>;
        if (m_closed)
            return relayFail(RelayClientError::alreadyClosed());
        return awaitOnLoop<Result>(*m_io, [this, timeout](std::shared_ptr<Reply<Result>> reply) {
            if (m_closed)
                return (*reply)(relayFail(RelayClientError::alreadyClosed()));
            if (timeout) {
                m_timer.expires_after(*timeout);
                m_timer.async_wait([this, reply](error_code error) {
                    if (error)
                        return;
                    dropSocket();
                    (*reply)(relayFail(RelayClientError::connectionFailed("The relay sent nothing in time.")));
                });
            }
            m_readBuffer.clear();
            m_ws.async_read(m_readBuffer, [this, reply](error_code error, std::size_t) {
                m_timer.cancel();
                if (error)
                    return (*reply)(relayFail(relayConnectionFailure(error)));
                const auto kind = m_ws.got_text() ? Message::Kind::text : Message::Kind::binary;
                (*reply)(Message { kind, beast::buffers_to_string(m_readBuffer.data()) });
            });
        }, relayFail(RelayClientError::connectionFailed("The mesh's event loop has stopped.")));
    }

    void close(Ending ending) override
    {
        if (m_closed.exchange(true))
            return;
        awaitOnLoop<bool>(*m_io, [this, ending](std::shared_ptr<Reply<bool>> reply) {
            // A close frame is a write, and only one write may be under way.
            if (ending == Ending::abort || m_writing || !m_ws.is_open()) {
                dropSocket();
                return (*reply)(true);
            }
            m_timer.expires_after(kCloseGrace);
            m_timer.async_wait([this, reply](error_code error) {
                if (error)
                    return;
                dropSocket();
                (*reply)(true);
            });
            m_ws.async_close(websocket::close_code::going_away, [this, reply](error_code) {
                m_timer.cancel();
                dropSocket();
                (*reply)(true);
            });
        }, false);
    }

private:
    websocket::stream<NextLayer> makeStream()
    {
        if constexpr (std::is_same_v<NextLayer, beast::tcp_stream>)
            return websocket::stream<NextLayer>(m_io->context());
        else
            return websocket::stream<NextLayer>(m_io->context(), *m_tls);
    }

    void dropSocket()
    {
        error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    void finishOpen(const std::shared_ptr<Reply<RelayExpected<void>>>& reply, RelayExpected<void> result)
    {
        m_timer.cancel();
        if (!result)
            dropSocket();
        (*reply)(std::move(result));
    }

    void secureThenUpgrade(const RelayURL& url, std::shared_ptr<Reply<RelayExpected<void>>> reply)
    {
        if constexpr (std::is_same_v<NextLayer, beast::tcp_stream>) {
            upgrade(url, std::move(reply));
        } else {
            auto* ssl = m_ws.next_layer().native_handle();
            auto* parameters = SSL_get0_param(ssl);
            error_code notAddress;
            asio::ip::make_address(url.host, notAddress);
            const bool named = notAddress.failed();
            const bool pinned = named ? X509_VERIFY_PARAM_set1_host(parameters, url.host.c_str(), url.host.size()) == 1
                                      : X509_VERIFY_PARAM_set1_ip_asc(parameters, url.host.c_str()) == 1;
            if (!pinned || (named && SSL_set_tlsext_host_name(ssl, url.host.c_str()) != 1))
                return finishOpen(reply, relayFail(RelayClientError::connectionFailed("The relay's host name cannot be checked against its certificate.")));
            m_ws.next_layer().async_handshake(asio::ssl::stream_base::client, [this, url, reply](error_code error) {
                if (error)
                    return finishOpen(reply, relayFail(relayConnectionFailure(error)));
                upgrade(url, reply);
            });
        }
    }

    void upgrade(const RelayURL& url, std::shared_ptr<Reply<RelayExpected<void>>> reply)
    {
        const bool defaultPort = url.port == (url.secure ? 443 : 80);
        const bool bracketed = url.host.find(':') != std::string::npos;
        auto host = bracketed ? "[" + url.host + "]" : url.host;
        if (!defaultPort)
            host += ":" + std::to_string(url.port);
        m_ws.async_handshake(host, url.target, [this, reply](error_code error) {
            if (error)
                return finishOpen(reply, relayFail(relayConnectionFailure(error)));
            finishOpen(reply, {});
        });
    }

    std::shared_ptr<MeshIO> m_io;
    // Reset on the loop when the connection goes; see the name lookup.
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
    std::unique_ptr<asio::ssl::context> m_tls;
    websocket::stream<NextLayer> m_ws;
    // Loop-thread state: one timer serves the operation under way.
    asio::steady_timer m_timer;
    beast::flat_buffer m_readBuffer;
    bool m_writing { false };

    std::mutex m_sendMutex;
    std::atomic<bool> m_closed { false };
};

RelayExpected<std::unique_ptr<asio::ssl::context>> clientTLSContext(const RelayConnection::Options& options)
{
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code error;
    context->set_default_verify_paths(error);
    if (!options.extraCertificateAuthorityPem.empty())
        context->add_certificate_authority(asio::buffer(options.extraCertificateAuthorityPem), error);
    if (error)
        return relayFail(RelayClientError::connectionFailed("The certificate authorities for wss:// could not be loaded: " + error.message()));
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

template <typename Connection>
RelayExpected<std::unique_ptr<RelayConnection>> openWith(std::unique_ptr<Connection> connection, const RelayURL& url,
    const RelayConnection::Options& options)
{
    if (auto opened = connection->open(url, options); !opened)
        return std::unexpected(opened.error());
    return std::unique_ptr<RelayConnection>(std::move(connection));
}

} // namespace

bool RelayURL::isLoopbackHost(std::string_view host)
{
    if (text::asciiLowercased(host) == "localhost")
        return true;
    error_code invalid;
    auto address = asio::ip::make_address(std::string(host), invalid);
    return !invalid && address.is_loopback();
}

Expected<RelayURL> RelayURL::parse(std::string_view url)
{
    RelayURL parsed;
    const auto lowered = text::asciiLowercased(url);
    std::string_view rest = url;
    if (lowered.starts_with("wss://")) {
        parsed.secure = true;
        rest.remove_prefix(6);
    } else if (lowered.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else {
        return fail("A relay URL must begin with wss:// (or ws:// for a relay on this machine): " + std::string(url));
    }
    const auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    parsed.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    if (const auto fragment = parsed.target.find('#'); fragment != std::string::npos)
        parsed.target.erase(fragment);
    if (parsed.target.empty() || parsed.target.front() == '?')
        parsed.target.insert(0, "/");
    if (authority.find('@') != std::string_view::npos)
        return fail("A relay URL carries no user name or password: " + std::string(url));
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("A relay URL's IPv6 address lacks its closing bracket: " + std::string(url));
        parsed.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return fail("A relay URL has text after its IPv6 address: " + std::string(url));
        if (!after.empty())
            portText = after.substr(1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        parsed.host = std::string(authority.substr(0, colon));
        portText = authority.substr(colon + 1);
    } else {
        parsed.host = std::string(authority);
    }
    if (parsed.host.empty())
        return fail("A relay URL names no host: " + std::string(url));
    parsed.port = parsed.secure ? 443 : 80;
    if (!portText.empty() && !parseRelayPort(portText, parsed.port))
        return fail("A relay URL's port is not a number from 1 to 65535: " + std::string(url));
    if (!parsed.secure && !isLoopbackHost(parsed.host))
        return fail("A relay on another machine needs wss://, so its traffic and certificate are protected: " + std::string(url));
    return parsed;
}

RelayExpected<std::unique_ptr<RelayConnection>> RelayConnection::open(std::shared_ptr<MeshIO> io, const RelayURL& url, const Options& options)
{
    if (!url.secure)
        return openWith(std::make_unique<BeastRelayConnection<beast::tcp_stream>>(std::move(io), nullptr, options.maxMessageBytes), url, options);
    auto tls = KIV_TRY(clientTLSContext(options));
    return openWith(std::make_unique<BeastRelayConnection<beast::ssl_stream<beast::tcp_stream>>>(std::move(io), std::move(tls), options.maxMessageBytes),
        url, options);
}

} // namespace kiv::mesh
