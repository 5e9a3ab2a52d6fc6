/*
 * Finds out which coding agent is selected and where its executable lies, and whether Node.js can
 * be started. ZuraziruLauncher tries the settings and the environment first and asks
 * LoginShellLookup last; ZuraziruNodeProbe asks the lookup directly and keeps its answer. The
 * lookup runs a login shell and remembers what it said for a short time under its own mutex.
 * AgentLookupEnvironment::read supplies the overrides and a shell that starts.
 */
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"

#include "KivBase/Environment.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::brain {

namespace {

struct AgentFacts {
    std::string_view raw;
    std::string_view binary;
    std::string_view display;
};

// The one table behind the raw value, the program name and the display name. The raw value is also
// stored in the settings and is part of the override key, so changing one orphans what users have
// saved.
constexpr AgentFacts factsOf(ZuraziruAgent agent)
{
    switch (agent) {
    case ZuraziruAgent::claudeCode:
        return { "claudeCode", "claude", "Claude Code" };
    case ZuraziruAgent::codex:
        return { "codex", "codex", "Codex" };
    case ZuraziruAgent::geminiCli:
        return { "geminiCli", "gemini", "Gemini CLI" };
    case ZuraziruAgent::aider:
        return { "aider", "aider", "Aider" };
    }
    // Reached only by a value outside the enumerators, which then counts as claudeCode.
    return { "claudeCode", "claude", "Claude Code" };
}

constexpr std::string_view overridePrefix = "ai.qavo.kiv.zuraziru.binaryOverride.";
constexpr std::size_t maxLookupOutput = 64 * 1024;

// Unset, empty and not executable all give nothing, so a caller can simply go on to its next
// source.
std::optional<std::string> executableOrNothing(const std::optional<std::string>& path)
{
    if (path && !path->empty() && process::isExecutableFile(*path))
        return path;
    return std::nullopt;
}

// One "command -v" in the login shell; nothing on any failure.
std::optional<std::string> askShell(const std::string& shell, const std::string& name)
{
    process::SpawnOptions spawn;
    spawn.program = shell;
    // For "claude" the shell runs "command -v claude". The name becomes part of the command text,
    // so it must be a plain program name.
    spawn.arguments = { "-l", "-c", fmt::format("command -v {}", name) };
    spawn.error = process::OutputMode::Null;
    process::RunOptions run;
    run.timeout = LoginShellLookup::timeLimit;
    run.outputLimit = maxLookupOutput;
    auto result = process::run(spawn, run);
    if (!result || result->timedOut || !result->status.success())
        return std::nullopt;
    // The output ends in a line break, which would spoil the path. What is left must be an
    // executable file, so an answer such as an alias definition counts as not found.
    auto path = text::trimmedWhitespace(text::validUtf8(result->standardOutput));
    return executableOrNothing(path);
}

} // namespace

std::string_view rawValue(ZuraziruAgent agent) { return factsOf(agent).raw; }

std::string_view binaryName(ZuraziruAgent agent) { return factsOf(agent).binary; }

std::string_view displayName(ZuraziruAgent agent) { return factsOf(agent).display; }

std::string overrideDefaultsKey(ZuraziruAgent agent) { return fmt::format("{}{}", overridePrefix, rawValue(agent)); }

std::optional<ZuraziruAgent> zuraziruAgentFromRawValue(std::string_view text)
{
    for (auto agent : allZuraziruAgents)
        if (rawValue(agent) == text)
            return agent;
    return std::nullopt;
}

AgentLookupEnvironment AgentLookupEnvironment::read()
{
    AgentLookupEnvironment environment;
    environment.zuraziruBinary = base::environmentValue("KIV_ZURAZIRU_BIN");
    environment.claudeBinary = base::environmentValue("KIV_CLAUDE_BIN");
    // A login shell that cannot start would make every program it looks up
    // seem missing, so the first that starts asks.
    const auto named = base::shellVariable();
    std::vector<std::string_view> shells;
    if (named)
        shells.push_back(*named);
    // The user's own shell stays first, since its profile builds the PATH they know; the fixed
    // ones follow in order of preference.
    shells.insert(shells.end(), { "/bin/zsh", "/bin/bash", "/bin/dash", "/bin/sh" });
    environment.shell = process::firstShellThatStarts(shells).value_or("/bin/sh");
    return environment;
}

LoginShellLookup::LoginShellLookup(std::string shell)
    : m_shell(std::move(shell))
{
}

