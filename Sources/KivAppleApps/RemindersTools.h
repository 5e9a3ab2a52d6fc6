/*
 * Offers reminder tools by name: static functions give the names and a tool's JSON definition, and
 * `execute` takes a name with its arguments and returns text or an error. The private handlers
 * return that same type and share the object's driver, script runner and approval gate.
 */
#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/RemindersDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "reminders" tool family over one Reminders driver.
class RemindersTools {
public:
    static constexpr std::size_t maxReminderLines = 200;

    // `approval` is asked before a call that creates, changes, deletes or sends.
    explicit RemindersTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval = {});

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string formatReminders(const std::vector<RemindersDriver::Reminder>& reminders);

private:
    Expected<std::string> listLists();
    Expected<std::string> list(const ToolArgs& args);
    Expected<std::string> create(const ToolArgs& args);
    Expected<std::string> complete(const ToolArgs& args);
    Expected<std::string> remove(const ToolArgs& args);

    // Members are initialised in the order declared here, so the driver is built before `m_runner`
    // exists and cannot be constructed from it.
    RemindersDriver m_driver;
    std::shared_ptr<ScriptRunner> m_runner;
    ActionApproval m_approval;
};

} // namespace kiv::appleapps
