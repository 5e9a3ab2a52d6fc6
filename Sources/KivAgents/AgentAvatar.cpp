/*
 * Builds the values an orb is drawn from, either out of a full profile or out of a bare id. Colour
 * and style come from the profile when there is one; without it the id picks the colour and the
 * style is empty.
 */
#include "KivAgents/AgentAvatar.h"

namespace kiv::agents {

AgentAvatar AgentAvatar::forConfig(std::optional<AgentConfig> config, double size, std::optional<bool> isActive)
{
    AgentAvatar avatar;
    avatar.agentID = config ? config->id : std::string("unknown");
    if (config)
        avatar.agentName = config->name;
    avatar.agentConfig = std::move(config);
    avatar.size = size;
    avatar.isActive = isActive;
    return avatar;
}

AgentAvatar AgentAvatar::forID(std::string agentID, std::optional<std::string> agentName, double size, std::optional<bool> isActive)
{
    AgentAvatar avatar;
    // The id is copied into the name here, before the next line moves it.
    avatar.agentName = agentName ? std::move(agentName) : std::optional<std::string>(agentID);
    avatar.agentID = std::move(agentID);
    avatar.size = size;
    avatar.isActive = isActive;
    return avatar;
}

HSB AgentAvatar::color() const
{
    if (!agentConfig)
        return colorForAgentID(agentID);
    const auto& config = *agentConfig;
    if (config.orbColorHue && config.orbColorSaturation && config.orbColorBrightness)
        return { *config.orbColorHue, *config.orbColorSaturation, *config.orbColorBrightness };
    // The id comes from the profile, not from agentID, which callers can change separately.
    return colorForAgentID(config.id);
}

std::string AgentAvatar::styleID() const
{
    return agentConfig && agentConfig->orbAvatar ? *agentConfig->orbAvatar : std::string();
}

} // namespace kiv::agents