std::optional<std::string> LoginShellLookup::find(const std::string& name)
{
    {
        // The lock ends with this block because findFresh takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(m_mutex);
        auto cached = m_answers.find(name);
        // "Not found" is kept as well, so find may miss a newly installed program for up to 60
        // seconds.
        if (cached != m_answers.end() && std::chrono::steady_clock::now() - cached->second.at < cacheLife)
            return cached->second.path;
    }
    return findFresh(name);
}

std::optional<std::string> LoginShellLookup::findFresh(const std::string& name)
{
    // The shell runs unlocked: a slow profile must not hold up other names.
    auto path = askShell(m_shell, name);
    std::lock_guard lock(m_mutex);
    // Timed after the shell has answered, so a slow lookup does not shorten the life of its
    // answer.
    m_answers[name] = { path, std::chrono::steady_clock::now() };
    return path;
}

ZuraziruLauncher::ZuraziruLauncher(defaults::UserDefaults settings, AgentLookupEnvironment environment, std::shared_ptr<LoginShellLookup> lookup)
    : m_settings(std::move(settings))
    , m_environment(std::move(environment))
    , m_lookup(std::move(lookup))
{
}

ZuraziruAgent ZuraziruLauncher::selectedAgent() const
{
    auto stored = m_settings.stringForKey(zuraziruDefaultAgentKey);
    if (!stored)
        return ZuraziruAgent::claudeCode;
    // A stored value that matches no agent selects claudeCode, just as an unset one does.
    return zuraziruAgentFromRawValue(*stored).value_or(ZuraziruAgent::claudeCode);
}

std::optional<std::string> ZuraziruLauncher::resolveBinary(ZuraziruAgent agent) const
{
    // An override that is no executable file does not end the search; the next source is tried.
    if (auto chosen = executableOrNothing(m_settings.stringForKey(overrideDefaultsKey(agent))))
        return chosen;
    // With codex selected, the general variable can answer for codex, while a question about aider
    // skips it and goes on to the shell.
    if (agent == selectedAgent())
        if (auto generic = executableOrNothing(m_environment.zuraziruBinary))
            return generic;
    if (agent == ZuraziruAgent::claudeCode)
        if (auto claude = executableOrNothing(m_environment.claudeBinary))
            return claude;
    return m_lookup->find(std::string(binaryName(agent)));
}

std::string ZuraziruNodeProbe::missingNodeMessage()
{
    return fmt::format("Building mods requires Node.js, but `node` was not found on your PATH. Install it with `sudo apt install nodejs`, or "
                       "download from {}, then restart Kiv.",
        downloadAddress);
}

std::string ZuraziruNodeProbe::unstartableNodeMessage(std::string_view path)
{
    return fmt::format("Building mods requires Node.js: `node` is at {}, but it does not start there (an empty, damaged or non-executable "
                       "file). Reinstall it with `sudo apt install --reinstall nodejs`, or download from {}, then restart Kiv.",
        path, downloadAddress);
}

std::string ZuraziruNodeProbe::whyUnavailable()
{
    // Reports the last probe and starts none, so it belongs after a call that has probed.
    std::lock_guard lock(m_mutex);
    return m_unstartablePath ? unstartableNodeMessage(*m_unstartablePath) : missingNodeMessage();
}

ZuraziruNodeProbe::ZuraziruNodeProbe(std::shared_ptr<LoginShellLookup> lookup)
    : m_lookup(std::move(lookup))
{
}

bool ZuraziruNodeProbe::isAvailable()
{
    // Held through the probe, so callers that arrive together wait for one result instead of each
    // starting a shell.
    std::lock_guard lock(m_mutex);
    // The optional tells "not yet probed" from a known no, and a no is kept too until refresh.
    if (m_cachedAvailable)
        return *m_cachedAvailable;
    return refreshLocked();
}

std::optional<std::string> ZuraziruNodeProbe::resolvedPath()
{
    std::lock_guard lock(m_mutex);
    if (!m_cachedAvailable)
        refreshLocked();
    return m_cachedPath;
}

bool ZuraziruNodeProbe::refresh()
{
    std::lock_guard lock(m_mutex);
    return refreshLocked();
}

// The caller must hold m_mutex, since all three cached fields change together here.
bool ZuraziruNodeProbe::refreshLocked()
{
    // A node that cannot start (a damaged install) builds no module either.
    m_cachedPath = m_lookup->findFresh("node");
    m_unstartablePath.reset();
    if (m_cachedPath && !process::programStarts(*m_cachedPath))
        m_unstartablePath = std::exchange(m_cachedPath, std::nullopt);
    m_cachedAvailable = m_cachedPath.has_value();
    return *m_cachedAvailable;
}

} // namespace kiv::brain
