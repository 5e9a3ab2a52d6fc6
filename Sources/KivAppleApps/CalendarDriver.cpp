#include "KivAppleApps/CalendarDriver.h"

#include "KivAppleApps/ScriptText.h"
#include "KivAppleApps/ScriptDates.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::appleapps {

namespace {

constexpr std::size_t calendarFields = 2;
constexpr std::size_t eventFields = 8;

std::string namedCalendar(const std::string& name)
{
    return "calendar " + quotedLiteral(name);
}

std::string calendarsExpression(const std::optional<std::string>& name)
{
    return name ? namedCalendar(*name) : "every calendar";
}

std::string joinedFields(std::initializer_list<std::string_view> expressions)
{
    std::string out;
    for (auto expression : expressions) {
        if (!out.empty())
            out += " & \"\x1E\" & ";
        out += expression;
    }
    return out + " & \"\x1F\"";
}

bool readsTrue(const std::string& text)
{
    return text::lowercased(text) == "true";
}

} // namespace

CalendarDriver::CalendarDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

std::string CalendarDriver::listCalendarsScript()
{
    return scriptLines({
        "tell application \"Calendar\"",
        "    set out to \"\"",
        "    repeat with c in (every calendar)",
        "        set out to out & " + joinedFields({ "(name of c)", "(writable of c as text)" }),
        "    end repeat",
        "    return out",
        "end tell",
    });
}

std::string CalendarDriver::eventsScript(time::TimePoint from, time::TimePoint to, const std::optional<std::string>& calendarName)
{
    return scriptLines({
        "tell application \"Calendar\"",
        "    " + appleScriptDateAssignment("_start", from, dateIndent),
        "    " + appleScriptDateAssignment("_end", to, dateIndent),
        "    set out to \"\"",
        "    repeat with c in (" + calendarsExpression(calendarName) + ")",
        "        try",
        "            set evs to (every event of c whose start date ≥ _start and start date ≤ _end)",
        "            repeat with e in evs",
        "                set out to out & "
            + joinedFields({ "(uid of e)", "(summary of e)", "(location of e as text)", "(description of e as text)",
                "((start date of e) as «class isot» as string)", "((end date of e) as «class isot» as string)", "(name of c)",
                "(allday event of e as text)" }),
        "            end repeat",
        "        end try",
        "    end repeat",
        "    return out",
        "end tell",
    });
}

std::string CalendarDriver::createScript(const CreateRequest& request)
{
    const std::string target = request.calendarName ? namedCalendar(*request.calendarName) : "(first calendar whose writable is true)";
    return scriptLines({
        "tell application \"Calendar\"",
        "    " + appleScriptDateAssignment("_start", request.start, dateIndent),
        "    " + appleScriptDateAssignment("_end", request.end, dateIndent),
        "    tell " + target,
        "        set newEv to make new event with properties {summary:\"" + sanitize(request.title)
            + "\", start date:_start, end date:_end, location:\"" + sanitize(request.location.value_or("")) + "\", description:\""
            + sanitize(request.notes.value_or("")) + "\", allday event:" + (request.allDay ? "true" : "false") + "}",
        "    end tell",
        "    return uid of newEv",
        "end tell",
    });
}

std::string CalendarDriver::deleteScript(const std::string& id, const std::optional<std::string>& calendarName)
{
    // The answer tells a deleted event from a uid that no calendar holds.
    return scriptLines({
        "tell application \"Calendar\"",
        "    repeat with c in (" + calendarsExpression(calendarName) + ")",
        "        try",
        "            set targetEv to (first event of c whose uid is \"" + sanitize(id) + "\")",
        "            delete targetEv",
        "            return \"found\"",
        "        end try",
        "    end repeat",
        "    return \"not found\"",
        "end tell",
    });
}

std::vector<CalendarDriver::Calendar> CalendarDriver::parseCalendars(const ScriptRows& rows)
{
    std::vector<Calendar> calendars;
    for (const auto& row : rows) {
        if (row.size() < calendarFields || row[0].empty())
            continue;
        calendars.push_back({ row[0], readsTrue(row[1]) });
    }
    return calendars;
}

std::vector<CalendarDriver::Event> CalendarDriver::parseEvents(const ScriptRows& rows)
{
    std::vector<Event> events;
    for (const auto& row : rows) {
        if (row.size() < eventFields || row[0].empty())
            continue;
        events.push_back({ row[0], row[1], row[2], row[3], readZonedDate(row[4]), readZonedDate(row[5]), row[6], readsTrue(row[7]) });
    }
    return events;
}

AppleExpected<std::vector<CalendarDriver::Calendar>> CalendarDriver::listCalendars()
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listCalendarsScript(), appName, parseCalendars);
}

AppleExpected<std::vector<CalendarDriver::Event>> CalendarDriver::events(
    time::TimePoint from, time::TimePoint to, const std::optional<std::string>& calendarName)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, eventsScript(from, to, calendarName), appName, parseEvents);
}

AppleExpected<std::string> CalendarDriver::create(const CreateRequest& request)
{
    std::lock_guard serial(m_serial);
    return m_runner->run(createScript(request), appName, ScriptRunner::defaultTimeout);
}

AppleExpected<CalendarDriver::Deletion> CalendarDriver::deleteEvent(const std::string& id, const std::optional<std::string>& calendarName)
{
    std::lock_guard serial(m_serial);
    return runFinding(*m_runner, deleteScript(id, calendarName), appName, Deletion::deleted, Deletion::notFound);
}

} // namespace kiv::appleapps
