#pragma once

#include "KivBase/Scheduler.h"

#include <chrono>
#include <cstdint>

namespace kiv::brain {

// Dates read off a scheduler's clock, so the one timing seam that paces the
// fleet's timed work also dates what it records and reports.
class WallTime {
public:
    explicit WallTime(const Clock& clock)
        : m_clock(clock)
        , m_clockBase(clock.now())
        , m_wallBase(std::chrono::system_clock::now())
    {
    }

    std::chrono::system_clock::time_point now() const
    {
        return m_wallBase + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_clock.now() - m_clockBase);
    }

private:
    const Clock& m_clock;
    const Clock::TimePoint m_clockBase;
    const std::chrono::system_clock::time_point m_wallBase;
};

// A span of time in whole seconds, the fraction dropped.
inline std::int64_t wholeSeconds(std::chrono::nanoseconds span)
{
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

} // namespace kiv::brain
