#include "KivAppleApps/ScriptText.h"

namespace kiv::appleapps {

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
