#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace kiv::autonomy {

// Retries a fallible operation with an exponentially growing, jittered and
// capped wait between attempts, logging each failed attempt under "Retry".
namespace retry {

inline constexpr double kQuietMaxDelaySeconds = 30.0;
inline constexpr std::string_view kCancelledMessage = "The operation was cancelled before its next attempt.";

struct Pacing {
    // A draw from -0.25 to 0.25, both ends included.
    std::function<double()> jitter;
    // Waits the time unless `stop` is requested first; false when it was.
    std::function<bool(std::chrono::nanoseconds, std::stop_token)> sleep;
    std::stop_token stop;
};

// The system's random source and a real, stoppable sleep.
Pacing systemPacing(std::stop_token stop = {});

// min(delay × (1 + jitter), maxDelay).
double jitteredWait(double delay, double jitter, double maxDelay);
// "Attempt 1/3 failed: <reason>. Retrying in 1.2s...", with the last-chance
// sentence when the next attempt is the last.
std::string attemptFailedLine(int attempt, int maxAttempts, const Error& error, double waitSeconds);

// Between two attempts: logs, then waits; false when stopped.
bool pauseAfterFailure(int attempt, int maxAttempts, const Error& error, double& delay, double maxDelay, const Pacing& pacing);
void logAllFailed(int maxAttempts, const Error& error);

// The operation's value from the first attempt that succeeds, else the last
// attempt's failure, or a cancellation once `pacing.stop` is requested
// between attempts. At least one attempt always runs.
template<typename T>
Expected<T> withRetry(int maxAttempts, double baseDelay, double maxDelay, const std::function<Expected<T>()>& operation,
    const Pacing& pacing = systemPacing())
{
    double delay = baseDelay;
    for (int attempt = 1;; ++attempt) {
        auto outcome = operation();
        if (outcome)
            return outcome;
        if (attempt >= maxAttempts) {
            logAllFailed(maxAttempts, outcome.error());
            return outcome;
        }
        if (!pauseAfterFailure(attempt, maxAttempts, outcome.error(), delay, maxDelay, pacing))
            return fail(std::string(kCancelledMessage));
    }
}

// For work whose failure the caller accepts: the final failure is logged, never returned.
void withRetryQuiet(int maxAttempts, double baseDelay, const std::function<Expected<void>()>& operation, const Pacing& pacing = systemPacing());

} // namespace retry

} // namespace kiv::autonomy
