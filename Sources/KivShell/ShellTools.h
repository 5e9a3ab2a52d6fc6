#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/HostConfirmer.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

using ShellLogSink = std::function<void(std::string_view line)>;

struct ShellToolsOptions {
    // Where a command runs when the call names no directory.
    std::string homeDirectory;
    // KIV_SHELL_ALLOW as the program read it at start.
    std::optional<std::string> allowSwitch;
    // Receives the "[Shell] " lines.
    ShellLogSink log;
    // The slot the host's confirmer is installed in, shared with the other
    // tools that ask; a slot of its own when none is given.
    std::shared_ptr<HostConfirmer> confirmer {};
    // The stop of the call running on this thread, when the host has one:
    // a caller that gives the call up withdraws its question and ends its
    // command.
    std::function<std::stop_token()> callStop {};
};

// The `execute_shell` tool: argument checks, the blocklist, the approval
// gate (the host's confirmer, else the switch), then one run by zsh (or by
// /bin/sh where zsh cannot run), always answered with a JSON text. The command's environment is the program's
// without its secrets, and the log lines never show a secret's value.
class ShellTools {
public:
    static constexpr std::string_view kToolName = "execute_shell";
    // The shells a command runs in, in the order they are tried.
    static constexpr std::array<std::string_view, 2> kShells { "/bin/zsh", "/bin/sh" };
    static constexpr int kTimeoutSeconds = 30;
    static constexpr std::size_t kOutputCap = 1024 * 1024;
    // How much of a command a log line shows, in user-perceived characters.
    static constexpr std::size_t kLoggedCommandLength = 80;

    // The first of kShells that can run here, at the moment it is asked.
    static std::optional<std::string> shellToRun();

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    // The switch permits exactly "1" and any casing of "true".
    static bool switchPermits(std::string_view value);
    // Names the program keeps from its commands: API keys and gateway tokens.
    static bool isSecretName(std::string_view name);
    // The program's environment at this moment, without its secrets.
    static Environment commandEnvironment();

    explicit ShellTools(ShellToolsOptions options);

    std::string execute(std::string_view toolName, const nlohmann::json::object_t& args) const;

    // Installs the confirmer, or removes it when empty; calls that start
    // afterwards ask it.
    void registerConfirmer(ShellConfirmer confirmer);

    // The gate alone: the confirmer when one is installed, else the switch.
    // Other tools that change the user's files pass it too, with their own
    // question.
    ShellApproval approval(const ConfirmRequest& request) const;

private:
    std::optional<std::string> refusal(const std::string& command, const std::string& workingDirectory) const;
    std::string run(const std::string& command, const std::string& workingDirectory) const;
    std::stop_token callStop() const;
    void log(std::string_view line) const;
    std::string logged(std::string_view text) const;
    std::string loggedCommand(std::string_view command) const;

    ShellToolsOptions m_options;
};

} // namespace kiv::shell
