#include "KivHttp/HttpClient.h"

#include "KivBase/Ascii.h"
#include "KivBase/Environment.h"
#include "KivBase/ResourceShortage.h"
#include "KivHttp/CurlLibrary.h"
#include "KivHttp/CurlUrl.h"
#include "KivHttp/ProxyChoice.h"
#include "KivText/Text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <exception>
#include <limits>
#include <optional>

namespace kiv::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The transfer loop wakes at least this often even when nothing happens;
// cancellation wakes it at once.
constexpr milliseconds kMaxPollInterval { 250 };
constexpr int kMinPollMilliseconds = 1;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// The certificates a request that names none trusts: what OpenSSL's
// SSL_CERT_FILE and SSL_CERT_DIR name, else the system's. libcurl reads
// neither itself, and the relay's TLS (OpenSSL's default paths) reads both,
// so without this a person whose proxy inspects TLS would reach the relay
// but no web page.
struct TrustedCertificates {
    std::string file;
    std::string directory;
};

const TrustedCertificates& environmentCertificates()
{
    static const TrustedCertificates named { base::environmentValue("SSL_CERT_FILE").value_or(""),
        base::environmentValue("SSL_CERT_DIR").value_or("") };
    return named;
}
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Keeps an easy handle attached to a multi handle for its own lifetime.
class MultiAttachment {
public:
    MultiAttachment(CURLM* multi, CURL* easy)
        : m_multi(multi)
        , m_easy(easy)
        , m_attached(curl_multi_add_handle(multi, easy) == CURLM_OK)
    {
    }
    ~MultiAttachment()
    {
        if (m_attached)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool attached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached;
};

bool isTokenChar(char c)
{
    if (base::isAsciiLetterOrDigit(c))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isSafeHeaderValue(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isAddressLiteral(const std::string& text)
{
    in6_addr buffer {};
    return inet_pton(AF_INET, text.c_str(), &buffer) == 1 || inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

enum class Abort { none, idleTimeout, absoluteTimeout, tooLarge, cancelled, stoppedByCaller, errorBodyRead };

bool isFailureStatus(int status)
{
    return status >= 400 && status <= 599;
}

// One request from set-up to result. Lives on the calling thread's stack;
// libcurl calls back into it only from inside curl_multi_perform.
class Transfer {
public:
    Transfer(const HttpRequest& request, const RequestOptions& options, const BodyChunkCallback& onChunk,
        const ResponseHeadCallback& onHead)
        : m_request(request)
        , m_options(options)
        , m_onChunk(onChunk)
        , m_onHead(onHead)
        , m_url(displayUrl(request.url))
    {
    }

    HttpResult<ResponseHead> run();

private:
    HttpResult<void> configure(CURL* easy);
    HttpResult<void> pinAddresses(CURL* easy);
    HttpResult<ResponseHead> drive(CURL* easy, CURLM* multi);
    HttpResult<ResponseHead> finish(CURL* easy, CURLcode code);
    bool isConnected(CURL* easy) const;
    HttpError abortError() const;
    HttpError curlError(CURL* easy, CURLcode code) const;
    HttpError shortageError() const;
    std::optional<HttpError> proxyRefusal(CURL* easy) const;
    HttpError transportError(CURLcode code, const std::string& detail) const;
    HttpError error(HttpErrorKind kind, std::string message) const { return HttpError { kind, std::move(message) }; }
    HttpError statusError() const;
    Answerer answererOf(const ResponseHead& head) const;

    static size_t headerTrampoline(char* data, size_t size, size_t count, void* self);
    static size_t bodyTrampoline(char* data, size_t size, size_t count, void* self);
    bool onHeaderLine(std::string_view line);
    bool onBody(std::string_view bytes);
    bool deliverHead();
    bool keepErrorBody(std::string_view bytes);

    const HttpRequest& m_request;
    const RequestOptions& m_options;
    const BodyChunkCallback& m_onChunk;
    const ResponseHeadCallback& m_onHead;
    std::string m_url;
    std::optional<ProxyRoute> m_proxy;

    HeaderList m_headerList;
    HeaderList m_resolveList;
    char m_errorBuffer[CURL_ERROR_SIZE] {};
    ResponseHead m_head;
    bool m_headComplete { false };
    bool m_headDelivered { false };
    std::size_t m_received { 0 };
    std::optional<std::size_t> m_declaredLength;
    bool m_connected { false };
    Clock::time_point m_lastActivity;
    Abort m_abort { Abort::none };
    std::exception_ptr m_callbackException;
    // A 4xx or 5xx answer, kept for the error instead of handed to the caller.
    std::optional<StatusAnswer> m_statusAnswer;
};

HttpResult<ResponseHead> Transfer::run()
{
    if (auto unavailable = curlUnavailable())
        return std::unexpected(error(HttpErrorKind::other, fmt::format("cannot send a request to {}: {}", m_url, *unavailable)));
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        // The multi handle opens a socket pair of its own.
        const int cause = errno;
        if (isResourceShortage(cause))
            return std::unexpected(shortageError());
        return std::unexpected(error(HttpErrorKind::other, fmt::format("cannot set up a request to {}: libcurl is out of resources", m_url)));
    }
    if (auto configured = configure(easy.get()); !configured)
        return std::unexpected(configured.error());
    MultiAttachment attachment(multi.get(), easy.get());
    if (!attachment.attached())
        return std::unexpected(error(HttpErrorKind::other, fmt::format("cannot start the request to {}", m_url)));
    CancellationToken::Subscription wake;
    if (m_options.cancellation)
        wake = m_options.cancellation->onCancel([handle = multi.get()] { curl_multi_wakeup(handle); });
    auto result = drive(easy.get(), multi.get());
    if (m_callbackException)
        std::rethrow_exception(m_callbackException);
    return result;
}

HttpResult<void> Transfer::configure(CURL* easy)
{
    const auto& method = m_request.method;
    if (!isToken(method))
        return std::unexpected(error(HttpErrorKind::invalidRequest, fmt::format("cannot send a request to {}: \"{}\" is not a valid HTTP method", m_url, method)));

    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        if (auto* grown = curl_slist_append(list, line.c_str()))
            list = grown;
    };
    for (const auto& [name, value] : m_request.headers.fields()) {
        if (!isToken(name) || !isSafeHeaderValue(value)) {
            curl_slist_free_all(list);
            return std::unexpected(error(HttpErrorKind::invalidRequest,
                fmt::format("cannot send a request to {}: the header field \"{}\" has a name or value HTTP does not allow (no line breaks, no separators in names)", m_url, name)));
        }
        // libcurl reads "Name:" as "remove this header"; "Name;" sends it empty.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    const bool sendsBody = !m_request.body.empty() || (method != "GET" && method != "HEAD" && method != "DELETE" && method != "OPTIONS");
    // No "Expect: 100-continue" round trip, and no form content type the caller did not ask for.
    append("Expect:");
    if (sendsBody && !m_request.headers.contains("Content-Type"))
        append("Content-Type:");
    m_headerList.reset(list);

    curl_easy_setopt(easy, CURLOPT_URL, m_request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::headerTrampoline);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::bodyTrampoline);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!m_options.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str());
    else {
        // Each one named replaces its own default only, as OpenSSL reads them.
        const auto& named = environmentCertificates();
        if (!named.file.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, named.file.c_str());
        if (!named.directory.empty())
            curl_easy_setopt(easy, CURLOPT_CAPATH, named.directory.c_str());
    }
    // The choice is made here, once, so that libcurl's own reading of the
    // variables (which would send 127.0.0.1 to a proxy) never applies.
    m_proxy = proxyFor(m_request.url, ProxyEnvironment::process());
    curl_easy_setopt(easy, CURLOPT_PROXY, m_proxy ? m_proxy->proxy.c_str() : "");
    if (m_proxy) {
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        // The proxy's answer to CONNECT is not the server's head.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    if (m_options.pinnedAddresses) {
        if (auto pinned = pinAddresses(easy); !pinned)
            return pinned;
    }

    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return {};
    }
    if (sendsBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body.data());
    }
    if (method != "GET" || sendsBody)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    return {};
}

