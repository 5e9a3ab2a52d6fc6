#pragma once

#include "KivArtVideo/VideoAnimationManager.h"
#include "KivBase/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::art {

// Finds the EbSynth command-line program: KIV_EBSYNTH_BIN when it names an
// executable file, else the folder its build script installs into. It only
// tests files; it never starts the program.
class EbSynthResolver {
public:
    static constexpr std::string_view kRepository = "https://github.com/jamriska/ebsynth.git";
    static constexpr std::string_view kBuildLocation = "Tools/ebsynth/bin/ebsynth";

    struct Environment {
        std::optional<std::string> override;
        std::optional<std::string> home;
        static Environment read();
    };

    explicit EbSynthResolver(Environment environment);

    static std::string installHint();
    std::optional<std::string> binaryPath() const;
    bool isAvailable() const { return binaryPath().has_value(); }

private:
    Environment m_environment;
};

struct EbSynthOptions {
    double weight { 6.0 };
    double uniformity { 3500.0 };
    std::int64_t patchSize { 5 };
    std::int64_t perFrameTimeoutSeconds { 60 };
};

struct EbSynthResult {
    std::filesystem::path outputDir;
    std::int64_t frameCount { 0 };
    double totalSeconds { 0 };
    double perFrameAverage { 0 };
};

struct Keyframe {
    std::int64_t index { 0 };
    std::string styledPath;
};

// The texts of the propagation's failures, as callers show them.
namespace ebsynth_error {
std::string styleMissing(const std::string& path);
std::string framesDirEmpty(const std::filesystem::path& frames);
std::string keyframeOutOfRange(std::int64_t index, std::int64_t frameCount);
std::string synthFailed(std::int64_t frameIndex, std::int32_t exitCode, const std::string& stderrTail);
std::string duplicateKeyframeIndex(std::int64_t index);
std::string blendFailed(std::int64_t frameIndex, const std::string& reason);
std::string binaryNotFound();
std::string noKeyframes();
} // namespace ebsynth_error

// Carries styled keyframes through a clip's source frames with EbSynth, one
// child at a time; a stop request ends the running child and the job.
class VideoEbSynth {
public:
    // A failed run's whole error output goes to `debugLog`; the answer
    // carries only its cause.
    // Its runs share `memory` with the brain's ffmpeg runs.
    explicit VideoEbSynth(EbSynthResolver resolver, std::function<void(std::string_view)> debugLog = {},
        std::shared_ptr<process::MemoryBudget> memory = {});

    const EbSynthResolver& resolver() const { return m_resolver; }

    // One styled keyframe: the frames after it forward, then those before it
    // backward, each from the keyframe's own source frame.
    Expected<EbSynthResult> singleKeyframe(const WorkingDir& workingDir, std::int64_t keyframeIndex, const std::string& styledKeyframePath,
        std::int64_t frameCount, const EbSynthOptions& options, std::stop_token stop = {}) const;

    // Several keyframes: head and tail from the nearest one, and every frame
    // between two keyframes synthesised from both and blended by position.
    Expected<EbSynthResult> multiKeyframe(const WorkingDir& workingDir, std::vector<Keyframe> keyframes, std::int64_t frameCount,
        const EbSynthOptions& options, std::stop_token stop = {}) const;

private:
    struct Run {
        const std::string& binary;
        const EbSynthOptions& options;
        std::stop_token stop;
        const std::function<void(std::string_view)>& debugLog;
        const std::shared_ptr<process::MemoryBudget>& memory;
    };
    static Expected<void> synthesise(const Run& run, const std::string& style, const std::filesystem::path& guideSource,
        const std::filesystem::path& guideTarget, const std::filesystem::path& output, std::int64_t frameIndex);
    static Expected<void> installKeyframe(const WorkingDir& workingDir, std::int64_t index, const std::string& styledPath);
    // A styled image inside the folders the run writes is copied out of their
    // way first, so a synthesised frame never overwrites a style still in use.
    static Expected<std::string> protectedStyle(const WorkingDir& workingDir, std::int64_t index, const std::string& styledPath);

    EbSynthResolver m_resolver;
    std::function<void(std::string_view)> m_debugLog;
    std::shared_ptr<process::MemoryBudget> m_memory;
};

// Lays `backwardPath` over `forwardPath` at `backwardAlpha` (a backward
// image of another size stretched to the forward one's) and writes the PNG.
// Reads only images within 4096 px a side.
Expected<void> blendPNG(const std::string& forwardPath, const std::string& backwardPath, double backwardAlpha,
    const std::string& outputPath, std::int64_t frameIndex);

} // namespace kiv::art
