/*
 * Converts between clock moments, ISO-8601 text, counts of seconds and the local calendar. Text is
 * parsed left to right by small readers that share one position, then checked as a whole before
 * any moment is built. Both second-based formats go through one pair of helpers that differ only
 * in the epoch passed in. Calendar work breaks a moment into fields, edits them and lets mktime
 * put them back together. Since those fields hold whole seconds, parsing and stepping set the
 * fraction aside and add it again at the end. Failures come back as an error or an empty optional.
 */
#include "KivBase/Time.h"

#include "KivBase/Ascii.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <utility>
#include <fmt/format.h>

namespace kiv::time {

namespace {

// gmtime_r fills the caller's own struct, so threads converting at once do not overwrite each
// other as they could with gmtime's shared buffer.
std::tm utcFields(std::time_t seconds)
{
    std::tm fields {};
    gmtime_r(&seconds, &fields);
    return fields;
}

std::tm localFields(std::time_t seconds)
{
    std::tm fields {};
    localtime_r(&seconds, &fields);
    return fields;
}

// Reads exactly `count` digits and moves `position` past them; on failure both `position` and
// `out` stay as they were. The digits are checked by hand because from_chars alone would accept a
// leading minus or stop early at a letter.
bool readDigits(std::string_view text, std::size_t& position, std::size_t count, int& out)
{
    if (position + count > text.size())
        return false;
    auto* begin = text.data() + position;
    for (std::size_t i = 0; i < count; ++i) {
        if (begin[i] < '0' || begin[i] > '9')
            return false;
    }
    std::from_chars(begin, begin + count, out);
    position += count;
    return true;
}

// Steps over `wanted` if it comes next and otherwise leaves `position` alone, so a caller may
// ignore the result to make a character optional.
bool expect(std::string_view text, std::size_t& position, char wanted)
{
    if (position >= text.size() || text[position] != wanted)
        return false;
    ++position;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day)
{
    return std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)).time_since_epoch().count();
}

} // namespace

std::string iso8601(TimePoint moment, Precision precision)
{
    auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count();
    // Division truncates toward zero, so negative counts are shifted to round down: -1 ms gives
    // (-1 - 999) / 1000 = -1, and the remainder below is -1 + 1000 = 999, printed as 23:59:59.999
    // of the day before the epoch.
    auto seconds = static_cast<std::time_t>(milliseconds >= 0 ? milliseconds / 1000 : (milliseconds - 999) / 1000);
    auto fields = utcFields(seconds);
    auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
        fields.tm_min, fields.tm_sec);
    if (precision == Precision::milliseconds)
        text += fmt::format(".{:03}", milliseconds - static_cast<std::int64_t>(seconds) * 1000);
    text += 'Z';
    return text;
}

