#pragma once

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivBase/Time.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The user's calendars in the Calendar app, one script per operation.
class CalendarDriver {
public:
    static constexpr std::string_view appName = "Calendar";
    static constexpr int dateIndent = 8;

    struct Calendar {
        std::string name;
        bool writable { false };
        bool operator==(const Calendar&) const = default;
    };

    struct Event {
        std::string id;
        std::string summary;
        std::string location;
        std::string notes;
        std::optional<time::TimePoint> startDate;
        std::optional<time::TimePoint> endDate;
        std::string calendarName;
        bool allDay { false };
        bool operator==(const Event&) const = default;
    };

    struct CreateRequest {
        std::string title;
        time::TimePoint start;
        time::TimePoint end;
        std::optional<std::string> location;
        std::optional<std::string> notes;
        std::optional<std::string> calendarName;
        bool allDay { false };
    };

    enum class Deletion { deleted, notFound };

    explicit CalendarDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<std::vector<Calendar>> listCalendars();
    AppleExpected<std::vector<Event>> events(time::TimePoint from, time::TimePoint to, const std::optional<std::string>& calendarName);
    AppleExpected<std::string> create(const CreateRequest& request);
    AppleExpected<Deletion> deleteEvent(const std::string& id, const std::optional<std::string>& calendarName);

    bool canRunScripts() const { return m_runner->canRunScripts(); }

    static std::string listCalendarsScript();
    static std::string eventsScript(time::TimePoint from, time::TimePoint to, const std::optional<std::string>& calendarName);
    static std::string createScript(const CreateRequest& request);
    static std::string deleteScript(const std::string& id, const std::optional<std::string>& calendarName);

    static std::vector<Calendar> parseCalendars(const ScriptRows& rows);
    static std::vector<Event> parseEvents(const ScriptRows& rows);

private:
    std::shared_ptr<ScriptRunner> m_runner;
    std::mutex m_serial;
};

} // namespace kiv::appleapps