// Seeds the transfer's own name cache with the pinned addresses, so libcurl
// never asks the resolver. Through a proxy the proxy resolves the name: the
// addresses were checked before the request went to it, and the user's
// proxy is the user's to trust.
HttpResult<void> Transfer::pinAddresses(CURL* easy)
{
    const auto& pinned = *m_options.pinnedAddresses;
    CurlUrl url(curl_url());
    const bool set = url && curl_url_set(url.get(), CURLUPART_URL, m_request.url.c_str(), 0) == CURLUE_OK;
    const std::optional<std::string> host = set ? curlUrlPart(url.get(), CURLUPART_HOST) : std::nullopt;
    const std::optional<std::string> port = host ? curlUrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) : std::nullopt;
    if (!port)
        return std::unexpected(error(HttpErrorKind::invalidRequest, fmt::format("cannot send a request to {}: the URL does not parse", m_url)));
    std::string_view urlHost(*host);
    if (urlHost.size() >= 2 && urlHost.front() == '[' && urlHost.back() == ']')
        urlHost = urlHost.substr(1, urlHost.size() - 2);
    // libcurl skips an entry it cannot read and would then resolve the name after all.
    if (pinned.addresses.empty() || !std::all_of(pinned.addresses.begin(), pinned.addresses.end(), isAddressLiteral)) {
        return std::unexpected(error(HttpErrorKind::invalidRequest,
            fmt::format("cannot send a request to {}: the addresses to connect to must be IPv4 or IPv6 literals", m_url)));
    }
    if (!equalsIgnoringCase(urlHost, pinned.host) || std::to_string(pinned.port) != *port) {
        return std::unexpected(error(HttpErrorKind::invalidRequest,
            fmt::format("cannot send a request to {}: it is not the host and port whose addresses were checked ({}:{})", m_url, pinned.host, pinned.port)));
    }
    // An IPv6 literal is never resolved, and its colons do not fit the entry form.
    if (urlHost.find(':') != std::string_view::npos)
        return {};
    std::string entry = fmt::format("{}:{}:", urlHost, pinned.port);
    for (std::size_t index = 0; index < pinned.addresses.size(); ++index) {
        const auto& address = pinned.addresses[index];
        if (index > 0)
            entry += ',';
        entry += address.find(':') == std::string::npos ? address : "[" + address + "]";
    }
    m_resolveList.reset(curl_slist_append(nullptr, entry.c_str()));
    if (!m_resolveList)
        return std::unexpected(error(HttpErrorKind::other, fmt::format("cannot set up a request to {}: out of memory", m_url)));
    curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolveList.get());
    return {};
}

