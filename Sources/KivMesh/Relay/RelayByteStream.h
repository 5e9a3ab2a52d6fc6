#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <openssl/ssl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kiv::mesh {

// A TCP connection, plain or under TLS as chosen at run time, as the byte
// stream under Beast's WebSocket stream. The WebSocket operations are then
// compiled once for ws:// and wss:// alike, and the TCP and TLS operations
// under them once, in this type's source, for a handler of one type: each
// instantiation over Beast's TLS stream was most of a minute of the
// sanitized build.
class RelayByteStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using IOHandler = std::move_only_function<void(boost::system::error_code, std::size_t)>;
    using Handler = std::move_only_function<void(boost::system::error_code)>;

    // Without `tls` the bytes go as they are; the context must outlive the stream.
    RelayByteStream(boost::asio::io_context& io, boost::asio::ssl::context* tls);
    // An accepted connection.
    RelayByteStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);
    ~RelayByteStream();
    RelayByteStream(const RelayByteStream&) = delete;
    RelayByteStream& operator=(const RelayByteStream&) = delete;

    executor_type get_executor() noexcept;
    bool isSecure() const { return m_tls != nullptr; }
    boost::beast::tcp_stream& tcp();
    // The TLS session, to name the host it must present; null when plain.
    SSL* tlsSession();

    template <typename MutableBuffers, typename Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& into) {
                readSome({ boost::asio::buffer_sequence_begin(into), boost::asio::buffer_sequence_end(into) }, IOHandler(std::move(handler)));
            },
            token, buffers);
    }

    template <typename ConstBuffers, typename Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& from) {
                writeSome({ boost::asio::buffer_sequence_begin(from), boost::asio::buffer_sequence_end(from) }, IOHandler(std::move(handler)));
            },
            token, buffers);
    }

    // The TLS handshake; a plain stream completes at once.
    template <typename Token>
    auto async_secure(boost::asio::ssl::stream_base::handshake_type side, Token&& token)
    {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](auto handler, boost::asio::ssl::stream_base::handshake_type as) { secure(as, Handler(std::move(handler))); }, token, side);
    }

    void readSome(std::vector<boost::asio::mutable_buffer> buffers, IOHandler handler);
    void writeSome(std::vector<boost::asio::const_buffer> buffers, IOHandler handler);
    void secure(boost::asio::ssl::stream_base::handshake_type side, Handler handler);
    void tearDown(boost::beast::role_type role, Handler handler);
    void tearDown(boost::beast::role_type role, boost::system::error_code& error);
    void closeSocket();

    // Beast's customization points for the WebSocket stream's closing.
    friend void beast_close_socket(RelayByteStream& stream) { stream.closeSocket(); }
    template <typename TeardownHandler>
    friend void async_teardown(boost::beast::role_type role, RelayByteStream& stream, TeardownHandler&& handler)
    {
        stream.tearDown(role, Handler(std::forward<TeardownHandler>(handler)));
    }
    friend void teardown(boost::beast::role_type role, RelayByteStream& stream, boost::system::error_code& error)
    {
        stream.tearDown(role, error);
    }

private:
    struct TLS;
    std::unique_ptr<boost::beast::tcp_stream> m_plain;
    std::unique_ptr<TLS> m_tls;
};

} // namespace kiv::mesh
