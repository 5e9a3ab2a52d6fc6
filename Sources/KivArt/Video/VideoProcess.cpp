#include "KivArtVideo/VideoProcess.h"

#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cstdio>

namespace kiv::art {

namespace {

// Enough bytes for the last 4096 characters of any UTF-8 text.
constexpr std::size_t kStderrTailBytes = kStderrTailCharacters * 4;

} // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments, std::int64_t timeoutSeconds,
    std::stop_token stop)
{
    process::SpawnOptions spawn { .program = executable, .arguments = arguments, .input = process::InputMode::Null };
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        auto text = fmt::format("process spawn failed: {}", child.error().message);
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
        return { -1, {}, text };
    }
    process::RunOptions run;
    run.timeout = std::chrono::seconds(std::max<std::int64_t>(0, timeoutSeconds));
    run.terminateGrace = kKillGrace;
    run.outputLimit = kMaxStandardOutputBytes;
    run.tailLimit = kStderrTailBytes;
    run.stopToken = std::move(stop);
    auto collected = child->collect(run);
    if (!collected)
        return { -1, {}, fmt::format("process spawn failed: {}", collected.error().message) };
    std::string_view error = collected->standardError;
    if (error.size() > kStderrTailBytes)
        error = error.substr(error.size() - kStderrTailBytes);
    return { collected->status.code, std::move(collected->standardOutput), text::characterSuffix(text::validUtf8(error), kStderrTailCharacters) };
}

} // namespace kiv::art
