/*
 * Pulls plain text out of HTML with literal markers and regular expressions, not a parser. For
 * search results the page is cut into blocks at a marker; each block yields a link target, a title
 * and a snippet, and the usable ones are counted before the list is cut to size. A general page
 * goes through a fixed series of replacements instead. Both paths share one set of compiled
 * patterns.
 */
#include "KivWebOps/WebResultsPage.h"

#include "KivText/PercentEncoding.h"
#include "KivText/Regex.h"
#include "KivText/Split.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kiv::webops {

namespace {

constexpr std::string_view kResultMarker = "class=\"result results_links";
constexpr std::string_view kTitleMarker = "class=\"result__a\"";
constexpr std::string_view kSnippetMarker = "class=\"result__snippet\"";
constexpr std::string_view kTargetParameter = "uddg=";
constexpr std::string_view kHeader = "Web search results for query:\n\n";

// Our own patterns, known to compile; the page's markup is matched
// case-sensitively, as it is served.
text::Regex compiled(std::string_view source)
{
    return *text::Regex::compile(source, text::RegexCase::sensitive);
}

struct Patterns {
    // Stops before the closing quote of href, so the match ends on the last character of the
    // address.
    text::Regex link = compiled(R"(class="result__a"[^>]*href="([^"]*))");
    text::Regex href = compiled(R"(href="([^"]*))");
    text::Regex tag = compiled(R"(<[^>]+>)");
    text::Regex script = compiled(R"(<script[^>]*>[\s\S]*?</script>)");
    text::Regex style = compiled(R"(<style[^>]*>[\s\S]*?</style>)");
    text::Regex whitespace = compiled(R"(\s+)");
};

const Patterns& patterns()
{
    // Built on the first call and shared by later ones; C++ makes this initialisation safe across
    // threads.
    static const Patterns shared;
    return shared;
}

std::string_view matched(std::string_view text, const text::MatchRange& range)
{
    return text.substr(range.begin, range.end - range.begin);
}

std::optional<std::string> resultURL(std::string_view block)
{
    auto link = patterns().link.firstMatch(block);
    if (!link)
        return std::nullopt;
    auto linkText = matched(block, *link);
    // This range counts from the start of linkText, not of block, so it must be applied to
    // linkText.
    auto href = patterns().href.firstMatch(linkText);
    if (!href)
        return std::nullopt;
    std::string url = text::replacingEvery(text::replacingEvery(matched(linkText, *href), "href=\"", ""), "\"", "");
    auto target = url.find(kTargetParameter);
    if (target == std::string::npos)
        return url;
    std::string_view wrapped = std::string_view(url).substr(target + kTargetParameter.size());
    // With no '&' find gives npos, and substr then keeps everything to the end.
    wrapped = wrapped.substr(0, wrapped.find('&'));
    return text::percentDecodedOrRaw(wrapped);
}

// The text of the first link after `marker`, its tags removed; empty when
// any of the three landmarks is missing.
std::string linkTextAfter(std::string_view block, std::string_view marker)
{
    auto start = block.find(marker);
    if (start == std::string_view::npos)
        return {};
    // The marker sits inside the opening tag, so the text starts only after that tag's '>'.
    auto open = block.find('>', start + marker.size());
    if (open == std::string_view::npos)
        return {};
    auto close = block.find("</a>", open + 1);
    if (close == std::string_view::npos)
        return {};
    return patterns().tag.replaceAll(block.substr(open + 1, close - open - 1), "").text;
}

// Expects text whose tags are already removed: decoding first would turn an escaped "&lt;b&gt;"
// into something the tag pattern deletes.
std::string decodedSnippet(std::string snippet)
{
    static constexpr std::pair<std::string_view, std::string_view> references[] {
        { "&amp;", "&" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&#x27;", "'" },
    };
    for (auto [reference, character] : references)
        snippet = text::replacingEvery(snippet, reference, character);
    return snippet;
}

struct SearchResult {
    std::string title;
    std::string snippet;
    std::string url;
};

} // namespace

std::string parseDDGResults(std::string_view html, int maxResults)
{
    // A negative count becomes 0 before the cast, which would otherwise make it a huge unsigned
    // number.
    const std::size_t wanted = static_cast<std::size_t>(std::max(maxResults, 0));
    std::vector<SearchResult> found;
    // Text ahead of the first marker is a piece too; without a result link in it, resultURL gives
    // nothing and it is skipped.
    for (auto piece : text::split(html, kResultMarker)) {
        auto url = resultURL(piece);
        if (!url)
            continue;
        SearchResult result { text::trimmedWhitespace(linkTextAfter(piece, kTitleMarker)),
            text::trimmedWhitespace(decodedSnippet(linkTextAfter(piece, kSnippetMarker))), std::move(*url) };
        // One of title or snippet is enough; a bare address is neither listed nor counted.
        if (!result.title.empty() || !result.snippet.empty())
            found.push_back(std::move(result));
    }
    // Every usable result was collected first, so the closing marker can give the true total: with
    // 12 found and 5 wanted, kept is 5 of 12.
    const auto kept = std::min(found.size(), wanted);
    if (kept == 0)
        return {};
    std::string listed(kHeader);
    for (std::size_t index = 0; index < kept; ++index) {
        const auto& result = found[index];
        // Appended piece by piece: g++ 12 at -O3 misreads a literal joined to a temporary.
        listed += '[';
        listed += std::to_string(index + 1);
        listed += "] ";
        listed += result.title;
        listed += '\n';
        if (!result.snippet.empty()) {
            listed += result.snippet;
            listed += '\n';
        }
        listed += "URL: ";
        listed += result.url;
        listed += "\n\n";
    }
    // The list already ends on a blank line, where the marker's own line break would go.
    if (kept < found.size())
        listed += text::truncationMarker(kept, found.size(), "results").substr(1);
    return listed;
}

std::string htmlToText(std::string_view html)
{
    // Scripts and styles go first, contents included; the tag pattern alone would remove only
    // their tags and leave the code as text.
    std::string reduced = patterns().script.replaceAll(html, "").text;
    reduced = patterns().style.replaceAll(reduced, "").text;
    // A space rather than nothing, so "<p>one</p><p>two</p>" does not become "onetwo"; the next
    // step collapses the extra spaces.
    reduced = patterns().tag.replaceAll(reduced, " ").text;
    reduced = patterns().whitespace.replaceAll(reduced, " ").text;
    static constexpr std::pair<std::string_view, std::string_view> references[] {
        { "&amp;", "&" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&nbsp;", " " },
    };
    // Decoded after the tags are gone, so an escaped "&lt;b&gt;" stays in the text as "<b>".
    for (auto [reference, character] : references)
        reduced = text::replacingEvery(reduced, reference, character);
    return text::trimmedWhitespace(reduced);
}

} // namespace kiv::webops