namespace {

// 11,323 days of 86,400 seconds, from 1970-01-01 to 2001-01-01.
constexpr std::int64_t kReferenceDateUnixSeconds = 978'307'200;

// The whole seconds the clock holds, a second short of each end so a
// fraction added to them still fits.
std::pair<std::int64_t, std::int64_t> representableSeconds()
{
    using std::chrono::seconds;
    auto lowest = std::chrono::ceil<seconds>(TimePoint::min().time_since_epoch()).count() + 1;
    auto highest = std::chrono::floor<seconds>(TimePoint::max().time_since_epoch()).count() - 1;
    return { lowest, highest };
}

bool representable(std::int64_t secondsSinceEpoch)
{
    auto [lowest, highest] = representableSeconds();
    return secondsSinceEpoch >= lowest && secondsSinceEpoch <= highest;
}

std::string representableDays()
{
    auto [lowest, highest] = representableSeconds();
    auto day = [](std::int64_t seconds) { return iso8601(TimePoint(std::chrono::seconds(seconds))).substr(0, 10); };
    // One day in from each end, so both dates named can be held from their first second to their
    // last.
    return fmt::format("{} to {}", day(lowest + 86400), day(highest - 86400));
}

// The one conversion from a count of seconds: `epochUnixSeconds` is where
// the count starts, `epochName` how the error names it. The whole seconds and
// the fraction are taken apart first (both exactly), so neither the epoch
// nor the clock's large count rounds the fraction, and a moment written back
// with secondsAfter() gives the same double again.
Expected<TimePoint> fromSecondsAfter(
    double seconds, std::int64_t epochUnixSeconds, std::string_view epochName, std::string_view field, Resolution resolution)
{
    if (!std::isfinite(seconds))
        return fail(fmt::format("Field \"{}\" holds {}, which is not a time.", field, seconds));
    // Rounding down keeps the fraction from going negative: -1.25 splits into -2 and 0.75.
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole;
    auto [lowest, highest] = representableSeconds();
    const double unixWhole = whole + static_cast<double>(epochUnixSeconds);
    // Compared as doubles, before the cast below, because converting a double too large for the
    // integer type is undefined behaviour.
    if (unixWhole < static_cast<double>(lowest) || unixWhole > static_cast<double>(highest))
        return fail(fmt::format("Field \"{}\" holds {} seconds since {}, outside the dates this program can hold ({}).", field, seconds, epochName,
            representableDays()));
    const TimePoint start { std::chrono::seconds(static_cast<std::int64_t>(whole) + epochUnixSeconds) };
    switch (resolution) {
    case Resolution::milliseconds:
        // Rounding can reach a full second: 0.9996 becomes 1000 ms and carries into the next one.
        // The spare second in representableSeconds() leaves room for that.
        return start + std::chrono::milliseconds(std::llround(fraction * 1e3));
    case Resolution::microseconds:
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(std::llround(fraction * 1e6)));
    case Resolution::clock:
        break;
    }
    return start + std::chrono::round<Clock::duration>(std::chrono::duration<double>(fraction));
}

// The moment as seconds after `epochUnixSeconds`, its whole seconds and its
// fraction apart for the same reason.
double secondsAfter(TimePoint moment, std::int64_t epochUnixSeconds)
{
    const auto sinceEpoch = moment.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    // The epoch is subtracted as an integer, and the fraction joins only after that, so it is
    // rounded once.
    return static_cast<double>(whole.count() - epochUnixSeconds) + std::chrono::duration<double>(sinceEpoch - whole).count();
}

} // namespace

Expected<TimePoint> fromUnixSeconds(double seconds, std::string_view field, Resolution resolution)
{
    return fromSecondsAfter(seconds, 0, "1970-01-01", field, resolution);
}

double unixSeconds(TimePoint moment)
{
    return secondsAfter(moment, 0);
}

double secondsSinceReferenceDate(TimePoint moment)
{
    return secondsAfter(moment, kReferenceDateUnixSeconds);
}

Expected<TimePoint> fromSecondsSinceReferenceDate(double seconds, std::string_view field)
{
    return fromSecondsAfter(seconds, kReferenceDateUnixSeconds, "2001-01-01", field, Resolution::clock);
}

std::string fileNameStamp(TimePoint moment)
{
    // The default precision leaves out the fraction, so no point ends up in the name.
    auto stamp = iso8601(moment);
    std::erase(stamp, '-');
    std::erase(stamp, ':');
    return stamp;
}

