#pragma once

#include "KivBase/Files.h"
#include "CapturedBrainLog.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivBase/NlohmannJson.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain::test {

// A registry on a temporary agents folder, with its own settings file.
struct AgentsFolder {
    kiv::test::TempDir temp;
    // Verbose: the persona choice is told in debug lines.
    CapturedBrainLog log { Verbosity::verbose };
    std::string folder { temp.file("agents") };
    defaults::UserDefaults settings { temp.file("settings.json") };

    std::unique_ptr<AgentRegistry> registry(std::optional<std::string> directory)
    {
        return std::make_unique<AgentRegistry>(std::move(directory), settings, log.log());
    }
    std::unique_ptr<AgentRegistry> registry() { return registry(folder); }

    std::string agentFile(const std::string& name) const { return folder + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const
    {
        (void)base::createDirectories(folder);
        (void)base::writeFileAtomically(agentFile(name), bytes);
    }
    std::string read(const std::string& name) const { return base::readFile(agentFile(name)).value_or("<missing>"); }
    bool exists(const std::string& name) const { return base::fileExists(agentFile(name)); }
};

// The bytes of a foreground agent's file preferring the given model; the
// access level is written only when given, so the registry's default shows.
inline std::string foregroundAgentFile(const std::string& id, std::string_view model, std::optional<int> accessLevel = std::nullopt)
{
    nlohmann::json agent { { "id", id }, { "displayName", id }, { "description", "" }, { "voice", "v" }, { "preferredModel", model },
        { "personaPrompt", "You help {{USER_NAME}}." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
    if (accessLevel)
        agent["accessLevel"] = *accessLevel;
    return agent.dump();
}

} // namespace kiv::brain::test
