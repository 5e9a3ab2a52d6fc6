/*
 * Takes a screenshot through the desktop's grabber and keeps a bounded set of them in a private
 * folder. A capture passes the rate limit, finds the grabber, prepares the folder, writes a
 * randomly named PNG, narrows its permissions and then prunes older pictures. One mutex is held
 * for the whole sequence, and the time of the last attempt is the state carried from one capture
 * to the next.
 */
#include "KivAppleApps/ScreenDriver.h"

#include "KivBase/Uuid.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace kiv::appleapps {

namespace {

namespace fs = std::filesystem;

constexpr auto privateFolder = fs::perms::owner_all;
constexpr auto privateFile = fs::perms::owner_read | fs::perms::owner_write;

// Only the pictures this driver names are ever pruned.
bool isScreenshotName(const fs::path& path)
{
    return path.extension() == ".png" && Uuid::parse(path.stem().string()).has_value();
}

} // namespace

ScreenDriver::ScreenDriver(std::shared_ptr<DesktopPorts> ports, const Clock& clock, std::string cacheDirectory)
    : m_ports(std::move(ports))
    , m_clock(clock)
    , m_cacheDirectory(std::move(cacheDirectory))
{
}

std::string ScreenDriver::screenshotsFolder() const
{
    return (fs::path(m_cacheDirectory) / "Kiv" / "screenshots").string();
}

std::expected<ScreenDriver::Result, AppleAppsError> ScreenDriver::captureScreen()
{
    std::lock_guard lock(m_sequence);
    if (auto refused = startAttempt())
        return std::unexpected(*refused);
    // Looked up on each capture, after the attempt was stamped, so a call that finds no grabber
    // still uses up the interval.
    auto grabber = m_ports ? m_ports->screen.get() : nullptr;
    if (!grabber)
        return std::unexpected(AppleAppsError::executionFailed(std::string(unavailable), 1));
    auto folder = preparedFolder();
    if (!folder)
        return std::unexpected(folder.error());
    auto path = (fs::path(*folder) / (Uuid::random().text() + ".png")).string();
    if (auto grabbed = grabber->grabScreen(path); !grabbed)
        return std::unexpected(AppleAppsError::executionFailed("screen grab failed: " + grabbed.error().message, -2));
    // A grabber can report success without writing, so the file itself is checked before its path
    // is handed out.
    std::error_code error;
    if (!fs::exists(path, error))
        return std::unexpected(AppleAppsError::executionFailed("screencapture reported success but no file at " + path, -3));
    fs::permissions(path, privateFile, fs::perm_options::replace, error);
    // A size that cannot be read is reported as 0 bytes; the capture still counts as a success.
    auto size = fs::file_size(path, error);
    pruneOlderScreenshots(*folder, path);
    return Result { .path = path, .bytes = error ? 0 : static_cast<std::int64_t>(size) };
}

// A refused attempt leaves the interval as it was; any other starts a new one,
// whether or not the capture then succeeds.
std::optional<AppleAppsError> ScreenDriver::startAttempt()
{
    auto now = m_clock.now();
    if (m_lastCaptureTime) {
        auto elapsed = std::chrono::duration<double>(now - *m_lastCaptureTime).count();
        auto interval = std::chrono::duration<double>(minimumInterval).count();
        if (elapsed < interval) {
            // Rounded up so that waiting the stated time is enough: 1.2 s after the last attempt,
            // 1.8 s remain and the message says 2 s.
            auto wait = static_cast<long long>(std::ceil(interval - elapsed));
            return AppleAppsError::executionFailed("screen capture rate-limited; wait " + std::to_string(wait) + "s", -1);
        }
    }
    m_lastCaptureTime = now;
    return std::nullopt;
}

std::expected<std::string, AppleAppsError> ScreenDriver::preparedFolder() const
{
    auto folder = screenshotsFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    // An existing folder is no error for create_directories, so its permissions are set again on
    // each capture.
    if (!error)
        fs::permissions(folder, privateFolder, fs::perm_options::replace, error);
    if (error)
        return std::unexpected(AppleAppsError::executionFailed("could not prepare " + folder + ": " + error.message(), -4));
    return folder;
}

// The new picture stays whatever its time stamp says.
void ScreenDriver::pruneOlderScreenshots(const std::string& folder, const std::string& newest) const
{
    struct Picture {
        fs::file_time_type modified;
        fs::path path;
    };
    std::vector<Picture> pictures;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code statError;
        // `newest` was built from this same `folder` text, so comparing the paths directly is
        // enough to leave it out.
        if (entry.path() != newest && entry.is_regular_file(statError) && isScreenshotName(entry.path()))
            pictures.push_back({ entry.last_write_time(statError), entry.path() });
    }
    // The list lacks the new picture, which takes one of the 50 places. With 49 others nothing
    // goes; with 50, the 49 latest stay and one is removed.
    if (pictures.size() < keptScreenshots)
        return;
    std::ranges::sort(pictures, [](const Picture& a, const Picture& b) { return a.modified > b.modified; });
    for (auto old = pictures.begin() + (keptScreenshots - 1); old != pictures.end(); ++old)
        fs::remove(old->path, error);
}

} // namespace kiv::appleapps
