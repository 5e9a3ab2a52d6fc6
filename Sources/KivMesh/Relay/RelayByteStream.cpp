/*
 * Carries bytes over one of two streams, plain TCP or TLS over TCP, chosen when the object is
 * built and fixed from then on. Each operation tests which one exists and passes its buffers and
 * handler on to it. Reads and writes over TLS need secure() to have completed first, while a plain
 * stream can be used once its socket is connected.
 */
#include "KivMesh/Relay/RelayByteStream.h"

#include <boost/asio/post.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace kiv::mesh {

namespace beast = boost::beast;

// Defined here so that the header needs only a forward declaration and its users do not compile
// Beast's TLS stream.
struct RelayByteStream::TLS {
    template <typename Next>
    TLS(Next&& next, boost::asio::ssl::context& context)
        : stream(std::forward<Next>(next), context)
    {
    }
    beast::ssl_stream<beast::tcp_stream> stream;
};

RelayByteStream::RelayByteStream(boost::asio::io_context& io, boost::asio::ssl::context* tls)
{
    // Exactly one of the two pointers is set, and the other methods rely on it: no m_tls means
    // m_plain can be dereferenced.
    if (tls)
        m_tls = std::make_unique<TLS>(io, *tls);
    else
        m_plain = std::make_unique<beast::tcp_stream>(io);
}

RelayByteStream::RelayByteStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls)
{
    if (tls)
        m_tls = std::make_unique<TLS>(std::move(socket), *tls);
    else
        m_plain = std::make_unique<beast::tcp_stream>(std::move(socket));
}

// Defaulted here because deleting the TLS member needs its complete type.
RelayByteStream::~RelayByteStream() = default;

RelayByteStream::executor_type RelayByteStream::get_executor() noexcept { return tcp().get_executor(); }

beast::tcp_stream& RelayByteStream::tcp() { return m_tls ? beast::get_lowest_layer(m_tls->stream) : *m_plain; }

SSL* RelayByteStream::tlsSession() { return m_tls ? m_tls->stream.native_handle() : nullptr; }

void RelayByteStream::readSome(std::vector<boost::asio::mutable_buffer> buffers, IOHandler handler)
{
    if (m_tls)
        m_tls->stream.async_read_some(buffers, std::move(handler));
    else
        m_plain->async_read_some(buffers, std::move(handler));
}

void RelayByteStream::writeSome(std::vector<boost::asio::const_buffer> buffers, IOHandler handler)
{
    if (m_tls)
        m_tls->stream.async_write_some(buffers, std::move(handler));
    else
        m_plain->async_write_some(buffers, std::move(handler));
}

void RelayByteStream::secure(boost::asio::ssl::stream_base::handshake_type side, Handler handler)
{
    if (m_tls)
        return m_tls->stream.async_handshake(side, std::move(handler));
    // Posted instead of called directly, so the handler does not run inside the call that started
    // the operation.
    boost::asio::post(get_executor(), [handler = std::move(handler)]() mutable { handler({}); });
}

void RelayByteStream::tearDown(beast::role_type role, Handler handler)
{
    using beast::websocket::async_teardown;
    if (m_tls)
        async_teardown(role, m_tls->stream, std::move(handler));
    else
        async_teardown(role, *m_plain, std::move(handler));
}

void RelayByteStream::tearDown(beast::role_type role, boost::system::error_code& error)
{
    using beast::websocket::teardown;
    if (m_tls)
        teardown(role, m_tls->stream, error);
    else
        teardown(role, *m_plain, error);
}

void RelayByteStream::closeSocket() { beast::close_socket(tcp()); }

} // namespace kiv::mesh
