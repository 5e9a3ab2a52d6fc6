#pragma once

#include "KivBase/Error.h"
#include "KivPairing/PairingCertificate.h"
#include "KivPairing/PairingLog.h"
#include "KivPairing/PairingRouter.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::pairing {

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

    using TLSStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using Handler = std::function<PairingHTTPResponse(const PairingHTTPRequest&)>;
    // A streamed answer takes the connection (moves the stream out, and
    // answers true); otherwise the handler answers. Called on a worker
    // thread; the stream's handlers run on the listener's network thread.
    using StreamHandler = std::function<bool(const PairingHTTPRequest&, std::unique_ptr<TLSStream>& stream)>;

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
