/*
 * Configures and builds a generated module package by running cmake twice, and reports the outcome
 * as an exit code with two capped streams. `run` finds cmake, fixes one deadline, and passes the
 * same `ChainState` through both steps, so time and output room used by the configure step are
 * gone for the build step. The build step runs only if configure exited with 0 in time. The
 * located cmake is the one thing kept between runs, and a mutex guards it.
 */
#include "KivDidOdura/ModuleBuilder.h"

#include "KivBase/Environment.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"

#include <fmt/format.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>


namespace kiv::didodura {

namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// One stream of the whole chain: the kept head and how much fell off it.
struct CappedStream {
    std::string kept;
    std::size_t dropped { 0 };

    // The subtraction is unsigned, so `std::min` keeps it from wrapping round should `kept` ever
    // exceed the limit; the result is then 0.
    std::size_t room() const { return ModuleBuilder::kOutputLimit - std::min(kept.size(), ModuleBuilder::kOutputLimit); }
    void add(std::string text, std::size_t droppedBefore)
    {
        kept += text;
        dropped += droppedBefore;
    }
};

struct ChainState {
    CappedStream output;
    CappedStream error;
    bool timedOut { false };
};

// Runs one step of the chain with what is left of the time and the caps.
// Answers the exit status, or an error when the step could not start.
Expected<int> runStep(const std::string& program, std::vector<std::string> arguments, const std::string& workingDirectory,
    const BuildSettings& settings, std::chrono::steady_clock::time_point deadline, ChainState& state)
{
    // The child gets `settings.environment` in place of this process's own variables, so the
    // filter in `fromEnvironment` decides what cmake and the compiler can read.
    process::SpawnOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    options.workingDirectory = workingDirectory;
    options.environmentMode = process::EnvironmentMode::Replace;
    options.environment = settings.environment;
    auto child = process::ChildProcess::spawn(options);
    if (!child)
        return std::unexpected(child.error());
    process::RunOptions run;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A step that starts at or after the deadline would get zero or negative time; 1 ms keeps the
    // value positive. With a limit of 300 s and a configure step that took 290 s, the build step
    // gets about 10 s.
    run.timeout = std::max(left, std::chrono::milliseconds(1));
    run.terminateGrace = ModuleBuilder::kTerminateGrace;
    // Each step may fill a whole cap; what the chain cannot keep is counted.
    run.outputLimit = ModuleBuilder::kOutputLimit;
    auto result = process::ProcessExchange(*child, run).run();
    if (!result)
        return std::unexpected(result.error());
    // Trims a step's text to the room left by earlier steps and counts the rest as dropped, on top
    // of what the exchange already dropped. If configure kept 1,500,000 bytes and the build writes
    // 800,000, then 500,000 are kept and 300,000 counted.
    auto keep = [](CappedStream& stream, std::string text, std::size_t dropped) {
        auto room = stream.room();
        if (text.size() > room) {
            dropped += text.size() - room;
            text.resize(room);
        }
        stream.add(std::move(text), dropped);
    };
    keep(state.output, std::move(result->standardOutput), result->outputDroppedBytes);
    keep(state.error, std::move(result->standardError), result->errorDroppedBytes);
    // Overwriting is enough, since `run` starts no second step after a time-out.
    state.timedOut = result->timedOut;
    // Follows the shell convention for a child ended by a signal: SIGKILL, number 9, gives 137.
    // After a time-out `run` reports 124 instead.
    if (result->status.kind == process::ExitStatus::Kind::Signaled)
        return 128 + result->status.code;
    return result->status.code;
}

} // namespace

BuildSettings BuildSettings::fromEnvironment()
{
    BuildSettings settings;
    settings.cmakeOverride = base::environmentValue("KIV_SWIFT_BIN");
    settings.timeoutText = base::environmentValue("KIV_MODULE_BUILD_TIMEOUT");
    settings.environment = base::environmentVariables([](std::string_view name) {
        return name == "PATH" || name == "HOME" || name == "LANG" || name == "LC_ALL" || name == "TMPDIR" || name.starts_with("CCACHE_");
    });
    // Adds the default only if the filter let no PATH through; an inherited one stays as it is.
    settings.environment.try_emplace("PATH", std::string(kDefaultPath));
    return settings;
}

