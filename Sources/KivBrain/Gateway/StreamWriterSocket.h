#pragma once

#include <utility>

#include "KivBrain/Gateway/StreamWriter.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>

namespace kiv::brain {

struct StreamWriter::Socket {
    explicit Socket(boost::asio::ip::tcp::socket connected)
        : socket(std::move(connected))
        , executor(socket.get_executor())
    {
    }

    boost::asio::ip::tcp::socket socket;
    // The connection's strand: every handler of the writer runs on it.
    const boost::asio::any_io_executor executor;
    // Where the bytes a client sends after its request are read and dropped.
    std::array<char, 512> discard {};
};

} // namespace kiv::brain
