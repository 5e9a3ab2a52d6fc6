#pragma once

#include "KivBase/Scheduler.h"

#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::shell {

// A whole-screen PNG taken by a screen-capture program called as
// `<executable> -x <path>`, handed back as bytes, at most one attempt per
// minimum interval. The picture goes through a private temporary file that
// is gone when the call returns.
class ScreenCapture {
public:
    static constexpr std::string_view defaultProgram = "kiv-screencapture";
    static constexpr std::size_t outputCap = 1024 * 1024;

    struct Configuration {
        std::string executable;
        // Seconds; 0 switches the limit off.
        double minimumInterval { 0 };
        std::string filenamePrefix;
        // Seconds.
        int timeout { 1 };

        // Negative intervals become 0, time limits below 1 become 1.
        static Configuration make(std::string executable, double minimumInterval, std::string filenamePrefix, int timeout);
        // The program shipped beside this one, one capture per 2 s, 10 s each.
        static Configuration defaults();
    };

    struct CaptureError {
        enum class Kind {
            rateLimited,
            // Also a program that could not start (-1) or ran out of time.
            launchFailed,
            missingOutput,
            readFailed,
        };
        Kind kind;
        double retryAfter { 0 };
        int exitCode { 0 };

        static CaptureError rateLimited(double retryAfter) { return { Kind::rateLimited, retryAfter, 0 }; }
        static CaptureError launchFailed(int exitCode) { return { Kind::launchFailed, 0, exitCode }; }
        friend bool operator==(const CaptureError&, const CaptureError&) = default;
    };

    ScreenCapture(Configuration configuration, const Clock& clock);

    std::expected<std::string, CaptureError> capture();
    std::optional<std::string> captureOptional();
    void resetRateLimit();

    const Configuration& configuration() const { return m_configuration; }

private:
    std::optional<CaptureError> startAttempt();

    const Configuration m_configuration;
    const Clock& m_clock;
    // Guards only the interval check and the stamp; the program runs unlocked,
    // and a call made meanwhile is judged against the stamp already set.
    std::mutex m_lock;
    std::optional<Clock::TimePoint> m_lastCaptureTime;
};

} // namespace kiv::shell