HttpResult<ResponseHead> Transfer::drive(CURL* easy, CURLM* multi)
{
    const auto start = Clock::now();
    const auto deadline = start + m_options.absoluteTimeout;
    m_lastActivity = start;
    int running = 1;
    while (true) {
        if (m_options.cancellation && m_options.cancellation->isCancelled())
            m_abort = Abort::cancelled;
        if (m_abort != Abort::none)
            break;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return std::unexpected(error(HttpErrorKind::other, fmt::format("the request to {} failed inside libcurl", m_url)));
        if (m_abort != Abort::none || running == 0)
            break;

        const auto now = Clock::now();
        if (!m_connected && isConnected(easy)) {
            m_connected = true;
            m_lastActivity = std::max(m_lastActivity, now);
        }
        if (now >= deadline) {
            m_abort = Abort::absoluteTimeout;
            break;
        }
        auto wait = std::min<Clock::duration>(deadline - now, kMaxPollInterval);
        if (m_connected) {
            auto idleLeft = m_lastActivity + m_options.idleTimeout - now;
            if (idleLeft <= Clock::duration::zero()) {
                m_abort = Abort::idleTimeout;
                break;
            }
            wait = std::min(wait, idleLeft);
        }
        auto waitMs = std::max<int>(kMinPollMilliseconds, static_cast<int>(std::chrono::ceil<milliseconds>(wait).count()));
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }

    // However the rest of a failure's body went (cut short, timed out,
    // given up on), the answer is what the caller hears about.
    if (m_statusAnswer && !m_callbackException)
        return std::unexpected(statusError());
    if (m_abort == Abort::stoppedByCaller)
        return m_head;
    if (m_abort != Abort::none)
        return std::unexpected(abortError());

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return finish(easy, message->data.result);
    }
    return std::unexpected(error(HttpErrorKind::other, fmt::format("the request to {} ended without a result from libcurl", m_url)));
}

