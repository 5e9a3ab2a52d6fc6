/*
 * Wraps the raw accept, receive, send and shutdown calls and turns errno into values the gateway
 * can act on. An interrupted call is repeated here, one that would block is reported as a state of
 * its own, and other failures come back as a system error code. Whether a call returns at once
 * rests on the descriptor's own mode.
 */
#include "KivBrain/Gateway/SocketCalls.h"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kiv::brain {

namespace {

boost::system::error_code lastSocketError()
{
    return { errno, boost::asio::error::get_system_category() };
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Errors of one caller, not of the listener: the next caller is taken.
bool callerGaveUp(int error)
{
    return error == ECONNABORTED || error == EPROTO || error == EINTR;
}

} // namespace

std::expected<AcceptedCaller, boost::system::error_code> acceptCaller(int listener)
{
    for (;;) {
        AcceptedCaller caller;
        // Set anew on each turn, because accept4 overwrites it with the peer's real address
        // length, which resize then records.
        auto length = static_cast<socklen_t>(caller.peer.capacity());
        const int accepted = ::accept4(listener, caller.peer.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            caller.descriptor.reset(accepted);
            caller.peer.resize(length);
            return caller;
        }
        if (callerGaveUp(errno))
            continue;
        if (isWouldBlock(errno))
            return std::unexpected(boost::asio::error::would_block);
        return std::unexpected(lastSocketError());
    }
}

SocketTransfer receiveNow(int descriptor, std::span<char> into)
{
    for (;;) {
        const auto received = ::recv(descriptor, into.data(), into.size(), 0);
        // Zero bytes with neither wouldBlock nor an error means the peer ended its side, or that
        // `into` is empty.
        if (received >= 0)
            return { static_cast<std::size_t>(received) };
        if (errno == EINTR)
            continue;
        if (isWouldBlock(errno))
            return { 0, true };
        return { 0, false, lastSocketError() };
    }
}

SocketTransfer receiveWithin(int descriptor, std::span<char> into, std::chrono::microseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto received = receiveNow(descriptor, into);
        // The read comes before the clock, so even a zero wait tries once.
        if (!received.wouldBlock || std::chrono::steady_clock::now() >= until)
            return received;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

SocketTransfer sendNow(int descriptor, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE that could end
        // the process.
        const auto written = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        // If 600 of 1000 bytes went out, this returns 600 with wouldBlock set, and the rest is
        // left to the caller.
        if (isWouldBlock(errno))
            return { sent, true };
        return { sent, false, lastSocketError() };
    }
    return { sent };
}

void shutdownBoth(int descriptor)
{
    ::shutdown(descriptor, SHUT_RDWR);
}

} // namespace kiv::brain