// Text counts only if all of it parses as a finite number. "45.5" gives 45.5 and "10" is raised to
// 30, while "90s", "inf" or a leading space leave the default of 300.
std::chrono::duration<double> BuildSettings::effectiveTimeout() const
{
    double seconds = kDefaultTimeoutSeconds;
    if (timeoutText && !timeoutText->empty()) {
        double parsed = 0;
        const char* end = timeoutText->data() + timeoutText->size();
        auto [stop, error] = std::from_chars(timeoutText->data(), end, parsed);
        // `from_chars` stops quietly at the first character it can't use, so `stop == end` is what
        // rejects trailing text. It also accepts "inf" and "nan", which `isfinite` turns away.
        if (error == std::errc() && stop == end && std::isfinite(parsed))
            seconds = parsed;
    }
    return std::chrono::duration<double>(std::max(seconds, kMinimumTimeoutSeconds));
}

ModuleBuilder::ModuleBuilder(BuildSettings settings)
    : m_settings(std::move(settings))
{
}

// Walks the PATH that the child will get, not the one of this process, and returns the first
// folder's cmake that passes the execute check. Empty entries, as in "/a::/b", are skipped and
// don't stand for the current folder. An empty result means nothing was found.
std::string ModuleBuilder::searchPath() const
{
    auto path = m_settings.environment.find("PATH");
    std::string_view folders = path == m_settings.environment.end() ? kDefaultPath : std::string_view(path->second);
    while (!folders.empty()) {
        auto colon = folders.find(':');
        auto folder = folders.substr(0, colon);
        if (!folder.empty()) {
            auto candidate = std::string(folder) + "/cmake";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}

Expected<std::string> ModuleBuilder::resolveCMake()
{
    // Held during the search too, so builds running at the same time fill the cache one after
    // another.
    std::lock_guard lock(m_cmakeLock);
    if (m_cachedCMake)
        return *m_cachedCMake;
    if (m_settings.cmakeOverride) {
        // Only the leading slash is checked. A path that names no program is still cached here and
        // shows up later as a failed spawn.
        if (!m_settings.cmakeOverride->starts_with('/'))
            return fail("KIV_SWIFT_BIN must be an absolute path (got '" + *m_settings.cmakeOverride + "')");
        m_cachedCMake = *m_settings.cmakeOverride;
        return *m_cachedCMake;
    }
    auto found = searchPath();
    if (found.empty())
        return fail("cmake not found on PATH; install cmake and ninja-build, or set KIV_SWIFT_BIN to the absolute path of cmake");
    m_cachedCMake = found;
    return found;
}

std::string ModuleBuilder::timeoutLine(std::chrono::duration<double> timeout)
{
    // The cast cuts off fractions, so 45.5 s is printed as "45s".
    return fmt::format("swift build timed out after {}s\n", static_cast<long long>(timeout.count()));
}

std::string ModuleBuilder::withTruncationNote(std::string kept, std::size_t dropped)
{
    if (dropped > 0)
        kept += fmt::format("\n\n[output truncated: {} bytes omitted]\n", dropped);
    return kept;
}

BuildResult ModuleBuilder::run(const std::string& shadowDir)
{
    auto cmake = resolveCMake();
    if (!cmake)
        return { 127, {}, "swift toolchain resolution failed: " + cmake.error().message };
    auto timeout = m_settings.effectiveTimeout();
    // The time-out is a duration in `double`; without the cast the sum would be a time point of
    // another type, which doesn't convert to the one `runStep` takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    auto buildDir = shadowDir + "/.build/debug";
    ChainState state;
    auto status = runStep(*cmake, { "-S", shadowDir, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug" }, shadowDir, m_settings, deadline, state);
    if (status && *status == 0 && !state.timedOut)
        status = runStep(*cmake, { "--build", buildDir, "--target", "KivLoadedModule" }, shadowDir, m_settings, deadline, state);
    // Tests whichever step ran last. A start failure has no exit status, so it must be handled
    // before `*status` is read below.
    if (!status)
        return { 127, {}, "spawn failed: " + status.error().message };
    auto output = withTruncationNote(std::move(state.output.kept), state.output.dropped);
    auto error = withTruncationNote(std::move(state.error.kept), state.error.dropped);
    // Checked before the exit status, because a step stopped at the deadline has a status of its
    // own that would hide the cause.
    if (state.timedOut)
        return { 124, std::move(output), timeoutLine(timeout) + error };
    return { *status, std::move(output), std::move(error) };
}

} // namespace kiv::didodura