// The idle clock runs from the moment the peer could send: after the TLS
// handshake for https, whose slow parts (loading the trusted certificates)
// are our own and fall under the connect time-out instead.
bool Transfer::isConnected(CURL* easy) const
{
    curl_off_t connected = 0;
    auto stage = m_request.url.size() >= 6 && equalsIgnoringCase(std::string_view(m_request.url).substr(0, 6), "https:")
        ? CURLINFO_APPCONNECT_TIME_T
        : CURLINFO_CONNECT_TIME_T;
    return curl_easy_getinfo(easy, stage, &connected) == CURLE_OK && connected > 0;
}

HttpResult<ResponseHead> Transfer::finish(CURL* easy, CURLcode code)
{
    // libcurl files an answer without an HTTP status line (HTTP/0.9, or any
    // other bytes) as an unsupported protocol; once connected, that is the
    // peer's answer, not the URL's fault.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && isConnected(easy))
        code = CURLE_WEIRD_SERVER_REPLY;
    if (m_statusAnswer)
        return std::unexpected(statusError());
    if (code != CURLE_OK)
        return std::unexpected(curlError(easy, code));
    if (!m_headComplete) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        m_head.status = static_cast<int>(status);
        m_headComplete = true;
        if (isFailureStatus(m_head.status)) {
            m_statusAnswer = StatusAnswer { m_head.status, answererOf(m_head), m_head.headers, {} };
            return std::unexpected(statusError());
        }
    }
    if (!m_headDelivered)
        deliverHead();
    return m_head;
}

HttpError Transfer::abortError() const
{
    switch (m_abort) {
    case Abort::idleTimeout:
        return error(HttpErrorKind::idleTimeout, fmt::format("no data from {} for {} ms (idle time-out)", m_url, m_options.idleTimeout.count()));
    case Abort::absoluteTimeout:
        return error(HttpErrorKind::absoluteTimeout,
            fmt::format("{} did not finish its reply within {} ms (absolute time-out)", m_url, m_options.absoluteTimeout.count()));
    case Abort::tooLarge:
        if (m_declaredLength && *m_declaredLength > m_options.maxBodyBytes) {
            return error(HttpErrorKind::tooLarge,
                fmt::format("the reply from {} declares {} bytes, over the limit of {} bytes", m_url, *m_declaredLength, m_options.maxBodyBytes));
        }
        return error(HttpErrorKind::tooLarge, fmt::format("the reply from {} is larger than the limit of {} bytes", m_url, m_options.maxBodyBytes));
    case Abort::cancelled:
        return error(HttpErrorKind::cancelled, fmt::format("the request to {} was cancelled", m_url));
    case Abort::none:
    case Abort::stoppedByCaller:
    case Abort::errorBodyRead:
        break;
    }
    return error(HttpErrorKind::other, fmt::format("the request to {} stopped", m_url));
}

