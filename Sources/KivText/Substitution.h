#pragma once

#include <string>
#include <string_view>

namespace kiv::text {

// Every occurrence of `from` replaced by `to` in one left-to-right pass; what
// a replacement produces is not looked at again. An empty `from` changes
// nothing.
std::string replacingEvery(std::string_view text, std::string_view from, std::string_view to);

// The text safe inside an HTML element or an attribute quoted either way:
// escapedHTML, and the single quote as &#39;.
std::string escapedHTMLAttribute(std::string_view text);

} // namespace kiv::text