Expected<TimePoint> parseIso8601(std::string_view text)
{
    // Quotes at most 64 bytes of the input, so a huge text cannot swell the message.
    auto invalid = [&] { return fail(fmt::format("\"{}\" is not an ISO-8601 date and time such as 2026-01-31T09:30:00Z.", text.substr(0, 64))); };
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The || chain stops at the first failure, and each reader starts where the one before it
    // stopped, so the order of the calls is the format itself.
    if (!readDigits(text, at, 4, year) || !expect(text, at, '-') || !readDigits(text, at, 2, month) || !expect(text, at, '-')
        || !readDigits(text, at, 2, day))
        return invalid();
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' '))
        return invalid();
    ++at;
    if (!readDigits(text, at, 2, hour) || !expect(text, at, ':') || !readDigits(text, at, 2, minute) || !expect(text, at, ':')
        || !readDigits(text, at, 2, second))
        return invalid();
    std::chrono::nanoseconds fraction { 0 };
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        std::int64_t scale = 100'000'000;
        std::size_t digits = 0;
        while (at < text.size() && base::isAsciiDigit(text[at])) {
            // The first digit counts 100,000,000 ns, so ".5" is half a second. After the ninth
            // digit `scale` is 0, and further digits are consumed without adding anything.
            fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return invalid();
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int offsetHours = 0, offsetMinutesPart = 0;
        if (!readDigits(text, at, 2, offsetHours))
            return invalid();
        // The result is ignored on purpose: the colon is optional, which admits both +05:30 and
        // +0530.
        expect(text, at, ':');
        if (!readDigits(text, at, 2, offsetMinutesPart))
            return invalid();
        offsetMinutes = sign * (offsetHours * 60 + offsetMinutesPart);
    } else {
        return invalid();
    }
    // Text left after the offset is refused here. Second 60 is let through for leap seconds and
    // rolls over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return invalid();
    auto date = std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) / std::chrono::day(static_cast<unsigned>(day));
    // Catches days the month does not have, such as February 30, which pass the plain limit of 31.
    if (!date.ok())
        return invalid();
    auto days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset says how far local time is ahead of UTC, so it is taken away: 10:00+02:00 is
    // 08:00 UTC.
    auto secondsSinceEpoch = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    // Has to come before the conversion to the clock's finer ticks, which could overflow for a
    // distant year.
    if (!representable(secondsSinceEpoch))
        return fail(fmt::format("\"{}\" is outside the dates this program can hold ({}).", text.substr(0, 64), representableDays()));
    return TimePoint(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(secondsSinceEpoch) + fraction));
}

Expected<TimePoint> parseLocalIso8601(std::string_view text)
{
    // Read as if in UTC, then the same wall-clock fields placed in the local zone.
    std::string zoned(text);
    // A text that already ends in an offset or a "Z" now has something left over after it, and
    // parseIso8601 refuses it.
    zoned += 'Z';
    auto asUtc = parseIso8601(zoned);
    if (!asUtc)
        return fail(fmt::format("\"{}\" is not a local ISO-8601 date and time such as 2026-01-31T09:30:00.", text.substr(0, 64)));
    auto whole = std::chrono::floor<std::chrono::seconds>(*asUtc);
    auto fields = utcFields(Clock::to_time_t(whole));
    // A negative flag makes mktime work out from the zone's rules whether daylight saving applies
    // on that date; the 0 that gmtime_r left would claim standard time.
    fields.tm_isdst = -1;
    std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return fail(fmt::format("\"{}\" is not a local ISO-8601 date and time such as 2026-01-31T09:30:00.", text.substr(0, 64)));
    return Clock::from_time_t(seconds) + (*asUtc - whole);
}

TimePoint startOfLocalDay(TimePoint moment)
{
    auto fields = localFields(Clock::to_time_t(moment));
    fields.tm_hour = 0;
    fields.tm_min = 0;
    fields.tm_sec = 0;
    // The offset at midnight can differ from the one at `moment` on a day the clocks change, so
    // the flag from localtime_r must not be reused.
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

std::tm localParts(TimePoint moment)
{
    // Rounded down first, so half a second before the epoch belongs to second -1, not to second 0.
    return localFields(Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment)));
}

bool onSameLocalDay(TimePoint a, TimePoint b)
{
    auto x = localParts(a);
    auto y = localParts(b);
    // The day of the year already covers month and day, so together with the year it identifies
    // the date.
    return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

std::optional<TimePoint> addingLocal(TimePoint moment, CalendarStep step)
{
    auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    auto parts = localFields(Clock::to_time_t(whole));
    // The fields may leave their normal ranges, since mktime carries them over. All three steps
    // are added before that happens once: January 31 plus a month and a day is "February 32",
    // which is March 4 in a common year.
    parts.tm_mday += step.days;
    parts.tm_mon += step.months;
    parts.tm_year += step.years;
    // With the old flag kept, a step across a clock change would land an hour off the wall-clock
    // time.
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return Clock::from_time_t(seconds) + (moment - whole);
}

std::string localDayString(TimePoint moment)
{
    auto fields = localFields(Clock::to_time_t(moment));
    return fmt::format("{:04}-{:02}-{:02}", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

} // namespace kiv::time