HttpError Transfer::shortageError() const
{
    auto failure = error(HttpErrorKind::other, fmt::format("cannot send the request to {}: {}", m_url, resourceShortageText("a connection")));
    failure.resourceShortage = true;
    return failure;
}

HttpError Transfer::curlError(CURL* easy, CURLcode code) const
{
    std::string detail = m_errorBuffer[0] != '\0' ? std::string(m_errorBuffer) : std::string(curl_easy_strerror(code));
    if (auto refusal = proxyRefusal(easy))
        return *refusal;
    // A socket refused for want of descriptors is no server's fault; libcurl
    // keeps no error number for a socket it could not open at all, so then
    // Kiv's own room is looked at.
    long osError = 0;
    if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK
        && (isResourceShortage(static_cast<int>(osError)) || (osError == 0 && descriptorsExhaustedNow())))
        return shortageError();
    auto failure = transportError(code, detail);
    // Every connection of a proxied request is to the proxy, so it is the
    // proxy that refused, broke off or could not be found.
    if (m_proxy && failure.kind != HttpErrorKind::invalidRequest) {
        failure.message += throughProxyNote(*m_proxy);
        failure.throughProxy = true;
    }
    return failure;
}

// A proxy that will not open the tunnel answers CONNECT with its own status
// (squid's 403 or 502, tinyproxy's 500): the server was never asked.
std::optional<HttpError> Transfer::proxyRefusal(CURL* easy) const
{
    long status = 0;
    if (!m_proxy || curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &status) != CURLE_OK || status == 0 || (status >= 200 && status < 300))
        return std::nullopt;
    auto refusal = error(HttpErrorKind::proxyRefused, proxyRefusalText(m_url, *m_proxy, status));
    refusal.throughProxy = true;
    refusal.answer = StatusAnswer { static_cast<int>(status), Answerer::proxy, {}, {} };
    return refusal;
}

HttpError Transfer::statusError() const
{
    auto failure = error(HttpErrorKind::status, statusAnswerText(m_url, m_statusAnswer->status, m_statusAnswer->answeredBy, m_proxy));
    failure.throughProxy = m_statusAnswer->answeredBy != Answerer::server;
    failure.answer = m_statusAnswer;
    return failure;
}

namespace {

// The statuses a proxy gives of its own when it cannot or will not fetch.
// Fields an origin server sets and a proxy's own error page does not carry;
// a proxy adds Vary and Age to what it passes on, so they tell nothing.
constexpr std::array<std::string_view, 7> kOriginFields { "Set-Cookie", "ETag", "Last-Modified", "X-Powered-By", "Content-Security-Policy",
    "Strict-Transport-Security", "Access-Control-Allow-Origin" };

// Fields a proxy sets on an answer of its own: the standard Proxy-Status
// (RFC 9209) and squid's error name.
constexpr std::array<std::string_view, 2> kProxyOwnFields { "Proxy-Status", "X-Squid-Error" };

// Proxies that name themselves in the Server field of their own pages.
constexpr std::array<std::string_view, 6> kProxyServers { "squid", "tinyproxy", "privoxy", "polipo", "ziproxy", "3proxy" };

bool carriesOriginFields(const HttpHeaders& headers)
{
    return std::ranges::any_of(kOriginFields, [&](std::string_view field) { return headers.contains(field); });
}

bool carriesProxySigns(const HttpHeaders& headers)
{
    if (std::ranges::any_of(kProxyOwnFields, [&](std::string_view field) { return headers.contains(field); }))
        return true;
    const auto server = text::asciiLowercased(headers.find("Server").value_or(""));
    return std::ranges::any_of(kProxyServers, [&](std::string_view proxy) { return server.starts_with(proxy); });
}

} // namespace

