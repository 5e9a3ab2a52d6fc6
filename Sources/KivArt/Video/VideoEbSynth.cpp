/*
 * Locates the EbSynth program and spreads one styled keyframe over the rest of a clip by running
 * it once per frame. A job first settles its inputs, then moves the style out of the way of its
 * own writes, puts the keyframe's image among the results and synthesises the other frames. Frames
 * are found by number: the source frame, the guide and the result share one naming scheme across
 * the folders of the working directory. The first failing step ends the job with its message, and
 * the frames already written stay in the output folder for the caller to deal with.
 */
#include "KivArtVideo/VideoEbSynth.h"

#include "KivBase/ConfinedPath.h"
#include "KivBase/Environment.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>

#include <cstdlib>
#include <unistd.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace ebsynth_error {

std::string styleMissing(const std::string& path) { return fmt::format("VideoEbSynth: styled keyframe missing or unreadable at {}", path); }
std::string framesDirEmpty(const fs::path& frames) { return fmt::format("VideoEbSynth: source frames dir is empty: {}", frames.string()); }
std::string keyframeOutOfRange(std::int64_t index, std::int64_t frameCount)
{
    return fmt::format("VideoEbSynth: keyframe index {} is out of range (1...{})", index, frameCount);
}
std::string synthFailed(std::int64_t frameIndex, std::int32_t exitCode, const std::string& stderrTail)
{
    return fmt::format("VideoEbSynth: ebsynth failed on frame {} (exit {}) \u2014 {}", frameIndex, exitCode, stderrTail);
}
std::string duplicateKeyframeIndex(std::int64_t index)
{
    return fmt::format("VideoEbSynth: duplicate keyframe at index {} \u2014 each index may appear only once", index);
}
std::string blendFailed(std::int64_t frameIndex, const std::string& reason)
{
    return fmt::format("VideoEbSynth: failed to blend frame {} \u2014 {}", frameIndex, reason);
}
// The install hint doubles as the error text, so the failure also tells the user how to get the
// program.
std::string binaryNotFound() { return fmt::format("VideoEbSynth: {}", EbSynthResolver::installHint()); }
std::string noKeyframes() { return "VideoEbSynth: multi-keyframe pipeline requires at least one keyframe"; }

} // namespace ebsynth_error

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock keeps a change of the system time from distorting the duration.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Unset and set to nothing count alike, so an empty KIV_EBSYNTH_BIN leaves the override off.
std::optional<std::string> nonEmpty(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

// Both values are read once here; a resolver already built does not notice a later change to the
// variable.
EbSynthResolver::Environment EbSynthResolver::Environment::read()
{
    return { nonEmpty(std::getenv("KIV_EBSYNTH_BIN")), base::homeDirectory() };
}

EbSynthResolver::EbSynthResolver(Environment environment)
    : m_environment(std::move(environment))
{
}

std::string EbSynthResolver::installHint()
{
    return fmt::format("EbSynth not found. Install: cd ~/Tools && git clone {} && cd ebsynth && sh build-linux-cpu_only.sh", kRepository);
}

std::optional<std::string> EbSynthResolver::binaryPath() const
{
    // An override that is not executable is no error: the search simply goes on to the build under
    // the home folder.
    if (m_environment.override && process::isExecutableFile(*m_environment.override))
        return m_environment.override;
    if (!m_environment.home)
        return std::nullopt;
    auto built = (fs::path(*m_environment.home) / kBuildLocation).string();
    if (process::isExecutableFile(built))
        return built;
    return std::nullopt;
}

VideoEbSynth::VideoEbSynth(EbSynthResolver resolver, std::function<void(std::string_view)> debugLog, std::shared_ptr<process::MemoryBudget> memory)
    : m_resolver(std::move(resolver))
    , m_debugLog(std::move(debugLog))
    , m_memory(std::move(memory))
{
}

Expected<void> VideoEbSynth::synthesise(const Run& run, const std::string& style, const fs::path& guideSource, const fs::path& guideTarget,
    const fs::path& output, std::int64_t frameIndex)
{
    // The guide pair shows the program how the keyframe's source frame corresponds to the target
    // frame, and the style is repainted along that correspondence. The two decimals go through
    // decimalText, so the child reads back the same doubles the options hold.
    auto result = runProcess(run.binary,
        { "-style", style, "-guide", guideSource.string(), guideTarget.string(), "-output", output.string(), "-weight",
            decimalText(run.options.weight), "-uniformity", decimalText(run.options.uniformity), "-patchsize",
            std::to_string(run.options.patchSize), "-backend", "cpu" },
        run.options.perFrameTimeoutSeconds, run.stop, run.memory);
    if (result.exitCode != 0) {
        if (run.debugLog)
            run.debugLog(fmt::format("[Video] ebsynth failed on frame {} (exit {}); its error output:\n{}", frameIndex, result.exitCode,
                result.stderrTail));
        return fail(ebsynth_error::synthFailed(frameIndex, result.exitCode, failureCause(result.stderrTail)));
    }
    return {};
}

// Puts the styled image among the results, since the propagation loops skip the keyframe's own
// number and would leave a gap there. The equivalence test compares the files themselves, not
// their names; without it, the removal below could delete the very image that is to be copied.
Expected<void> VideoEbSynth::installKeyframe(const WorkingDir& workingDir, std::int64_t index, const std::string& styledPath)
{
    auto destination = framePath(workingDir.output, index);
    std::error_code error;
    // A styled image already at its own result path stays as it is.
    if (fs::exists(destination, error) && fs::equivalent(styledPath, destination, error))
        return {};
    // Removing the entry first means a link standing there is replaced rather than written
    // through. The removal's error is not examined, as a copy that cannot be made reports its own.
    fs::remove(destination, error);
    if (!fs::copy_file(styledPath, destination, fs::copy_options::overwrite_existing, error))
        return fail(fmt::format("could not copy the styled keyframe {} to {}: {}", styledPath, destination.string(), error.message()));
    return {};
}

Expected<std::string> VideoEbSynth::protectedStyle(const WorkingDir& workingDir, std::int64_t index, const std::string& styledPath)
{
    std::error_code error;
    auto real = fs::weakly_canonical(styledPath, error);
    auto root = fs::weakly_canonical(workingDir.root, error);
    auto keyframes = fs::weakly_canonical(workingDir.keyframes, error);
    // Only a style inside the working folder can collide with synthesised frames. Those go to the
    // output and blend folders, so an image outside the root, or one in the keyframes folder, is
    // used where it is.
    if (error || !base::lexicallyInside(root, real) || base::lexicallyInside(keyframes, real))
        return styledPath;
    // A style at its own result path is not synthesised over, so it needs no copy. With keyframe
    // 5, output/frame_00005.png is used in place; given as the style of keyframe 8 it is copied,
    // because the run for frame 5 would overwrite it.
    auto own = fs::weakly_canonical(framePath(workingDir.output, index), error);
    if (!error && own == real)
        return styledPath;
    // The index in the name keeps the copies of several keyframes apart: keyframe 12 gives
    // ebsynth_style_00012.png.
    auto copy = workingDir.keyframes / fmt::format("ebsynth_style_{:05d}.png", index);
    if (!fs::copy_file(styledPath, copy, fs::copy_options::overwrite_existing, error))
        return fail(fmt::format("could not copy the styled keyframe {} to {}: {}", styledPath, copy.string(), error.message()));
    return copy.string();
}

Expected<EbSynthResult> VideoEbSynth::singleKeyframe(const WorkingDir& workingDir, std::int64_t keyframeIndex,
    const std::string& styledKeyframePath, std::int64_t frameCount, const EbSynthOptions& options, std::stop_token stop) const
{
    auto binary = m_resolver.binaryPath();
    if (!binary)
        return fail(ebsynth_error::binaryNotFound());
    if (!isReadableFile(styledKeyframePath))
        return fail(ebsynth_error::styleMissing(styledKeyframePath));
    // Tested before the index, so the range message never has to show an empty range such as
    // 1...0.
    if (frameCount < 1)
        return fail(ebsynth_error::framesDirEmpty(workingDir.frames));
    if (keyframeIndex < 1 || keyframeIndex > frameCount)
        return fail(ebsynth_error::keyframeOutOfRange(keyframeIndex, frameCount));
    auto style = KIV_TRY(protectedStyle(workingDir, keyframeIndex, styledKeyframePath));
    KIV_TRY(installKeyframe(workingDir, keyframeIndex, styledKeyframePath));
    // Run holds references to the binary path, the options and two members, so it must not outlive
    // this call.
    Run run { *binary, options, std::move(stop), m_debugLog, m_memory };
    auto guide = framePath(workingDir.frames, keyframeIndex);
    auto start = std::chrono::steady_clock::now();
    // Each run starts from the keyframe's style and never from a neighbouring result, so flaws do
    // not pile up with distance. For 10 frames and keyframe 4, this loop makes 5 to 10 and the
    // next makes 3 down to 1.
    for (auto frame = keyframeIndex + 1; frame <= frameCount; ++frame)
        KIV_TRY(synthesise(run, style, guide, framePath(workingDir.frames, frame), framePath(workingDir.output, frame), frame));
    for (auto frame = keyframeIndex - 1; frame >= 1; --frame)
        KIV_TRY(synthesise(run, style, guide, framePath(workingDir.frames, frame), framePath(workingDir.output, frame), frame));
    auto total = secondsSince(start);
    // The keyframe is copied, not synthesised, so it does not count: 11 frames in 20 seconds
    // average 2 seconds. A clip of one frame reports the total, which avoids a division by zero.
    return EbSynthResult { workingDir.output, frameCount, total, frameCount > 1 ? total / static_cast<double>(frameCount - 1) : total };
}

} // namespace kiv::art
