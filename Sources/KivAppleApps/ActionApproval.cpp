#include "KivAppleApps/ActionApproval.h"

#include "KivBase/Json.h"

namespace kiv::appleapps {

ActionApproval::ActionApproval(std::shared_ptr<const shell::HostConfirmer> confirmer)
    : m_confirmer(std::move(confirmer))
{
}

std::optional<std::string> ActionApproval::refusal(const ScriptRunner& runner, std::string_view toolName, const ToolArgs& args, std::string_view appName) const
{
    if (!runner.canRunScripts())
        return std::nullopt;
    const std::string tool(toolName);
    auto approved = m_confirmer ? m_confirmer->ask(tool + " " + json::dump(json::Value(args)), std::string(appName)) : std::nullopt;
    if (!approved)
        return tool + " refused: no host confirmer is wired to approve it.";
    if (!*approved)
        return tool + " was not approved by the user.";
    return std::nullopt;
}

} // namespace kiv::appleapps