// Through a tunnel (https) every answer is the server's. A plain http://
// request goes to the proxy itself, which passes the server's answer on,
// most often with a Via field (RFC 9110 section 7.6.3), though a proxy may
// be set to leave it out; a 407 is always its own. An answer is the proxy's
// by the proxy's own signs (Proxy-Status, squid's error field, a proxy named
// as the Server), the server's by Via or an origin's fields, and otherwise
// may be either's: the status alone does not say who sent it.
Answerer Transfer::answererOf(const ResponseHead& head) const
{
    const bool tunnelled = m_request.url.size() >= 6 && equalsIgnoringCase(std::string_view(m_request.url).substr(0, 6), "https:");
    if (!m_proxy || tunnelled)
        return Answerer::server;
    if (head.status == 407 || carriesProxySigns(head.headers))
        return Answerer::proxy;
    if (head.headers.contains("Via") || carriesOriginFields(head.headers))
        return Answerer::server;
    return Answerer::either;
}

HttpError Transfer::transportError(CURLcode code, const std::string& detail) const
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return error(HttpErrorKind::invalidRequest, fmt::format("cannot send a request to {}: {}; use an http:// or https:// URL", m_url, detail));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        // A name that does not resolve is most often a machine without a
        // network (or its name service), not a server that is down.
        return error(HttpErrorKind::connect,
            fmt::format("cannot reach {}: {}; check this computer's network connection (the name did not resolve)", m_url, detail));
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return error(HttpErrorKind::connect,
            fmt::format("cannot connect to {}: {}; check that the server is running and the address is right", m_url, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
        return error(HttpErrorKind::tls,
            fmt::format("secure connection to {} failed: {}; check the server's certificate and the trusted CA file", m_url, detail));
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return error(HttpErrorKind::connectionLost, fmt::format("the connection to {} broke before the reply was complete: {}", m_url, detail));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return error(HttpErrorKind::protocol, fmt::format("the reply from {} is not valid HTTP: {}", m_url, detail));
    default:
        return error(HttpErrorKind::other, fmt::format("the request to {} failed: {}", m_url, detail));
    }
}

size_t Transfer::headerTrampoline(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    try {
        return transfer->onHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        transfer->m_callbackException = std::current_exception();
        transfer->m_abort = Abort::stoppedByCaller;
        return 0;
    }
}

size_t Transfer::bodyTrampoline(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    try {
        return transfer->onBody(std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        transfer->m_callbackException = std::current_exception();
        transfer->m_abort = Abort::stoppedByCaller;
        return 0;
    }
}

bool Transfer::onHeaderLine(std::string_view line)
{
    m_connected = true;
    m_lastActivity = Clock::now();
    if (line.starts_with("HTTP/")) {
        // A new header block: an interim 1xx reply came first, or this is the only one.
        m_head = {};
        m_headComplete = false;
        m_declaredLength.reset();
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            auto code = line.substr(space + 1);
            std::from_chars(code.data(), code.data() + code.size(), m_head.status);
        }
        return true;
    }
    auto text = text::trimmed(line, text::kBlanksAndLineEnds);
    if (text.empty()) {
        if (m_head.status >= 100 && m_head.status < 200)
            return true;
        m_headComplete = true;
        if (isFailureStatus(m_head.status)) {
            m_statusAnswer = StatusAnswer { m_head.status, answererOf(m_head), m_head.headers, {} };
            m_headDelivered = true;
            return true;
        }
        if (m_declaredLength && *m_declaredLength > m_options.maxBodyBytes) {
            m_abort = Abort::tooLarge;
            return false;
        }
        return deliverHead();
    }
    // Obsolete folded continuation lines carry nothing the callers read.
    if (line.front() == ' ' || line.front() == '\t')
        return true;
    auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return true;
    auto name = text::trimmed(text.substr(0, colon), text::kBlanksAndLineEnds);
    auto value = text::trimmed(text.substr(colon + 1), text::kBlanksAndLineEnds);
    if (equalsIgnoringCase(name, "Content-Length")) {
        std::size_t length = 0;
        auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (problem == std::errc() && end == value.data() + value.size())
            m_declaredLength = length;
        else if (problem == std::errc::result_out_of_range)
            m_declaredLength = std::numeric_limits<std::size_t>::max();
    }
    m_head.headers.add(std::string(name), std::string(value));
    return true;
}

