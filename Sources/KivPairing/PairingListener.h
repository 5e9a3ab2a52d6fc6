#pragma once

#include "KivBase/Error.h"
#include "KivPairing/PairingCertificate.h"
#include "KivPairing/PairingLog.h"
#include "KivPairing/PairingRouter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::pairing {

// A connection a streaming answer writes to for as long as it likes: the
// head and then its events, each write one piece. Callable from any thread.
class PairingStream {
public:
    virtual ~PairingStream() = default;
    // False once the stream has ended (the client went away, a send failed
    // or the backlog passed its cap).
    virtual bool write(std::string bytes) = 0;
    // Ends the stream once what is queued is sent.
    virtual void finish() = 0;
    virtual bool isOpen() const = 0;
    // Called once when the stream ends, at once when it has already ended.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
};

// The pairing side's own HTTPS port: one request per connection, at most
// 20 MiB, answered with the router's response and five fixed headers.
// Addresses other than this machine's loopback get five connections a minute.
class PairingListener {
public:
    static constexpr std::size_t maxRequestSize = 20 * 1024 * 1024;
    static constexpr std::size_t maxConnectionsPerIPPerMinute = 5;
    static constexpr std::chrono::seconds rateWindow { 60 };
    static constexpr std::size_t pruneAtAddresses = 65;
    // A client gets this long for its handshake and request, and for taking the answer.
    static constexpr std::chrono::seconds requestDeadline { 30 };
    static constexpr std::size_t maxQueuedStreamBytes = 4 * 1024 * 1024;

    using Handler = std::function<PairingHTTPResponse(const PairingHTTPRequest&)>;
    // Takes the connection for a streamed answer, or declines (nothing) so
    // the handler answers. Called on a worker thread.
    using StreamHandler = std::function<bool(const PairingHTTPRequest&, std::shared_ptr<PairingStream>)>;

    struct Settings {
        std::string bindHost { "127.0.0.1" };
        // 0: any free port.
        std::uint16_t port { 0 };
        PairingCertificate identity;
        PairingLog log {};
        std::function<std::chrono::steady_clock::time_point()> now { [] { return std::chrono::steady_clock::now(); } };
    };

    static Expected<std::unique_ptr<PairingListener>> start(Settings settings, Handler handler, StreamHandler streams = {});
    ~PairingListener();
    PairingListener(const PairingListener&) = delete;
    PairingListener& operator=(const PairingListener&) = delete;

    std::uint16_t port() const;
    // Closes the port and every open connection; waits for running handlers.
    void stop();

    static bool isRequestComplete(std::string_view data);
    static std::optional<PairingHTTPRequest> parseRequest(std::string_view data, const std::string& clientIP);
    static std::string serialize(const PairingHTTPResponse& response);
    static std::string_view statusText(int status);
    static std::string stripPort(std::string_view endpoint);

    struct Core;

private:
    explicit PairingListener(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

} // namespace kiv::pairing
