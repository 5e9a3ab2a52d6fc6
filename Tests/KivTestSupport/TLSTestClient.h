#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::test {

// A blocking TLS client on 127.0.0.1 that takes any certificate and tells
// which one it was shown, as a phone does before it pins one.
class TLSTestClient {
public:
    static constexpr auto readTimeout = std::chrono::seconds(10);

    // Dials `to` from the local address `from`; `connected()` says whether
    // the connection and handshake worked. `receiveBuffer` (bytes) is the
    // socket's, as a phone on a slow network has; 0 leaves the system's.
    explicit TLSTestClient(std::uint16_t port, std::string_view from = "127.0.0.1", std::string_view to = "127.0.0.1", int receiveBuffer = 0);
    ~TLSTestClient();
    TLSTestClient(const TLSTestClient&) = delete;
    TLSTestClient& operator=(const TLSTestClient&) = delete;

    bool connected() const;
    // Lower-case hex SHA-256 of the server certificate's DER bytes.
    const std::string& peerFingerprint() const { return m_fingerprint; }

    void send(std::string_view bytes);
    // Everything until the server closes or the read times out.
    std::string readAll();
    const std::string& readUntil(std::string_view marker);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::string m_fingerprint;
    std::string m_received;
};

// One request over TLS, its whole answer; empty when no answer came.
std::string tlsRoundTrip(std::uint16_t port, std::string_view request, std::string_view from = "127.0.0.1");

} // namespace kiv::test
