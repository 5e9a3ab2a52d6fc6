// The web engine against real servers on 127.0.0.1: the results page over
// HTTPS, page fetches with every hop screened, and the real screen refusing
// this machine before anything is sent.

#include "KivWebOps/WebSearchEngine.h"
#include "KivTestSupport/TestHttpServer.h"
#include "ResultsPageFixture.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kiv::webops {
namespace {

using kiv::test::HttpChunk;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;
using Verdict = std::expected<std::optional<http::PinnedAddresses>, std::string>;

// Collects what an engine logs. The callback from `logger` keeps a pointer to this object, so the
// object must outlive every engine it was given to; the tests do this by making their engines
// local to the test body.
struct RecordedLog {
    std::mutex lock;
    std::vector<std::string> lines;

    WebOpsLogger logger()
    {
        // The level is dropped; a line is kept as "category: message", the form the tests compare
        // with.
        return [this](std::string_view message, WebOpsLogLevel, std::string_view category) {
            std::lock_guard guard(lock);
            lines.push_back(std::string(category) + ": " + std::string(message));
        };
    }
    // Returns a copy made under the lock, so a test never compares a list that is being written
    // to.
    std::vector<std::string> all()
    {
        std::lock_guard guard(lock);
        return lines;
    }
};

// A screen that lets through only the stand-in server, as the real one
// would let through a public host.
net::TargetScreen admittingOnly(const TestHttpServer& server)
{
    // The slash after the origin ends the port number: without it, an origin on port 4000 would
    // also admit port 40001. The origin is copied, so the screen does not depend on the server
    // object.
    return [origin = server.baseUrl()](std::string_view url) -> Verdict {
        if (url.starts_with(origin + "/"))
            return std::nullopt;
        return std::unexpected(std::string("Blocked: not the stand-in"));
    };
}

ScriptedReply html(std::string body, int status = 200)
{
    return { .status = status, .headers = { { "Content-Type", "text/html; charset=utf-8" } }, .body = std::move(body) };
}

// The location may be relative or absolute. The body is there to show that a redirect's own text
// is never taken for the page.
ScriptedReply redirectTo(std::string location)
{
    return { .status = 302, .headers = { { "Location", std::move(location) } }, .body = "<p>moved</p>" };
}

// Gives each test fresh servers and an empty log, so request counts and log lines start from
// nothing.
class WebSearchEngineTest : public testing::Test {
protected:
    // Sets no fetch screen, and the one below no results origin: each engine is configured only
    // for the calls its tests make.
    WebSearchEngine searchEngine() { return WebSearchEngine({ .resultsOrigin = results.baseUrl(), .resultsCAFile = results.caFile(), .logger = log.logger() }); }
    WebSearchEngine fetchEngine() { return WebSearchEngine({ .fetchScreen = admittingOnly(pages), .logger = log.logger() }); }

