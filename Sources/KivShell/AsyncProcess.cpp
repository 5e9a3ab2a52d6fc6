#include "KivShell/AsyncProcess.h"

#include "KivBase/Environment.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"
#include "KivProcess/Executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kiv::shell {

namespace {

constexpr const char* kEnvProgram = "/usr/bin/env";

// A cap may fall inside a multi-byte character: only that unfinished
// character goes. Any other malformed text gives nothing, as a caller cannot
// tell which of its bytes to trust.
std::string decoded(std::string bytes, bool cut)
{
    if (text::isValidUtf8(bytes))
        return bytes;
    if (cut) {
        for (std::size_t drop = 1; drop <= 3 && drop <= bytes.size(); ++drop) {
            std::string_view kept(bytes.data(), bytes.size() - drop);
            if (text::isValidUtf8(kept))
                return std::string(kept);
        }
    }
    return {};
}

ProcessOutput launchFailure(const std::string& reason)
{
    return { {}, "Failed to launch: " + reason, -1, false, 0, 0 };
}

process::SpawnOptions spawnOptionsFor(const ProcessRequest& request)
{
    process::SpawnOptions options;
    options.program = request.executable;
    options.arguments = request.args;
    options.workingDirectory = request.cwd;
    if (request.env) {
        options.environmentMode = process::EnvironmentMode::Replace;
        options.environment = *request.env;
    }
    // A command must not wait on the application's own terminal or socket.
    options.input = process::InputMode::Null;
    options.group = process::ProcessGroup::Own;
    return options;
}

std::optional<std::string> searchPathOf(const ProcessRequest& request)
{
    if (!request.env)
        return base::searchPathVariable();
    auto found = request.env->find("PATH");
    if (found == request.env->end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> executableOnPath(const std::string& command, std::string_view folders)
{
    while (!folders.empty()) {
        auto colon = folders.find(':');
        auto folder = folders.substr(0, colon);
        if (!folder.empty()) {
            auto candidate = std::string(folder) + "/" + command;
            if (process::isExecutableFile(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> commandOnPath(const std::string& command, const std::optional<std::string>& folders)
{
    if (command.empty() || command.find('/') != std::string::npos)
        return std::nullopt;
    return executableOnPath(command, folders.value_or(""));
}

} // namespace

std::string ProcessOutput::combined() const
{
    if (stderr.empty())
        return stdout;
    if (stdout.empty())
        return stderr;
    return stdout + "\n" + stderr;
}

int AsyncProcess::effectiveTimeout(int seconds)
{
    return std::clamp(seconds, kMinimumTimeout, kMaximumTimeout);
}

ProcessOutput AsyncProcess::run(const ProcessRequest& request)
{
    auto child = process::ChildProcess::spawn(spawnOptionsFor(request));
    if (!child)
        return launchFailure(child.error().message);

    process::RunOptions options;
    options.timeout = std::chrono::seconds(effectiveTimeout(request.timeout));
    options.terminateGrace = std::chrono::seconds(kTerminateGraceSeconds);
    options.outputLimit = request.maxOutput;
    options.stopToken = request.stop;
    auto collected = child->collect(options);
    if (!collected)
        return { {}, "Failed to run: " + collected.error().message, -1, false, 0, 0 };

    auto& result = *collected;
    bool signaled = result.status.kind == process::ExitStatus::Kind::Signaled;
    return { decoded(std::move(result.standardOutput), result.outputTruncated),
        decoded(std::move(result.standardError), result.errorTruncated), result.status.code, result.timedOut && signaled,
        result.outputTruncated ? std::max<std::size_t>(result.outputDroppedBytes, 1) : 0,
        result.errorTruncated ? std::max<std::size_t>(result.errorDroppedBytes, 1) : 0 };
}

ProcessOutput AsyncProcess::runCommand(const std::string& command, ProcessRequest request)
{
    request.args.insert(request.args.begin(), command);
    request.executable = kEnvProgram;
    return run(request);
}

std::optional<std::string> AsyncProcess::findOnPath(const std::string& command)
{
    return commandOnPath(command, base::searchPathVariable());
}

ProcessOutput AsyncProcess::runFromPath(const std::string& command, ProcessRequest request)
{
    auto found = commandOnPath(command, searchPathOf(request));
    if (!found)
        return launchFailure(command + ": not found on PATH");
    request.executable = std::move(*found);
    return run(request);
}

} // namespace kiv::shell
