#include "KivDesktop/Voice/WindowCapturer.h"

#include "KivBase/Files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::desktop {

namespace {

constexpr double kFallbackScale = 2;
// Past this many recordings in one second something else is wrong.
constexpr int kMaxSameSecondFiles = 1000;

int evenPixels(double points, double scale)
{
    auto pixels = static_cast<long long>(std::llround(points * scale));
    return static_cast<int>(pixels & ~1LL);
}

} // namespace

CaptureArea captureArea(const WindowArea& window)
{
    const double scale = window.scale > 0 ? window.scale : kFallbackScale;
    return { .x = static_cast<int>(std::llround(window.x * scale)),
        .y = static_cast<int>(std::llround(window.y * scale)),
        .width = evenPixels(window.width, scale),
        .height = evenPixels(window.height, scale) };
}

std::string recordingFileName(const std::tm& local)
{
    return fmt::format("Kiv-{:04}-{:02}-{:02}-{:02}{:02}{:02}.mp4", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
}

Expected<std::string> createRecordingFile(const std::string& folder, const std::tm& local)
{
    KIV_TRY(base::createDirectories(folder));
    auto name = recordingFileName(local);
    const auto stem = name.substr(0, name.size() - 4);
    for (int attempt = 1; attempt <= kMaxSameSecondFiles; ++attempt) {
        auto path = folder + "/" + (attempt == 1 ? name : fmt::format("{}-{}.mp4", stem, attempt));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::unexpected(systemError("open", path));
    }
    return fail(fmt::format("{} already holds {} recordings of this second; move some away and record again", folder, kMaxSameSecondFiles));
}

std::string elapsedText(double seconds)
{
    auto whole = seconds > 0 ? static_cast<long long>(seconds) : 0LL;
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

} // namespace kiv::desktop
