#include "KivText/Substitution.h"

#include "KivText/Text.h"

namespace kiv::text {

// Built by appending: replacing in place would move the tail once per match,
// and g++ 12 warns (-Wrestrict) wherever std::string::replace is inlined.
std::string replacingEvery(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, position)) {
        result.append(text.substr(position, found - position));
        result.append(to);
        position = found + from.size();
    }
    result.append(text.substr(position));
    return result;
}

std::string escapedHTMLAttribute(std::string_view text)
{
    return replacingEvery(escapedHTML(text), "'", "&#39;");
}

} // namespace kiv::text
