#include "KivShell/AppleScriptSanitizer.h"

#include "KivText/CanonicalSearch.h"

#include <array>
#include <utility>

namespace kiv::shell {

namespace {

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        out.append(text.substr(start, found - start)).append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// In this order: each step works on what the one before left, so a "--"
// that only a removed line break brings together survives.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> steps { {
    { "\\", "\\\\" },
    { "\"", "\\\"" },
    { "--", "" },
    { "\n", "" },
    { "\r", "" },
    { "\t", " " },
    { "\u2028", "" },
    { "\u2029", "" },
} };

} // namespace

std::string AppleScriptSanitizer::sanitize(std::string_view text)
{
    std::string out = text::nfc(text);
    for (const auto& [from, to] : steps)
        out = replacingAll(out, from, to);
    return out;
}

} // namespace kiv::shell
