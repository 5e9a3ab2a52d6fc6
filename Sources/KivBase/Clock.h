#pragma once

#include <chrono>
#include <mutex>

namespace kiv::base {

// Where timed code reads the time, so tests can move it by hand instead of
// waiting for it.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Duration = std::chrono::system_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The system's wall clock.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
};

// A clock that stands still until its owner moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint {});

    TimePoint now() const override;
    void advance(Duration by);
    // Moves the clock to `moment`; a moment in the past is ignored, so time
    // never runs backwards.
    void advanceTo(TimePoint moment);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
};

} // namespace kiv::base
