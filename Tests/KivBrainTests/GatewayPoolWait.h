#pragma once

#include "KivBrain/Gateway/GatewayServer.h"

#include <chrono>
#include <cstddef>
#include <thread>

namespace kiv::brain::test {

// Connecting returns once the kernel holds the socket; the gateway's network
// loops take sockets in on their own, in either order. Cases about the
// connection pool wait until it has counted what they opened.
inline bool poolCounted(const GatewayServer& server, std::size_t connections)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.openConnections() != connections) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace kiv::brain::test
