/*
 * Supplies the waits, jitter and log lines behind the header's withRetry loop. After a failed
 * attempt that is not the last, the loop calls pauseAfterFailure, which works out the wait, logs
 * it, sleeps through the Pacing callbacks and doubles the loop's own delay variable. A stop
 * request makes it return false, which ends the loop.
 */
#include "KivAutonomy/RetryUtility.h"

#include "KivBase/KIVLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <random>

namespace kiv::autonomy::retry {

namespace {

constexpr std::string_view kRetrySubsystem = "Retry";
constexpr double kJitterSpan = 0.25;

std::chrono::nanoseconds wholeNanoseconds(double seconds)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

// The predicate never holds, so only the time limit or a stop request ends the wait.
bool stoppableSleep(std::chrono::nanoseconds wait, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, wait, [] { return false; });
    return !stop.stop_requested();
}

} // namespace

Pacing systemPacing(std::stop_token stop)
{
    // Held by shared pointers because std::function needs a copyable callable; copies of the
    // jitter then draw from one engine under one mutex.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device {}());
    auto mutex = std::make_shared<std::mutex>();
    return Pacing {
        .jitter = [engine, mutex] {
            std::lock_guard lock(*mutex);
            // The upper end is included, as the spread is meant to be symmetric.
            std::uniform_real_distribution<double> draw(-kJitterSpan, std::nextafter(kJitterSpan, 1.0));
            // The distribution excludes its upper bound, so that bound sits one step above 0.25;
            // the clamp cuts off anything past it.
            return std::clamp(draw(*engine), -kJitterSpan, kJitterSpan);
        },
        .sleep = stoppableSleep,
        .stop = std::move(stop),
    };
}

double jitteredWait(double delay, double jitter, double maxDelay)
{
    // The cap comes after the jitter: a delay of 28 with jitter 0.25 gives 35, cut to 30 under a
    // cap of 30.
    return std::min(delay * (1.0 + jitter), maxDelay);
}

std::string attemptFailedLine(int attempt, int maxAttempts, const Error& error, double waitSeconds)
{
    std::string line = fmt::format("Attempt {}/{} failed: {}. Retrying in {:.1f}s...", attempt, maxAttempts, error.message, waitSeconds);
    if (attempt + 1 == maxAttempts)
        line += " Last chance — make it count.";
    return line;
}

bool pauseAfterFailure(int attempt, int maxAttempts, const Error& error, double& delay, double maxDelay, const Pacing& pacing)
{
    const double wait = jitteredWait(delay, pacing.jitter ? pacing.jitter() : 0.0, maxDelay);
    base::KIVLog::warn(attemptFailedLine(attempt, maxAttempts, error, wait), kRetrySubsystem);
    if (pacing.stop.stop_requested())
        return false;
    if (pacing.sleep && !pacing.sleep(wholeNanoseconds(std::max(wait, 0.0)), pacing.stop))
        return false;
    // Doubles the delay without its jitter, so the jitter does not build up: 1 under a cap of 30
    // goes 2, 4, 8, 16, 30.
    delay = std::min(delay * 2.0, maxDelay);
    return true;
}

void logAllFailed(int maxAttempts, const Error& error)
{
    base::KIVLog::error(fmt::format("All {} attempts failed: {}", maxAttempts, error.message), kRetrySubsystem);
}

void withRetryQuiet(int maxAttempts, double baseDelay, const std::function<Expected<void>()>& operation, const Pacing& pacing)
{
    auto outcome = withRetry<void>(maxAttempts, baseDelay, kQuietMaxDelaySeconds, operation, pacing);
    if (!outcome)
        base::KIVLog::error("Quiet retry exhausted: " + outcome.error().message, kRetrySubsystem);
}

} // namespace kiv::autonomy::retry
