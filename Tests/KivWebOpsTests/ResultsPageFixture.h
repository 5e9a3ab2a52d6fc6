/*
 * Builds results pages out of numbered blocks, along with the listing text expected for each
 * block, so a test makes its input and its expectation from the same index.
 */
#pragma once

// Results pages in the markup the search engine's HTML-only page serves.

#include <string>

namespace kiv::webops::test {

inline std::string resultBlock(int index)
{
    const auto n = std::to_string(index);
    return "<div class=\"result results_links results_links_deep web-result \">\n"
           "  <h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.org%2Fa"
        + n + "&amp;rut=f00" + n + "\">Title <b>" + n
        + "</b> &quot;q&quot;</a></h2>\n"
          "  <a class=\"result__snippet\" href=\"//duckduckgo.com/l/?uddg=x\">Snippet "
        + n + " &quot;quoted&quot; it&#x27;s &amp;lt;</a>\n</div>\n";
}

// Blocks count from 1; zero gives a page without results.
inline std::string resultsPage(int blocks)
{
    std::string page = "<html><head><title>q at DuckDuckGo</title></head><body><div id=\"links\">\n";
    for (int index = 1; index <= blocks; ++index)
        page += resultBlock(index);
    return page + "</div></body></html>";
}

// `shown` is the place in the list, `index` the block. The title keeps its &quot; while the
// snippet decodes it, and &amp;lt; becomes &lt; and then a plain <.
inline std::string expectedResult(int shown, int index)
{
    const auto n = std::to_string(index);
    return "[" + std::to_string(shown) + "] Title " + n + " &quot;q&quot;\nSnippet " + n + " \"quoted\" it's <\nURL: https://x.org/a" + n + "\n\n";
}

} // namespace kiv::webops::test
