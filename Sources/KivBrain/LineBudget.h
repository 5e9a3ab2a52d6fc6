#pragma once

#include <algorithm>
#include <chrono>

namespace kiv::brain {

// How many lines of one sort are written one by one: a burst of `burst`,
// then `perSecond` more each second; the rest are the writer's to count.
struct LineRate {
    double burst { 30 };
    double perSecond { 1 };
};

// The allowance of a LineRate as time passes. Not locked: its writer's own
// lock holds it.
class LineBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineBudget(LineRate rate = {})
        : m_rate(rate)
        , m_allowance(rate.burst)
    {
    }

    // Whether one more line may be written one by one at `now`.
    bool take(Clock::time_point now)
    {
        const std::chrono::duration<double> since = now - m_refilled;
        m_allowance = std::min(m_rate.burst, m_allowance + since.count() * m_rate.perSecond);
        m_refilled = now;
        if (m_allowance < 1)
            return false;
        m_allowance -= 1;
        return true;
    }

private:
    LineRate m_rate;
    double m_allowance;
    Clock::time_point m_refilled { Clock::now() };
};

} // namespace kiv::brain
