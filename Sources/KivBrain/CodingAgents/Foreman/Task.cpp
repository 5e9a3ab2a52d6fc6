/*
 * Converts task statuses to and from their text, and time points to and from seconds since 1970.
 */
#include "KivForeman/Task.h"

#include "KivBase/Time.h"

#include <array>
#include <chrono>

namespace kiv::foreman {

namespace {

// Indexed by enumerator value, so the order must match TaskStatus: inProgress is 2 and gives
// "in_progress".
constexpr std::array<std::string_view, 5> kStatusTexts { "queued", "dispatched", "in_progress", "complete", "failed" };

} // namespace

std::string_view statusText(TaskStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

std::optional<TaskStatus> taskStatusFromText(std::string_view text)
{
    for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
        if (kStatusTexts[i] == text)
            return static_cast<TaskStatus>(i);
    }
    return std::nullopt;
}

double secondsSince1970(time::TimePoint moment) { return time::unixSeconds(moment); }

time::TimePoint fromSecondsSince1970(double seconds)
{
    // Seconds that cannot be converted give the default time point, not an error.
    return time::fromUnixSeconds(seconds, "seconds", time::Resolution::clock).value_or(time::TimePoint {});
}

} // namespace kiv::foreman
