#include "KivCanvas/CanvasCalendar.h"

#include <ctime>

namespace kiv::canvas {

time::TimePoint CanvasCalendar::startOfDay(time::TimePoint moment) const
{
    if (!m_offset)
        return time::startOfLocalDay(moment);
    auto wallClock = moment + *m_offset;
    return std::chrono::floor<std::chrono::days>(wallClock) - *m_offset;
}

time::TimePoint CanvasCalendar::daysBefore(time::TimePoint moment, int days) const
{
    if (m_offset)
        return moment - std::chrono::days(days);
    // Through the local calendar, so a daylight-saving change in between
    // keeps the wall-clock time.
    auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    auto rest = moment - whole;
    std::time_t seconds = time::Clock::to_time_t(whole);
    std::tm fields {};
    localtime_r(&seconds, &fields);
    fields.tm_mday -= days;
    fields.tm_isdst = -1;
    return time::Clock::from_time_t(std::mktime(&fields)) + rest;
}

} // namespace kiv::canvas
