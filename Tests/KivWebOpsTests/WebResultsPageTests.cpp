// Reading the search engine's results page and reducing a page to its text.

#include "KivWebOps/WebResultsPage.h"
#include "ResultsPageFixture.h"

#include <gtest/gtest.h>

namespace kiv::webops {
namespace {

// Opens every listing that has a result. With nothing to list the parser returns an empty string,
// not this line by itself.
constexpr std::string_view header = "Web search results for query:\n\n";

TEST(WebResultsPage, ListsAtMostTheWantedResultsNumberedFromOneAndSaysHowManyWereLeftOut)
{
    // The note follows the blank line of the last result and has no newline of its own. It appears
    // only when something was left out: five wanted of five, just below, gives none.
    EXPECT_EQ(parseDDGResults(test::resultsPage(10), 5),
        std::string(header) + test::expectedResult(1, 1) + test::expectedResult(2, 2) + test::expectedResult(3, 3) + test::expectedResult(4, 4)
            + test::expectedResult(5, 5) + "[truncated: the first 5 of 10 results shown, 5 left out]");
    EXPECT_EQ(parseDDGResults(test::resultsPage(5), 5),
        std::string(header) + test::expectedResult(1, 1) + test::expectedResult(2, 2) + test::expectedResult(3, 3) + test::expectedResult(4, 4)
            + test::expectedResult(5, 5));
    EXPECT_EQ(parseDDGResults(test::resultsPage(2), 5), std::string(header) + test::expectedResult(1, 1) + test::expectedResult(2, 2));
    // Wanting none gives an empty string, without a note about the three results left out.
    EXPECT_EQ(parseDDGResults(test::resultsPage(3), 0), "");
    EXPECT_EQ(parseDDGResults("<html><body>No results.</body></html>", 5), "");
}

TEST(WebResultsPage, ReadsEachBlockByItsMarkers)
{
    // Wraps the given markup as a single result block, so each case tests one block by itself.
    auto block = [](std::string inner) { return "<div class=\"result results_links\">" + inner + "</div>"; };
    struct Case {
        const char* why;
        std::string page;
        std::string listed;
    };
    // In the case that does not decode, the uddg value ends at the "&", which drops the rut part.
    // Its %zz is no valid escape, so the whole value stays encoded, the good %3A included.
    const Case cases[] = {
        { "no snippet: the title line is followed by the URL line",
            block(R"(<a class="result__a" href="https://plain.org/x">Plain</a>)"), "[1] Plain\nURL: https://plain.org/x\n\n" },
        { "a link without uddg keeps the raw link", block(R"(<a class="result__a" href="//example.com/p?a=1">T</a>)"),
            "[1] T\nURL: //example.com/p?a=1\n\n" },
        { "a target that does not decode stays as it is", block(R"(<a class="result__a" href="/l/?uddg=https%3A%2F%zz&rut=1">T</a>)"),
            "[1] T\nURL: https%3A%2F%zz\n\n" },
        { "a snippet alone is enough, the URL may be empty",
            block(R"(<a class="result__a" href="">)" "</a>" R"(<a class="result__snippet" href="#">only &gt; this</a>)"), "[1] \nonly > this\nURL: \n\n" },
        { "a block without a result link is skipped", block(R"(<a class="result__snippet">orphan</a>)"), "" },
        { "a link without text or snippet is skipped", block(R"(<a class="result__a" href="https://x.org">  </a>)"), "" },
    };
    // The cases leave out the common header. An empty `listed` stands for an empty answer, so the
    // header must not be put before it.
    for (const auto& [why, page, listed] : cases)
        EXPECT_EQ(parseDDGResults(page, 5), listed.empty() ? "" : std::string(header) + listed) << why;
}

TEST(WebResultsPage, ReducesHTMLToItsText)
{
    struct Case {
        std::string html;
        std::string text;
    };
    // A tag leaves a space, which is why "Hi" and "there" stay apart, while a script element
    // vanishes with its content and leaves none, hence "onethree". Runs of white space shrink to
    // one space and the ends are trimmed. In the first case &amp;lt; turns into &lt; and then <,
    // which survives because tags are already gone by then. Quote entities stay here, unlike in a
    // result's snippet.
    const Case cases[] = {
        { "<p>a&amp;lt;b</p>", "a<b" },
        { "<html><head><style type=\"text/css\">p { color: red }</style><script>var x = 1;</script></head>"
          "<body><h1>Hi</h1>\n\n<p>there&nbsp;you &gt; me</p></body></html>",
            "Hi there you > me" },
        // The patterns are case-sensitive: a script written in capitals stays.
        { "<SCRIPT>alert(1)</SCRIPT><p>x</p>", "alert(1) x" },
        { "<script src=\"a.js\"></script>one<script>\ntwo\n</script>three", "onethree" },
        { "&quot;kept&quot; &#39;too&#39;", "&quot;kept&quot; &#39;too&#39;" },
        { "   \n\t ", "" },
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(htmlToText(html), text) << html;
}

} // namespace
} // namespace kiv::webops
