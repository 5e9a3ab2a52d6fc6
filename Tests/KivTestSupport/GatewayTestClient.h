#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::test {

// A plain blocking client on 127.0.0.1 for talking to a gateway byte by byte.
class GatewayTestClient {
public:
    static constexpr auto readTimeout = std::chrono::seconds(10);

    explicit GatewayTestClient(std::uint16_t port);
    // Dials 127.0.0.1 from the local address `from` (any 127.x works on Linux).
    GatewayTestClient(std::uint16_t port, std::string_view from);
    ~GatewayTestClient();
    GatewayTestClient(const GatewayTestClient&) = delete;
    GatewayTestClient& operator=(const GatewayTestClient&) = delete;

    void send(std::string_view bytes);

    void finishSending();

    // Everything the server writes until it closes; empty when it closed
    // without answering.
    std::string readAll();

    // Reads until `marker` is among the bytes received so far by this call
    // and earlier ones, or the server closes or the read times out; answers
    // all of them.
    const std::string& readUntil(std::string_view marker);

    void close();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::string m_received;
};

// One request, its whole answer.
std::string roundTrip(std::uint16_t port, std::string_view request, std::string_view from = "127.0.0.1");

std::string getRequest(std::string_view target, std::string_view extraHeaders = {});

// The body of a complete answer.
std::string bodyOf(const std::string& response);

std::string statusLineOf(const std::string& response);

} // namespace kiv::test
