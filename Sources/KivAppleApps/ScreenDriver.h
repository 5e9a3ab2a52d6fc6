#pragma once

#include "KivAppleApps/AppleAppsError.h"
#include "KivAppleApps/DesktopPorts.h"
#include "KivBase/Scheduler.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::appleapps {

// Whole-screen PNG pictures through the desktop's screen grabber, at most one
// attempt every three seconds, kept private in the user's cache folder: each
// file 0600 in a 0700 folder, and only the newest `keptScreenshots`.
class ScreenDriver {
public:
    static constexpr std::chrono::milliseconds minimumInterval { 3000 };
    static constexpr std::size_t keptScreenshots = 50;
    static constexpr std::string_view unavailable = "Screen capture is not available on this system.";

    struct Result {
        std::string path;
        std::int64_t bytes { 0 };
    };

    // `cacheDirectory` is the user's cache folder; the pictures go into
    // Kiv/screenshots under it.
    ScreenDriver(std::shared_ptr<DesktopPorts> ports, const Clock& clock, std::string cacheDirectory);

    std::expected<Result, AppleAppsError> captureScreen();

    std::string screenshotsFolder() const;

private:
    std::optional<AppleAppsError> startAttempt();
    std::expected<std::string, AppleAppsError> preparedFolder() const;
    void pruneOlderScreenshots(const std::string& folder, const std::string& newest) const;

    std::shared_ptr<DesktopPorts> m_ports;
    const Clock& m_clock;
    std::string m_cacheDirectory;
    // Captures run one at a time, so the interval check and the stamp are one step.
    std::mutex m_sequence;
    std::optional<Clock::TimePoint> m_lastCaptureTime;
};

} // namespace kiv::appleapps
