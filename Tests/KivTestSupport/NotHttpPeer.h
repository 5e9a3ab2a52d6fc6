#pragma once

#include "KivBase/FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace kiv::test {

// A real TCP peer on 127.0.0.1 with a free port that reads each request's
// head and answers with fixed bytes that are not HTTP (no status line), then
// closes the connection: what a client meets when the address it was given
// belongs to some other kind of server.
class NotHttpPeer {
public:
    explicit NotHttpPeer(std::string answer)
        : m_answer(std::move(answer))
        , m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener.get(), 8) != 0
            || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this] { serve(); });
    }
    ~NotHttpPeer()
    {
        // Wakes the blocked accept, which then fails and ends the loop.
        ::shutdown(m_listener.get(), SHUT_RDWR);
    }
    NotHttpPeer(const NotHttpPeer&) = delete;
    NotHttpPeer& operator=(const NotHttpPeer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    static constexpr int kReadTimeoutSeconds = 10;
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;

    void serve() const
    {
        while (true) {
            base::FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0)
                return;
            timeval timeout { .tv_sec = kReadTimeoutSeconds, .tv_usec = 0 };
            ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
                auto got = ::read(connection.get(), buffer, sizeof buffer);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            for (std::size_t sent = 0; sent < m_answer.size();) {
                auto wrote = ::send(connection.get(), m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0)
                    break;
                sent += static_cast<std::size_t>(wrote);
            }
        }
    }

    std::string m_answer;
    base::FileDescriptor m_listener;
    std::uint16_t m_port { 0 };
    std::jthread m_thread;
};

} // namespace kiv::test
