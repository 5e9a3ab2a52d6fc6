#pragma once

#include "KivAgents/AgentConfig.h"

#include <optional>
#include <string>

namespace kiv::agents {

// An agent's orb avatar at a given size, as the chats app shows it in its
// history rows and transcript header: the colour, style and active flag the
// orb view draws with. The name is carried, never drawn.
struct AgentAvatar {
    std::optional<AgentConfig> agentConfig;
    std::string agentID;
    std::optional<std::string> agentName;
    double size { 0 };
    std::optional<bool> isActive;

    // From a full profile, or none ("unknown").
    static AgentAvatar forConfig(std::optional<AgentConfig> config, double size, std::optional<bool> isActive = std::nullopt);
    // From an id; without a name the id stands in for it.
    static AgentAvatar forID(std::string agentID, std::optional<std::string> agentName, double size, std::optional<bool> isActive = std::nullopt);

    // Larger than 40 points draws active, unless the caller says.
    bool drawsActive() const { return isActive.value_or(size > 40); }
    // The profile's colour only when all three parts are set; the id's otherwise.
    HSB color() const;
    // The profile's orb style; empty for the id's default style.
    std::string styleID() const;
};

} // namespace kiv::agents
