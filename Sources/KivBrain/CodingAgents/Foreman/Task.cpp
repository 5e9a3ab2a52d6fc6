#include "KivForeman/Task.h"

#include <array>
#include <chrono>

namespace kiv::foreman {

namespace {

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

double secondsSince1970(time::TimePoint moment) { return std::chrono::duration<double>(moment.time_since_epoch()).count(); }

time::TimePoint fromSecondsSince1970(double seconds)
{
    return time::TimePoint(std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace kiv::foreman
