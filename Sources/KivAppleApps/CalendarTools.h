#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/CalendarDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "calendar" tool family over one Calendar driver.
class CalendarTools {
public:
    static constexpr std::size_t maxEventLines = 100;

    // `approval` is asked before an event is created or deleted; `now` is
    // the clock calendar_today starts from.
    explicit CalendarTools(
        std::shared_ptr<ScriptRunner> runner, ActionApproval approval = {}, std::function<time::TimePoint()> now = time::Clock::now);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string formatEvents(const std::vector<CalendarDriver::Event>& events);
    // 23:59:59 local of the day holding `moment`.
    static time::TimePoint endOfLocalDay(time::TimePoint moment);

private:
    Expected<std::string> listCalendars();
    Expected<std::string> events(const ToolArgs& args);
    Expected<std::string> today(const ToolArgs& args);
    Expected<std::string> createEvent(const ToolArgs& args);
    Expected<std::string> deleteEvent(const ToolArgs& args);

    CalendarDriver m_driver;
    std::shared_ptr<ScriptRunner> m_runner;
    ActionApproval m_approval;
    std::function<time::TimePoint()> m_now;
};

} // namespace kiv::appleapps
