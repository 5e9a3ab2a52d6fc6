#pragma once

#include <utility>

#include "KivBrain/Gateway/StreamWriter.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>
#include <string_view>

namespace kiv::brain {

struct StreamWriter::Socket {
    using TLSStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    explicit Socket(boost::asio::ip::tcp::socket connected)
        : socket(std::move(connected))
        , executor(socket.get_executor())
        , sendBound(executor)
        , takeCheck(executor)
    {
    }

    // A connection whose handshake is done: the stream is written through TLS.
    explicit Socket(std::unique_ptr<TLSStream> stream)
        : socket(stream->get_executor())
        , tls(std::move(stream))
        , executor(tls->get_executor())
        , sendBound(executor)
        , takeCheck(executor)
    {
    }

    boost::asio::ip::tcp::socket& connection() { return tls ? tls->next_layer() : socket; }

    template <typename Handler>
    void asyncWrite(const std::string& bytes, Handler&& handler)
    {
        if (tls)
            return boost::asio::async_write(*tls, boost::asio::buffer(bytes), std::forward<Handler>(handler));
        boost::asio::async_write(socket, boost::asio::buffer(bytes), std::forward<Handler>(handler));
    }

    template <typename Handler>
    void asyncWriteSome(std::string_view bytes, Handler&& handler)
    {
        if (tls)
            return tls->async_write_some(boost::asio::buffer(bytes), std::forward<Handler>(handler));
        socket.async_write_some(boost::asio::buffer(bytes), std::forward<Handler>(handler));
    }

    template <typename Handler>
    void asyncReadDiscarded(Handler&& handler)
    {
        if (tls)
            return tls->async_read_some(boost::asio::buffer(discard), std::forward<Handler>(handler));
        socket.async_read_some(boost::asio::buffer(discard), std::forward<Handler>(handler));
    }

    // The plain connection; unused when the stream runs over TLS.
    boost::asio::ip::tcp::socket socket;
    std::unique_ptr<TLSStream> tls;
    // The connection's strand: every handler of the writer runs on it.
    const boost::asio::any_io_executor executor;
    // Ends the stream when a send takes longer than the writer's bound.
    boost::asio::steady_timer sendBound;
    // Reads, now and then, what the caller has taken of what was sent.
    boost::asio::steady_timer takeCheck;
    // Where the bytes a client sends after its request are read and dropped.
    std::array<char, 512> discard {};
};

} // namespace kiv::brain
