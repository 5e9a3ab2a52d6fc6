#pragma once

#include "KivSkills/SkillRegistry.h"

#include <filesystem>
#include <set>
#include <string>

namespace kiv::skills {

// Decides whether a skill folder may be installed: prompt injection in its
// prompt files, MCP servers outside the allowed commands, tools that run
// shells, reach the network or read secrets, and obfuscated content. Never
// fails; unreadable files are skipped. Links are never followed, and a text
// file larger than the screen reads is itself a finding.
class SkillSecurityScreener {
public:
    using ThreatLevel = skills::ThreatLevel;

    static constexpr std::size_t kMaxScreenedFileBytes = 4 * 1024 * 1024;

    static ThreatLevel scan(const std::filesystem::path& skillDir, const std::set<std::string>& allowedMCPCommands);

    // The registry's screening hook over a fixed set of allowed commands.
    static SkillRegistry::Screener screener(std::set<std::string> allowedMCPCommands);
};

} // namespace kiv::skills
