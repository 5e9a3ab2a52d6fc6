#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kiv::usage {

// Calendar arithmetic in the user's current time zone, for the usage windows.
struct LocalCalendar {
    using Clock = std::chrono::system_clock;

    // Local midnight at the start of the day that holds `moment`.
    static Clock::time_point startOfDay(Clock::time_point moment);
    // The same local time of day `days` calendar days later (negative: earlier);
    // nothing when the date cannot be formed.
    static std::optional<Clock::time_point> addingDays(Clock::time_point moment, int days);
    // The day as "MM/dd".
    static std::string monthDayLabel(Clock::time_point moment);
};

} // namespace kiv::usage
