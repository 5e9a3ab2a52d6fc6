#pragma once

#include "KivBase/FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace kiv::test {

// Connections to 127.0.0.1:<from>, each carried both ways to
// 127.0.0.1:<to>: the program looks for its local model server on that
// server's own fixed port, and the test's stand-in listens on a free one.
// Tests that run at once take the port in turn: while another holds it, the
// relay waits for it, at most `patience` (a hang guard).
class LoopbackRelay {
public:
    static constexpr std::chrono::minutes kDefaultPatience { 10 };

    LoopbackRelay(std::uint16_t from, std::uint16_t to, std::chrono::milliseconds patience = kDefaultPatience)
        : m_to(to)
    {
        int on = 1;
        ::setsockopt(m_listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        auto address = loopback(from);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!(m_listening = ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)) {
            if (errno != EADDRINUSE || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_listening = m_listening && ::listen(m_listener.get(), 64) == 0;
        if (m_listening)
            m_accepting = std::jthread([this](std::stop_token stop) { accept(stop); });
    }
    bool listening() const { return m_listening; }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void accept(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            pollfd ready { m_listener.get(), POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            base::FileDescriptor client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            base::FileDescriptor server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            auto address = loopback(m_to);
            if (!client.valid() || ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                continue;
            m_carriers.emplace_back([client = std::move(client), server = std::move(server)](std::stop_token carrying) {
                carry(carrying, client.get(), server.get());
            });
        }
    }
    static void carry(const std::stop_token& stop, int one, int other)
    {
        std::array<pollfd, 2> ends { pollfd { one, POLLIN, 0 }, pollfd { other, POLLIN, 0 } };
        std::array<char, 16384> buffer {};
        while (!stop.stop_requested()) {
            if (::poll(ends.data(), ends.size(), 100) < 0)
                return;
            for (std::size_t end = 0; end < ends.size(); ++end) {
                if (ends[end].revents == 0)
                    continue;
                auto got = ::read(ends[end].fd, buffer.data(), buffer.size());
                if (got <= 0)
                    return;
                for (ssize_t sent = 0; sent < got;) {
                    auto wrote = ::write(ends[1 - end].fd, buffer.data() + sent, static_cast<std::size_t>(got - sent));
                    if (wrote <= 0)
                        return;
                    sent += wrote;
                }
            }
        }
    }

    std::uint16_t m_to;
    base::FileDescriptor m_listener { ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) };
    bool m_listening { false };
    std::vector<std::jthread> m_carriers;
    std::jthread m_accepting;
};

} // namespace kiv::test
