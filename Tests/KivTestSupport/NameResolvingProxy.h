/*
 * Runs an HTTP proxy inside the test process: the constructor binds a loopback port and starts an
 * accepting thread, which hands each client to a thread of its own. That thread reads the request
 * head, records its first line, looks the host up and connects to the mapped port, then copies
 * bytes both ways until one end closes or both go quiet. The recorded lines are shared between
 * threads under m_mutex. Destruction joins the accepting thread, which in turn joins the
 * connections.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::test {

// A forwarding proxy on 127.0.0.1 that alone knows where some made-up names
// are: it opens CONNECT tunnels and forwards absolute-form requests to the
// local port each name stands for, and answers 502 for any other name, as
// a proxy does for a host it cannot resolve. It keeps each request line.
class NameResolvingProxy {
public:
    explicit NameResolvingProxy(std::map<std::string, std::uint16_t> names)
        : m_names(std::move(names))
        , m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Port 0 lets the kernel pick a free port, which getsockname reads back. m_port is set
        // before the thread starts, so url() holds the real port once the constructor returns.
        auto address = loopback(0);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::jthread([this](std::stop_token stop) { acceptUntil(stop); });
    }
    ~NameResolvingProxy()
    {
        // Shutting the listener down wakes the poll, and assigning an empty jthread joins. The
        // descriptor is closed only after that, so its number cannot be reused while the thread
        // still polls it.
        m_acceptor.request_stop();
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor = {};
        ::close(m_listener);
    }
    NameResolvingProxy(const NameResolvingProxy&) = delete;
    NameResolvingProxy& operator=(const NameResolvingProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string requestLines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void acceptUntil(std::stop_token stop)
    {
        // Held by the accepting thread alone; leaving the function joins every connection, so it
        // waits until their relays have ended.
        std::vector<std::jthread> connections;
        while (!stop.stop_requested()) {
            pollfd ready { m_listener, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            connections.emplace_back([this, client] { serve(client); });
        }
    }

    // "host:port" or the authority of an absolute-form target, as the port the name stands for.
    std::optional<std::uint16_t> portFor(std::string_view authority) const
    {
        // The port asked for is dropped: "a.test:443" and "a.test:80" both look up "a.test" and
        // reach the same local port.
        auto host = std::string(authority.substr(0, authority.rfind(':')));
        auto found = m_names.find(host);
        if (found == m_names.end())
            return std::nullopt;
        return found->second;
    }

    void serve(int client)
    {
        constexpr auto hangGuard = std::chrono::seconds(60);
        // A client that sends nothing for 60 seconds makes recv fail, which ends its thread
        // instead of blocking the join at destruction.
        timeval limit { hangGuard.count(), 0 };
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const auto lineEnd = head.find("\r\n");
        const auto line = head.substr(0, lineEnd);
        {
            // Recorded before the lookup, so requests answered with 502 are listed too.
            std::lock_guard lock(m_mutex);
            m_lines += line + "\n";
        }
        std::istringstream words(line);
        std::string method, target;
        words >> method >> target;
        const bool tunnel = method == "CONNECT";
        std::string authority = target;
        std::string path = "/";
        if (!tunnel && target.starts_with("http://")) {
            authority = target.substr(7, target.find('/', 7) - 7);
            path = target.substr(target.find('/', 7));
            if (authority.find(':') == std::string::npos)
                authority += ":80";
        }
        auto port = portFor(authority);
        int upstream = port ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        auto address = loopback(port.value_or(0));
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
            if (upstream >= 0)
                ::close(upstream);
            ::close(client);
            return;
        }
        ::setsockopt(upstream, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (tunnel) {
            const std::string opened = "HTTP/1.1 200 Connection established\r\n\r\n";
            ::send(client, opened.data(), opened.size(), MSG_NOSIGNAL);
            // Bytes that came right behind the CONNECT head already belong to the tunnel, so they
            // are kept and sent upstream first.
            head.erase(0, head.find("\r\n\r\n") + 4);
        } else {
            head = method + " " + path + head.substr(lineEnd - (line.size() - line.rfind(' ')));
        }
        if (!head.empty())
            ::send(upstream, head.data(), head.size(), MSG_NOSIGNAL);
        relay(client, upstream);
        ::close(upstream);
        ::close(client);
    }

    // Copies bytes without parsing them, so a further request on the same connection is neither
    // recorded nor rewritten and goes to the same upstream. Sixty seconds without traffic from
    // either side ends it.
    static void relay(int a, int b)
    {
        char buffer[16384];
        while (true) {
            pollfd ends[2] { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
            if (::poll(ends, 2, 60'000) <= 0)
                return;
            for (int side = 0; side < 2; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return;
                ::send(ends[1 - side].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
            }
        }
    }

    // Filled at construction and only read afterwards, so connection threads look names up without
    // the lock.
    std::map<std::string, std::uint16_t> m_names;
    int m_listener;
    std::uint16_t m_port { 0 };
    mutable std::mutex m_mutex;
    std::string m_lines;
    std::jthread m_acceptor;
};


} // namespace kiv::test
