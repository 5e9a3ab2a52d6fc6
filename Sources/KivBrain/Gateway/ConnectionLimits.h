#pragma once

#include <chrono>
#include <cstddef>

namespace kiv::brain {

// Bounds on what one peer can hold. A peer that stops sending its header
// block or its body is dropped, and connections beyond the caps are closed as
// soon as they are accepted. Streamed answers are not cut by the deadlines;
// they count against the caps for as long as they run.
struct ConnectionLimits {
    std::chrono::milliseconds headerDeadline { std::chrono::seconds(30) };
    // The header deadline of a connection admitted while its kind (loopback,
    // or other hosts) holds most of its room in the pool: idle sockets then
    // cycle out quickly.
    std::chrono::milliseconds crowdedHeaderDeadline { std::chrono::seconds(5) };
    std::chrono::milliseconds bodyIdleTimeout { std::chrono::seconds(30) };
    // For the whole body, however steadily its bytes trickle in.
    std::chrono::milliseconds bodyDeadline { std::chrono::seconds(120) };
    std::chrono::milliseconds writeTimeout { std::chrono::seconds(30) };
    // Descriptors every connection of both ports may hold together; 0 sizes
    // the pool from the process's descriptor limit, leaving the rest to its
    // files, stores and children.
    std::size_t maxConnections { 0 };
    // Slots only loopback callers may take, so the machine's own views and
    // health checks get in whatever other hosts hold open.
    std::size_t loopbackReservedConnections { 32 };
    // Open connections one non-loopback address may hold; an IPv6 caller's
    // whole /64 counts as one address, since one host commonly holds it all.
    std::size_t maxConnectionsPerAddress { 32 };
    // Body bytes past the unchecked size that callers who showed no
    // credential may hold together while reading, and that one host group
    // (loopback callers other than the desktop are one) may hold; a body that
    // would pass either is answered 503. The unchecked size of each body is
    // its connection's own, and the desktop's bodies are never counted.
    std::size_t maxHeldBodyBytes { 128 * 1024 * 1024 };
    std::size_t maxHeldBodyBytesPerGroup { 64 * 1024 * 1024 };
    // The largest body read from a non-loopback caller before its
    // credentials are checked.
    std::size_t uncheckedBodyBytes { 65536 };
    // Unsent output a stream may hold before its client counts as stalled.
    std::size_t maxQueuedStreamBytes { 1048576 };
    // How often an idle sync stream writes a comment to show it is alive.
    std::chrono::milliseconds syncHeartbeatInterval { std::chrono::seconds(15) };
    // How often an idle coding task's output stream writes a comment, and
    // how long one may run at most.
    std::chrono::milliseconds taskStreamKeepAliveInterval { std::chrono::seconds(15) };
    std::chrono::milliseconds taskStreamMaxDuration { std::chrono::hours(2) };
};

} // namespace kiv::brain
