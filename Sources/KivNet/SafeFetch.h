#pragma once

#include "KivHttp/CancellationToken.h"
#include "KivHttp/HttpClient.h"
#include "KivNet/Deadline.h"
#include "KivNet/FetchError.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::net {

inline constexpr int kDefaultMaxRedirects = 10;

enum class RedirectPolicy {
    follow, // a 301, 302, 303, 307 or 308 with a Location leads to the next hop
    refuse, // the redirect reply itself is the response
};

// Decides, before each request of a fetch (the first URL and every redirect
// hop), whether it may be sent: the addresses to connect to, nothing to let
// the system resolver choose, or a refusal text that fails the fetch.
// kiv::ssrf::fetchScreen() is the one for URLs from users, models and peers.
// Runs on the calling thread.
using TargetScreen = std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)>;

// The client a fetch goes through and its configuration. Holds no state
// between calls, so one session serves many threads.
struct FetchSession {
    http::HttpClient client {};
    // PEM file of the certificates to trust instead of the system's.
    std::string caFile {};
    RedirectPolicy redirects { RedirectPolicy::follow };
    int maxRedirects { kDefaultMaxRedirects };
    // Unset: every URL may be requested and its name is resolved as usual.
    TargetScreen screen {};
};

using HeaderMap = std::map<std::string, std::string>;

// An answer whose status is not a success (2xx): the status, its body and,
// for a redirect the session did not follow (RedirectPolicy::refuse), its
// Location, so a caller can screen the hop and go on itself.
struct NonSuccessAnswer {
    int statusCode { 0 };
    std::string data;
    std::optional<std::string> location {};
};

// The server's answer of any status. Its body is reached only through what
// the status made of it: `body()` gives a 2xx answer's body, or the whole
// answer as a NonSuccessAnswer; so no caller can take an error page for
// what it asked for.
class DataWithStatus {
public:
    DataWithStatus(std::string data, int statusCode, std::optional<std::string> location = {});

    int statusCode() const { return m_statusCode; }
    bool succeeded() const { return m_statusCode >= 200 && m_statusCode < 300; }
    std::expected<std::string, NonSuccessAnswer> body() &&;
    std::expected<std::string, NonSuccessAnswer> body() const&;

private:
    std::string m_data;
    int m_statusCode { 0 };
    std::optional<std::string> m_location;
};

// Bounded HTTP fetches. Each call stands alone: a byte cap on the body, an
// idle limit between arriving data (connection set-up included) and an
// absolute deadline over the whole call, redirect hops included. `token`,
// when present and not empty, is sent as "Authorization: Bearer <token>",
// over any Authorization entry of `headers`. `cancellation` stands for the
// calling task: when it fires the call ends with the transport's
// cancellation error.
namespace safefetch {

inline constexpr std::int64_t defaultMaxBytes = 10'485'760;
inline constexpr double defaultIdleTimeout = 30;
inline constexpr double defaultAbsoluteTimeout = 120;

using net::withDeadline;

// The body of a 2xx response; any other status fails with nonSuccess.
FetchResult<std::string> data(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout,
    double absoluteTimeout, const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation = {});

// The body and status of the server's answer of any status, under the same
// cap (a 4xx or 5xx body at most http::kMaxErrorBodyBytes), for a caller
// that reads an API's own refusals; an answer the user's proxy gave instead
// of the server fails with nonSuccess naming the proxy.
FetchResult<DataWithStatus> dataAllowingNonSuccess(std::string_view url, std::string_view method,
    const std::optional<std::string>& body, const HeaderMap& headers, const std::optional<std::string>& token,
    std::int64_t maxBytes, double idleTimeout, double absoluteTimeout, const FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation = {});

// The body of a 2xx response, or a redirect reply the session did not
// follow (RedirectPolicy::refuse) with its Location; a 4xx or 5xx fails
// with nonSuccess naming who answered, the server or the user's proxy.
FetchResult<DataWithStatus> dataOrRedirect(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout, double absoluteTimeout,
    const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation = {});

// `data`, then its body parsed as a JSON object or array.
FetchResult<nlohmann::json> json(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout,
    double absoluteTimeout, const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation = {});

} // namespace safefetch

} // namespace kiv::net
