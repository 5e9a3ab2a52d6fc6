#include "KivMesh/Runtime/FirewallDetector.h"

#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <filesystem>
#include <system_error>

namespace kiv::mesh {

std::string_view FirewallDetector::State::name() const
{
    switch (kind) {
    case Kind::unknown:
        return "unknown";
    case Kind::permitted:
        return "permitted";
    case Kind::blocked:
        return "blocked";
    case Kind::noRule:
        return "noRule";
    case Kind::firewallDisabled:
        return "firewallDisabled";
    }
    return "unknown";
}

nlohmann::json FirewallDetector::State::statusJSON() const
{
    nlohmann::json status = nlohmann::json::object();
    status["state"] = name();
    status["reason"] = reason.empty() ? nlohmann::json() : nlohmann::json(reason);
    return status;
}

FirewallDetector::State FirewallDetector::stateForRunningApp()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty())
        return State::unknown("Bundle.main.bundlePath is empty");
    return state(self.string());
}

FirewallDetector::State FirewallDetector::state(const std::string& applicationPath)
{
    std::error_code error;
    if (!std::filesystem::exists(toolPath, error))
        return State::unknown("socketfilterfw not at expected path");
    if (auto global = run({ "--getglobalstate" }); global && text::asciiLowercased(*global).find("disabled") != std::string::npos)
        return { State::Kind::firewallDisabled, {} };
    auto blocked = run({ "--getappblocked", applicationPath });
    if (!blocked)
        return State::unknown("socketfilterfw returned no output for --getappblocked");
    return judgeAppBlocked(*blocked);
}

FirewallDetector::State FirewallDetector::judgeAppBlocked(std::string_view output)
{
    const auto lowered = text::asciiLowercased(output);
    if (lowered.find(" permitted") != std::string::npos)
        return { State::Kind::permitted, {} };
    if (lowered.find(" blocked") != std::string::npos)
        return { State::Kind::blocked, {} };
    if (text::containsAny(lowered, { "no rule", "not registered", "does not exist" }))
        return { State::Kind::noRule, {} };
    return State::unknown("unexpected socketfilterfw output");
}

std::optional<std::string> FirewallDetector::run(const std::vector<std::string>& arguments)
{
    process::SpawnOptions spawn;
    spawn.program = toolPath;
    spawn.arguments = arguments;
    spawn.error = process::OutputMode::Null;
    process::RunOptions options;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(runLimit);
    auto result = process::run(spawn, options);
    if (!result || !text::isValidUtf8(result->standardOutput))
        return std::nullopt;
    return std::move(result->standardOutput);
}

} // namespace kiv::mesh
