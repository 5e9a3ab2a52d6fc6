#pragma once

#include "KivBase/FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::test {

// A place in the line of tests that want one fixed port, across every test
// process of the machine (suites side by side, other checkouts' suites):
// the first to ask is the first to get it. A ticket is a file named by when
// it was taken and by its process, so a process that died leaves no one
// waiting. Waiting ends early only when the line stands still for
// `patience`: one holder that long is a hang, while a long line that keeps
// moving is only a busy machine.
class PortTurn {
public:
    PortTurn(std::uint16_t port, std::chrono::milliseconds patience)
        : m_line(std::filesystem::temp_directory_path() / ("kiv-test-port-" + std::to_string(port)))
    {
        std::error_code ignored;
        std::filesystem::create_directories(m_line, ignored);
        const auto taken = std::chrono::steady_clock::now().time_since_epoch().count();
        static std::atomic<unsigned> counter { 0 };
        std::array<char, 64> name {};
        std::snprintf(name.data(), name.size(), "%020lld-%d-%u", static_cast<long long>(taken), static_cast<int>(::getpid()), counter++);
        m_ticket = m_line / name.data();
        std::ofstream(m_ticket).put('\n');
        auto deadline = std::chrono::steady_clock::now() + patience;
        std::string lastHead;
        while (true) {
            const auto head = firstLiving();
            if (head == m_ticket.filename().string() || head.empty())
                break;
            if (head != lastHead) {
                lastHead = head;
                deadline = std::chrono::steady_clock::now() + patience;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                m_heldBy = head;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PortTurn()
    {
        std::error_code ignored;
        std::filesystem::remove(m_ticket, ignored);
    }
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    // The ticket that held the port through the whole patience, if any.
    const std::string& heldBy() const { return m_heldBy; }

private:
    std::string firstLiving() const
    {
        std::vector<std::string> tickets;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_line, error)) {
            auto name = entry.path().filename().string();
            auto pidAt = name.find('-');
            auto pid = pidAt == std::string::npos ? 0 : std::atoi(name.c_str() + pidAt + 1);
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove(entry.path(), ignored);
                continue;
            }
            tickets.push_back(std::move(name));
        }
        return tickets.empty() ? std::string() : *std::ranges::min_element(tickets);
    }

    std::filesystem::path m_line;
    std::filesystem::path m_ticket;
    std::string m_heldBy;
};

// Connections to 127.0.0.1:<from>, each carried both ways to
// 127.0.0.1:<to>: the program looks for its local model server on that
// server's own fixed port, and the test's stand-in listens on a free one.
// Tests that run at once take the port in turn, in the order they asked for
// it (see PortTurn); `patience` only guards against a holder that hangs, or
// a program outside the tests that keeps the port.
class LoopbackRelay {
public:
    static constexpr std::chrono::minutes kDefaultPatience { 10 };

    LoopbackRelay(std::uint16_t from, std::uint16_t to, std::chrono::milliseconds patience = kDefaultPatience)
        : m_turn(from, patience)
        , m_to(to)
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
    // Carries new connections to 127.0.0.1:<to> from now on and ends those it
    // carries; with 0, each new connection is reset at once, as when no
    // server is there, while the relay keeps the port.
    void retarget(std::uint16_t to)
    {
        m_to = to;
        std::vector<std::jthread> ended;
        std::lock_guard lock(m_carriersMutex);
        ended.swap(m_carriers);
    }
    // Who kept the port through the whole patience, when the relay is not listening.
    const std::string& heldBy() const { return m_turn.heldBy(); }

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
            const std::uint16_t to = m_to;
            if (client.valid() && to == 0) {
                const linger reset { 1, 0 };
                ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                continue;
            }
            base::FileDescriptor server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            auto address = loopback(to);
            if (!client.valid() || ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                continue;
            std::lock_guard lock(m_carriersMutex);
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

    // First, so the turn passes on only once the listener below has closed.
    PortTurn m_turn;
    std::atomic<std::uint16_t> m_to;
    base::FileDescriptor m_listener { ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) };
    bool m_listening { false };
    std::mutex m_carriersMutex;
    std::vector<std::jthread> m_carriers;
    std::jthread m_accepting;
};

// The local model server's own port held with nothing behind it: each
// connection is reset, as when no server runs. A case whose answers rest on
// the program's built-in encoder holds it, so that a stand-in server of a
// suite running beside it does not embed this program's memories meanwhile.
class NoModelServer {
public:
    static constexpr std::uint16_t kPort { 11434 };
    bool holding() const { return m_relay.listening(); }
    const std::string& heldBy() const { return m_relay.heldBy(); }

private:
    LoopbackRelay m_relay { kPort, 0 };
};

} // namespace kiv::test
