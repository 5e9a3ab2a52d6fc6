#pragma once

#include <chrono>
#include <cstddef>

namespace kiv::brain {

// Bounds on what one peer can hold. A peer that stops sending its header
// block or its body is dropped, and connections beyond the cap are closed as
// soon as they are accepted. Streamed answers are not cut by the deadlines;
// they count against the cap for as long as they run.
struct ConnectionLimits {
    std::chrono::milliseconds headerDeadline { std::chrono::seconds(30) };
    std::chrono::milliseconds bodyIdleTimeout { std::chrono::seconds(30) };
    std::chrono::milliseconds writeTimeout { std::chrono::seconds(30) };
    std::size_t maxConnections { 256 };
    // Unsent output a stream may hold before its client counts as stalled.
    std::size_t maxQueuedStreamBytes { 1048576 };
    // How often an idle sync stream writes a comment to show it is alive.
    std::chrono::milliseconds syncHeartbeatInterval { std::chrono::seconds(15) };
};

} // namespace kiv::brain
