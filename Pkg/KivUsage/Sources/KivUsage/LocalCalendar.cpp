#include "KivUsage/LocalCalendar.h"

#include <ctime>

namespace kiv::usage {

namespace {

using Clock = LocalCalendar::Clock;

std::tm localParts(std::time_t seconds)
{
    std::tm parts {};
    localtime_r(&seconds, &parts);
    return parts;
}

std::optional<Clock::time_point> fromLocalParts(std::tm parts, Clock::duration fraction)
{
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return Clock::from_time_t(seconds) + fraction;
}

} // namespace

Clock::time_point LocalCalendar::startOfDay(Clock::time_point moment)
{
    std::tm parts = localParts(Clock::to_time_t(moment));
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    return fromLocalParts(parts, {}).value_or(moment);
}

std::optional<Clock::time_point> LocalCalendar::addingDays(Clock::time_point moment, int days)
{
    auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    std::tm parts = localParts(Clock::to_time_t(whole));
    parts.tm_mday += days;
    return fromLocalParts(parts, moment - whole);
}

std::string LocalCalendar::monthDayLabel(Clock::time_point moment)
{
    std::tm parts = localParts(Clock::to_time_t(moment));
    char label[8] {};
    std::strftime(label, sizeof label, "%m/%d", &parts);
    return label;
}

} // namespace kiv::usage
