/*
 * Performs bounded HTTP fetches on the calling thread. The public functions pack their parameters
 * into one bundle and differ mainly in the status rule they pass on; the URL is checked once, then
 * a loop sends one request per redirect hop. For each hop a fresh reader judges the head and
 * collects the chunks, and the loop then turns the reader's state and the client's result into an
 * answer, an error or the next hop. The request and the deadline are shared by all hops, so
 * changes made for one redirect last into later ones.
 */
#include "KivNet/SafeFetch.h"

#include "KivHttp/CurlUrl.h"
#include "KivText/Text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace kiv::net {

DataWithStatus::DataWithStatus(std::string data, int statusCode, std::optional<std::string> location)
    : m_data(std::move(data))
    , m_statusCode(statusCode)
    , m_location(std::move(location))
{
}

std::expected<std::string, NonSuccessAnswer> DataWithStatus::body() &&
{
    if (succeeded())
        return std::move(m_data);
    // Moves the payload out, so the object's data and location should not be used after this call.
    return std::unexpected(NonSuccessAnswer { m_statusCode, std::move(m_data), std::move(m_location) });
}

std::expected<std::string, NonSuccessAnswer> DataWithStatus::body() const&
{
    // Copies the whole answer and empties the copy through the overload above, so this object
    // stays intact at the price of duplicating the body.
    return DataWithStatus(*this).body();
}

} // namespace kiv::net

namespace kiv::net::safefetch {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Limits what the reader below collects. Answers that the client reports as status errors are cut
// in FetchError.cpp by a constant of its own, so a change to the snippet length has to be made in
// both places.
constexpr std::size_t kSnippetBytes = 200;
constexpr std::int64_t kLargestUpFrontReserve = 4 * 1024 * 1024;
// Limits beyond this are as good as none, and still safe to add to a clock reading.
constexpr milliseconds kLongestLimit { std::chrono::hours(24 * 365 * 10) };

// What a fetch hands back as its answer: a 2xx only; a 2xx or a redirect it
// did not follow; or the server's answer of any status (never the proxy's).
enum class StatusRule { requireSuccess, allowRedirects, allowAny };

// Holds views and references, not copies: it is valid only while the parameters of the public call
// live. Handing it to work that outlasts the call would leave them dangling.
struct Arguments {
    std::string_view url;
    std::string_view method;
    const std::optional<std::string>& body;
    const HeaderMap& headers;
    const std::optional<std::string>& token;
    std::int64_t maxBytes;
    double idleTimeout;
    double absoluteTimeout;
    const FetchSession& session;
};

// Converts seconds to a limit in milliseconds, rounded up so that a tiny positive limit does not
// become zero: 0.0004 gives 1 ms. NaN, zero and negative values give 0, which as an absolute
// timeout means the deadline has passed before the first request.
milliseconds toLimit(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0)
        return milliseconds(0);
    // Compared as doubles before the cast, so infinity and huge values end here and never reach
    // the integer conversion.
    if (seconds * 1000.0 >= static_cast<double>(kLongestLimit.count()))
        return kLongestLimit;
    return milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
}

// Returns null unless the text is a URL with its own scheme and a host. No flag lets libcurl guess
// a scheme, so a bare host name is refused, while a scheme libcurl does not support still parses.
http::CurlUrl parseAbsolute(const std::string& text)
{
    http::CurlUrl url(curl_url());
    // c_str() would end at an embedded NUL, and only the part before it would be checked.
    if (!url || text.find('\0') != std::string::npos)
        return nullptr;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    if (!http::curlUrlPart(url.get(), CURLUPART_HOST))
        return nullptr;
    return url;
}

// Scheme, host and port: a redirect that changes them leaves the origin the
// caller's credentials were meant for.
std::string originOf(CURLU* url)
{
    // The default port is filled in, so an https URL without a port and one that spells out 443
    // count as the same origin.
    return http::curlUrlPart(url, CURLUPART_SCHEME).value_or("") + "://" + http::curlUrlPart(url, CURLUPART_HOST).value_or("") + ":"
        + http::curlUrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
}

