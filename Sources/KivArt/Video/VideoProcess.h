#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::process {
class MemoryBudget;
}

namespace kiv::art {

// How one outside program of the video pipeline ended.
struct ProcessResult {
    // The exit status, the number of the ending signal, or -1 when the
    // program could not be started.
    std::int32_t exitCode { -1 };
    std::string standardOutput;
    // The last characters of standard error (invalid UTF-8 replaced), or the
    // spawn failure's text.
    std::string stderrTail;
};

inline constexpr std::size_t kStderrTailCharacters = 4096;
inline constexpr std::size_t kMaxStandardOutputBytes = 16 * 1024 * 1024;
// Between the end of a time limit's SIGTERM and the SIGKILL that follows.
inline constexpr std::chrono::milliseconds kKillGrace { 2000 };

// Runs `executable` with an explicit argument vector (no shell), both pipes
// drained together, standard input from /dev/null, and a time limit after
// which the child is asked to end and then killed. A stop request ends the
// child the same way. Under a memory budget (the one every ffmpeg run of
// the brain shares) a child told to end is killed, and its error tail ends
// with a line saying so. Never fails: a program that cannot be started is
// status -1 with "process spawn failed: <reason>".
// What ffmpeg is told before any other argument: no banner, and a level mark
// ("[error]", "[info]", …) on every line it writes, so a failure's cause can
// be told from its progress and configuration lines.
inline const std::vector<std::string> kFFmpegLogArguments { "-hide_banner", "-loglevel", "level+info" };

inline constexpr std::size_t kCauseLines = 2;
inline constexpr std::size_t kCauseLineCharacters = 300;

// Why a program failed, from its standard error, in at most two lines: the
// last lines ffmpeg marked "[error]" or "[fatal]", else the last lines that
// are not blank, without their level and component marks and each cut to
// its last characters.
std::string failureCause(std::string_view standardError);

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments, std::int64_t timeoutSeconds,
    std::stop_token stop = {}, std::shared_ptr<process::MemoryBudget> memory = {});

} // namespace kiv::art
