#pragma once

#include "KivNet/SafeFetch.h"
#include "KivWebOps/WebOpsLog.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::webops {

struct WebSearchEngineOptions {
    // Scheme, host and port of the search engine's HTML-only results page.
    std::string resultsOrigin { "https://html.duckduckgo.com" };
    // PEM file of the certificates to trust for the results host instead of
    // the system's; empty for the system's.
    std::string resultsCAFile {};
    // Decides every hop of a page fetch; unset, kiv::ssrf::fetchScreen().
    net::TargetScreen fetchScreen {};
    // Unset, the lines go nowhere.
    WebOpsLogger logger {};
};

// What a search or a fetch answered, and whether that is a failure (no
// results, a blocked or failed fetch) told as a sentence.
struct WebAnswer {
    std::string text;
    bool failed { false };
};

// Two plain-text windows on the public web for a model: a web search read
// off the results page, and a page fetch whose first URL and every redirect
// hop are screened and then connected to at the screened addresses only.
// Both always answer with text; failures are sentences a model can read.
// Holds no state that changes, so any number of calls may run at once.
class WebSearchEngine {
public:
    static constexpr std::string_view kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
    static constexpr std::int64_t kSearchBodyCap = 5 * 1024 * 1024;
    static constexpr double kSearchIdleSeconds = 10;
    static constexpr double kSearchAbsoluteSeconds = 20;
    static constexpr int kMostResults = 20;
    static constexpr std::int64_t kPageBodyCap = 10 * 1024 * 1024;
    static constexpr double kPageIdleSeconds = 15;
    static constexpr double kPageAbsoluteSeconds = 30;
    static constexpr int kMaxRedirects = 5;

    explicit WebSearchEngine(WebSearchEngineOptions options = {});

    // The numbered result list, or "Web search failed. No results found for: <query>".
    // `maxResults` is held to 0..kMostResults.
    std::string search(std::string_view query, int maxResults) const;

    // The page's text cut to `maxChars` user-perceived characters (a negative
    // count is 0), or a sentence saying why there is none.
    std::string fetchPage(std::string_view url, int maxChars) const;

    // The same two answers, telling a failure from a result.
    WebAnswer searchAnswer(std::string_view query, int maxResults) const;
    WebAnswer pageAnswer(std::string_view url, int maxChars) const;

    // The two operations in the function-calling form, for a caller that
    // registers them itself.
    static const nlohmann::json& toolDefinition();
    static const nlohmann::json& webFetchToolDefinition();

private:
    // The results page's text (empty when it holds none to read), or the
    // start of the answer that says the engine could not be reached, to be
    // followed by the query.
    using ResultsPage = std::expected<std::string, std::string>;
    ResultsPage resultsPage(std::string_view query) const;
    void log(std::string_view message, WebOpsLogLevel level, std::string_view category) const;

    WebSearchEngineOptions m_options;
    net::FetchSession m_searchSession;
    net::FetchSession m_pageSession;
};

} // namespace kiv::webops
