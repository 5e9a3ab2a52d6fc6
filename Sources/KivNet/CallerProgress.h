#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv::net {

// What the caller at the far end of a TCP socket has taken of what was sent
// to it, as its own side tells.
struct CallerProgress {
    // The right edge of the window the caller offers: what it acknowledged
    // and the room it has beside. It moves only as the caller's program
    // reads: bytes its kernel acknowledged into a buffer nobody reads (a
    // heartbeat, the start of a reply) leave it where it was. Compared
    // between readings only.
    std::uint64_t taken { 0 };
    // Bytes the socket holds that the caller has not acknowledged.
    std::size_t unsent { 0 };
};

// None when the socket is no TCP socket or does not tell.
std::optional<CallerProgress> callerProgress(int descriptor);

} // namespace kiv::net
