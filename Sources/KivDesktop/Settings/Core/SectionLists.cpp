/*
 * Holds the fixed rows of the Agents and About sections, finds the row for a stored agent id, and
 * tests whether a folder can take files. The lists are built on first use and live until the
 * program ends, so references and views into them stay valid.
 */
#include "KivSettingsCore/SectionLists.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::settings {

const std::vector<BuiltInAgent>& builtInAgents()
{
    static const std::vector<BuiltInAgent> agents {
        { "vello", "Vello", "Default AI assistant" },
        { "yarrick", "Yarrick", "Deep thinking partner" },
        { "tulla", "Tulla", "Creative assistant" },
        { "cc", "CC", "Code Companion" },
    };
    return agents;
}

std::optional<std::size_t> selectedAgentRow(const std::optional<std::string>& stored)
{
    // Only an absent value falls back to the default; a stored empty text is looked up as it is
    // and selects no row.
    const auto id = stored.value_or(std::string(kDefaultActiveAgent));
    const auto& agents = builtInAgents();
    for (std::size_t row = 0; row < agents.size(); ++row)
        if (agents[row].id == id)
            return row;
    return std::nullopt;
}

const std::vector<AboutLink>& aboutLinks()
{
    static const std::vector<AboutLink> links {
        { "globe", "Website", "qavo.ai", "https://qavo.ai/" },
        { "chevron.left.forwardslash.chevron.right", "Source", "github.com/qavo-ai/kiv", "https://github.com/qavo-ai/kiv" },
        { "lock.fill", "Privacy Policy", "How we handle your data", "https://qavo.ai/legal/privacy-policy.html" },
        { "doc.text.fill", "Terms of Service", "Service agreement", "https://qavo.ai/legal/terms-of-service.html" },
    };
    return links;
}

bool isWritableFolder(const std::string& path)
{
    struct stat info {};
    // Creating a file in a folder needs search permission as well as write permission, hence both
    // flags. stat follows symbolic links, so a link to a folder passes.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

} // namespace kiv::settings
