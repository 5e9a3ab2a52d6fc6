#pragma once

#include "KivForeman/Foreman.h"
#include "KivUserDefaults/UserDefaults.h"

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The outside coding agents the program can hand work to, in this order.
enum class ZuraziruAgent { claudeCode, codex, geminiCli, aider };

inline constexpr std::array<ZuraziruAgent, 4> allZuraziruAgents { ZuraziruAgent::claudeCode, ZuraziruAgent::codex, ZuraziruAgent::geminiCli,
    ZuraziruAgent::aider };

// "claudeCode", "codex", "geminiCli", "aider".
std::string_view rawValue(ZuraziruAgent agent);
// The executable's name: "claude", "codex", "gemini", "aider".
std::string_view binaryName(ZuraziruAgent agent);
std::string_view displayName(ZuraziruAgent agent);
// "ai.qavo.kiv.zuraziru.binaryOverride." + the raw value.
std::string overrideDefaultsKey(ZuraziruAgent agent);
// An exact, case-sensitive raw value.
std::optional<ZuraziruAgent> zuraziruAgentFromRawValue(std::string_view text);

inline constexpr std::string_view zuraziruDefaultAgentKey = "ai.qavo.kiv.zuraziru.defaultAgent";
inline constexpr std::string_view zuraziruBinaryNotFoundMessage = foreman::kNoLauncherMessage;

// What the lookups take from the environment, read once when the brain is made.
struct AgentLookupEnvironment {
    // KIV_ZURAZIRU_BIN: the selected agent's executable, whichever it is.
    std::optional<std::string> zuraziruBinary;
    // KIV_CLAUDE_BIN: the claude agent's executable only.
    std::optional<std::string> claudeBinary;
    // $SHELL, else /bin/zsh when present, else /bin/sh.
    std::string shell;

    static AgentLookupEnvironment read();
};

// "command -v <name>" in the user's login shell, so the lookup sees the PATH
// the shell profile builds. Each lookup may run 5 s at most; answers are kept
// for a minute, since every chat turn and health report asks.
class LoginShellLookup {
public:
    static constexpr std::chrono::seconds timeLimit { 5 };
    static constexpr std::chrono::seconds cacheLife { 60 };

    explicit LoginShellLookup(std::string shell);

    std::optional<std::string> find(const std::string& name);
    // Asks the shell again, whatever the cache holds.
    std::optional<std::string> findFresh(const std::string& name);

private:
    struct Answer {
        std::optional<std::string> path;
        std::chrono::steady_clock::time_point at;
    };

    const std::string m_shell;
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
};

// Which agent the user selected and where its executable is. Nothing is kept
// between calls except the shell lookup's short cache, so a changed setting
// counts at the next call.
class ZuraziruLauncher {
public:
    ZuraziruLauncher(defaults::UserDefaults settings, AgentLookupEnvironment environment, std::shared_ptr<LoginShellLookup> lookup);

    ZuraziruAgent selectedAgent() const;
    // The settings' override, then KIV_ZURAZIRU_BIN (selected agent only),
    // then KIV_CLAUDE_BIN (claude only), then the login shell; the first
    // executable file wins.
    std::optional<std::string> resolveBinary(ZuraziruAgent agent) const;
    std::optional<std::string> resolveBinary() const { return resolveBinary(selectedAgent()); }
    bool isAvailable(ZuraziruAgent agent) const { return resolveBinary(agent).has_value(); }
    bool isAvailable() const { return isAvailable(selectedAgent()); }

    const std::string& shell() const { return m_environment.shell; }
    const std::shared_ptr<LoginShellLookup>& lookup() const { return m_lookup; }

private:
    defaults::UserDefaults m_settings;
    AgentLookupEnvironment m_environment;
    std::shared_ptr<LoginShellLookup> m_lookup;
};

// Whether Node.js is installed, which module building needs. The first read
// probes and the answer is kept until refresh() probes again.
class ZuraziruNodeProbe {
public:
    static constexpr std::string_view downloadAddress = "https://nodejs.org/en/download";
    static std::string missingNodeMessage();
    // A node the login shell finds that does not start (blanked, not
    // executable, damaged): named as the program it is, never as missing.
    static std::string unstartableNodeMessage(std::string_view path);

    explicit ZuraziruNodeProbe(std::shared_ptr<LoginShellLookup> lookup);

    bool isAvailable();
    std::optional<std::string> resolvedPath();
    bool refresh();
    // Why the last probe found no node that starts, in its own cause.
    std::string whyUnavailable();

private:
    bool refreshLocked();

    std::shared_ptr<LoginShellLookup> m_lookup;
    std::mutex m_mutex;
    std::optional<bool> m_cachedAvailable;
    std::optional<std::string> m_cachedPath;
    std::optional<std::string> m_unstartablePath;
};

} // namespace kiv::brain
