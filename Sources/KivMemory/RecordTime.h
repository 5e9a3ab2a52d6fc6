#pragma once

#include "KivBase/Time.h"

#include <chrono>

namespace kiv::memory {

inline constexpr double kSecondsPerDay = 86'400;

// The stores keep moments as fractional seconds since the Unix epoch, at the
// clock's full precision (unlike time::fromUnixSeconds' default, which rounds
// to the millisecond), so a moment read and written back is the same double.
inline double secondsSince1970(time::TimePoint moment)
{
    return time::unixSeconds(moment);
}

// A count no clock can hold (not finite, or centuries away) reads as the
// epoch, as a store's damaged row must not end the program.
inline time::TimePoint timePointFromSeconds(double seconds)
{
    return time::fromUnixSeconds(seconds, "seconds", time::Resolution::clock).value_or(time::TimePoint {});
}

} // namespace kiv::memory
