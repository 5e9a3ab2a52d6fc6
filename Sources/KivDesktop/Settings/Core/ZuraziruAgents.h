#pragma once

#include "KivSettingsCore/ClaudeCodeInstaller.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::settings {

// One coding tool of the Zuraziru section, as the coding-agent engine names it.
struct ZuraziruAgentDescriptor {
    std::string id;
    std::string display;
    std::string binary;
    std::string hint;
};

// Who makes each coding tool and how to install it, by the agent's id; shown
// while its executable is not found.
constexpr std::string_view zuraziruInstallHint(std::string_view agentID)
{
    if (agentID == "claudeCode")
        return "by Anthropic · npm i -g @anthropic-ai/claude-code";
    if (agentID == "codex")
        return "by OpenAI · npm i -g @openai/codex";
    if (agentID == "geminiCli")
        return "by Google · npm i -g @google/gemini-cli";
    if (agentID == "aider")
        return "open source · pip install aider-chat";
    return {};
}

// What the Zuraziru section and its setup sheet reach, made once by the program.
struct ZuraziruServices {
    defaults::UserDefaults& settings;
    Scheduler& scheduler;
    MainQueue& mainQueue;
    ClaudeCodeLookups lookups;
    // A regular file the user may execute.
    std::function<bool(const std::string&)> isExecutable;
    std::function<void(const std::vector<std::string>&)> openInTerminal;
    std::shared_ptr<ClaudeCodeSession> session;
    std::vector<ZuraziruAgentDescriptor> agents;
};

} // namespace kiv::settings
