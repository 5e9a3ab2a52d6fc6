#include "KivBase/Clock.h"

namespace kiv::base {

Clock::TimePoint SystemClock::now() const
{
    return std::chrono::system_clock::now();
}

ManualClock::ManualClock(TimePoint start)
    : m_now(start)
{
}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::advance(Duration by)
{
    std::lock_guard lock(m_mutex);
    if (by > Duration::zero())
        m_now += by;
}

void ManualClock::advanceTo(TimePoint moment)
{
    std::lock_guard lock(m_mutex);
    if (moment > m_now)
        m_now = moment;
}

} // namespace kiv::base
