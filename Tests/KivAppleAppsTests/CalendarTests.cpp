// The Calendar driver's scripts and parsing, and the calendar tools' readings
// and answers, over a recording runner.

#include "KivAppleApps/CalendarTools.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

namespace kiv::appleapps::test {
namespace {

using Event = CalendarDriver::Event;

// A timed event in the "Work" calendar with empty text fields; either end may be missing.
Event event(std::string id, std::string summary, std::optional<time::TimePoint> start, std::optional<time::TimePoint> end)
{
    return { std::move(id), std::move(summary), "", "", start, end, "Work", false };
}

// Runs the tools against a recorded runner and a host that approves everything. The test and the
// tools share the runner, so a test sets the next answer through it and reads back the script that
// was sent. `tools` is built from the two members above it and must stay below them.
struct CalendarToolsFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    TestHost host { true };
    // The fixed clock gives `calendar_today` a known moment, 09:30 on 4 March 2025.
    CalendarTools tools { runner, host.approval(), [] { return localMoment(2025, 3, 4, 9, 30, 0); } };

    // Folds answer and error into one string, marking errors with "error: ", so that tables can
    // compare either kind.
    std::string call(const std::string& name, const nlohmann::json& args)
    {
        auto answer = tools.execute(name, args.get<ToolArgs>());
        return answer ? *answer : "error: " + answer.error().message;
    }
};

TEST(CalendarDriverTest, WritesEachScriptAsGiven)
{
    const auto start = localMoment(2025, 3, 4, 9, 30, 0);
    const auto end = localMoment(2025, 3, 4, 23, 59, 59);
    struct Case {
        std::string golden;
        std::string script;
    };
    // Scripts are compared as whole texts, spaces and line breaks included. The quotes in `Work
    // "A"` and the `--` in the notes, which starts a comment in AppleScript, check that given text
    // stays inside its string literal.
    const std::vector<Case> cases {
        { "calendar_list.applescript", CalendarDriver::listCalendarsScript() },
        { "calendar_events_all.applescript", CalendarDriver::eventsScript(start, end, std::nullopt) },
        { "calendar_events_named.applescript", CalendarDriver::eventsScript(start, end, "Work \"A\"") },
        { "calendar_create_default.applescript", CalendarDriver::createScript({ "Standup", start, end, std::nullopt, std::nullopt, std::nullopt, false }) },
        { "calendar_create_named.applescript", CalendarDriver::createScript({ "Trip", start, end, "Berlin", "bring -- passport", "Home", true }) },
        { "calendar_delete_all.applescript", CalendarDriver::deleteScript("E1", std::nullopt) },
        { "calendar_delete_named.applescript", CalendarDriver::deleteScript("E1", "Work") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.script, goldenScript(c.golden)) << c.golden << ":\n" << c.script;
}

TEST(CalendarDriverTest, ParsesCalendarsAndEventsKeepingOnlyWholeRows)
{
    // Two of the five rows survive. A row needs a name and a flag, so the one with an empty name,
    // the lone "Odd" and the empty row after the last separator are dropped. The flag is read in
    // any letter case.
    auto calendars = CalendarDriver::parseCalendars(splitStructured("Work\x1ETRUE\x1F" "Birthdays\x1E" "false\x1F\x1Etrue\x1F" "Odd\x1F"));
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0], (CalendarDriver::Calendar { "Work", true }));
    EXPECT_EQ(calendars[1], (CalendarDriver::Calendar { "Birthdays", false }));

