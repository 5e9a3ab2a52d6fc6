#include "KivBrain/Routes/TmuxPane.h"

#include "KivProcess/ChildProcess.h"

#include <fmt/format.h>

namespace kiv::brain::tmuxpane {

namespace {

constexpr std::string_view envProgram = "/usr/bin/env";
// Both streams go unread; a little is kept only so a chatty tmux never blocks.
constexpr std::size_t keptOutputBytes = 4096;
constexpr int notStarted = -1;
constexpr int signalled = 128;

Expected<process::RunResult> runTmux(const std::vector<std::string>& arguments, std::optional<std::string_view> input)
{
    process::SpawnOptions spawn;
    spawn.program = std::string(envProgram);
    spawn.arguments.reserve(arguments.size() + 1);
    spawn.arguments.emplace_back("tmux");
    spawn.arguments.insert(spawn.arguments.end(), arguments.begin(), arguments.end());
    spawn.input = input ? process::InputMode::Pipe : process::InputMode::Null;
    process::RunOptions options;
    if (input)
        options.input = std::string(*input);
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(runLimit);
    options.outputLimit = keptOutputBytes;
    return process::run(spawn, options);
}

int statusOf(const Expected<process::RunResult>& result)
{
    if (!result)
        return notStarted;
    if (result->timedOut)
        return notStarted;
    if (result->status.kind == process::ExitStatus::Kind::Signaled)
        return signalled + result->status.code;
    return result->status.code;
}

} // namespace

int run(const std::vector<std::string>& arguments)
{
    return statusOf(runTmux(arguments, std::nullopt));
}

std::optional<std::string> pasteIntoPane(std::string_view text, const std::string& pane, const std::string& buffer)
{
    auto loaded = runTmux({ "load-buffer", "-b", buffer, "-" }, text);
    if (!loaded)
        return loaded.error().message;
    if (auto status = statusOf(loaded); status != 0)
        return fmt::format("load-buffer exit {}", status);
    if (run({ "paste-buffer", "-b", buffer, "-p", "-t", pane }) != 0)
        return std::string("paste-buffer failed");
    if (run({ "send-keys", "-t", pane, "Enter" }) != 0)
        return std::string("send-keys Enter failed");
    return std::nullopt;
}

} // namespace kiv::brain::tmuxpane
