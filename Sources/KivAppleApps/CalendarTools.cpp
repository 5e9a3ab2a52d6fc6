#include "KivAppleApps/CalendarTools.h"

#include "KivAppleApps/ScriptDates.h"
#include "KivAppleApps/ToolDefinitions.h"

#include <chrono>
#include <fmt/format.h>

namespace kiv::appleapps {

namespace {

constexpr std::string_view calendarFilter = "Optional calendar name to filter by.";

const nlohmann::json& calendarDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("calendar_list",
            "List every calendar configured in Calendar.app (iCloud, Google, Exchange, CalDAV). Returns name and writable flag.", {}),
        toolDefinition("calendar_events", "List events between two ISO-8601 timestamps. Optionally restrict to a single calendar by name.",
            {
                { "start", "string", "ISO-8601 start timestamp (inclusive).", true },
                { "end", "string", "ISO-8601 end timestamp (inclusive).", true },
                { "calendar", "string", calendarFilter },
            }),
        toolDefinition("calendar_today",
            "List events from now through end-of-day in the user's local timezone. Convenience wrapper around calendar_events.",
            { { "calendar", "string", calendarFilter } }),
        toolDefinition("calendar_create_event",
            "Create a calendar event. Times are ISO-8601. If `calendar` is omitted the first writable calendar is used. Returns the new "
            "event's UID.",
            {
                { "title", "string", "Event title.", true },
                { "start", "string", "ISO-8601 start timestamp.", true },
                { "end", "string", "ISO-8601 end timestamp.", true },
                { "location", "string", "Optional location." },
                { "notes", "string", "Optional notes / description." },
                { "calendar", "string", "Optional calendar name. Defaults to first writable." },
                { "allDay", "boolean", "All-day event flag (default false)." },
            }),
        toolDefinition("calendar_delete_event", "Delete an event by UID. Optionally narrow by calendar to speed lookup.",
            {
                { "id", "string", "Event UID (from calendar_events / calendar_create_event).", true },
                { "calendar", "string", "Optional calendar name." },
            }),
    };
    return definitions.at(index);
}

std::optional<time::TimePoint> dateArgument(const ToolArgs& args, std::string_view key)
{
    auto text = textArgument(args, key);
    return text ? readZonedDate(*text) : std::nullopt;
}

std::string utcOrQuestionMark(const std::optional<time::TimePoint>& moment)
{
    return moment ? time::iso8601(*moment) : "?";
}

std::string eventLine(const CalendarDriver::Event& event)
{
    std::string line = fmt::format("[{}] {} → {} — {}", event.id, utcOrQuestionMark(event.startDate), utcOrQuestionMark(event.endDate), event.summary);
    if (!event.location.empty())
        line += " @ " + event.location;
    if (event.allDay)
        line += " [all-day]";
    return line + " (" + event.calendarName + ")";
}

} // namespace

CalendarTools::CalendarTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval, std::function<time::TimePoint()> now)
    : m_driver(runner)
    , m_runner(std::move(runner))
    , m_approval(std::move(approval))
    , m_now(std::move(now))
{
}

const std::vector<std::string>& CalendarTools::toolNames()
{
    static const std::vector<std::string> names { "calendar_list", "calendar_events", "calendar_today", "calendar_create_event",
        "calendar_delete_event" };
    return names;
}

std::optional<nlohmann::json> CalendarTools::definition(std::string_view name)
{
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return calendarDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> CalendarTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "calendar_list")
        return listCalendars();
    if (toolName == "calendar_events")
        return events(args);
    if (toolName == "calendar_today")
        return today(args);
    if (toolName == "calendar_create_event")
        return createEvent(args);
    if (toolName == "calendar_delete_event")
        return deleteEvent(args);
    return fail("Unknown calendar tool: " + toolName);
}

std::string CalendarTools::formatEvents(const std::vector<CalendarDriver::Event>& events)
{
    if (events.empty())
        return "No events in range.";
    std::vector<std::string> lines;
    lines.reserve(std::min(events.size(), maxEventLines + 1));
    for (const auto& event : events)
        lines.push_back(lines.size() < maxEventLines ? eventLine(event) : std::string());
    return limitedLines(lines, maxEventLines, "… and ");
}

time::TimePoint CalendarTools::endOfLocalDay(time::TimePoint moment)
{
    using namespace std::chrono_literals;
    auto nextDay = time::addingLocal(time::startOfLocalDay(moment), { .days = 1 });
    if (!nextDay)
        return moment;
    return *nextDay - 1s;
}

Expected<std::string> CalendarTools::listCalendars()
{
    auto calendars = m_driver.listCalendars();
    if (!calendars)
        return failedWith("calendar", calendars.error());
    if (calendars->empty())
        return "No calendars configured.";
    std::vector<std::string> lines;
    for (const auto& calendar : *calendars)
        lines.push_back(calendar.name + (calendar.writable ? "" : " (read-only)"));
    return limitedLines(lines, lines.size(), "");
}

Expected<std::string> CalendarTools::events(const ToolArgs& args)
{
    auto start = dateArgument(args, "start");
    if (!start)
        return fail("calendar_events requires ISO-8601 `start`.");
    auto end = dateArgument(args, "end");
    if (!end)
        return fail("calendar_events requires ISO-8601 `end`.");
    auto found = m_driver.events(*start, *end, nonEmptyTextArgument(args, "calendar"));
    if (!found)
        return failedWith("calendar", found.error());
    return formatEvents(*found);
}

Expected<std::string> CalendarTools::today(const ToolArgs& args)
{
    const auto now = m_now();
    auto found = m_driver.events(now, endOfLocalDay(now), nonEmptyTextArgument(args, "calendar"));
    if (!found)
        return failedWith("calendar", found.error());
    return formatEvents(*found);
}

Expected<std::string> CalendarTools::createEvent(const ToolArgs& args)
{
    auto title = nonEmptyTextArgument(args, "title");
    if (!title)
        return fail("calendar_create_event requires `title`.");
    auto start = dateArgument(args, "start");
    if (!start)
        return fail("calendar_create_event requires ISO-8601 `start`.");
    auto end = dateArgument(args, "end");
    if (!end)
        return fail("calendar_create_event requires ISO-8601 `end`.");
    CalendarDriver::CreateRequest request { *title, *start, *end, nonEmptyTextArgument(args, "location"), nonEmptyTextArgument(args, "notes"),
        nonEmptyTextArgument(args, "calendar"), booleanArgument(args, "allDay").value_or(false) };
    if (auto refused = m_approval.refusal(*m_runner, "calendar_create_event", args, CalendarDriver::appName))
        return fail(*refused);
    auto uid = m_driver.create(request);
    if (!uid)
        return failedWith("calendar", uid.error());
    if (uid->empty())
        return fail("calendar_create_event: the app returned no id.");
    return "Created ✓ (uid=" + *uid + ")";
}

Expected<std::string> CalendarTools::deleteEvent(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("calendar_delete_event requires `id`.");
    if (auto refused = m_approval.refusal(*m_runner, "calendar_delete_event", args, CalendarDriver::appName))
        return fail(*refused);
    auto deleted = m_driver.deleteEvent(*id, nonEmptyTextArgument(args, "calendar"));
    if (!deleted)
        return failedWith("calendar", deleted.error());
    if (*deleted == CalendarDriver::Deletion::notFound)
        return "No event with id " + *id + ".";
    return "Deleted ✓";
}

} // namespace kiv::appleapps