    // A whole event row has eight fields: id, title, two texts, start, end, calendar and the
    // all-day flag.
    std::string text = "E1\x1EStandup\x1E\x1E\x1E" "2025-03-04T09:00:00+01:00\x1E" "2025-03-04T10:00:00.5+01:00\x1EWork\x1E" "false\x1F";
    // A ninth field does no harm, and an end that is empty doesn't cost the row its place.
    text += "E2\x1E" "Off\x1E" "Desk\x1En\x1E" "2025-03-04T09:00:00\x1E\x1EHome\x1ETrue\x1E" "extra\x1F";
    // Only seven fields, with the flag missing, so this row is dropped.
    text += "E3\x1E" "Short\x1E\x1E\x1E\x1E\x1E" "Work\x1F";
    auto events = CalendarDriver::parseEvents(splitStructured(text));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(time::iso8601(*events[0].startDate), "2025-03-04T08:00:00Z");
    EXPECT_EQ(time::iso8601(*events[0].endDate), "2025-03-04T09:00:00Z");
    // The start has no zone and is left unset, but the event itself is kept.
    EXPECT_FALSE(events[1].startDate.has_value());
    EXPECT_TRUE(events[1].allDay);
    EXPECT_EQ(events[1].calendarName, "Home");
}

TEST(CalendarToolsTest, DefinitionsAreTheCatalogueText)
{
    EXPECT_EQ(CalendarTools::toolNames(),
        (std::vector<std::string> { "calendar_list", "calendar_events", "calendar_today", "calendar_create_event", "calendar_delete_event" }));
    // The expected texts list their keys alphabetically, the order in which nlohmann::json keeps
    // them by default.
    EXPECT_EQ(CalendarTools::definition("calendar_list")->dump(),
        R"({"description":"List every calendar configured in Calendar.app (iCloud, Google, Exchange, CalDAV). Returns name and writable flag.","name":"calendar_list","parameters":{"properties":{},"required":[],"type":"object"}})");
    EXPECT_EQ(CalendarTools::definition("calendar_delete_event")->dump(),
        R"({"description":"Delete an event by UID. Optionally narrow by calendar to speed lookup.","name":"calendar_delete_event","parameters":{"properties":{"calendar":{"description":"Optional calendar name.","type":"string"},"id":{"description":"Event UID (from calendar_events / calendar_create_event).","type":"string"}},"required":["id"],"type":"object"}})");
    EXPECT_EQ(CalendarTools::definition("calendar_create_event")->at("parameters").at("required").dump(), R"(["title","start","end"])");
    EXPECT_EQ(CalendarTools::definition("calendar_create_event")->at("parameters").at("properties").at("allDay").dump(),
        R"({"description":"All-day event flag (default false).","type":"boolean"})");
    EXPECT_FALSE(CalendarTools::definition("CALENDAR_LIST").has_value());
}

