#pragma once

#include "KivArtVideo/AnimationPresets.h"
#include "KivArtVideo/VideoProcess.h"
#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/OutputFile.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::art {

// One job's folder: "kiv_anim_" and eight random characters, mode 0700, made
// fresh for every job.
struct WorkingDir {
    std::filesystem::path root;
    std::filesystem::path frames;
    std::filesystem::path keyframes;
    std::filesystem::path output;
    std::filesystem::path metadataFile;
};

struct VideoMetadata {
    std::int64_t width { 0 };
    std::int64_t height { 0 };
    double fps { 0 };
    std::int64_t frameCount { 0 };
    double durationSeconds { 0 };

    nlohmann::json toJSON() const;
    static std::optional<VideoMetadata> fromJSON(const nlohmann::json& value);
};

struct ExtractResult {
    WorkingDir workingDir;
    VideoMetadata metadata;
};

// The texts of the ffmpeg steps' failures, as callers show them.
namespace animation_error {
std::string ffprobeNotFound(const std::string& ffmpegPath);
std::string sourceMissing(const std::string& videoPath);
std::string probeFailed(const std::string& reason);
std::string extractFailed(std::int32_t exitCode, const std::string& stderrTail);
std::string reassembleFailed(std::int32_t exitCode, const std::string& stderrTail);
std::string audioMuxFailed(std::int32_t exitCode, const std::string& stderrTail);
std::string ffmpegNotFound();
std::string noFramesProduced();
std::string tooLarge(const std::string& detail);
std::string destinationTaken(const std::string& folder, const std::vector<std::string>& names);
} // namespace animation_error

// The most a clip may hold to be stylised: each frame is written out as a
// PNG and, for EbSynth, synthesised one by one.
inline constexpr std::int64_t kMaxFrames = 9000;
inline constexpr std::int64_t kMaxSide = 4096;

// `fps` in the shortest text that reads back as the same double, whole
// values with ".0" (30 gives "30.0").
std::string decimalText(double value);

// A regular file (links followed) this process may read.
bool isReadableFile(const std::string& path);

// The path of frame `number` in `folder` ("frame_00042.png").
std::filesystem::path framePath(const std::filesystem::path& folder, std::int64_t number);

// Parses ffprobe's JSON answer, refusing clips beyond the bounds above.
Expected<VideoMetadata> parseFFprobeJSON(std::string_view output);
double parseRationalFPS(const std::optional<std::string>& text);
// Frame files ("frame_" and ".png" in any letter case) directly in `folder`.
std::int64_t countFrames(const std::filesystem::path& folder);

// The video engine: working folders, probing, extraction, presets and
// reassembly through ffmpeg. It keeps no state of a job; concurrent jobs
// use separate working folders. Every program runs with an explicit
// argument vector and a time limit, and every input is read with the file
// protocol only.
class VideoAnimationManager {
public:
    using Locator = std::function<std::optional<std::string>()>;

    static constexpr std::int64_t kProbeTimeout = 60;
    static constexpr std::int64_t kExtractTimeout = 600;
    static constexpr std::int64_t kPresetTimeout = 1800;
    static constexpr std::int64_t kEncodeTimeout = 1800;
    static constexpr std::int64_t kAudioTimeout = 600;

    struct Options {
        // The ffmpeg executable, found afresh on each use.
        Locator ffmpeg;
        // Where working folders are made.
        std::filesystem::path temporaryFolder;
        // Where a failed program's whole error output goes; the answer
        // carries only its cause.
        std::function<void(std::string_view)> debugLog {};
        // A file naming the folders jobs staged results in, so that what a
        // killed job left there is removed at the next start; none keeps no
        // record.
        std::filesystem::path stagingRecord {};
        // What the runs of ffmpeg and ffprobe may hold in RAM, with every
        // other ffmpeg run of the brain; none watches nothing.
        std::shared_ptr<process::MemoryBudget> memory {};
    };

    // Removes the working and staging folders that jobs of a program no
    // longer running left behind.
    explicit VideoAnimationManager(Options options);

    // $XDG_RUNTIME_DIR when it names a folder, else $TMPDIR, else /tmp.
    static std::filesystem::path defaultTemporaryFolder();

    Expected<WorkingDir> makeWorkingDir();
    void cleanup(const WorkingDir& workingDir);
    // Whether `path` lies in a working folder this engine made and has not
    // removed.
    bool insideWorkingDir(const std::filesystem::path& canonicalPath) const;

    Expected<VideoMetadata> probe(const std::string& videoPath, std::stop_token stop = {});
    // A step that fails after making its working folder removes it.
    Expected<ExtractResult> extractFrames(const std::string& videoPath, std::int64_t quality, std::stop_token stop = {});
    // The filtered frames go into `destDir` only once every frame is
    // filtered, and only when it holds no file of their names.
    Expected<void> applyPreset(AnimationPreset preset, const std::filesystem::path& sourceDir, const std::filesystem::path& destDir,
        std::stop_token stop = {});
    // The clip is encoded (and its audio added) beside `outputPath` and
    // put there only when both steps succeeded; it replaces a file there
    // only with Replace::yes.
    Expected<std::filesystem::path> reassemble(const std::filesystem::path& framesDir, double fps, const std::string& outputPath,
        const std::optional<std::string>& audioFromVideo, std::int64_t crf, base::Replace replace, std::stop_token stop = {});

    // ffprobe beside the found ffmpeg.
    static std::string ffprobeBeside(const std::string& ffmpegPath);

private:
    // Runs one ffmpeg step; a failure's whole error output goes to the debug log.
    ProcessResult runStep(std::string_view step, const std::string& executable, std::vector<std::string> arguments, std::int64_t timeoutSeconds,
        std::stop_token stop) const;
    void logFailure(std::string_view step, const ProcessResult& result) const;
    void removeAbandonedWork() const;
    void recordStaging(const std::filesystem::path& folder);

    Options m_options;
    mutable std::mutex m_mutex;
    std::set<std::filesystem::path> m_workingDirs;
    // Each working folder's lock, held until it is cleaned up.
    std::map<std::filesystem::path, base::FileDescriptor> m_workingDirLocks;
    std::set<std::filesystem::path> m_recordedStaging;
};

} // namespace kiv::art
