/*
 * Exposes the screen driver as a single tool named `screen_capture`. `execute` checks the name,
 * runs one capture and turns the result into a sentence with the path and size, or into a tool
 * error.
 */
#include "KivAppleApps/ScreenTools.h"

#include "KivAppleApps/ToolDefinitions.h"

namespace kiv::appleapps {

ScreenTools::ScreenTools(std::shared_ptr<ScreenDriver> driver)
    : m_driver(std::move(driver))
{
}

const std::vector<std::string>& ScreenTools::toolNames()
{
    static const std::vector<std::string> names { "screen_capture" };
    return names;
}

std::optional<nlohmann::json> ScreenTools::definition(std::string_view name)
{
    // Built once on first use; callers get a copy. The 3 seconds in the text must follow the
    // driver's `minimumInterval`, which is not read here.
    static const nlohmann::json screenCapture = toolDefinition("screen_capture",
        "Capture a PNG screenshot of the entire screen and return the file path. Rate-limited to one capture every 3 seconds.", {});
    if (name != "screen_capture")
        return std::nullopt;
    return screenCapture;
}

Expected<std::string> ScreenTools::execute(const std::string& toolName, const ToolArgs&)
{
    if (toolName != "screen_capture")
        return fail("Unknown screen tool: " + toolName);
    auto captured = m_driver->captureScreen();
    if (!captured)
        return failedWith("screen", captured.error());
    return "Saved screenshot to " + captured->path + " (" + std::to_string(captured->bytes) + " bytes)";
}

} // namespace kiv::appleapps
