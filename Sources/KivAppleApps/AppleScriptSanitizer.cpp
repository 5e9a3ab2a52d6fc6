#include "KivAppleApps/AppleScriptSanitizer.h"

#include "KivText/CanonicalSearch.h"

#include <array>
#include <utility>

namespace kiv::appleapps {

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

std::string sanitize(std::string_view text)
{
    std::string out = text::nfc(text);
    for (const auto& [from, to] : steps)
        out = replacingAll(out, from, to);
    return out;
}

std::string quotedLiteral(std::string_view text)
{
    const auto body = sanitize(text);
    std::string quoted;
    quoted.reserve(body.size() + 2);
    quoted.push_back('"');
    quoted.append(body);
    quoted.push_back('"');
    return quoted;
}

std::string scriptLines(std::initializer_list<std::string> lines)
{
    return scriptLines(std::vector<std::string>(lines));
}

std::string scriptLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

} // namespace kiv::appleapps
