// The relay's WebSocket connection over Beast, for ws:// and wss:// alike:
// the byte stream under it is plain TCP or TLS.

#include "KivBase/Base64.h"
#include "KivBase/Error.h"
#include "KivHttp/HttpClient.h"
#include "KivHttp/ProxyChoice.h"
#include "KivMesh/Relay/RelayByteStream.h"
#include "KivMesh/Relay/RelayConnection.h"
#include "KivMesh/Relay/RelayConnectionOpeners.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/x509v3.h>

#include <atomic>
#include <future>
#include <mutex>

namespace kiv::mesh::beast_relay {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using asio::ip::tcp;

using Stream = websocket::stream<RelayByteStream>;

// How long a close frame may take to go out before the socket is dropped.
constexpr std::chrono::seconds kCloseGrace { 1 };

// Answers a waiting caller once, whichever of an operation and its timer
// finishes first. Used on the loop's one thread only.
template <typename R>
class Reply {
public:
    // Taken once, before awaitOnLoop shares the reply, because a promise hands out its future a
    // single time.
    std::future<R> future() { return m_promise.get_future(); }
    void operator()(R result)
    {
        // A second set_value would throw. When a deadline closes the socket, the step it
        // interrupts still ends with an error and comes here after the timer has answered.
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
    // The calling thread blocks in get() until a handler answers, so this must be called off the
    // loop's thread, which would otherwise wait for work that only it can run.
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

// The relay as "host:port", an IPv6 literal bracketed, as CONNECT asks for it.
std::string authorityOf(const RelayURL& url)
{
    // A colon in the host marks an IPv6 literal, stored without brackets: "::1" with port 8080
    // gives "[::1]:8080", while "relay.example" with port 443 gives "relay.example:443".
    const bool bracketed = url.host.find(':') != std::string::npos;
    return (bracketed ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// The relay's address as the proxy variables are read for it: wss:// is
// an https:// call, ws:// an http:// one.
std::string proxiedURLOf(const RelayURL& url) { return (url.secure ? "https://" : "http://") + authorityOf(url) + url.target; }

// The proxy a relay reached by name goes through, with where it listens.
struct RelayProxy {
    http::ProxyRoute route;
    http::ProxyAddress address;
};

// Has three outcomes: an empty optional means connect directly, a value means go through that
// proxy, and an error means a proxy was chosen but its address cannot be used, which ends open()
// before any socket work.
RelayExpected<std::optional<RelayProxy>> relayProxyFor(const RelayURL& url, const RelayConnection::Options& options)
{
    // Given addresses already settle where to connect, so the proxy settings are not consulted for
    // them.
    if (!options.addresses.empty())
        return std::nullopt;
    auto route = http::proxyFor(proxiedURLOf(url), options.proxies);
    if (!route)
        return std::nullopt;
    auto address = http::proxyAddressOf(*route);
    if (!address)
        return relayFail(RelayClientError::connectionFailed("cannot reach " + proxiedURLOf(url) + ": " + address.error()));
    return RelayProxy { std::move(*route), std::move(*address) };
}

// Callers block in open, send, receive and close while the loop's thread does the work, so the
// stream, timer and buffer need no lock. Two operations may overlap, a send and a receive, because
// Beast allows one write beside one read.
class BeastRelayConnection final : public RelayConnection {
public:
    BeastRelayConnection(std::shared_ptr<MeshIO> io, std::unique_ptr<asio::ssl::context> tls, std::size_t maxMessageBytes)
        : m_io(std::move(io))
        , m_tls(std::move(tls))
        , m_ws(m_io->context(), m_tls.get())
        , m_timer(m_io->context())
    {
        // A longer incoming message fails the read, which receive() reports as a failed
        // connection.
        m_ws.read_message_max(maxMessageBytes);
    }

    ~BeastRelayConnection() override
    {
        close(Ending::abort);
        // Handlers the close cancelled are queued before this marker; once
        // it has run none of them still refers to this connection.
        std::promise<void> drained;
        // Resetting m_alive on the loop keeps it from happening between the lookup handler's test
        // and its use of the connection. The wait below also means a connection must be destroyed
        // off the loop's thread.
        asio::post(m_io->context(), [this, &drained] {
            m_alive.reset();
            drained.set_value();
        });
        drained.get_future().wait();
    }

    RelayExpected<void> open(const RelayURL& url, const Options& options)
    {
        using Result = RelayExpected<void>;
        auto proxy = relayProxyFor(url, options);
        if (!proxy)
            return std::unexpected(proxy.error());
        m_proxy = std::move(*proxy);
        return awaitOnLoop<Result>(*m_io, [this, url, options](std::shared_ptr<Reply<Result>> reply) {
            // One deadline covers lookup, connect, CONNECT, TLS and upgrade together, since no
            // later step re-arms the timer: with ten seconds allowed, a lookup of four leaves six
            // for the rest.
            m_timer.expires_after(options.openDeadline);
            m_timer.async_wait([this, reply](error_code error) {
                // Cancelling or re-arming the timer ends this wait with an error, which means that
                // the deadline no longer applies.
                if (error)
                    return;
                dropSocket();
                (*reply)(relayFail(RelayClientError::connectionFailed("The relay did not accept the connection in time.")));
            });
            // Only the proxy's own name is looked up here; the relay's name goes to the proxy
            // inside the CONNECT request.
            if (m_proxy)
                return resolveThenConnect(m_proxy->address.host, m_proxy->address.port, [this, url, reply](error_code error) {
                    if (error)
                        return finishOpen(reply, proxiedFailure(url, error.message()));
                    tunnel(url, reply);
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
                    // Entries that are not literal IP addresses are skipped. If none is left, the
                    // connect fails with a not-found error and open() reports that.
                    auto ip = asio::ip::make_address(address, invalid);
                    if (!invalid)
                        endpoints.emplace_back(ip, url.port);
                }
                // Tries the endpoints in the order given until one accepts.
                m_ws.next_layer().tcp().async_connect(endpoints, [connected](error_code error, const tcp::endpoint&) { connected(error); });
                return;
            }
            resolveThenConnect(url.host, url.port, connected);
        }, relayFail(RelayClientError::connectionFailed("The mesh's event loop has stopped.")));
    }

    RelayExpected<void> send(std::string_view bytes) override
    {
        using Result = RelayExpected<void>;
        // Held until the write has been answered, because Beast allows one write at a time.
        // Senders on other threads queue here, and each checks m_closed only once its turn has
        // come.
        std::lock_guard sending(m_sendMutex);
        if (m_closed)
            return relayFail(RelayClientError::alreadyClosed());
        // An Asio buffer only points at memory, so the write's handler holds this copy until the
        // write has ended.
        auto copy = std::make_shared<std::string>(bytes);
        return awaitOnLoop<Result>(*m_io, [this, copy](std::shared_ptr<Reply<Result>> reply) {
            // close() may have set the flag after the check above and before this ran on the loop.
            if (m_closed)
                return (*reply)(relayFail(RelayClientError::alreadyClosed()));
            // Tells close(), which looks at it on the same thread, that a close frame cannot go
            // out now. The handler clears it before the sender is answered.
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
        // Unlike send(), this takes no lock. The read buffer and timer serve one receive, and
        // Beast allows one read at a time, so callers must not overlap their receives.
        if (m_closed)
            return relayFail(RelayClientError::alreadyClosed());
        return awaitOnLoop<Result>(*m_io, [this, timeout](std::shared_ptr<Reply<Result>> reply) {
            if (m_closed)
                return (*reply)(relayFail(RelayClientError::alreadyClosed()));
            // Without a timeout the wait lasts until a message arrives or the connection ends.
            if (timeout) {
                m_timer.expires_after(*timeout);
                m_timer.async_wait([this, reply](error_code error) {
                    if (error)
                        return;
                    // A timeout costs the whole connection and not just this wait: the read is
                    // still under way, and closing the socket is what ends it.
                    dropSocket();
                    (*reply)(relayFail(RelayClientError::connectionFailed("The relay sent nothing in time.")));
                });
            }
            // Beast appends to the buffer, so without this a message would begin with the bytes of
            // the one before.
            m_readBuffer.clear();
            m_ws.async_read(m_readBuffer, [this, reply](error_code error, std::size_t) {
                // Left running, the timer would later drop a connection that had delivered its
                // message in time.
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
        // The first caller does the closing and later ones return at once, possibly before the
        // socket is down. Setting the flag first also makes new sends and receives fail without
        // reaching the stream.
        if (m_closed.exchange(true))
            return;
        awaitOnLoop<bool>(*m_io, [this, ending](std::shared_ptr<Reply<bool>> reply) {
            // A close frame is a write, and only one write may be under way.
            if (ending == Ending::abort || m_writing || !m_ws.is_open()) {
                // Reads and writes under way then end with an error, and their handlers answer the
                // callers still blocked in receive() or send(). A connection whose upgrade did not
                // finish comes here too, as is_open() is false for it.
                dropSocket();
                return (*reply)(true);
            }
            // Re-arming the shared timer cancels the timeout of a pending receive, which is then
            // answered by the end of its read.
            m_timer.expires_after(kCloseGrace);
            m_timer.async_wait([this, reply](error_code error) {
                if (error)
                    return;
                dropSocket();
                (*reply)(true);
            });
            // This sends the close frame and then waits for the relay's own, so the grace period
            // bounds both. The error is ignored because the socket is dropped either way.
            m_ws.async_close(websocket::close_code::going_away, [this, reply](error_code) {
                m_timer.cancel();
                dropSocket();
                (*reply)(true);
            });
        }, false);
    }

private:
    void dropSocket()
    {
        // Errors are ignored because the socket may not have been opened, or may be closed
        // already: a deadline and the step it interrupts can both come here. This acts on the TCP
        // socket directly, so no TLS closing message is sent.
        error_code ignored;
        m_ws.next_layer().tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_ws.next_layer().tcp().socket().close(ignored);
    }

    void finishOpen(const std::shared_ptr<Reply<RelayExpected<void>>>& reply, RelayExpected<void> result)
    {
        // Every way through open() ends here except the deadline itself. The timer must stop on
        // success, or it would drop the connection just opened.
        m_timer.cancel();
        if (!result)
            dropSocket();
        (*reply)(std::move(result));
    }

    template <typename Connected>
    void resolveThenConnect(const std::string& host, std::uint16_t port, Connected connected)
    {
        // The handler holds the resolver, because destroying it when this function returns would
        // cancel the lookup.
        auto resolver = std::make_shared<tcp::resolver>(m_io->context());
        // A name lookup answers whenever it is done, even after the
        // connection has gone, so it looks first whether it still is.
        std::weak_ptr<void> alive = m_alive;
        resolver->async_resolve(host, std::to_string(port), [this, alive, resolver, connected](error_code error, tcp::resolver::results_type found) {
            // Nobody is left waiting in this case: a connection is destroyed only after open() has
            // returned, so the deadline has given the answer already.
            if (alive.expired())
                return;
            if (error)
                return connected(error);
            m_ws.next_layer().tcp().async_connect(found, [connected](error_code connectError, const tcp::endpoint&) { connected(connectError); });
        });
    }

    // A failure on the way to the proxy, in the words every outside call
    // uses for it.
    RelayExpected<void> proxiedFailure(const RelayURL& url, const std::string& what) const
    {
        // Reads m_proxy without a check, so it may be called only on the proxied path.
        return relayFail(RelayClientError::connectionFailed("cannot reach " + http::displayUrl(proxiedURLOf(url)) + ": " + what + http::throughProxyNote(m_proxy->route)));
    }

    // Asks the proxy for a tunnel to the relay by its name; TLS and the
    // upgrade then run inside it.
    void tunnel(const RelayURL& url, std::shared_ptr<Reply<RelayExpected<void>>> reply)
    {
        namespace bhttp = beast::http;
        // The authority is both the request's target and its Host: for port 443 the request line
        // reads "CONNECT relay.example:443 HTTP/1.1". The number 11 is Beast's form of version
        // 1.1.
        const auto authority = authorityOf(url);
        auto request = std::make_shared<bhttp::request<bhttp::empty_body>>(bhttp::verb::connect, authority, 11);
        request->set(bhttp::field::host, authority);
        // These credentials go to the proxy alone; the later upgrade request to the relay does not
        // carry them.
        if (!m_proxy->address.credentials.empty())
            request->set(bhttp::field::proxy_authorization, "Basic " + base::base64Encode(m_proxy->address.credentials));
        bhttp::async_write(m_ws.next_layer().tcp(), *request, [this, url, request, reply](error_code error, std::size_t) {
            if (error)
                return finishOpen(reply, proxiedFailure(url, error.message()));
            // The buffer and parser live as long as the read's handler and then go. In both TLS
            // and WebSocket the client speaks first, so no relay bytes are expected behind the
            // proxy's header.
            auto buffer = std::make_shared<beast::flat_buffer>();
            auto answer = std::make_shared<bhttp::response_parser<bhttp::empty_body>>();
            // A reply to CONNECT has no body: the tunnel's bytes follow it.
            answer->skip(true);
            bhttp::async_read_header(m_ws.next_layer().tcp(), *buffer, *answer, [this, url, buffer, answer, reply](error_code readError, std::size_t) {
                if (readError)
                    return finishOpen(reply, proxiedFailure(url, "the proxy did not answer CONNECT: " + readError.message()));
                const auto status = answer->get().result_int();
                // Any 2xx status opens the tunnel, so 200 goes on, while 407 or 502 ends the open
                // with the proxy's refusal.
                if (status < 200 || status >= 300)
                    return finishOpen(reply, relayFail(RelayClientError::connectionFailed(
                                                 http::proxyRefusalText(http::displayUrl(proxiedURLOf(url)), m_proxy->route, static_cast<long>(status)))));
                secureThenUpgrade(url, reply);
            });
        });
    }

    void secureThenUpgrade(const RelayURL& url, std::shared_ptr<Reply<RelayExpected<void>>> reply)
    {
        // How the stream was built decides this, not url.secure.
        if (!m_ws.next_layer().isSecure()) {
            upgrade(url, std::move(reply));
        } else {
            auto* ssl = m_ws.next_layer().tlsSession();
            // The session owns these parameters, so they are not freed here. They must be set
            // before the handshake, which checks the certificate against them.
            auto* parameters = SSL_get0_param(ssl);
            error_code notAddress;
            asio::ip::make_address(url.host, notAddress);
            // The address parse serves only as a test. For "relay.example" it fails, so the
            // certificate must carry that name and the name is also sent as SNI; for "::1" it
            // succeeds, so the certificate must carry that address and no SNI is sent, as SNI
            // takes names only.
            const bool named = notAddress.failed();
            const bool pinned = named ? X509_VERIFY_PARAM_set1_host(parameters, url.host.c_str(), url.host.size()) == 1
                                      : X509_VERIFY_PARAM_set1_ip_asc(parameters, url.host.c_str()) == 1;
            // Peer verification alone checks the chain and not whom the certificate was issued to,
            // so the handshake is not started unless the name or address is set.
            if (!pinned || (named && SSL_set_tlsext_host_name(ssl, url.host.c_str()) != 1))
                return finishOpen(reply, relayFail(RelayClientError::connectionFailed("The relay's host name cannot be checked against its certificate.")));
            m_ws.next_layer().async_secure(asio::ssl::stream_base::client, [this, url, reply](error_code error) {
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
    // Declared before m_ws so that it is destroyed after the stream, which keeps using it.
    std::unique_ptr<asio::ssl::context> m_tls;
    // Set before the connection opens, read on the loop after.
    std::optional<RelayProxy> m_proxy;
    Stream m_ws;
    // Loop-thread state: one timer serves the operation under way.
    asio::steady_timer m_timer;
    beast::flat_buffer m_readBuffer;
    bool m_writing { false };

    std::mutex m_sendMutex;
    // Atomic because the closing thread sets it while other callers and the loop read it.
    std::atomic<bool> m_closed { false };
};

RelayExpected<std::unique_ptr<RelayConnection>> openWith(std::unique_ptr<BeastRelayConnection> connection, const RelayURL& url,
    const RelayConnection::Options& options)
{
    // On failure the connection is destroyed on return, and its destructor waits for the loop to
    // run the handlers still queued.
    if (auto opened = connection->open(url, options); !opened)
        return std::unexpected(opened.error());
    return std::unique_ptr<RelayConnection>(std::move(connection));
}

RelayExpected<std::unique_ptr<asio::ssl::context>> clientTLSContext(const RelayConnection::Options& options)
{
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code error;
    context->set_default_verify_paths(error);
    // Adds to the default authorities and does not replace them.
    if (!options.extraCertificateAuthorityPem.empty())
        context->add_certificate_authority(asio::buffer(options.extraCertificateAuthorityPem), error);
    if (error)
        return relayFail(RelayClientError::connectionFailed("The certificate authorities for wss:// could not be loaded: " + error.message()));
    // Without this a client handshake would go through whatever certificate the relay presents.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

} // namespace

RelayExpected<std::unique_ptr<RelayConnection>> openPlain(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options)
{
    // The null context is what makes the stream plain.
    return openWith(std::make_unique<BeastRelayConnection>(std::move(io), nullptr, options.maxMessageBytes), url, options);
}

RelayExpected<std::unique_ptr<RelayConnection>> openSecure(std::shared_ptr<MeshIO> io, const RelayURL& url, const RelayConnection::Options& options)
{
    auto tls = KIV_TRY(clientTLSContext(options));
    return openWith(std::make_unique<BeastRelayConnection>(std::move(io), std::move(tls), options.maxMessageBytes), url, options);
}

} // namespace kiv::mesh::beast_relay
