#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

inline constexpr std::size_t maxFFmpegInputBytes = 104'857'600;
inline constexpr std::size_t ffmpegErrorTailBytes = 8192;
inline constexpr int defaultFFmpegTimeoutSeconds = 30;
inline constexpr int minFFmpegTimeoutSeconds = 1;
inline constexpr int maxFFmpegTimeoutSeconds = 120;
inline constexpr std::chrono::milliseconds ffmpegKillGrace { 500 };

// Whether an argument names a file outside the scratch folder: "file:"
// anywhere, or "/" or "~" at its start or right after one of = : , ; |.
bool namesAbsolutePathOrFileURL(std::string_view argument);

// The time-out in seconds: 30 when absent, else clamped to 1..120.
int ffmpegTimeoutSeconds(std::optional<long long> requested);

// POST /v1/ffmpeg/exec: runs `binary` (never a shell) on one uploaded input
// inside a private scratch folder under `scratchRoot`, which is removed
// afterwards, and answers the exit code, the output and the tail of the
// error output.
ResponseBytes ffmpegExecResponse(std::string_view body, const std::optional<std::string>& binary,
    const std::filesystem::path& scratchRoot);

} // namespace kiv::brain
