/*
 * Starts programs from argument vectors in two ways: ClaudeCodeShell waits for the child and turns
 * its ending into one exit code with text, while TerminalLauncher leaves a window running and
 * keeps its process handle. The launcher's window list is the state held here; closed windows
 * leave it when the next one is opened.
 */
#include "KivSettingsCore/ClaudeCodeShell.h"

#include "KivBase/Environment.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <filesystem>

namespace kiv::settings {

namespace {

std::string searchPathLedBy(const std::string& program)
{
    // A bare name such as "npm" has no folder and gets the inherited path as it is; joining an
    // empty folder would leave an empty first entry, which POSIX reads as the current directory.
    auto folder = std::filesystem::path(program).parent_path().string();
    auto inherited = base::searchPathVariable().value_or("/usr/local/bin:/usr/bin:/bin");
    return folder.empty() ? inherited : fmt::format("{}:{}", folder, inherited);
}

} // namespace

ClaudeCodeShell::Result ClaudeCodeShell::run(const std::vector<std::string>& argv, std::chrono::seconds limit, std::stop_token stop)
{
    if (argv.empty())
        return { kCannotStartExitCode, "no program to run", {} };
    process::SpawnOptions spawn;
    spawn.program = argv.front();
    spawn.arguments.assign(argv.begin() + 1, argv.end());
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = { { "PATH", searchPathLedBy(argv.front()) } };
    process::RunOptions options;
    options.timeout = limit;
    options.stopToken = std::move(stop);
    auto ran = process::run(spawn, options);
    if (!ran)
        return { kCannotStartExitCode, ran.error().message, {} };
    if (ran->timedOut || ran->stopped)
        return { kTimedOutExitCode, fmt::format("timed out after {}s", limit.count()), {} };
    auto output = text::validUtf8(ran->standardOutput);
    // A child that did not exit by itself gets 128 added to its code, as shells do: signal 9 gives
    // 137.
    int code = ran->status.kind == process::ExitStatus::Kind::Exited ? ran->status.code : 128 + ran->status.code;
    return { code, output + text::validUtf8(ran->standardError), output };
}

void TerminalLauncher::open(const std::vector<std::string>& command)
{
    reapClosed();
    for (auto terminal : { kPreferredTerminal, kFallbackTerminal }) {
        process::SpawnOptions spawn;
        spawn.program = std::string(terminal);
        spawn.pathSearch = process::PathSearch::Yes;
        spawn.arguments = { "-e" };
        spawn.arguments.insert(spawn.arguments.end(), command.begin(), command.end());
        spawn.output = process::OutputMode::Null;
        spawn.error = process::OutputMode::Null;
        // The first terminal that starts ends the loop; a failed start moves on to the next.
        if (auto window = process::ChildProcess::spawn(spawn)) {
            m_windows.push_back(std::move(*window));
            return;
        }
    }
}

void TerminalLauncher::reapClosed()
{
    std::erase_if(m_windows, [](process::ChildProcess& window) { return window.tryWait().has_value(); });
}

} // namespace kiv::settings