// The whole value as a signed decimal: optional sign, digits only.
std::optional<std::int64_t> declaredLength(const http::ResponseHead& head)
{
    auto value = head.headers.find("Content-Length");
    if (!value || value->empty())
        return std::nullopt;
    // std::from_chars takes a minus but no plus, so one leading plus is removed by hand. "+5"
    // gives 5; "+", "++5" and "+-5" give nothing.
    std::string_view digits(*value);
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || (value->front() == '+' && digits.front() == '-'))
        return std::nullopt;
    std::int64_t length = 0;
    auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Trailing characters or a number too large for 64 bits make the length unknown, not an error;
    // the cap is then enforced while the chunks arrive.
    if (problem != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return length;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes one response apart as it arrives: the redirect it may announce, the
// snippet of a failure, or the body under the cap.
class ResponseReader {
public:
    // A negative cap becomes 0, which keeps the unsigned conversion in onChunk meaningful: just an
    // empty body then passes.
    ResponseReader(StatusRule rule, const FetchSession& session, std::int64_t maxBytes)
        : m_rule(rule)
        , m_followsRedirects(session.redirects == RedirectPolicy::follow)
        , m_maxBytes(std::max<std::int64_t>(maxBytes, 0))
    {
    }

    // Decides from the head alone what happens to the body; false means no body is wanted. The
    // redirect test comes first, because under requireSuccess a redirect to be followed would
    // otherwise be read as a failure snippet.
    bool onHead(const http::ResponseHead& head)
    {
        m_status = head.status;
        if (isRedirect(head.status)) {
            m_location = head.headers.find("Location");
            // A redirect without a Location cannot be followed and goes on like any other status:
            // a failure under requireSuccess, an ordinary answer under the other rules.
            if (m_followsRedirects && m_location)
                return false;
        }
        if (m_rule == StatusRule::requireSuccess && (head.status < 200 || head.status > 299)) {
            m_readsSnippet = true;
            return true;
        }
        // Refuses before any body is stored. A length equal to the cap passes, and so does a
        // negative one, which leaves the decision to the count in onChunk.
        if (auto declared = declaredLength(head); declared && *declared > m_maxBytes) {
            m_error = FetchError::bodyExceedsCap(m_maxBytes, declared);
            return false;
        }
        // Reserving the full cap would let a large limit claim memory for a small body. With a cap
        // of 10485760 bytes, 4194304 are reserved and the string grows from there.
        m_body.reserve(static_cast<std::size_t>(std::min(m_maxBytes, kLargestUpFrontReserve)));
        return true;
    }

    bool onChunk(std::string_view chunk)
    {
        if (m_readsSnippet) {
            // The size stays below the limit whenever this runs, since reaching it returns false.
            // With 150 bytes held, a chunk of 100 adds 50 and ends the reading.
            m_body.append(chunk.substr(0, kSnippetBytes - m_body.size()));
            return m_body.size() < kSnippetBytes;
        }
        // Compares with the room left instead of adding sizes, which cannot wrap because the body
        // never exceeds the cap. With a cap of 10 and 8 bytes held, a chunk of 2 fits and one of 3
        // fails; nothing of the failing chunk is kept.
        if (chunk.size() > static_cast<std::uint64_t>(m_maxBytes) - m_body.size()) {
            m_error = FetchError::bodyExceedsCapMidStream(m_maxBytes);
            return false;
        }
        m_body.append(chunk);
        return true;
    }

    int status() const { return m_status; }
    bool readsSnippet() const { return m_readsSnippet; }
    // A redirect's Location; with a following session, the hop to take next.
    const std::optional<std::string>& location() const { return m_location; }
    bool followsRedirects() const { return m_followsRedirects; }
    std::optional<FetchError>& error() { return m_error; }
    std::string& body() { return m_body; }

private:
    StatusRule m_rule;
    bool m_followsRedirects;
    std::int64_t m_maxBytes;
    int m_status { 0 };
    bool m_readsSnippet { false };
    std::optional<std::string> m_location;
    std::optional<FetchError> m_error;
    std::string m_body;
};

http::HttpRequest buildRequest(const Arguments& arguments)
{
    http::HttpRequest request;
    request.method = std::string(arguments.method);
    request.url = std::string(arguments.url);
    for (const auto& [name, value] : arguments.headers)
        request.headers.set(name, value);
    // Set after the caller's headers so that the token wins over their Authorization. An empty
    // token counts as none and leaves their entry in place.
    if (arguments.token && !arguments.token->empty())
        request.headers.set("Authorization", "Bearer " + *arguments.token);
    if (arguments.body)
        request.body = *arguments.body;
    return request;
}

FetchError wrapped(http::HttpErrorKind kind, std::string message)
{
    return FetchError::underlying(http::HttpError { kind, std::move(message) });
}

// Rebuilds the list without the field, comparing names without regard to case; the remaining
// fields keep their order.
void dropField(http::HttpHeaders& headers, std::string_view name)
{
    http::HttpHeaders kept;
    for (const auto& [field, value] : headers.fields()) {
        if (!http::equalsIgnoringCase(field, name))
            kept.add(field, value);
    }
    headers = std::move(kept);
}

// Points `request` at the redirect's target, as browsers and the platform
// clients do: 303, and 301 or 302 after a POST, continue as a GET without a
// body; credentials are not carried to another origin.
std::optional<FetchError> followRedirect(http::HttpRequest& request, int status, const std::string& location)
{
    auto url = parseAbsolute(request.url);
    if (!url)
        return wrapped(http::HttpErrorKind::protocol, fmt::format("the redirect from {} cannot be followed", http::displayUrl(request.url)));
    const auto previousOrigin = originOf(url.get());
    // Setting a URL on a handle that already holds one resolves a relative reference against it:
    // from /docs/a, the location "b" leads to /docs/b. The previous origin therefore has to be
    // taken before this step.
    auto next = curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        ? http::curlUrlPart(url.get(), CURLUPART_URL)
        : std::nullopt;
    if (!next || location.find('\0') != std::string::npos) {
        return wrapped(http::HttpErrorKind::protocol,
            fmt::format("{} redirected to \"{}\", which is not a valid URL", http::displayUrl(request.url), http::displayUrl(location)));
    }
    // A 303 turns a PUT into a GET but leaves HEAD alone; a 301 turns only a POST into a GET; 307
    // and 308 keep method and body.
    const bool becomesGet = (status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST");
    if (becomesGet) {
        request.method = "GET";
        request.body.clear();
        dropField(request.headers, "Content-Type");
    }
    // The field is removed from the request that all later hops reuse, so it does not come back if
    // a further redirect returns to the first origin.
    if (originOf(url.get()) != previousOrigin)
        dropField(request.headers, "Authorization");
    request.url = std::move(*next);
    return std::nullopt;
}

// What is left of the whole call's deadline for the next hop; nothing once it
// has passed.
std::optional<milliseconds> remainingBefore(Clock::time_point deadline)
{
    // Rounded up so that a fraction of a millisecond still left counts as 1 ms and not as a passed
    // deadline.
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0))
        return std::nullopt;
    return left;
}

