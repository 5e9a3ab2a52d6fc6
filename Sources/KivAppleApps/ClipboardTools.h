#pragma once

#include "KivAppleApps/DesktopPorts.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "clipboard" tool family: the clipboard's text read and replaced
// through the desktop's clipboard port.
class ClipboardTools {
public:
    static constexpr std::string_view unavailable = "Clipboard is not available on this system.";

    explicit ClipboardTools(std::shared_ptr<DesktopPorts> ports);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    // An error where there is no clipboard or it does not answer.
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

private:
    Expected<std::shared_ptr<ClipboardPort>> port() const;
    Expected<std::string> read();
    Expected<std::string> write(const ToolArgs& args);

    std::shared_ptr<DesktopPorts> m_ports;
};

} // namespace kiv::appleapps
