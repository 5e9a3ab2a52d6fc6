#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::shell {

// What one run of an outside program left behind. Never an error: a program
// that could not be started comes back with exit code -1 and the reason in
// `stderr`.
struct ProcessOutput {
    std::string stdout;
    std::string stderr;
    // The exit code, or the number of the signal that ended the child.
    int exitCode { 0 };
    // The time limit fired while the child ran and a signal then ended it.
    bool timedOut { false };
    // How many bytes of each stream arrived beyond the request's maxOutput
    // and were dropped.
    std::size_t stdoutDropped { 0 };
    std::size_t stderrDropped { 0 };

    std::string combined() const;
    bool succeeded() const { return exitCode == 0 && !timedOut; }
};

using Environment = std::map<std::string, std::string>;

struct ProcessRequest {
    std::string executable {};
    std::vector<std::string> args {};
    // Absent: the application's working directory.
    std::optional<std::string> cwd {};
    // Given, it is the child's whole environment; absent, the application's.
    std::optional<Environment> env {};
    // Seconds, clamped to kMinimumTimeout..kMaximumTimeout.
    int timeout { 30 };
    // Bytes kept from each of standard output and standard error.
    std::size_t maxOutput { 1024 * 1024 };
    // A stop request ends the child as the time limit does, without counting as one.
    std::stop_token stop {};
};

// The one runner of outside programs for the shell and developer tools: the
// child runs in its own process group, its two streams are drained together,
// and a child still running at the time limit gets SIGTERM, then SIGKILL
// after kTerminateGrace.
class AsyncProcess {
public:
    static constexpr int kMinimumTimeout = 1;
    static constexpr int kMaximumTimeout = 600;
    static constexpr int kTerminateGraceSeconds = 5;

    static int effectiveTimeout(int seconds);

    // Runs `executable` as given, without a PATH search or a shell.
    static ProcessOutput run(const ProcessRequest& request);
    // Runs `command` found on the PATH of the environment the child gets
    // (the one in the request when it carries one), through /usr/bin/env.
    static ProcessOutput runCommand(const std::string& command, ProcessRequest request);
    // Runs `command` by the full path it has in the first folder of that PATH
    // holding it as an executable file. A command found nowhere is a launch
    // failure, as a program that cannot be started is, so callers can tell a
    // missing tool from one that failed. Empty PATH entries (the working
    // directory) are not searched.
    static ProcessOutput runFromPath(const std::string& command, ProcessRequest request);
    // Where runFromPath would find `command` on this program's own PATH.
    static std::optional<std::string> findOnPath(const std::string& command);
};

} // namespace kiv::shell
