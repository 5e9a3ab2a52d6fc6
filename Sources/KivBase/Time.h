#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The one home for ISO-8601 text and local-day arithmetic.
namespace kiv::time {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

enum class Precision {
    seconds, // 2026-12-17T01:30:08Z
    milliseconds, // 2026-12-17T01:30:08.123Z
};

// UTC with a "Z" suffix.
std::string iso8601(TimePoint moment, Precision precision = Precision::seconds);

// How finely a moment read from a count of seconds keeps its fraction.
enum class Resolution {
    milliseconds,
    microseconds,
    clock,
};

// The moment `seconds` after the Unix epoch, for records that keep time as
// fractional seconds, rounded to `resolution`. A count that is not finite or
// lies outside the dates the clock holds is an error naming `field`, so a
// decoder can hand it on as its own.
Expected<TimePoint> fromUnixSeconds(double seconds, std::string_view field, Resolution resolution = Resolution::milliseconds);

// The moment as fractional seconds since the Unix epoch, the form records
// keep; read back with fromUnixSeconds(..., Resolution::clock) it gives the
// same double again.
double unixSeconds(TimePoint moment);

// Seconds since 1 January 2001 00:00:00 UTC with a fraction, the date form of
// the records that keep the system's reference date, and back at the clock's
// own precision, bounded as fromUnixSeconds is. A count written, read and
// written again stays the same to the bit.
double secondsSinceReferenceDate(TimePoint moment);
Expected<TimePoint> fromSecondsSinceReferenceDate(double seconds, std::string_view field);

// "20261219T090000Z": a moment as part of a file name.
std::string fileNameStamp(TimePoint moment);

// Accepts "YYYY-MM-DDTHH:MM:SS" with optional fraction and a "Z" or ±HH:MM
// (or ±HHMM) offset; a missing offset is an error, not local time.
Expected<TimePoint> parseIso8601(std::string_view text);

// The same form without an offset, read as local wall-clock time; a text
// that carries an offset is an error here.
Expected<TimePoint> parseLocalIso8601(std::string_view text);

// Midnight at the start of the local calendar day holding `moment`.
TimePoint startOfLocalDay(TimePoint moment);

// The local calendar fields of the whole second holding `moment`.
std::tm localParts(TimePoint moment);
bool onSameLocalDay(TimePoint a, TimePoint b);

// A step along the local calendar; negative counts go back.
struct CalendarStep {
    int days { 0 };
    int months { 0 };
    int years { 0 };
};

// `moment` moved by `step` on the local calendar, with its wall-clock time
// and fraction kept across a daylight-saving change; a day that overflows its
// month carries (January 31 plus a month is in March). Nothing when the
// result cannot be represented.
std::optional<TimePoint> addingLocal(TimePoint moment, CalendarStep step);

// "YYYY-MM-DD" of the local calendar day holding `moment`.
std::string localDayString(TimePoint moment);

} // namespace kiv::time
