#pragma once

// The socket calls the gateway makes itself, on a connection its loop's
// reactor does not watch yet: a request that is there at once is read,
// answered and closed without the descriptor ever being registered. Nothing
// else in the gateway reads errno.

#include "KivBase/FileDescriptor.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::brain {

struct AcceptedCaller {
    base::FileDescriptor descriptor; // non-blocking, closed on exec
    boost::asio::ip::tcp::endpoint peer;
};

// The next caller waiting on `listener`; boost::asio::error::would_block
// when none waits. A caller that gave up before it was taken is skipped.
std::expected<AcceptedCaller, boost::system::error_code> acceptCaller(int listener);

// What one non-blocking read or write did.
struct SocketTransfer {
    std::size_t bytes { 0 };
    bool wouldBlock { false };
    boost::system::error_code error {};
};

SocketTransfer receiveNow(int descriptor, std::span<char> into);
// What comes within `wait`, looked for without sleeping: for bytes due in
// microseconds, sooner than sleeping on the reactor and being woken for them.
SocketTransfer receiveWithin(int descriptor, std::span<char> into, std::chrono::microseconds wait);
SocketTransfer sendNow(int descriptor, std::string_view bytes);
void shutdownBoth(int descriptor);

} // namespace kiv::brain
