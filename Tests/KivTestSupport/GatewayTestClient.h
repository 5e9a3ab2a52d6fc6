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

    // readUntil for the answer as its reader sees it: `marker` is looked for
    // in, and the answer is, the head followed by the body with its chunk
    // framing taken off (see decoded()).
    std::string readDecodedUntil(std::string_view marker);

    // Reads until the server closes; the whole answer so far, decoded.
    std::string readDecodedToEnd();

    void close();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::string m_received;
};

// One request, its whole answer.
std::string roundTrip(std::uint16_t port, std::string_view request, std::string_view from = "127.0.0.1");

std::string getRequest(std::string_view target, std::string_view extraHeaders = {});

// The body of a complete answer; a chunked one joined from its chunks, as
// far as they arrived.
std::string bodyOf(const std::string& response);

// The head and blank line of `response` as sent, then its body as bodyOf()
// reads it: what a client that decodes the framing hands its reader.
std::string decoded(const std::string& response);

// Whether the head of `response` frames its body in chunks.
bool isChunked(std::string_view response);

// The data of the chunks in `chunks` (a chunked body), up to the last chunk
// or as far as whole chunks arrived.
std::string dechunked(std::string_view chunks);

std::string statusLineOf(const std::string& response);

} // namespace kiv::test
