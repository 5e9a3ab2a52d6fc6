/*
 * Answers the day questions of the usage windows by delegating to the local-time helpers of
 * KivBase.
 */
#include "KivUsage/LocalCalendar.h"

#include "KivBase/Time.h"

#include <ctime>

namespace kiv::usage {

using Clock = LocalCalendar::Clock;

Clock::time_point LocalCalendar::startOfDay(Clock::time_point moment) { return time::startOfLocalDay(moment); }

std::optional<Clock::time_point> LocalCalendar::addingDays(Clock::time_point moment, int days)
{
    return time::addingLocal(moment, { .days = days });
}

std::string LocalCalendar::monthDayLabel(Clock::time_point moment)
{
    std::tm parts = time::localParts(moment);
    // "03/05" needs five characters and a terminator, so the buffer has room to spare.
    char label[8] {};
    std::strftime(label, sizeof label, "%m/%d", &parts);
    return label;
}

} // namespace kiv::usage
