#pragma once

#include "KivHttp/CancellationToken.h"
#include "KivHttp/HttpError.h"
#include "KivHttp/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout { 10'000 };
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout { 60'000 };
inline constexpr std::chrono::milliseconds kDefaultAbsoluteTimeout { 10 * 60'000 };
inline constexpr std::size_t kDefaultMaxBodyBytes = 64 * 1024 * 1024;
// The most of a 4xx or 5xx answer's body an error keeps (an API's JSON
// error, a proxy's page); the rest is not read.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

struct HttpRequest {
    std::string method { "GET" };
    std::string url {};
    HttpHeaders headers {};
    // Sent as is; an empty body on a method other than GET or HEAD is sent
    // with "Content-Length: 0".
    std::string body {};
};

// Addresses to connect to for one host and port instead of asking the
// resolver, so that a name checked before the request cannot point somewhere
// else by the time the connection is made.
struct PinnedAddresses {
    // As the URL writes it; an IPv6 literal without its brackets.
    std::string host {};
    std::uint16_t port { 0 };
    // Literal IPv4 or IPv6 addresses, tried in this order.
    std::vector<std::string> addresses {};
};

struct RequestOptions {
    std::chrono::milliseconds connectTimeout { kDefaultConnectTimeout };
    // The longest stretch with no bytes received, once connected.
    std::chrono::milliseconds idleTimeout { kDefaultIdleTimeout };
    // The longest the whole exchange may take, connection included.
    std::chrono::milliseconds absoluteTimeout { kDefaultAbsoluteTimeout };
    // A reply body over this many bytes, declared or received, ends the request.
    std::size_t maxBodyBytes { kDefaultMaxBodyBytes };
    // PEM file of the certificates to trust instead of the system's.
    std::string caFile {};
    std::shared_ptr<CancellationToken> cancellation {};
    // When set, the request connects only to these addresses (or to the
    // user's proxy, which then resolves the name), and a URL naming another
    // host or port is refused.
    std::optional<PinnedAddresses> pinnedAddresses {};
};

// A head of status 1xx to 3xx: a 4xx or 5xx answer is never one.
struct ResponseHead {
    int status { 0 };
    HttpHeaders headers {};
};

// An answer of status 1xx to 3xx with its body.
struct HttpResponse {
    int status { 0 };
    HttpHeaders headers {};
    std::string body {};
};

// Receives body bytes as they arrive, cut wherever the network cut them.
// Returning false ends the transfer; the request then succeeds with the head.
using BodyChunkCallback = std::function<bool(std::string_view chunk)>;
// Receives the status and header fields once, before the first body byte.
// Returning false ends the transfer before any body is read.
using ResponseHeadCallback = std::function<bool(const ResponseHead& head)>;

// HTTP/1.1 and HTTPS requests over libcurl. An answer of status 4xx or 5xx,
// from the server or from the user's proxy, is an error of kind `status`
// whose message names who answered and the status, and whose `answer` holds
// the status, the fields and the start of the body; the callbacks never see
// it. Other errors are transport failures and the limits above.
// A request to this computer goes straight to it; any other goes through the
// proxy the user's variables name for it (see proxyFor), and an error on
// that road names the proxy.
// Each call uses its own transfer, so one client serves many threads.
class HttpClient {
public:
    HttpClient();

    HttpResult<HttpResponse> send(const HttpRequest& request, const RequestOptions& options = {}) const;

    HttpResult<ResponseHead> stream(const HttpRequest& request, const RequestOptions& options,
        const BodyChunkCallback& onChunk, const ResponseHeadCallback& onHead = {}) const;

    // For a caller that reads the server's own refusals as answers (an
    // API's JSON error, Kiv's own gateway's): a 4xx or 5xx answer of the
    // server comes back as a response (its body cut at kMaxErrorBodyBytes),
    // status first; one given by the user's proxy instead of the server is
    // still the error naming the proxy.
    HttpResult<HttpResponse> sendReadingRefusals(const HttpRequest& request, const RequestOptions& options = {}) const;
    HttpResult<ResponseHead> streamReadingRefusals(const HttpRequest& request, const RequestOptions& options,
        const BodyChunkCallback& onChunk, const ResponseHeadCallback& onHead = {}) const;
};

// The URL as it may appear in a message: without user name, password or
// query, which can carry secrets.
std::string displayUrl(std::string_view url);

} // namespace kiv::http
