#pragma once

#include <string>
#include <string_view>

namespace kiv::sqlite {

// The escape character that goes with the patterns below; a statement that
// binds one writes "LIKE ? ESCAPE '\'".
inline constexpr char kLikeEscape = '\\';

// `text` with LIKE's wildcards (% and _) and the escape character quoted, so
// that user text matched with LIKE means itself.
inline std::string escapedForLike(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == kLikeEscape)
            escaped += kLikeEscape;
        escaped += c;
    }
    return escaped;
}

// A LIKE pattern that matches any text containing `text`. Appended piece by
// piece: prefixing a temporary string makes g++ 12 warn (-Wrestrict) wherever
// this is inlined.
inline std::string likeContaining(std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern += '%';
    pattern += escapedForLike(text);
    pattern += '%';
    return pattern;
}

} // namespace kiv::sqlite
