#include "KivAppleApps/AppleScriptRunner.h"

#include "KivText/Text.h"

namespace kiv::appleapps {

namespace {

constexpr std::int64_t automationDeniedNumber = -1743;
constexpr std::int64_t notRunningNumber = -600;

} // namespace

std::vector<std::string> splitPieces(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

ScriptRows splitStructured(std::string_view text)
{
    ScriptRows rows;
    if (text.empty())
        return rows;
    for (const auto& row : splitPieces(text, rowTerminator))
        rows.push_back(splitPieces(row, fieldSeparator));
    return rows;
}

AppleExpected<ScriptRows> runStructured(ScriptRunner& runner, const std::string& script, std::string_view appName)
{
    auto text = runner.run(script, appName, ScriptRunner::defaultTimeout);
    if (!text)
        return std::unexpected(text.error());
    return splitStructured(*text);
}

AppleAppsError mapScriptError(std::optional<std::int64_t> number, std::optional<std::string> message, std::string_view appName)
{
    const std::int64_t code = number.value_or(0);
    std::string text = message.value_or("Unknown error");
    if (code == automationDeniedNumber || text::lowercased(text).find("not allowed assistive access") != std::string::npos)
        return AppleAppsError::denied(std::string(appName));
    if (code == notRunningNumber)
        return AppleAppsError::notRunning(std::string(appName));
    return AppleAppsError::executionFailed(std::move(text), code);
}

} // namespace kiv::appleapps
