/*
 * Talks to a model server over HTTP, after checking that its address is a loopback one. A client
 * is obtained through open, which runs that check once on the base URL; isRunning and chatComplete
 * then append their fixed paths to it. Both turn failures into false or an empty string, and both
 * can be cancelled through a token.
 */
#include "KivMemoryLab/LocalOllamaClient.h"

#include "KivBase/Json.h"
#include "KivHttp/CurlUrl.h"
#include "KivHttp/HttpClient.h"
#include "KivNet/SafeFetch.h"
#include "KivText/Text.h"

#include <arpa/inet.h>

namespace kiv::memorylab {

namespace {

double secondsOf(std::chrono::milliseconds duration)
{
    return std::chrono::duration<double>(duration).count();
}

bool isLoopbackHost(std::string host)
{
    // libcurl gives an IPv6 host in brackets, which inet_pton does not read: "[::1]" becomes
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Names are compared as text without a lookup, so another name is refused even if it resolves
    // to this machine.
    if (text::asciiLowercased(host) == "localhost")
        return true;
    in_addr v4 {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

bool isLoopbackHTTPURL(std::string_view url)
{
    http::CurlUrl parsed(curl_url());
    // With no flags set, libcurl refuses a URL without a scheme and does not guess one.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return false;
    auto scheme = http::curlUrlPart(parsed.get(), CURLUPART_SCHEME);
    auto host = http::curlUrlPart(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || (*scheme != "http" && *scheme != "https"))
        return false;
    return isLoopbackHost(*host);
}

Expected<LocalOllamaClient> LocalOllamaClient::open(Options options)
{
    if (!isLoopbackHTTPURL(options.baseURL))
        return fail("The retrieval lab asks only a model server on this machine; '" + http::displayUrl(options.baseURL)
            + "' is not an http(s) address of localhost. Point the Ollama address at 127.0.0.1.");
    return LocalOllamaClient(std::move(options));
}

bool LocalOllamaClient::isRunning(const std::shared_ptr<http::CancellationToken>& cancellation) const
{
    // All three limits share one value, so the probe as a whole ends within probeTimeout, two
    // seconds by default.
    http::RequestOptions request;
    request.connectTimeout = m_options.probeTimeout;
    request.idleTimeout = m_options.probeTimeout;
    request.absoluteTimeout = m_options.probeTimeout;
    request.maxBodyBytes = kMaxReplyBytes;
    request.cancellation = cancellation;
    auto answer = http::HttpClient().sendReadingRefusals({ .method = "GET", .url = m_options.baseURL + "/api/tags" }, request);
    return answer && answer->status == 200;
}

std::string LocalOllamaClient::chatComplete(std::string_view model, const std::optional<std::string>& system, std::string_view user,
    const nlohmann::json& options, const std::shared_ptr<http::CancellationToken>& cancellation) const
{
    auto messages = nlohmann::json::array();
    // An empty system text is treated like an absent one, so no blank system message is sent.
    if (system && !system->empty())
        messages.push_back({ { "role", "system" }, { "content", *system } });
    messages.push_back({ { "role", "user" }, { "content", std::string(user) } });
    nlohmann::json request {
        { "model", std::string(model) },
        { "messages", std::move(messages) },
        { "stream", false },
        { "keep_alive", std::string(kKeepAlive) },
        { "options", options },
    };
    auto body = json::checkedDump(request);
    if (!body)
        return "";
    // One session serves the calls of all clients; it is created on the first call.
    static const net::FetchSession session;
    // The first duration limits silence, the second the entire call: 180 and 190 seconds by
    // default. Without streaming, the server may stay silent while it generates, so a short idle
    // limit would cut off slow models.
    auto reply = net::safefetch::data(m_options.baseURL + "/api/chat", "POST", *body, { { "Content-Type", "application/json" } },
        std::nullopt, static_cast<std::int64_t>(kMaxReplyBytes), secondsOf(m_options.timeout),
        secondsOf(m_options.timeout + kOverallGrace), session, cancellation);
    if (!reply)
        return "";
    // The reply is parsed under its own depth and size limits, and each level is checked for its
    // type before it is read.
    auto parsed = json::parse(*reply, { .maxDepth = 64, .maxBytes = kMaxReplyBytes });
    if (!parsed || !parsed->is_object())
        return "";
    auto message = parsed->find("message");
    if (message == parsed->end() || !message->is_object())
        return "";
    const auto* content = json::findString(*message, "content");
    return content ? *content : "";
}

} // namespace kiv::memorylab
