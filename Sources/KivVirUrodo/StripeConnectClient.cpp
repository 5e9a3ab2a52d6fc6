/*
 * Runs each payout call as two exchanges in a row: start() fetches a nonce, signAndSend() has it
 * signed and sends the real request, and evaluate() turns the answer into m_status. Both exchanges
 * go through m_work, whose first function only calls send() off the main thread and whose second
 * handles the Answer and may change members. m_busy spans both exchanges, so one call runs at a
 * time, and each path that sets it ends in finish().
 */
#include "KivVirUrodo/StripeConnectClient.h"

#include "KivBase/Ascii.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivHttp/HttpClient.h"
#include "KivText/PercentEncoding.h"
#include "KivVirUrodo/ModAdminBridge.h"

#include <fmt/format.h>

namespace kiv::virurodo {

namespace {

using Kind = PayoutStatus::Kind;

// An unrecognised word gives nothing, because evaluate() treats it differently for each call: a
// status check falls back to notStarted, while onboarding goes on to look for a link.
std::optional<Kind> mapStatus(std::string_view wire)
{
    if (wire == "not_started" || wire == "none")
        return Kind::notStarted;
    if (wire == "started")
        return Kind::started;
    if (wire == "pending_verification")
        return Kind::pendingVerification;
    if (wire == "verified")
        return Kind::verified;
    if (wire == "restricted")
        return Kind::restricted;
    return std::nullopt;
}

// A body that is not JSON, or not an object, becomes an empty object, so callers can look up
// fields without checking first and simply find them absent.
nlohmann::json objectOf(std::string_view body)
{
    auto parsed = json::parse(body);
    return parsed && parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
}

std::optional<std::string> serverMessage(std::string_view body)
{
    auto object = objectOf(body);
    if (auto error = json::stringIfPresent(object, "error"))
        return error;
    return json::stringIfPresent(object, "message");
}

std::string joined(std::string base, std::string_view path)
{
    // The configured base may end in any number of slashes: "base//" and "api/x" give
    // "base/api/x".
    while (base.ends_with('/'))
        base.pop_back();
    return fmt::format("{}/{}", base, path);
}

bool isHttps(std::string_view address)
{
    static constexpr std::string_view scheme = "https://";
    // The size must exceed the scheme's eight characters, so a scheme with nothing after it is
    // refused.
    return address.size() > scheme.size() && base::equalsIgnoringAsciiCase(address.substr(0, scheme.size()), scheme);
}

} // namespace

struct StripeConnectClient::Answer {
    // The transport's failure, when the exchange failed.
    std::optional<std::string> failure;
    // Stays 0 when `failure` is set; otherwise it is what the server sent, refusals such as 404
    // included.
    int status { 0 };
    std::string body;
};

struct StripeConnectClient::Request {
    // Left empty by the public calls and filled by start(), so both exchanges of one call use the
    // same address even if the setting changes between them.
    std::string base;
    std::string handle;
    std::string pubkeyHex;
    std::optional<std::string> email;
};

StripeConnectClient::StripeConnectClient(Options options, const http::HttpClient& http, MainQueue& mainQueue)
    : m_options(std::move(options))
    , m_http(http)
    , m_observers(mainQueue)
    , m_work(mainQueue)
{
}

void StripeConnectClient::beginOnboarding(const std::string& handle, const std::string& pubkeyHex, const std::optional<std::string>& email,
    std::function<void()> done)
{
    start(Call::onboard, { {}, handle, pubkeyHex, email }, std::move(done));
}

void StripeConnectClient::refreshStatus(const std::string& pubkeyHex, std::function<void()> done)
{
    start(Call::status, { {}, {}, pubkeyHex, std::nullopt }, std::move(done));
}

// Runs on a worker thread, so it reads only m_options and m_http and hands its result back by
// value; setting m_status here would race with the main thread.
StripeConnectClient::Answer StripeConnectClient::send(const std::string& method, const std::string& url, std::string body, std::chrono::seconds limit) const
{
    http::RequestOptions options;
    options.connectTimeout = limit;
    options.idleTimeout = limit;
    options.absoluteTimeout = limit;
    options.maxBodyBytes = kMaxAnswerBytes;
    options.caFile = m_options.caFile;
    http::HttpRequest request { .method = method, .url = url, .headers = {}, .body = std::move(body) };
    if (method == "POST")
        request.headers.set("Content-Type", "application/json");
    auto response = m_http.sendReadingRefusals(request, options);
    if (!response)
        return { response.error().message, 0, {} };
    return { std::nullopt, response->status, std::move(response->body) };
}

void StripeConnectClient::start(Call call, Request request, std::function<void()> done)
{
    // A call made while another runs is dropped, and its `done` is never called.
    if (m_busy)
        return;
    m_busy = true;
    m_observers.notify();
    request.base = m_options.baseURL ? m_options.baseURL() : std::string();
    if (!isHttps(request.base)) {
        m_status = { Kind::error, "The payouts backend address must be an https address." };
        finish(std::move(done));
        return;
    }
    auto nonceURL = fmt::format("{}?nonce_for={}", joined(request.base, "api/creator/onboard"), text::percentEncodedSegment(request.pubkeyHex));
    m_work.run([this, nonceURL] { return send("GET", nonceURL, {}, kRequestLimit); },
        [this, call, request = std::move(request), done = std::move(done)](Answer answer) mutable {
            if (answer.failure) {
                m_status = { Kind::unavailable, fmt::format("Couldn't reach the payouts backend: {}", *answer.failure) };
                finish(std::move(done));
                return;
            }
            auto nonce = answer.status == 404 ? std::nullopt : json::stringIfPresent(objectOf(answer.body), "nonce");
            if (!nonce || nonce->empty()) {
                m_status = { Kind::unavailable, std::string(kBackendMissing) };
                finish(std::move(done));
                return;
            }
            signAndSend(call, std::move(request), std::move(*nonce), std::move(done));
        });
}

void StripeConnectClient::signAndSend(Call call, Request request, std::string nonce, std::function<void()> done)
{
    // An unset bridge function and one that returns nothing end alike, before the second request
    // is sent.
    auto signature = m_options.bridge.signCreatorChallenge ? m_options.bridge.signCreatorChallenge(nonce) : std::nullopt;
    if (!signature) {
        m_status = { Kind::error, std::string(kSigningUnavailable) };
        finish(std::move(done));
        return;
    }
    auto hex = base::hexEncode(*signature);
    std::string method = "GET";
    std::string url;
    std::string body;
    auto limit = kRequestLimit;
    if (call == Call::onboard) {
        nlohmann::json payload = { { "creatorPubkey", request.pubkeyHex }, { "handle", request.handle }, { "nonce", nonce }, { "signature", hex } };
        if (request.email)
            payload["email"] = *request.email;
        method = "POST";
        url = joined(request.base, "api/creator/onboard");
        body = json::dump(payload);
        // Onboarding may thus wait up to 15 seconds for the nonce and then 60 for this POST.
        limit = kOnboardingLimit;
    } else {
        // The signature is hex digits and needs no escaping; the nonce is the server's text and
        // does.
        url = fmt::format("{}?pubkey={}&nonce={}&signature={}", joined(request.base, "api/creator/status"), text::percentEncodedSegment(request.pubkeyHex),
            text::percentEncodedSegment(nonce), hex);
    }
    m_work.run([this, method, url, body = std::move(body), limit]() mutable { return send(method, url, std::move(body), limit); },
        [this, call, done = std::move(done)](Answer answer) mutable {
            evaluate(call, answer);
            finish(std::move(done));
        });
}

void StripeConnectClient::evaluate(Call call, const Answer& answer)
{
    if (answer.failure) {
        m_status = { Kind::unavailable, fmt::format("Couldn't reach the payouts backend: {}", *answer.failure) };
        return;
    }
    if (answer.status == 404) {
        m_status = { Kind::unavailable, std::string(kBackendMissing) };
        return;
    }
    if (answer.status < 200 || answer.status > 299) {
        auto fallback = call == Call::onboard ? fmt::format("Onboarding failed (HTTP {}).", answer.status)
                                              : fmt::format("Status check failed (HTTP {}).", answer.status);
        m_status = { Kind::error, serverMessage(answer.body).value_or(fallback) };
        return;
    }
    auto reply = objectOf(answer.body);
    auto mapped = json::stringIfPresent(reply, "status").and_then(mapStatus);
    if (call == Call::status) {
        m_status = { mapped.value_or(Kind::notStarted), {} };
        return;
    }
    // The mapped state is stored before the link is looked for, so it stands when the reply has no
    // link. A verified account needs no onboarding page, so nothing is opened for it.
    if (mapped) {
        m_status = { *mapped, {} };
        if (*mapped == Kind::verified)
            return;
    }
    auto link = json::stringIfPresent(reply, "onboardingUrl");
    if (!link) {
        if (m_status.kind == Kind::unknown)
            m_status = { Kind::error, std::string(kMissingLink) };
        return;
    }
    Expected<void> opened = m_options.openURL ? m_options.openURL(*link) : fail("No browser is set up to open " + *link + ".");
    if (!opened) {
        m_status = { Kind::error, opened.error().message };
        return;
    }
    m_openedOnboarding = true;
    // Replaces the state mapped above: a "pending_verification" reply whose link opens ends as
    // started.
    m_status = { Kind::started, {} };
}

// m_status must be set before this runs, since observers and `done` read it. m_busy is cleared
// before `done` so that `done` can begin the next call, which start() would otherwise drop.
void StripeConnectClient::finish(std::function<void()> done)
{
    m_busy = false;
    m_observers.notify();
    if (done)
        done();
}

} // namespace kiv::virurodo