TEST_F(CalendarToolsFixture, RequirementsComeBeforeAnyScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    // Requirements are checked in the order title, start, end, and the first one missing is named.
    // A value of the wrong type counts as missing, and so does an empty string, yet a title of one
    // space passes and the complaint moves on to `start`. Tool names must match in letter case
    // too.
    const std::vector<Case> cases {
        { "calendar_events", nlohmann::json::object(), "error: calendar_events requires ISO-8601 `start`." },
        { "calendar_events", { { "start", "2025-03-04T10:00:00" } }, "error: calendar_events requires ISO-8601 `start`." },
        { "calendar_events", { { "start", "2025-03-04" } }, "error: calendar_events requires ISO-8601 `start`." },
        { "calendar_events", { { "start", "2025-03-04T10:00:00Z" }, { "end", 5 } }, "error: calendar_events requires ISO-8601 `end`." },
        { "calendar_create_event", { { "title", "" } }, "error: calendar_create_event requires `title`." },
        { "calendar_create_event", { { "title", 3 } }, "error: calendar_create_event requires `title`." },
        { "calendar_create_event", { { "title", " " } }, "error: calendar_create_event requires ISO-8601 `start`." },
        { "calendar_create_event", { { "title", "T" }, { "start", "2025-03-04T10:00:00Z" } }, "error: calendar_create_event requires ISO-8601 `end`." },
        { "calendar_delete_event", { { "id", "" } }, "error: calendar_delete_event requires `id`." },
        { "CALENDAR_LIST", nlohmann::json::object(), "error: Unknown calendar tool: CALENDAR_LIST" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.tool, c.args), c.answer) << c.tool << " " << c.args.dump();
    // The log covers the whole table: none of the rows got as far as a script.
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(CalendarToolsFixture, ReadsTheWindowAndTheCalendarIntoTheScript)
{
    runner->answer("");
    // 10:00 at +02:00 is 08:00 UTC and so 9 o'clock in Berlin; 18:00 UTC becomes 19. The empty
    // calendar name counts as none given, which is why the script goes through every calendar.
    EXPECT_EQ(call("calendar_events", { { "start", "2025-03-04T10:00:00.250+02:00" }, { "end", "2025-03-04T18:00:00Z" }, { "calendar", "" } }),
        "No events in range.");
    auto script = runner->lastScript();
    EXPECT_NE(script.find("set hours of _start to 9\n"), std::string::npos) << script;
    EXPECT_NE(script.find("set hours of _end to 19\n"), std::string::npos) << script;
    EXPECT_NE(script.find("repeat with c in (every calendar)"), std::string::npos);
    EXPECT_EQ(runner->calls().back().appName, "Calendar");

    // Today's window starts at the present moment, not at midnight, so events from earlier in the
    // day are outside it.
    call("calendar_today", { { "calendar", "Work" } });
    script = runner->lastScript();
    EXPECT_NE(script.find("set hours of _start to 9\n        set minutes of _start to 30"), std::string::npos) << script;
    // The searched text spans several lines with their indent, which ties the hour, minute and
    // second to the same date variable in the right order.
    EXPECT_NE(script.find("set day of _end to 4\n        set hours of _end to 23\n        set minutes of _end to 59\n        set seconds of _end to 59"),
        std::string::npos)
        << script;
    EXPECT_NE(script.find("repeat with c in (calendar \"Work\")"), std::string::npos);
}

TEST_F(CalendarToolsFixture, CreatesTimedEventsUnlessAllDayIsABoolean)
{
    const nlohmann::json base { { "title", "Standup" }, { "start", "2025-03-04T08:00:00Z" }, { "end", "2025-03-04T09:00:00Z" } };
    struct Case {
        nlohmann::json extra;
        std::string inScript;
    };
    // Only a real boolean sets the all-day flag; the string "true" leaves the event timed. Without
    // a calendar name, or with an empty one, the event goes to the first writable calendar. Quotes
    // in the location arrive escaped.
    const std::vector<Case> cases {
        { { { "allDay", "true" } }, "allday event:false}" },
        { { { "allDay", true } }, "allday event:true}" },
        { nlohmann::json::object(), "    tell (first calendar whose writable is true)\n" },
        { { { "calendar", "" } }, "    tell (first calendar whose writable is true)\n" },
        { { { "calendar", "Home" }, { "location", "Room \"5\"" } }, "    tell calendar \"Home\"\n" },
        { { { "location", "Room \"5\"" } }, "location:\"Room \\\"5\\\"\", description:\"\"" },
    };
    runner->answer("UID-1");
    for (const auto& c : cases) {
        // Works on a copy, so the extra fields of one row don't leak into the next.
        auto args = base;
        args.update(c.extra);
        EXPECT_EQ(call("calendar_create_event", args), "Created ✓ (uid=UID-1)");
        EXPECT_NE(runner->lastScript().find(c.inScript), std::string::npos) << c.extra.dump() << "\n" << runner->lastScript();
    }
    // An empty answer means there is no uid to report, and the call fails instead of claiming
    // success.
    runner->answer("");
    EXPECT_EQ(call("calendar_create_event", base), "error: calendar_create_event: the app returned no id.");
}

TEST_F(CalendarToolsFixture, DeletingTellsAFoundEventFromAnUnknownId)
{
    // The script's own words tell the two cases apart. An unknown id is an ordinary answer,
    // without the "error: " mark.
    runner->answer("not found");
    EXPECT_EQ(call("calendar_delete_event", { { "id", "X" } }), "No event with id X.");
    runner->answer("found");
    EXPECT_EQ(call("calendar_delete_event", { { "id", "X" } }), "Deleted ✓");
}

TEST_F(CalendarToolsFixture, ListsCalendarsAndPassesFailuresOnByTheirText)
{
    runner->answer("Work\x1Etrue\x1FHolidays\x1E" "false\x1F");
    EXPECT_EQ(call("calendar_list", nlohmann::json::object()), "Work\nHolidays (read-only)");
    runner->answer("");
    EXPECT_EQ(call("calendar_list", nlohmann::json::object()), "No calendars configured.");
    // The script error passes through the shared mapping, where -600 means the application isn't
    // running, and gets the family's prefix here.
    runner->fail(-600, "x");
    EXPECT_EQ(call("calendar_list", nlohmann::json::object()), "error: calendar tool error: Calendar is not running.");
    // Built without approval or clock, which is enough for a call that only reads: the failure
    // comes from the runner and not from a missing confirmer.
    CalendarTools linux { std::make_shared<UnavailableScriptRunner>() };
    auto answer = linux.execute("calendar_today", {});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "calendar tool error: AppleScript drivers are macOS-only.");
}

