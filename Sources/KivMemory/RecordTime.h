#pragma once

#include "KivBase/Time.h"

#include <chrono>

namespace kiv::memory {

inline constexpr double kSecondsPerDay = 86'400;

// The stores keep moments as fractional seconds since the Unix epoch, at the
// clock's full precision (unlike time::fromUnixSeconds, which rounds to the
// millisecond).
inline double secondsSince1970(time::TimePoint moment)
{
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

inline time::TimePoint timePointFromSeconds(double seconds)
{
    return time::TimePoint(std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace kiv::memory