bool Transfer::deliverHead()
{
    m_headDelivered = true;
    if (!m_onHead || m_onHead(m_head))
        return true;
    m_abort = Abort::stoppedByCaller;
    return false;
}

bool Transfer::keepErrorBody(std::string_view bytes)
{
    auto& body = m_statusAnswer->body;
    const auto room = std::min(kMaxErrorBodyBytes, m_options.maxBodyBytes) - std::min(body.size(), std::min(kMaxErrorBodyBytes, m_options.maxBodyBytes));
    body.append(bytes.substr(0, room));
    if (bytes.size() < room)
        return true;
    m_abort = Abort::errorBodyRead;
    return false;
}

bool Transfer::onBody(std::string_view bytes)
{
    m_lastActivity = Clock::now();
    if (m_statusAnswer)
        return keepErrorBody(bytes);
    if (!m_headDelivered && !deliverHead())
        return false;
    if (bytes.size() > m_options.maxBodyBytes - std::min(m_received, m_options.maxBodyBytes)) {
        m_abort = Abort::tooLarge;
        return false;
    }
    m_received += bytes.size();
    if (bytes.empty() || !m_onChunk || m_onChunk(bytes))
        return true;
    m_abort = Abort::stoppedByCaller;
    return false;
}

} // namespace

// libcurl is opened, and set up, by the first request's first call into it.
HttpClient::HttpClient() = default;

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request, const RequestOptions& options) const
{
    HttpResponse response;
    auto head = stream(request, options, [&](std::string_view chunk) {
        response.body.append(chunk);
        return true;
    });
    if (!head)
        return std::unexpected(std::move(head).error());
    response.status = head->status;
    response.headers = std::move(head->headers);
    return response;
}

HttpResult<ResponseHead> HttpClient::stream(const HttpRequest& request, const RequestOptions& options,
    const BodyChunkCallback& onChunk, const ResponseHeadCallback& onHead) const
{
    Transfer transfer(request, options, onChunk, onHead);
    return transfer.run();
}

namespace {

bool isServersRefusal(const HttpError& error)
{
    return error.kind == HttpErrorKind::status && error.answer && error.answer->answeredBy == Answerer::server;
}

} // namespace

HttpResult<HttpResponse> HttpClient::sendReadingRefusals(const HttpRequest& request, const RequestOptions& options) const
{
    auto response = send(request, options);
    if (response || !isServersRefusal(response.error()))
        return response;
    auto answer = std::move(*response.error().answer);
    return HttpResponse { answer.status, std::move(answer.headers), std::move(answer.body) };
}

HttpResult<ResponseHead> HttpClient::streamReadingRefusals(const HttpRequest& request, const RequestOptions& options,
    const BodyChunkCallback& onChunk, const ResponseHeadCallback& onHead) const
{
    auto head = stream(request, options, onChunk, onHead);
    if (head || !isServersRefusal(head.error()))
        return head;
    auto answer = std::move(*head.error().answer);
    ResponseHead refusal { answer.status, std::move(answer.headers) };
    if (onHead && !onHead(refusal))
        return refusal;
    if (onChunk && !answer.body.empty())
        onChunk(answer.body);
    return refusal;
}

std::string displayUrl(std::string_view url)
{
    auto cut = url.find_first_of("?#");
    std::string_view shown = url.substr(0, cut);
    auto schemeEnd = shown.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(shown);
    auto authorityStart = schemeEnd + 3;
    auto authorityEnd = shown.find('/', authorityStart);
    auto authority = shown.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - authorityStart);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(shown);
    return std::string(shown.substr(0, authorityStart)) + std::string(shown.substr(authorityStart + at + 1));
}

} // namespace kiv::http
