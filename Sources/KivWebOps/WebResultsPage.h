#pragma once

#include <string>
#include <string_view>

namespace kiv::webops {

// The first `maxResults` results of the search engine's HTML-only results
// page as a numbered text list for a model: "[n] title", the snippet when
// there is one, "URL: <target>". Empty when the page holds no usable result.
// When the page holds more, the list ends with the cut marker saying how
// many were left out.
std::string parseDDGResults(std::string_view html, int maxResults);

// A page's HTML reduced to its readable text: script and style elements
// dropped, tags and runs of white space made single spaces, the four common
// character references decoded, the ends trimmed.
std::string htmlToText(std::string_view html);

} // namespace kiv::webops