// Each hop, the screen's look-up included, gets what is left of the one
// deadline over the whole call, so the call needs no thread of its own.
FetchResult<DataWithStatus> fetchOnce(const Arguments& arguments, StatusRule rule,
    const std::shared_ptr<http::CancellationToken>& cancellation)
{
    const auto deadline = Clock::now() + toLimit(arguments.absoluteTimeout);
    const auto& session = arguments.session;
    auto request = buildRequest(arguments);
    http::RequestOptions options;
    options.connectTimeout = toLimit(arguments.idleTimeout);
    options.idleTimeout = toLimit(arguments.idleTimeout);
    // The client's own limit is opened wide because the reader enforces the cap and reports it
    // with its own error kinds.
    options.maxBodyBytes = std::numeric_limits<std::size_t>::max();
    options.caFile = session.caFile;
    options.cancellation = cancellation;

    for (int redirects = 0;; ++redirects) {
        if (cancellation && cancellation->isCancelled())
            return std::unexpected(wrapped(http::HttpErrorKind::cancelled, "the operation was cancelled"));
        // Clears the addresses approved for the previous hop, which may belong to another host.
        options.pinnedAddresses.reset();
        if (session.screen) {
            auto verdict = session.screen(request.url);
            if (!verdict)
                return std::unexpected(wrapped(http::HttpErrorKind::invalidRequest, std::move(verdict).error()));
            options.pinnedAddresses = std::move(*verdict);
        }
        // Measured after the screen, so the time its look-up took is charged to the call.
        auto remaining = remainingBefore(deadline);
        if (!remaining)
            return std::unexpected(FetchError::absoluteTimeout(arguments.absoluteTimeout));
        options.absoluteTimeout = *remaining;
        ResponseReader reader(rule, session, arguments.maxBytes);
        const auto onChunk = [&](std::string_view chunk) { return reader.onChunk(chunk); };
        const auto onHead = [&](const http::ResponseHead& responseHead) { return reader.onHead(responseHead); };
        auto head = rule == StatusRule::allowAny ? session.client.streamReadingRefusals(request, options, onChunk, onHead)
                                                 : session.client.stream(request, options, onChunk, onHead);
        // Checked before the client's result: when the reader stopped the transfer, its error
        // gives the real reason.
        if (reader.error())
            return std::unexpected(std::move(*reader.error()));
        // A broken connection while reading an error's snippet still reports the status.
        if (reader.readsSnippet()) {
            auto snippet = text::isValidUtf8(reader.body()) ? std::move(reader.body()) : std::string();
            return std::unexpected(FetchError::nonSuccess(reader.status(), std::move(snippet)));
        }
        // Applies under allowAny too, where a status error can still come back, as for an answer
        // given by a proxy.
        if (!head && head.error().kind == http::HttpErrorKind::status)
            return std::unexpected(FetchError::nonSuccess(std::move(head).error()));
        if (!head) {
            // The client was given just the time left for this hop; the error reports the limit
            // the caller set for the whole call.
            if (head.error().kind == http::HttpErrorKind::absoluteTimeout)
                return std::unexpected(FetchError::absoluteTimeout(arguments.absoluteTimeout));
            return std::unexpected(FetchError::underlying(std::move(head).error()));
        }
        // A redirect that is not followed is returned here with its Location, as is any answer
        // without one.
        if (!reader.location() || !reader.followsRedirects())
            return DataWithStatus { std::move(reader.body()), reader.status(), reader.location() };
        // Counts redirects, not requests: with a maximum of 10, up to 11 requests are sent and a
        // redirect in the eleventh answer fails. With 0, the first redirect fails.
        if (redirects >= session.maxRedirects) {
            return std::unexpected(wrapped(http::HttpErrorKind::protocol,
                fmt::format("{} redirected more than {} times", http::displayUrl(arguments.url), session.maxRedirects)));
        }
        if (auto problem = followRedirect(request, reader.status(), *reader.location()))
            return std::unexpected(std::move(*problem));
    }
}

