/*
 * An acceptor thread takes each dialler in turn, ends the connection before it, dials the target
 * and starts two threads, one for each direction. The forward thread cuts the stream into frames
 * by their four-byte length, and the back thread copies bytes without looking at them. One mutex
 * guards the kept frames, the pending flip and the two descriptors, and it also covers writes to
 * the target, so a replayed frame cannot land in the middle of a forwarded one. Either direction
 * ending shuts the other down.
 */
#pragma once

// A relay on 127.0.0.1 between a mesh dialler and the node it means to
// reach: frames towards the node pass one by one and are kept, so a test can
// play one again or alter the next; bytes coming back pass as they come.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::brain::test {

namespace relaydetail {

// One send may take only part of the bytes, so the view shrinks until it is empty. MSG_NOSIGNAL
// turns a write to a closed connection into a false result instead of a SIGPIPE that would end the
// test process.
inline bool writeAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto wrote = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Loops because recv may return less than asked. End of stream and an error both give false; a
// count of 0 succeeds with an empty string.
inline bool readExactly(int socket, std::string& into, std::size_t count)
{
    into.resize(count);
    for (std::size_t got = 0; got < count;) {
        auto read = ::recv(socket, into.data() + got, count - got, 0);
        if (read <= 0)
            return false;
        got += static_cast<std::size_t>(read);
    }
    return true;
}

// The address leaves the port at 0, so the kernel picks a free one; getsockname then reads it back
// for the caller.
inline int listeningSocket(std::uint16_t& port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket, 4);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return socket;
}

// The caller owns the returned descriptor; a failed connect closes it here and gives -1.
inline int dialLoopback(std::uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace relaydetail

// Passes one connection at a time from the dialler to `target`, frame by
// frame towards the target (each kept), bytes as they come back.
class FrameRelay {
public:
    explicit FrameRelay(std::uint16_t target)
        : m_target(target)
        , m_listener(relaydetail::listeningSocket(m_port))
        , m_acceptor([this](std::stop_token stop) { acceptLoop(stop); })
    {
    }
    ~FrameRelay()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        // Shutting the listener down wakes the blocked accept, which a stop request alone would
        // not do. The acceptor is joined before closeConnection because it also starts and joins
        // the two forwarding threads.
        m_acceptor.request_stop();
        m_acceptor.join();
        closeConnection();
        ::close(m_listener);
    }

    std::uint16_t port() const { return m_port; }
    // The frames sent towards the target on the current connection; the
    // handshake's hello is 0.
    std::string frame(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_frames.at(index);
    }
    bool replay(std::size_t index)
    {
        // Copied before locking, since frame() takes the same non-recursive mutex and would
        // deadlock under it.
        const auto again = frame(index);
        std::lock_guard lock(m_mutex);
        return relaydetail::writeAll(m_toTarget, again);
    }
    // The offset counts from the end of the four-byte length, so 40 alters byte 44 of the whole
    // frame.
    void flipByteOfNextFrame(std::size_t offset)
    {
        std::lock_guard lock(m_mutex);
        m_flipAt = offset;
    }

private:
    void acceptLoop(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            int dialer = ::accept(m_listener, nullptr, nullptr);
            if (dialer < 0)
                return;
            closeConnection();
            // If the target cannot be reached this is -1; the back thread's recv then fails at
            // once and it shuts the dialler's side.
            int target = relaydetail::dialLoopback(m_target);
            {
                std::lock_guard lock(m_mutex);
                m_frames.clear();
                m_fromDialer = dialer;
                m_toTarget = target;
            }
            m_forward = std::jthread([this, dialer, target] { forwardFrames(dialer, target); });
            m_back = std::jthread([dialer, target] {
                char chunk[4096];
                for (ssize_t got = 0; (got = ::recv(target, chunk, sizeof chunk, 0)) > 0;) {
                    if (!relaydetail::writeAll(dialer, std::string_view(chunk, static_cast<std::size_t>(got))))
                        break;
                }
                ::shutdown(dialer, SHUT_RDWR);
            });
        }
    }

    void forwardFrames(int dialer, int target)
    {
        std::string header;
        std::string body;
        while (relaydetail::readExactly(dialer, header, 4)) {
            // The length is big-endian: bytes 00 00 01 2C give 1, then 256 + 44 = 300. The cast
            // keeps bytes of 0x80 and above from being sign-extended.
            std::uint32_t length = 0;
            for (char byte : header)
                length = (length << 8) | static_cast<unsigned char>(byte);
            if (!relaydetail::readExactly(dialer, body, length))
                break;
            std::lock_guard lock(m_mutex);
            m_frames.push_back(header + body);
            // The flip is made on a copy, so the kept frame stays as the dialler sent it.
            auto frame = m_frames.back();
            // Skipping the length keeps the framing intact, so the target reads a complete frame
            // with one wrong bit.
            if (m_flipAt && 4 + *m_flipAt < frame.size())
                frame[4 + *m_flipAt] ^= 0x01;
            // Cleared even when the frame was too short to alter, so a flip applies to one frame
            // at most.
            m_flipAt.reset();
            if (!relaydetail::writeAll(target, frame))
                break;
        }
        ::shutdown(target, SHUT_RDWR);
    }

    // Shutdown comes first, to wake threads blocked in recv, and close comes after the joins, so
    // that no thread uses a descriptor number the system has handed out again. The mutex is
    // released before joining because forwardFrames needs it to finish. Swapping in -1 makes a
    // second call harmless.
    void closeConnection()
    {
        int dialer = -1;
        int target = -1;
        {
            std::lock_guard lock(m_mutex);
            dialer = std::exchange(m_fromDialer, -1);
            target = std::exchange(m_toTarget, -1);
        }
        if (dialer >= 0)
            ::shutdown(dialer, SHUT_RDWR);
        if (target >= 0)
            ::shutdown(target, SHUT_RDWR);
        if (m_forward.joinable())
            m_forward.join();
        if (m_back.joinable())
            m_back.join();
        if (dialer >= 0)
            ::close(dialer);
        if (target >= 0)
            ::close(target);
    }

    const std::uint16_t m_target;
    // Declared before m_listener, whose initialiser writes the chosen port here; the other way
    // round, the default of 0 would overwrite it.
    std::uint16_t m_port { 0 };
    int m_listener;
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
    std::optional<std::size_t> m_flipAt;
    int m_fromDialer { -1 };
    int m_toTarget { -1 };
    std::jthread m_forward;
    std::jthread m_back;
    // Declared last so that its thread starts only once the members it uses have been constructed.
    std::jthread m_acceptor;
};

} // namespace kiv::brain::test
