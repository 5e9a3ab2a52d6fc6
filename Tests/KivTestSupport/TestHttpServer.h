#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::test {

// Holds a chunk of a streamed reply back until the test opens it, so the
// test sees what the client made of the chunks before it while the reply is
// still going.
class ChunkGate {
public:
    void open() { m_open.store(true); }
    bool isOpen() const { return m_open.load(); }

private:
    std::atomic<bool> m_open { false };
};

// A piece of a streamed reply, written after waiting `pauseBefore` and, when
// it has one, for its gate to open.
struct HttpChunk {
    std::chrono::milliseconds pauseBefore { 0 };
    std::string bytes {};
    std::shared_ptr<const ChunkGate> gate {};
};

// How a scripted reply ends once its body or chunks are written.
enum class ReplyEnding {
    complete, // the whole reply is sent
    stall,    // half the body (or every chunk, but no final chunk) is sent, then nothing until the client leaves
    hangUp,   // half the body (or every chunk, but no final chunk) is sent, then the connection is closed
};

struct ScriptedReply {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers {};
    // Sent with a Content-Length, unless `chunks` is given.
    std::string body {};
    // When not empty, the reply uses chunked transfer encoding and sends
    // these one by one, each after its pause; `body` is then ignored.
    std::vector<HttpChunk> chunks {};
    ReplyEnding ending { ReplyEnding::complete };
};

struct ReceivedRequest {
    std::string method {};
    std::string target {}; // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers {};
    std::string body {};

    // The first value of a header field, the name compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

using ReplyHandler = std::function<ScriptedReply(const ReceivedRequest&)>;

enum class Transport { plain, tls };

// A real HTTP/1.1 server on 127.0.0.1 with a free port, run on its own
// thread, that answers each method and path with the reply a test scripted
// and records every request it received. With Transport::tls it speaks
// HTTPS with a self-signed certificate for 127.0.0.1 and localhost made when
// the server starts; caFile() is that certificate, for the client to trust.
// The destructor stops the server and waits for its thread. `address` binds
// it to another local address instead (a peer the loopback screen refuses
// must be reached over the machine's own network address).
class TestHttpServer {
public:
    explicit TestHttpServer(Transport transport = Transport::plain, std::string address = "127.0.0.1");
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    // Stops serving and waits for the server's thread, so no handler runs
    // after it returns: an owner whose handlers use its other members calls
    // it first in its destructor, since those members go before the server.
    void stop();
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Scripts the answer to `method` on `path` (the target without its query).
    // A later script for the same method and path replaces the earlier one.
    // A path ending in "*" answers every path that begins with what comes
    // before it, when no exact script does. Requests nothing was scripted
    // for get 404.
    void reply(std::string method, std::string path, ScriptedReply reply);
    // Same, with the reply computed from the request on the server's thread.
    void handle(std::string method, std::string path, ReplyHandler handler);

    // Every request received so far, in order of arrival.
    std::vector<ReceivedRequest> requests() const;

    std::uint16_t port() const;
    // "http://<address>:<port>" or "https://<address>:<port>".
    std::string baseUrl() const;
    std::string url(std::string_view path) const;
    // PEM file of the server's certificate; empty for plain HTTP.
    const std::string& caFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kiv::test
