/*
 * Converts dates between time points and script text. One function writes AppleScript lines that
 * set a date variable field by field, free of any locale's date format; the other reads an ISO
 * 8601 text.
 */
#include "KivAppleApps/ScriptDates.h"

#include <fmt/format.h>

namespace kiv::appleapps {

std::string appleScriptDateAssignment(std::string_view variable, time::TimePoint date, int indent)
{
    const std::tm parts = time::localParts(date);
    // One line feed followed by the blanks: an indent of 4 gives five characters.
    std::string lead(static_cast<std::size_t>(indent) + 1, ' ');
    lead.front() = '\n';
    // The day goes to 1 first: "current date" on the 31st would otherwise
    // roll a shorter month forward when the month is set.
    std::string out = fmt::format("set {} to current date", variable);
    out += fmt::format("{}set day of {} to 1", lead, variable);
    // std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2 and is
    // written as 2024 and 3.
    out += fmt::format("{}set year of {} to {}", lead, variable, parts.tm_year + 1900);
    out += fmt::format("{}set month of {} to {}", lead, variable, parts.tm_mon + 1);
    out += fmt::format("{}set day of {} to {}", lead, variable, parts.tm_mday);
    out += fmt::format("{}set hours of {} to {}", lead, variable, parts.tm_hour);
    out += fmt::format("{}set minutes of {} to {}", lead, variable, parts.tm_min);
    out += fmt::format("{}set seconds of {} to {}", lead, variable, parts.tm_sec);
    return out;
}

std::optional<time::TimePoint> readZonedDate(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

} // namespace kiv::appleapps
