// The web_search and web_fetch tools over an engine pointed at a stand-in
// results page: argument checks, defaults, the engine slot and the research
// callbacks.

#include "KivWebOps/WebOpsTools.h"
#include "KivTestSupport/TestHttpServer.h"
#include "ResultsPageFixture.h"

#include <gtest/gtest.h>

namespace kiv::webops {
namespace {

using kiv::test::TestHttpServer;
using kiv::test::Transport;
using Verdict = std::expected<std::optional<http::PinnedAddresses>, std::string>;

// Each listed result has one URL line, so counting those lines counts the results, whether or not
// they have a snippet. Searching on from `at + 1` moves past the last match, which ends the loop.
std::size_t resultCount(const std::string& listed)
{
    std::size_t count = 0;
    for (auto at = listed.find("\nURL: "); at != std::string::npos; at = listed.find("\nURL: ", at + 1))
        ++count;
    return count;
}

class WebOpsToolsTest : public testing::Test {
protected:
    // The sizes make the limits visible: ten results are more than the default of 5, and 5000
    // characters more than the default of 4000.
    void SetUp() override
    {
        results.reply("GET", "/html/", { .body = test::resultsPage(10) });
        pages.reply("GET", "/article", { .body = "<p>" + std::string(5000, 'w') + "</p>" });
    }

    // The screen admits addresses of `pages` and refuses the rest. An empty optional means
    // admitted with no pinned addresses; an unexpected value carries the reason for the refusal.
    // Searches work although the results server is not admitted, so the screen bears on page
    // fetches only. The lambda holds its own copy of the origin.
    std::shared_ptr<const WebSearchEngine> engineFor(const TestHttpServer& server)
    {
        return std::make_shared<const WebSearchEngine>(WebSearchEngineOptions { .resultsOrigin = server.baseUrl(),
            .resultsCAFile = server.caFile(),
            .fetchScreen = [origin = pages.baseUrl()](std::string_view url) -> Verdict {
                if (url.starts_with(origin))
                    return std::nullopt;
                return std::unexpected(std::string("Blocked: elsewhere"));
            } });
    }

