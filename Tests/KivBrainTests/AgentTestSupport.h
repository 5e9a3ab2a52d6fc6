#pragma once

#include "KivBase/Files.h"
#include "CapturedBrainLog.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace kiv::brain::test {

// A registry on a temporary agents folder, with its own settings file.
struct AgentsFolder {
    kiv::test::TempDir temp;
    CapturedBrainLog log;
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

} // namespace kiv::brain::test
