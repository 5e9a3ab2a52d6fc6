#pragma once

#include "KivAppleApps/DesktopControlDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"
#include "KivShell/ShellTools.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "desktop_control" tool family over the program's one driver. Every
// input tool passes the gate first: a model moving the mouse after reading
// untrusted text acts for the user.
class DesktopControlTools {
public:
    // Larger coordinates and counts are refused: no screen is that big.
    static constexpr double maxMagnitude = 1e7;

    using Approve = std::function<shell::ShellApproval(const shell::ConfirmRequest& request)>;

    DesktopControlTools(std::shared_ptr<DesktopControlDriver> driver, Approve approve);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    // A number, an integer or a whole numeric text; nothing otherwise, also
    // when not finite or larger than `maxMagnitude`.
    static std::optional<double> num(const ToolArgs& args, std::string_view key);

private:
    // The sentence for a call whose arguments name no input to post; such a
    // call fails before the person is asked to approve it.
    static std::optional<std::string> unreadableCall(const std::string& toolName, const ToolArgs& args);
    std::optional<std::string> refusal(const std::string& toolName, const ToolArgs& args) const;
    std::string question(const std::string& toolName, const ToolArgs& args) const;
    std::string inWindowAt(double x, double y) const;
    Expected<std::string> status();
    Expected<std::string> move(const ToolArgs& args);
    Expected<std::string> click(const ToolArgs& args);
    Expected<std::string> drag(const ToolArgs& args);
    Expected<std::string> typeText(const ToolArgs& args);
    Expected<std::string> keyPress(const ToolArgs& args);
    Expected<std::string> scroll(const ToolArgs& args);

    std::shared_ptr<DesktopControlDriver> m_driver;
    Approve m_approve;
};

} // namespace kiv::appleapps
