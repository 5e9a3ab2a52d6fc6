#include "KivShell/ShortcutsManager.h"

#include "KivShell/AsyncProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::shell {

namespace {

constexpr std::size_t shortcutOutputCapBytes = 1024 * 1024;

std::string orCompleted(std::string answer, const std::string& name)
{
    if (answer.empty())
        return fmt::format("Shortcut '{}' completed (no output)", name);
    return answer;
}

} // namespace

ShortcutsManager::Configuration::Configuration(std::string program, int seconds, Logger log)
    : executable(std::move(program))
    , timeout(std::max(seconds, minimumTimeout))
    , logger(std::move(log))
{
}

ShortcutsManager::ShortcutsManager(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

void ShortcutsManager::log(LogLevel level, const std::string& message) const
{
    if (m_configuration.logger)
        m_configuration.logger(level, message);
}

std::string ShortcutsManager::runProcess(std::vector<std::string> args)
{
    auto run = AsyncProcess::run({ .executable = m_configuration.executable, .args = std::move(args), .timeout = m_configuration.timeout, .maxOutput = shortcutOutputCapBytes });
    auto out = text::trimmedWhitespace(run.stdout);
    auto err = text::trimmedWhitespace(run.stderr);
    if (run.timedOut) {
        log(LogLevel::warn, "Shortcut timed out");
        return "Error: Shortcut timed out";
    }
    if (run.exitCode == 0)
        return out;
    log(LogLevel::warn, fmt::format("Shortcut exited with status {}: {}", run.exitCode, err));
    if (!out.empty())
        return out;
    if (!err.empty())
        return "Error: " + err;
    return fmt::format("Error: Shortcut failed (exit {})", run.exitCode);
}

std::vector<ShortcutsManager::ShortcutInfo> ShortcutsManager::listed()
{
    auto answer = runProcess({ "list" });
    std::vector<ShortcutInfo> shortcuts;
    std::size_t begin = 0;
    while (begin <= answer.size()) {
        auto end = answer.find('\n', begin);
        if (end == std::string::npos)
            end = answer.size();
        auto name = text::trimmedWhitespace(std::string_view(answer).substr(begin, end - begin));
        if (!name.empty())
            shortcuts.push_back({ std::move(name), std::nullopt });
        begin = end + 1;
    }
    return shortcuts;
}

std::vector<ShortcutsManager::ShortcutInfo> ShortcutsManager::listShortcuts()
{
    std::lock_guard lock(m_mutex);
    return listed();
}

std::vector<ShortcutsManager::ShortcutInfo> ShortcutsManager::searchShortcuts(const std::string& query)
{
    std::lock_guard lock(m_mutex);
    auto shortcuts = listed();
    auto wanted = text::lowercased(query);
    if (wanted.empty())
        return shortcuts;
    std::erase_if(shortcuts, [&](const ShortcutInfo& shortcut) { return text::lowercased(shortcut.name).find(wanted) == std::string::npos; });
    return shortcuts;
}

std::string ShortcutsManager::runShortcut(const std::string& name, const std::optional<std::string>& input)
{
    std::lock_guard lock(m_mutex);
    log(LogLevel::info, "Running shortcut: " + name);
    std::vector<std::string> args { "run", name };
    if (input)
        args.insert(args.end(), { "-i", *input });
    return orCompleted(runProcess(std::move(args)), name);
}

std::string ShortcutsManager::runShortcutWithFile(const std::string& name, const std::string& filePath)
{
    std::lock_guard lock(m_mutex);
    log(LogLevel::info, fmt::format("Running shortcut '{}' with file: {}", name, filePath));
    return orCompleted(runProcess({ "run", name, "-i", filePath }), name);
}

} // namespace kiv::shell