FetchResult<DataWithStatus> run(const Arguments& arguments, StatusRule rule, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    // Checks the first URL before the screen or the client sees it; later targets are checked in
    // followRedirect, whose failures are reported as protocol errors.
    if (!parseAbsolute(std::string(arguments.url)))
        return std::unexpected(FetchError::invalidURL(std::string(arguments.url)));
    return fetchOnce(arguments, rule, cancellation);
}

} // namespace

FetchResult<std::string> data(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout,
    double absoluteTimeout, const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    Arguments arguments { url, method, body, headers, token, maxBytes, idleTimeout, absoluteTimeout, session };
    auto result = KIV_TRY(run(arguments, StatusRule::requireSuccess, cancellation));
    auto answered = std::move(result).body();
    // The rule lets no other status through; a 3xx reaches here only when
    // the session refuses to follow it.
    if (!answered)
        return std::unexpected(FetchError::nonSuccess(answered.error().statusCode, std::string()));
    return std::move(*answered);
}

FetchResult<DataWithStatus> dataAllowingNonSuccess(std::string_view url, std::string_view method,
    const std::optional<std::string>& body, const HeaderMap& headers, const std::optional<std::string>& token,
    std::int64_t maxBytes, double idleTimeout, double absoluteTimeout, const FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation)
{
    Arguments arguments { url, method, body, headers, token, maxBytes, idleTimeout, absoluteTimeout, session };
    return run(arguments, StatusRule::allowAny, cancellation);
}

FetchResult<DataWithStatus> dataOrRedirect(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout, double absoluteTimeout,
    const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    Arguments arguments { url, method, body, headers, token, maxBytes, idleTimeout, absoluteTimeout, session };
    return run(arguments, StatusRule::allowRedirects, cancellation);
}

FetchResult<nlohmann::json> json(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const HeaderMap& headers, const std::optional<std::string>& token, std::int64_t maxBytes, double idleTimeout,
    double absoluteTimeout, const FetchSession& session, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    auto bytes = KIV_TRY(data(url, method, body, headers, token, maxBytes, idleTimeout, absoluteTimeout, session, cancellation));
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    // A bare scalar such as 42 or null is valid JSON but is refused here, so callers receive an
    // object or an array.
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
        return std::unexpected(FetchError::malformedJSON());
    return parsed;
}

} // namespace kiv::net::safefetch
