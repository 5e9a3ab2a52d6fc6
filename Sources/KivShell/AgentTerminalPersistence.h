#pragma once

#include "KivBase/Error.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// One agent terminal as a terminal view shows it; what is saved and restored.
struct AgentTerminalSessionState {
    std::string sessionID;
    std::optional<std::string> agentID;
    std::optional<std::string> agentName;
    std::string title;
    std::string viewMode;

    friend bool operator==(const AgentTerminalSessionState&, const AgentTerminalSessionState&) = default;
};

// The list of agent terminals kept in one JSON array at a file the caller
// names on every call; nothing is remembered between calls.
class AgentTerminalPersistence {
public:
    struct Configuration {
        std::optional<std::string> storageFile;
    };

    // Nothing on success, else a text beginning "Failed to save terminal sessions: ".
    static std::optional<std::string> save(const std::vector<AgentTerminalSessionState>& sessions, const Configuration& configuration);
    // A missing, unreadable or damaged file reads as an empty list, and is left as it is.
    static std::vector<AgentTerminalSessionState> load(const Configuration& configuration);
    // As load, but a file that cannot be read or decoded is an error that says why.
    static Expected<std::vector<AgentTerminalSessionState>> loadStrict(const Configuration& configuration);
    static void clear(const Configuration& configuration);

    AgentTerminalPersistence() = delete;
};

} // namespace kiv::shell
