/*
 * Runs one program to its end and boils error output down to a short cause. runProcess turns a
 * finished run, a failed start and a failed collection alike into a ProcessResult. failureCause
 * reads error text of that kind and prefers the lines ffmpeg marked as errors. The two are tied by
 * those marks: the memory limit line added here carries "[error] ", so failureCause picks it.
 */
#include "KivArtVideo/VideoProcess.h"

#include "KivBase/KIVLog.h"

#include "KivProcess/ChildProcess.h"
#include "KivProcess/MemoryBudget.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

namespace kiv::art {

namespace {

// Enough bytes for the last 4096 characters of any UTF-8 text.
constexpr std::size_t kStderrTailBytes = kStderrTailCharacters * 4;

constexpr std::array<std::string_view, 2> kErrorMarks { "[error] ", "[fatal] " };
constexpr std::array<std::string_view, 8> kLevelNames { "panic", "fatal", "error", "warning", "info", "verbose", "debug", "trace" };

// A line without ffmpeg's marks: "[libx264 @ 0x55…] " names the component,
// "[error] " the level.
std::string_view unmarked(std::string_view line)
{
    // "[libx264 @ 0x55] [error] broken" becomes "broken", one mark a turn. Other bracketed text,
    // such as "[stdin] x", belongs to the message and stays.
    while (line.starts_with('[')) {
        auto close = line.find("] ");
        if (close == std::string_view::npos)
            break;
        auto mark = line.substr(1, close - 1);
        bool level = std::ranges::find(kLevelNames, mark) != kLevelNames.end();
        if (!level && mark.find(" @ ") == std::string_view::npos)
            break;
        line.remove_prefix(close + 2);
    }
    return line;
}

bool markedAsError(std::string_view line)
{
    // The level can stand behind a component mark, so leading brackets are peeled off until an
    // error level is found or none are left.
    for (auto component = line; component.starts_with('[');) {
        if (std::ranges::any_of(kErrorMarks, [&](std::string_view mark) { return component.starts_with(mark); }))
            return true;
        auto close = component.find("] ");
        if (close == std::string_view::npos)
            break;
        component.remove_prefix(close + 2);
    }
    return false;
}

} // namespace

std::string failureCause(std::string_view standardError)
{
    // ffmpeg rewrites its progress line with a bare "\r", so that ends a line too.
    auto lines = text::splitAtAny(standardError, "\r\n", text::EmptyPieces::drop);
    std::erase_if(lines, [](std::string_view line) { return text::trimmedWhitespace(line).empty(); });
    std::vector<std::string_view> chosen;
    std::ranges::copy_if(lines, std::back_inserter(chosen), markedAsError);
    if (chosen.empty())
        chosen = lines;
    // Of marked lines A, B and C this keeps B and C, in their order.
    if (chosen.size() > kCauseLines)
        chosen.erase(chosen.begin(), chosen.end() - static_cast<std::ptrdiff_t>(kCauseLines));
    std::string cause;
    for (auto line : chosen) {
        if (!cause.empty())
            cause += "\n";
        cause += text::characterSuffix(text::trimmedWhitespace(unmarked(line)), kCauseLineCharacters);
    }
    return cause;
}

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments, std::int64_t timeoutSeconds,
    std::stop_token stop, std::shared_ptr<process::MemoryBudget> memory)
{
    // Collected on this thread; the kernel ends it should Kiv die first.
    process::SpawnOptions spawn {
        .program = executable, .arguments = arguments, .input = process::InputMode::Null, .parentDeath = process::ParentDeath::EndChild
    };
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        auto text = fmt::format("process spawn failed: {}", child.error().message);
        base::KIVLog::error(text, "Video");
        return { -1, {}, text };
    }
    process::RunOptions run;
    run.timeout = std::chrono::seconds(std::max<std::int64_t>(0, timeoutSeconds));
    run.terminateGrace = kKillGrace;
    run.outputLimit = kMaxStandardOutputBytes;
    run.tailLimit = kStderrTailBytes;
    run.stopToken = std::move(stop);
    // Copied, not moved: the message below still reads the budget's size.
    run.memoryBudget = memory;
    auto collected = child->collect(run);
    if (!collected)
        return { -1, {}, fmt::format("process spawn failed: {}", collected.error().message) };
    std::string_view error = collected->standardError;
    // This cut by bytes can fall inside a character; validUtf8 mends that before the cut to 4096
    // characters.
    if (error.size() > kStderrTailBytes)
        error = error.substr(error.size() - kStderrTailBytes);
    auto tail = text::validUtf8(error);
    if (collected->memoryExceeded) {
        // Opens with a line break in case the child's last line was unfinished, and is added
        // before the final cut, which takes from the front.
        tail += fmt::format("\n[error] ended: it ran out of the {:.3g} GiB memory limit that Kiv's ffmpeg runs share (half of this computer's "
                            "memory)\n",
            static_cast<double>(memory->bytes()) / (1024.0 * 1024.0 * 1024.0));
    }
    return { collected->status.code, std::move(collected->standardOutput), text::characterSuffix(tail, kStderrTailCharacters) };
}

} // namespace kiv::art
