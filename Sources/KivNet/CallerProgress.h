#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv::net {

// What the caller at the far end of a TCP socket has taken of what was sent
// to it, as its own side tells: whatever lies in the buffers between (a
// relay's, a socket pair's, this side's kernel's) is not taken.
struct CallerProgress {
    // Bytes the caller's side acknowledged, in all. Compared between readings only.
    std::uint64_t taken { 0 };
    // Bytes the socket holds that the caller has not acknowledged.
    std::size_t unsent { 0 };
};

// None when the socket is no TCP socket or does not tell.
std::optional<CallerProgress> callerProgress(int descriptor);

} // namespace kiv::net
