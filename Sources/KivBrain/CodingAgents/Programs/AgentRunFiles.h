#pragma once

#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivBrain/Tools/MCPConfigFile.h"

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The coding agent's own files for one run of a task, kept in the task's
// folder and nowhere else: the agent's settings with the tools it may use
// without asking, and the MCP configuration that carries the gateway's token
// (gone when this value goes). The user's own agent settings are never
// written.
struct AgentRunFiles {
    static constexpr std::string_view folderName = "agent";
    static constexpr std::string_view settingsFileName = "settings.json";

    // What a task made in this program may use without asking; a task that
    // came over the network gets the same without the shell.
    static std::vector<std::string> allowList(TaskOrigin origin);
    // {"permissions": {"allow": [...]}}
    static nlohmann::json settings(TaskOrigin origin);

    // Writes both into <task folder>/agent (mode 0700, files 0600). Either
    // may be missing when its write failed; `problems` says why.
    static AgentRunFiles prepare(const std::string& taskFolder, TaskOrigin origin, std::uint16_t port, std::string_view token);

    std::optional<std::string> settingsPath;
    std::unique_ptr<MCPConfigFile> mcp;
    std::vector<std::string> problems;
};

} // namespace kiv::brain
