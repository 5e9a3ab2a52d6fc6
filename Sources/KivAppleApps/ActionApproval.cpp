/*
 * Decides whether a tool call may act by putting a question to the host confirmer. A runner that
 * cannot run scripts passes without a question; otherwise the confirmer's answer is turned into
 * either nothing or a refusal text.
 */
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
    auto answer = m_confirmer ? m_confirmer->ask({ .question = "Let the model use " + tool + " in " + std::string(appName) + "?",
                                    .action = tool + " " + json::dump(json::Value(args)),
                                    .place = std::string(appName) })
                              : std::nullopt;
    // A missing confirmer and one that returns no answer both arrive here as nullopt, so neither
    // counts as consent.
    if (!answer)
        return tool + " refused: no host confirmer is wired to approve it.";
    return shell::unapprovedAnswer(tool, shell::approvalOf(*answer));
}

} // namespace kiv::appleapps