TEST(CalendarToolsTest, FormatsEventsInUtcAndCutsTheListAtAHundred)
{
    const auto start = utc("2025-03-04T08:00:00Z");
    const auto end = utc("2025-03-04T09:00:00Z");
    EXPECT_EQ(CalendarTools::formatEvents({}), "No events in range.");
    EXPECT_EQ(CalendarTools::formatEvents({ event("E1", "Standup", start, end) }),
        "[E1] 2025-03-04T08:00:00Z → 2025-03-04T09:00:00Z — Standup (Work)");
    // A missing start shows as a question mark, and place and all-day mark appear only when the
    // event has them.
    Event trip { "E2", "Trip", "Berlin", "", std::nullopt, end, "Home", true };
    EXPECT_EQ(CalendarTools::formatEvents({ trip }), "[E2] ? → 2025-03-04T09:00:00Z — Trip @ Berlin [all-day] (Home)");
    // 09:00 in Berlin is 08:00 UTC.
    EXPECT_EQ(CalendarTools::formatEvents({ event("E3", "S", localMoment(2025, 3, 4, 9, 0, 0), std::nullopt) }),
        "[E3] 2025-03-04T08:00:00Z → ? — S (Work)");

    struct Case {
        std::size_t count;
        std::size_t lines;
        std::string lastLine;
    };
    // At most a hundred events are written out. With 150 there are 100 lines and one more that
    // counts the other 50, so 101; exactly 100 events fit without that extra line.
    for (const auto& c : std::vector<Case> { { 150, 101, "… and 50 more" }, { 100, 100, "[E99] 2025-03-04T08:00:00Z → 2025-03-04T09:00:00Z — Standup (Work)" } }) {
        std::vector<Event> events;
        for (std::size_t index = 0; index < c.count; ++index)
            events.push_back(event("E" + std::to_string(index), "Standup", start, end));
        auto text = CalendarTools::formatEvents(events);
        // The text has no line break at its end, so the number of lines is one more than the
        // number of breaks.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.lines);
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.lastLine);
    }
}

TEST(CalendarToolsTest, TodayEndsAtTheLastSecondOfTheLocalDay)
{
    struct Case {
        time::TimePoint now;
        time::TimePoint end;
    };
    // A day isn't always 24 hours long. On 30 March it has 23, and midnight plus 86399 seconds
    // would land at 00:59:59 on the 31st, so the end must come from the local calendar. In the
    // last row the moment is already the day's last second and must not move on to the next day.
    const std::vector<Case> cases {
        { localMoment(2025, 3, 4, 9, 30, 0), localMoment(2025, 3, 4, 23, 59, 59) },
        { localMoment(2025, 3, 30, 1, 0, 0), localMoment(2025, 3, 30, 23, 59, 59) }, // the day the clocks go forward
        { localMoment(2025, 10, 26, 23, 59, 59), localMoment(2025, 10, 26, 23, 59, 59) }, // and back
    };
    for (const auto& c : cases)
        EXPECT_EQ(time::iso8601(CalendarTools::endOfLocalDay(c.now)), time::iso8601(c.end));
}

} // namespace
} // namespace kiv::appleapps::test
