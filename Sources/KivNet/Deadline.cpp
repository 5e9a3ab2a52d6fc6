/*
 * Runs an operation on a worker thread while the calling thread waits for the first of three
 * events: the worker finishing, the caller's token firing or the deadline passing. The worker and
 * the cancellation callback report through one mutex-guarded record. A lost race cancels the
 * operation's own token, and the worker is joined on either outcome.
 */
#include "KivNet/Deadline.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kiv::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this a deadline cannot be counted in nanoseconds and never comes.
constexpr double kLongestDeadlineSeconds = 9.0e9;

std::optional<Clock::time_point> deadlineAfter(double seconds)
{
    // NaN needs its own test: it compares false with everything, so it would otherwise reach the
    // integer cast below.
    if (std::isnan(seconds) || seconds <= 0)
        return Clock::now();
    if (seconds >= kLongestDeadlineSeconds)
        return std::nullopt;
    // 1.5 seconds becomes 1'500'000'000; the bound above keeps the product within 64 bits, as
    // 9.0e18 is below about 9.22e18.
    auto nanoseconds = static_cast<std::int64_t>(seconds * 1'000'000'000.0);
    return Clock::now() + std::chrono::nanoseconds(nanoseconds);
}

struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished { false };
    bool callerCancelled { false };
};

} // namespace

std::optional<FetchError> raceAgainstDeadline(double seconds,
    const std::function<void(const std::shared_ptr<http::CancellationToken>&)>& operation,
    const std::shared_ptr<http::CancellationToken>& callerCancellation)
{
    const auto deadline = deadlineAfter(seconds);
    Race race;
    auto cancellation = http::CancellationToken::create();
    std::exception_ptr thrown;

    http::CancellationToken::Subscription callerWatch;
    if (callerCancellation) {
        callerWatch = callerCancellation->onCancel([&race] {
            std::lock_guard lock(race.mutex);
            race.callerCancelled = true;
            race.changed.notify_all();
        });
    }

    std::thread worker([&] {
        try {
            operation(cancellation);
        } catch (...) {
            // Written without the lock; the join orders it before the read below.
            thrown = std::current_exception();
        }
        std::lock_guard lock(race.mutex);
        race.finished = true;
        race.changed.notify_all();
    });

    bool operationWon = false;
    bool callerCancelled = false;
    {
        std::unique_lock lock(race.mutex);
        auto settled = [&race] { return race.finished || race.callerCancelled; };
        if (deadline)
            race.changed.wait_until(lock, *deadline, settled);
        else
            race.changed.wait(lock, settled);
        // Copied once under the lock: an operation that finishes after this point has still lost,
        // while one already finished wins even if the caller cancelled too.
        operationWon = race.finished;
        callerCancelled = race.callerCancelled;
    }
    if (!operationWon)
        cancellation->cancel();
    // The worker uses this frame's locals by reference, so no return may come before the join.
    worker.join();
    // An exception takes precedence over a timeout or cancellation, even when the race was lost.
    if (thrown)
        std::rethrow_exception(thrown);
    if (operationWon)
        return std::nullopt;
    if (callerCancelled)
        return FetchError::underlying(http::HttpError { http::HttpErrorKind::cancelled, "the operation was cancelled" });
    return FetchError::absoluteTimeout(seconds);
}

} // namespace kiv::net::detail