    // Speaks TLS, which is why `engineFor` passes its CA file along with its address.
    TestHttpServer results { Transport::tls };
    TestHttpServer pages;
};

TEST_F(WebOpsToolsTest, DefinitionsExistForTheTwoNamesOnly)
{
    // Vectors compare in order, so the order of the names is fixed too.
    EXPECT_EQ(WebOpsTools::toolNames(), (std::vector<std::string> { "web_search", "web_fetch" }));
    auto search = WebOpsTools::definition("web_search");
    // An ASSERT, because the next statement dereferences the optional.
    ASSERT_TRUE(search);
    // Compared as parsed JSON, so the order of keys and the spacing do not matter, but an extra or
    // missing key does.
    EXPECT_EQ(*search, nlohmann::json::parse(R"({"name":"web_search",
        "description":"Search the web for current information. Use this when you need up-to-date information, news, or facts you don't know.",
        "parameters":{"type":"object","properties":{"query":{"type":"string","description":"The search query."},
        "maxResults":{"type":"integer","description":"Optional maximum number of results to return (default 5).","minimum":1,"maximum":20}},
        "required":["query"],"additionalProperties":false}})"));
    auto fetch = WebOpsTools::definition("web_fetch");
    ASSERT_TRUE(fetch);
    EXPECT_EQ((*fetch)["parameters"]["properties"]["maxChars"]["description"], "Optional truncation limit for the returned page text (default 4000).");
    EXPECT_EQ((*fetch)["parameters"]["required"], nlohmann::json::array({ "url" }));
    // A limit below one would show nothing of the page.
    EXPECT_EQ((*fetch)["parameters"]["properties"]["maxChars"]["minimum"], 1);
    // Names match exactly: a prefix, other capitals, a trailing space and the empty string all
    // have no definition.
    for (auto other : { "web", "Web_Search", "web_fetch ", "" })
        EXPECT_FALSE(WebOpsTools::definition(other)) << other;
}

TEST_F(WebOpsToolsTest, ArgumentsAreCheckedAndOptionalLimitsDefault)
{
    WebOpsTools tools(engineFor(results));
    using Args = nlohmann::json::object_t;
    // A missing argument, an empty one and one of the wrong type get the same answer, which names
    // the argument.
    EXPECT_EQ(tools.execute("web_search", Args {}), "web_search requires `query`.");
    EXPECT_EQ(tools.execute("web_search", Args { { "query", "" } }), "web_search requires `query`.");
    EXPECT_EQ(tools.execute("web_search", Args { { "query", 7 } }), "web_search requires `query`.");
    EXPECT_EQ(tools.execute("web_fetch", Args { { "url", nullptr } }), "web_fetch requires `url`.");
    EXPECT_EQ(tools.execute("x", Args { { "query", "q" } }), "Unknown webops tool: x");
    // The search calls above were turned down before a request went out. This has to be checked
    // before the loop below starts searching.
    EXPECT_TRUE(results.requests().empty());

    struct Case {
        nlohmann::json maxResults;
        std::size_t listed;
    };
    // A string and a fraction are not integers, so both fall back to the default of 5 and are not
    // rounded or converted. Asking for 40 lists 10 because the page holds no more.
    for (const auto& [maxResults, listed] : { Case { nullptr, 5 }, Case { "3", 5 }, Case { 2.5, 5 }, Case { 3, 3 }, Case { 40, 10 } }) {
        Args args { { "query", "sourdough" } };
        // Null in the table means that the argument is left out altogether, not passed as null.
        if (!maxResults.is_null())
            args["maxResults"] = maxResults;
        EXPECT_EQ(resultCount(tools.execute("web_search", args)), listed) << maxResults;
    }

    // A page longer than the limit says it was cut and how much was left out.
    EXPECT_EQ(tools.execute("web_fetch", Args { { "url", pages.url("/article") } }),
        std::string(4000, 'w') + "\n[truncated: the first 4000 of 5000 characters shown, 1000 left out]");
    // The limit given replaces the default, and the note does the sum: 5000 - 100 = 4900.
    EXPECT_EQ(tools.execute("web_fetch", Args { { "url", pages.url("/article") }, { "maxChars", 100 } }),
        std::string(100, 'w') + "\n[truncated: the first 100 of 5000 characters shown, 4900 left out]");
    // The second "Blocked:" comes from the fixture's screen; the engine puts its own prefix before
    // the reason it is given.
    EXPECT_EQ(tools.execute("web_fetch", Args { { "url", "http://10.1.1.1/" } }), "Fetch blocked: Blocked: elsewhere");
}

TEST_F(WebOpsToolsTest, TheResearchCallbacksReadTheCurrentEngine)
{
    // Holds one result where the fixture's server holds ten, so the count alone tells which engine
    // answered.
    TestHttpServer other { Transport::tls };
    other.reply("GET", "/html/", { .body = test::resultsPage(1) });
    WebOpsTools tools(engineFor(results));
    // Both callbacks are taken before the engine is exchanged. They have to look the engine up on
    // each call; one that kept the engine it was made with would still list 5 results at the end.
    auto search = tools.researchSearch();
    auto fetch = tools.researchFetch();

    EXPECT_EQ(resultCount(search("starter")), 5u);
    // The callback takes no limit, so the default of 4000 characters applies.
    EXPECT_TRUE(fetch(pages.url("/article")).starts_with(std::string(4000, 'w') + "\n[truncated: the first 4000 of 5000"));
    tools.setEngine(engineFor(other));
    EXPECT_EQ(resultCount(search("starter")), 1u);
    // One request on each server shows that the second search went to the new engine alone.
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(results.requests().size(), 1u);
}

} // namespace
} // namespace kiv::webops
