#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Routes/FFmpegVocabulary.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::process {
class MemoryBudget;
}

namespace kiv::brain {

inline constexpr std::size_t maxFFmpegInputBytes = 104'857'600;
// The output is capped like the input, so one call cannot swell the brain.
inline constexpr std::size_t maxFFmpegOutputBytes = 104'857'600;
inline constexpr std::size_t ffmpegErrorTailBytes = 8192;
inline constexpr int defaultFFmpegTimeoutSeconds = 30;
inline constexpr int minFFmpegTimeoutSeconds = 1;
inline constexpr int maxFFmpegTimeoutSeconds = 120;
// At most this many ffmpeg processes run at once, so many callers at once
// cannot multiply the memory the answers take.
inline constexpr int maxConcurrentFFmpegRuns = 2;
inline constexpr std::chrono::milliseconds ffmpegKillGrace { 500 };
// Processor time per second of a run's deadline: a run may keep this many
// cores busy for the whole of it.
inline constexpr int ffmpegCoresPerRun = 4;

inline constexpr std::string_view quittingMessage = "Kiv is quitting, so ffmpeg runs no more; send it again once Kiv runs";

// Whether an argument names a file outside the scratch folder: a "file:"
// URL wherever ffmpeg reads a URL's scheme (the word "file" not led by
// another scheme character, so "-profile:v" is none), or "/" or "~" at its
// start or right after one of = : , ; |.
bool namesAbsolutePathOrFileURL(std::string_view argument);

// The time-out in seconds: 30 when absent, else clamped to 1..120.
int ffmpegTimeoutSeconds(std::optional<long long> requested);

// POST /v1/ffmpeg/exec: runs `binary` (never a shell) on one uploaded input
// inside a private scratch folder, which is removed afterwards, and answers
// the exit code, the output and the tail of the error output. Every ffmpeg
// it starts, those it asks about their options included, runs under
// Landlock (its scratch folder and the system's read-only folders) with no
// socket but a local one, within a CPU-time limit; a run is also ended
// when the ffmpeg runs together reach their memory budget and it is the
// one told to end, and answered 413. Where the kernel offers no Landlock
// it runs none.
class FFmpegExec {
public:
    struct Settings {
        // Where the scratch folders are made.
        std::filesystem::path scratchRoot;
        // Holds the confinement to an older Landlock version than the
        // kernel's, for tests of what older kernels offer.
        std::optional<int> landlockVersionLimit;
        // What the route's runs and the video tools' hold in RAM together.
        std::shared_ptr<process::MemoryBudget> memory {};
    };

    explicit FFmpegExec(Settings settings);

    // `callerGone` ends the run once its caller has left.
    ResponseBytes respond(std::string_view body, const std::optional<std::string>& binary, std::stop_token callerGone = {});
    // Ends every run at once and refuses new ones: a quit does not wait
    // for an encode nobody will be there to receive.
    void stop();

private:
    std::shared_ptr<FFmpegVocabulary> vocabularyFor(const std::string& binary);

    Settings m_settings;
    std::stop_source m_quit;
    std::atomic<int> m_running { 0 };
    std::mutex m_mutex;
    // Each ffmpeg binary's own account of its options, by its path and the
    // file's identity, so a replaced binary is asked again.
    std::map<std::string, std::shared_ptr<FFmpegVocabulary>> m_vocabularies;
};

} // namespace kiv::brain
