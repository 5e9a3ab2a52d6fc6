#pragma once

#include "KivProcess/ChildProcess.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The commands the coding tool's setup runs, each an argument vector started
// without a shell, so a path with quotes or backslashes reaches the program
// as it is.
class ClaudeCodeShell {
public:
    static constexpr int kTimedOutExitCode = 124;
    static constexpr int kCannotStartExitCode = 127;

    struct Result {
        // The child's exit status, 124 after the time-out, 127 when it could not start.
        int exitCode { 0 };
        // Standard output then standard error, or the time-out or start failure text.
        std::string out;
        // Standard output alone, where the reply to a prompt is.
        std::string standardOutput;
    };

    // Runs the program for at most `limit`; at the limit or a stop request it
    // gets SIGTERM, then SIGKILL after the process layer's grace. Output is
    // drained while it runs and kept to the layer's cap. The program's own
    // folder leads the search path, since an npm-installed tool starts
    // through "/usr/bin/env node" and node sits beside it.
    static Result run(const std::vector<std::string>& argv, std::chrono::seconds limit, std::stop_token stop = {});
};

// Opens a terminal window running one program, by argv: x-terminal-emulator,
// else xterm. Each window is a child kept until it closes; none of the
// terminals present, nothing opens and nothing is reported.
class TerminalLauncher {
public:
    static constexpr std::string_view kPreferredTerminal = "x-terminal-emulator";
    static constexpr std::string_view kFallbackTerminal = "xterm";

    TerminalLauncher() = default;
    TerminalLauncher(const TerminalLauncher&) = delete;
    TerminalLauncher& operator=(const TerminalLauncher&) = delete;

    // Main thread only.
    void open(const std::vector<std::string>& command);

private:
    void reapClosed();

    std::vector<process::ChildProcess> m_windows;
};

} // namespace kiv::settings
