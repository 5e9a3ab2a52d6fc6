#pragma once

#include "KivBase/Time.h"

#include <chrono>
#include <optional>

namespace kiv::canvas {

// What "a day" means for the canvas's backups: the user's time zone in the
// program, a fixed offset from UTC where a caller (a test) pins it.
class CanvasCalendar {
public:
    // The process's local time zone.
    static CanvasCalendar current() { return CanvasCalendar(std::nullopt); }
    static CanvasCalendar fixedOffset(std::chrono::minutes offsetFromUTC) { return CanvasCalendar(offsetFromUTC); }

    time::TimePoint startOfDay(time::TimePoint moment) const;
    // The same wall-clock time `days` calendar days earlier.
    time::TimePoint daysBefore(time::TimePoint moment, int days) const;
    bool isSameDay(time::TimePoint first, time::TimePoint second) const { return startOfDay(first) == startOfDay(second); }

private:
    explicit CanvasCalendar(std::optional<std::chrono::minutes> offset)
        : m_offset(offset)
    {
    }

    std::optional<std::chrono::minutes> m_offset;
};

} // namespace kiv::canvas
