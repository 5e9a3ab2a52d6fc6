#include "KivCanvas/CanvasCalendar.h"

#include "KivBase/Time.h"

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
    return time::addingLocal(moment, { .days = -days }).value_or(moment - std::chrono::days(days));
}

} // namespace kiv::canvas
