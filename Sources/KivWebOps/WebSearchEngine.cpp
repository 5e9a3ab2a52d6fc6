#include "KivWebOps/WebSearchEngine.h"

#include "KivHttp/CurlUrl.h"
#include "KivHttp/HttpClient.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"
#include "KivWebOps/WebResultsPage.h"

#include <algorithm>
#include <chrono>
#include <expected>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::webops {

namespace {

using Clock = std::chrono::steady_clock;

// How much of a refusal's page the failed call quotes.
constexpr std::size_t kRefusalChars = 500;

constexpr std::string_view kSecurity = "Security";
constexpr std::string_view kTools = "Tools";
constexpr std::string_view kNoResults = "Web search failed. No results found for: ";
constexpr std::string_view kUnreachable = "Web search failed: cannot reach the search engine (no network?), so nothing was found for: ";

const net::HeaderMap& requestHeaders()
{
    static const net::HeaderMap headers { { "User-Agent", std::string(WebSearchEngine::kUserAgent) } };
    return headers;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Text no URL parser would take as one: nothing at all, or white space and
// control characters inside.
bool isWellFormedURL(std::string_view url)
{
    return !url.empty() && std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// The URL a redirect's Location names, read against the URL that answered
// with it; nothing when it names no URL with a host.
std::optional<std::string> redirectTarget(const std::string& from, const std::string& location)
{
    http::CurlUrl url(curl_url());
    if (!url || location.find('\0') != std::string::npos)
        return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, from.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (!http::curlUrlPart(url.get(), CURLUPART_HOST))
        return std::nullopt;
    return http::curlUrlPart(url.get(), CURLUPART_URL);
}

std::string hostOf(const std::string& url)
{
    http::CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return url;
    return http::curlUrlPart(parsed.get(), CURLUPART_HOST).value_or(url);
}

net::FetchSession searchSession(const WebSearchEngineOptions& options)
{
    net::FetchSession session;
    session.caFile = options.resultsCAFile;
    return session;
}

net::FetchSession pageSession(const WebSearchEngineOptions& options)
{
    net::FetchSession session;
    session.redirects = net::RedirectPolicy::refuse;
    session.screen = options.fetchScreen ? options.fetchScreen : ssrf::fetchScreen();
    return session;
}

using Verdict = std::expected<std::optional<http::PinnedAddresses>, std::string>;

} // namespace

WebSearchEngine::WebSearchEngine(WebSearchEngineOptions options)
    : m_options(std::move(options))
    , m_searchSession(searchSession(m_options))
    , m_pageSession(pageSession(m_options))
{
}

void WebSearchEngine::log(std::string_view message, WebOpsLogLevel level, std::string_view category) const
{
    if (m_options.logger)
        m_options.logger(message, level, category);
}

WebSearchEngine::ResultsPage WebSearchEngine::resultsPage(std::string_view query) const
{
    // Every reserved character is escaped, so "&", "=" and "+" in a query
    // stay part of the query instead of starting or changing a parameter.
    const std::string url = m_options.resultsOrigin + "/html/?q=" + text::percentEncodedSegment(query);
    auto body = net::safefetch::data(url, "GET", std::nullopt, requestHeaders(), std::nullopt, kSearchBodyCap, kSearchIdleSeconds,
        kSearchAbsoluteSeconds, m_searchSession);
    if (!body) {
        // The caller's line for the failed call carries the answer built
        // from this; the transport's own words are for the debug log.
        log("DuckDuckGo error: " + body.error().description(), WebOpsLogLevel::debug, kTools);
        // An engine that answered, whatever it said, found nothing; one that
        // never answered (no name resolution, no route, no connection) says so.
        // Through the user's proxy the transport's own words name the proxy
        // and what it did (refused the tunnel, could not be reached).
        // A refusal (4xx, 5xx) says whose it was, the engine's or the proxy's.
        if (body.error().answer())
            return std::unexpected("Web search failed: " + body.error().underlyingError()->message + ", so nothing was found for: ");
        if (const auto& cause = body.error().underlyingError(); body.error().kind() == net::FetchError::Kind::underlying && cause) {
            if (cause->throughProxy)
                return std::unexpected("Web search failed: " + cause->message + ", so nothing was found for: ");
            return std::unexpected(std::string(kUnreachable));
        }
        return std::string();
    }
    if (!text::isValidUtf8(*body))
        return std::string();
    return std::move(*body);
}

std::string WebSearchEngine::search(std::string_view query, int maxResults) const
{
    return searchAnswer(query, maxResults).text;
}

WebAnswer WebSearchEngine::searchAnswer(std::string_view query, int maxResults) const
{
    const int wanted = std::clamp(maxResults, 0, kMostResults);
    auto page = resultsPage(query);
    if (!page)
        return { page.error() + std::string(query), true };
    std::string listed = parseDDGResults(*page, wanted);
    if (listed.empty())
        return { std::string(kNoResults) + std::string(query), true };
    return { std::move(listed) };
}

std::string WebSearchEngine::fetchPage(std::string_view url, int maxChars) const
{
    return pageAnswer(url, maxChars).text;
}

namespace {

// The page's text up to `maxChars` characters; a longer one says it was cut.
WebAnswer cappedPage(std::string text, std::size_t maxChars)
{
    const auto total = text::characterCount(text);
    if (total <= maxChars)
        return { std::move(text) };
    return { text::characterPrefix(text, maxChars) + text::truncationMarker(maxChars, total, "characters") };
}

// A 4xx or 5xx answer is no page: the call fails naming who answered (the
// server, or the user's proxy instead of it) and its status, with the
// start of what it said as text.
WebAnswer refusedPage(const net::FetchError& error)
{
    std::string said = "Failed to fetch page: " + error.underlyingError()->message;
    const auto& body = error.answer()->body;
    if (!text::isValidUtf8(body))
        return { std::move(said), true };
    const auto page = htmlToText(body);
    const auto shown = text::trimmed(page, text::kBlanksAndLineEnds);
    if (shown.empty())
        return { std::move(said), true };
    return { said + ". It said: " + cappedPage(std::string(shown), kRefusalChars).text, true };
}

} // namespace

namespace {

// A chain of redirects too long to follow, with the status that would have
// led on, every address it went through, and whether it comes back to one.
std::string redirectChainRefusal(const std::vector<std::string>& chain, int status, const std::string& next)
{
    const bool loops = std::ranges::find(chain, next) != chain.end();
    return fmt::format("Fetch blocked: redirect chain exceeded {} hops{}: {}, whose last address answered HTTP {} sending it on to {}. {}",
        WebSearchEngine::kMaxRedirects, loops ? ", and it loops" : "", fmt::join(chain, " \u2192 "), status, next,
        loops ? "The site sends the request round in a circle; open the address in a browser to see whether it needs a sign-in or a cookie."
              : "Fetch the last address directly if it is the page you want.");
}

} // namespace

// Each hop is screened before it is sent and connected to at the addresses
// the screen checked; the chain shares one deadline.
WebAnswer WebSearchEngine::pageAnswer(std::string_view url, int maxChars) const
{
    if (!isWellFormedURL(url))
        return { "Invalid URL", true };
    std::string current(url);
    Verdict verdict = m_pageSession.screen(current);
    if (!verdict) {
        log("SSRF: initial URL blocked: " + verdict.error(), WebOpsLogLevel::warn, kSecurity);
        return { "Fetch blocked: " + verdict.error(), true };
    }
    const auto deadline = Clock::now() + std::chrono::duration<double>(kPageAbsoluteSeconds);
    std::vector<std::string> chain { current };
    for (int redirects = 0;;) {
        net::FetchSession hop = m_pageSession;
        hop.screen = [pinned = *verdict](std::string_view) -> Verdict { return pinned; };
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        auto reply = left > 0 ? net::safefetch::dataOrRedirect(
                                    current, "GET", std::nullopt, requestHeaders(), std::nullopt, kPageBodyCap, kPageIdleSeconds, left, hop)
                              : std::unexpected(net::FetchError::absoluteTimeout(kPageAbsoluteSeconds));
        if (!reply && reply.error().answer())
            return refusedPage(reply.error());
        if (!reply) {
            auto error = reply.error().kind() == net::FetchError::Kind::absoluteTimeout ? net::FetchError::absoluteTimeout(kPageAbsoluteSeconds)
                                                                                         : reply.error();
            return { "Failed to fetch page: " + error.description(), true };
        }
        auto page = std::move(*reply).body();
        if (page) {
            if (!text::isValidUtf8(*page))
                return { "Could not decode page", true };
            return cappedPage(htmlToText(*page), static_cast<std::size_t>(std::max(maxChars, 0)));
        }
        const auto& hopAnswer = page.error();
        // A 3xx that names no next address (a 304, say) holds no page either.
        if (!isRedirect(hopAnswer.statusCode) || !hopAnswer.location)
            return { "Failed to fetch page: " + hostOf(current) + " answered HTTP " + std::to_string(hopAnswer.statusCode) + " with no page and no address to follow", true };
        auto next = redirectTarget(current, *hopAnswer.location);
        if (++redirects > kMaxRedirects) {
            log("SSRF: redirect chain exceeded " + std::to_string(kMaxRedirects) + " hops — aborting", WebOpsLogLevel::warn, kSecurity);
            return { redirectChainRefusal(chain, hopAnswer.statusCode, next.value_or(*hopAnswer.location)), true };
        }
        if (!next) {
            log("SSRF: redirect to invalid URL — blocking", WebOpsLogLevel::warn, kSecurity);
            return { "Fetch blocked: redirect to " + *hopAnswer.location + " refused: Blocked: invalid URL", true };
        }
        verdict = m_pageSession.screen(*next);
        if (!verdict) {
            const auto host = hostOf(*next);
            log("SSRF: redirect blocked to " + host + ": " + verdict.error(), WebOpsLogLevel::warn, kSecurity);
            return { "Fetch blocked: redirect to " + host + " refused: " + verdict.error(), true };
        }
        current = std::move(*next);
        chain.push_back(current);
    }
}

namespace {

nlohmann::json wrappedDefinition(std::string_view name, std::string_view description, std::string_view argument, std::string_view about)
{
    return { { "type", "function" },
        { "function",
            { { "name", name }, { "description", description },
                { "parameters",
                    { { "type", "object" }, { "properties", { { argument, { { "type", "string" }, { "description", about } } } } },
                        { "required", { argument } } } } } } };
}

} // namespace

const nlohmann::json& WebSearchEngine::toolDefinition()
{
    static const nlohmann::json definition = wrappedDefinition("web_search",
        "Search the web for current information. Use this when you need up-to-date information, news, or facts you don't know.", "query",
        "The search query");
    return definition;
}

const nlohmann::json& WebSearchEngine::webFetchToolDefinition()
{
    static const nlohmann::json definition = wrappedDefinition("web_fetch",
        "Fetch and read the contents of a web page URL. Use this to read articles, documentation, or any web page.", "url", "The URL to fetch");
    return definition;
}

} // namespace kiv::webops