    TestHttpServer results { Transport::tls };
    TestHttpServer pages;
    RecordedLog log;
};

TEST_F(WebSearchEngineTest, SearchAsksTheResultsPageAndListsTheResults)
{
    results.reply("GET", "/html/", html(test::resultsPage(10)));
    auto listed = searchEngine().search("sourdough starter & c++", 3);

    EXPECT_EQ(listed, "Web search results for query:\n\n" + test::expectedResult(1, 1) + test::expectedResult(2, 2) + test::expectedResult(3, 3)
            + "[truncated: the first 3 of 10 results shown, 7 left out]");
    auto requests = results.requests();
    // Stops the test here if nothing was sent, since the next lines read the first request.
    ASSERT_EQ(requests.size(), 1u);
    // "&" and "+" stay part of the query instead of splitting it.
    EXPECT_EQ(requests[0].target, "/html/?q=sourdough%20starter%20%26%20c%2B%2B");
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
}

TEST_F(WebSearchEngineTest, ResultCountsAreHeldBetweenNoneAndTwenty)
{
    // Five more than the most that is ever listed, so that the ceiling and its note can be seen.
    results.reply("GET", "/html/", html(test::resultsPage(25)));
    auto engine = searchEngine();
    // A negative count is held at none, and an empty listing then reads as a search that found
    // nothing.
    EXPECT_EQ(engine.search("q", -3), "Web search failed. No results found for: q");
    // 99 is held at 20, so result 20 is the last one listed and the note gives 25 - 20 = 5 left
    // out.
    auto most = engine.search("q", 99);
    EXPECT_NE(most.find("[20] Title 20"), std::string::npos);
    EXPECT_EQ(most.find("[21]"), std::string::npos);
    EXPECT_TRUE(most.ends_with("\n\n[truncated: the first 20 of 25 results shown, 5 left out]")) << most;
}

TEST_F(WebSearchEngineTest, AFailedSearchIsTheFailureSentenceWithTheQueryAsGiven)
{
    auto engine = searchEngine();
    results.reply("GET", "/html/", html("<p>busy</p>", 503));
    // The sentence gives the query as typed, not in its encoded form, and names the address
    // without the query part.
    EXPECT_EQ(engine.search("salt & pepper", 5),
        "Web search failed: the server at " + results.url("/html/") + " answered HTTP 503 Service Unavailable, so nothing was found for: salt & pepper");
    // The log gets the body of the error reply, which the answer to the caller leaves out.
    EXPECT_EQ(log.all(), (std::vector<std::string> { "Tools: DuckDuckGo error: SafeFetch: HTTP 503: <p>busy</p>" }));

    // A page without results and a page that is not valid UTF-8 end in the same sentence. The
    // engine is the same one that failed before, so a failure does not stick to it.
    for (const auto& body : { std::string("<html><body>No results.</body></html>"), std::string("\xff\xfe broken") }) {
        results.reply("GET", "/html/", html(body));
        EXPECT_EQ(engine.search("q", 5), "Web search failed. No results found for: q") << body;
    }
}

TEST_F(WebSearchEngineTest, AnEngineThatCannotBeReachedIsNamedAsSuch)
{
    // A port nothing listens on, as a machine without a network meets every host.
    auto origin = results.baseUrl();
    // The origin was read while the server was still up; stopping it afterwards leaves an address
    // that refuses connections.
    results.stop();
    WebSearchEngine engine({ .resultsOrigin = origin, .resultsCAFile = results.caFile(), .logger = log.logger() });
    EXPECT_EQ(engine.search("weather Lisbon", 5),
        "Web search failed: cannot reach the search engine (no network?), so nothing was found for: weather Lisbon");
    // Only the number of lines is checked here, not the wording.
    EXPECT_EQ(log.all().size(), 1u);
}

TEST_F(WebSearchEngineTest, APageIsReducedToTextAndCutByCharactersAndARefusalIsAFailureSayingWhoseItWas)
{
    pages.reply("GET", "/missing", html("<h1>Not Found</h1><p>nothing here</p>", 404));
    // The text is 11 characters but 13 bytes in UTF-8, as each accented letter takes two. A limit
    // of 11 that leaves it whole shows that characters are counted, not bytes.
    pages.reply("GET", "/accents", html("<p>héllo wörld</p>"));
    pages.reply("GET", "/binary", html("\xff\xd8\xff\xe0 jpeg"));
    auto engine = fetchEngine();
    const auto missing = engine.pageAnswer(pages.url("/missing"), 4000);
    // `pageAnswer` tells failure by a flag beside the text, while `fetchPage` returns text alone.
    EXPECT_TRUE(missing.failed);
    // The error page is reduced to text like any other page and quoted after the status.
    EXPECT_EQ(missing.text, "Failed to fetch page: the server at " + pages.url("/missing") + " answered HTTP 404 Not Found. It said: Not Found nothing here");
    EXPECT_EQ(engine.fetchPage(pages.url("/accents"), 5), "héllo\n[truncated: the first 5 of 11 characters shown, 6 left out]");
    EXPECT_EQ(engine.fetchPage(pages.url("/accents"), 11), "héllo wörld");
    EXPECT_EQ(engine.fetchPage(pages.url("/accents"), 0), "\n[truncated: the first 0 of 11 characters shown, 11 left out]");
    // A negative limit counts as 0: nothing of the page is shown, yet the note still gives its
    // full length.
    EXPECT_EQ(engine.fetchPage(pages.url("/accents"), -1), "\n[truncated: the first 0 of 11 characters shown, 11 left out]");
    EXPECT_EQ(engine.fetchPage(pages.url("/binary"), 4000), "Could not decode page");
    EXPECT_EQ(engine.fetchPage("", 4000), "Invalid URL");
    EXPECT_EQ(engine.fetchPage("http://exa mple.org/", 4000), "Invalid URL");
    // One for the missing page, four for the accents and one for the binary: 1 + 4 + 1 = 6. The
    // two invalid addresses were never sent.
    EXPECT_EQ(pages.requests().size(), 6u);
    EXPECT_EQ(pages.requests()[0].header("User-Agent"), std::string(WebSearchEngine::kUserAgent));
}

TEST_F(WebSearchEngineTest, FiveRedirectsAreFollowedAndTheSixthIsRefused)
{
    // /hop0 -> /hop1 -> ... -> /hop5 -> /page: starting at /hop1 is five hops, at /hop0 six.
    for (int hop = 0; hop < 5; ++hop)
        pages.reply("GET", "/hop" + std::to_string(hop), redirectTo("/hop" + std::to_string(hop + 1)));
    // An absolute address, where the earlier hops give only a path, so both forms of Location are
    // followed.
    pages.reply("GET", "/hop5", redirectTo(pages.url("/page")));
    pages.reply("GET", "/page", html("<p>arrived</p>"));
    auto engine = fetchEngine();

    EXPECT_EQ(engine.fetchPage(pages.url("/hop1"), 4000), "arrived");
    // Hops 1 to 5 and the page itself make six requests for five redirects.
    EXPECT_EQ(pages.requests().size(), 6u);
    std::vector<std::string> chain;
    // The six addresses that were asked, /hop0 to /hop5. The page is named in the message as the
    // next stop but is not part of the chain.
    for (int hop = 0; hop <= 5; ++hop)
        chain.push_back(pages.url("/hop" + std::to_string(hop)));
    EXPECT_EQ(engine.fetchPage(pages.url("/hop0"), 4000),
        fmt::format("Fetch blocked: redirect chain exceeded 5 hops: {}, whose last address answered HTTP 302 sending it on to {}. Fetch the last "
                    "address directly if it is the page you want.",
            fmt::join(chain, " \u2192 "), pages.url("/page")));
    // Six more requests, for /hop0 to /hop5, so the page was not asked for a second time.
    EXPECT_EQ(pages.requests().size(), 12u);
    // The fetch that arrived logged nothing; the one line comes from the refused chain.
    EXPECT_EQ(log.all(), (std::vector<std::string> { "Security: SSRF: redirect chain exceeded 5 hops — aborting" }));
}

TEST_F(WebSearchEngineTest, ARedirectLoopIsRefusedNamingItsStatusAndItsHops)
{
    pages.reply("GET", "/a", redirectTo("/b"));
    pages.reply("GET", "/b", redirectTo("/a"));
    auto engine = fetchEngine();
    const auto a = pages.url("/a");
    const auto b = pages.url("/b");
    // A loop is not cut at the first repeated address. It runs to the same cap, so a and b are
    // each asked three times, and only then does the message say that it loops. The last answer is
    // from b, which points back to a.
    EXPECT_EQ(engine.fetchPage(a, 4000),
        fmt::format("Fetch blocked: redirect chain exceeded 5 hops, and it loops: {0} \u2192 {1} \u2192 {0} \u2192 {1} \u2192 {0} \u2192 {1}, whose last "
                    "address answered HTTP 302 sending it on to {0}. The site sends the request round in a circle; open the address in a browser "
                    "to see whether it needs a sign-in or a cookie.",
            a, b));
}

TEST_F(WebSearchEngineTest, ARedirectTheScreenRefusesEndsTheFetchWithoutSendingIt)
{
    // The screen is asked again for each redirect. The first address was admitted, which gives its
    // target no pass.
    pages.reply("GET", "/inside", redirectTo("http://10.0.0.1/admin"));
    // The bracket is never closed, so no host can be read from it. The message therefore shows the
    // address as received, where the other case names just the host.
    pages.reply("GET", "/nowhere", redirectTo("http://[::1"));
    auto engine = fetchEngine();
    EXPECT_EQ(engine.fetchPage(pages.url("/inside"), 4000), "Fetch blocked: redirect to 10.0.0.1 refused: Blocked: not the stand-in");
    EXPECT_EQ(engine.fetchPage(pages.url("/nowhere"), 4000), "Fetch blocked: redirect to http://[::1 refused: Blocked: invalid URL");
    // Lines stand in the order of the fetches, and both go under the Security category.
    EXPECT_EQ(log.all(), (std::vector<std::string> { "Security: SSRF: redirect blocked to 10.0.0.1: Blocked: not the stand-in",
                             "Security: SSRF: redirect to invalid URL — blocking" }));
}

TEST_F(WebSearchEngineTest, ABodyPastTheCapStopsTheFetch)
{
    // Twelve chunks of 1 MiB against a cap of 10 × 1024 × 1024 = 10485760 bytes: ten chunks just
    // fit, and the eleventh goes past it.
    ScriptedReply huge { .headers = { { "Content-Type", "text/html" } } };
    for (int mebibyte = 0; mebibyte < 12; ++mebibyte)
        huge.chunks.push_back(HttpChunk { .bytes = std::string(1024 * 1024, 'a') });
    pages.reply("GET", "/huge", std::move(huge));
    // The fetch fails as a whole. The 4000 characters wanted had long arrived, but no part of an
    // oversized body is returned.
    EXPECT_EQ(fetchEngine().fetchPage(pages.url("/huge"), 4000),
        "Failed to fetch page: SafeFetch: response body exceeded cap of 10485760 bytes mid-stream");
}

TEST_F(WebSearchEngineTest, TheRealScreenRefusesThisMachineBeforeAnythingIsSent)
{
    // With a reply in place, a request that did get out would succeed and be counted.
    pages.reply("GET", "/", html("<p>local</p>"));
    // No fetch screen is set, so the engine falls back on its own, which refuses loopback
    // addresses such as the one the test server listens on.
    WebSearchEngine engine({ .logger = log.logger() });
    const std::string blocked = "Blocked: 127.0.0.1 resolves to private IP 127.0.0.1 (SSRF protection)";
    EXPECT_EQ(engine.fetchPage(pages.url("/"), 4000), "Fetch blocked: " + blocked);
    // The refusal came before the first request, not after an answer.
    EXPECT_TRUE(pages.requests().empty());
    EXPECT_EQ(log.all(), (std::vector<std::string> { "Security: SSRF: initial URL blocked: " + blocked }));
}

} // namespace
} // namespace kiv::webops
