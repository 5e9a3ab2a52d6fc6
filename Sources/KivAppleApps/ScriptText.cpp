/*
 * Builds and splits the text that drivers exchange with scripts: quoted literals, comma-separated
 * answers and joined lines.
 */
#include "KivAppleApps/ScriptText.h"

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivText/Text.h"

namespace kiv::appleapps {

std::string quotedLiteral(std::string_view text)
{
    // Sanitized before the quotes are added, so the two outer quotes are not themselves treated as
    // outside text.
    const auto body = sanitize(text);
    std::string quoted;
    quoted.reserve(body.size() + 2);
    quoted.push_back('"');
    quoted.append(body);
    quoted.push_back('"');
    return quoted;
}

std::vector<std::string> splitCommaList(std::string_view text, ListBlanks blanks)
{
    std::vector<std::string> values;
    for (const auto& piece : splitPieces(text, ",")) {
        auto value = std::string(blanks == ListBlanks::spacesAndTabs ? text::trimmed(piece, text::kSpacesAndTabs) : text::trimmedHorizontalSpace(piece));
        // Tested after trimming, so "a, ,b" gives two values, not three.
        if (!value.empty())
            values.push_back(std::move(value));
    }
    return values;
}

std::string scriptLines(std::initializer_list<std::string> lines)
{
    // The explicit vector selects the other overload; passing `lines` on directly would call this
    // function again without end.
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
