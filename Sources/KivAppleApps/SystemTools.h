#pragma once

#include "KivAppleApps/DesktopPorts.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"
#include "KivShell/ShellTools.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

struct SystemToolsOptions {
    // Where the notifier is found once the desktop has filled it.
    std::shared_ptr<DesktopPorts> ports {};
    // The gate every open passes, shown the command as it would run.
    std::function<shell::ShellApproval(const shell::ConfirmRequest& request)> approve {};
    // Where installed desktop entries are looked for; the XDG application
    // folders when empty.
    std::function<std::vector<std::filesystem::path>()> applicationFolders {};
};

// The "system" tool family: a web address, a mail address, a file or a
// folder handed to the desktop's opener, and a notification banner. A model
// may not open what would run a program: other schemes, executables and
// desktop entries are refused, and an application is named only by an
// installed desktop entry.
class SystemTools {
public:
    static constexpr std::string_view openProgram = "xdg-open";
    static constexpr std::string_view launchProgram = "gio";
    static constexpr int openTimeoutSeconds = 10;

    explicit SystemTools(SystemToolsOptions options);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    // An http, https or mailto address, or an existing folder or file that
    // is neither executable nor a desktop entry.
    static bool mayOpen(const std::string& target);

private:
    Expected<std::string> open(const ToolArgs& args) const;
    Expected<std::string> notify(const ToolArgs& args) const;

    SystemToolsOptions m_options;
};

} // namespace kiv::appleapps
