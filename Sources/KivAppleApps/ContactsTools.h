/*
 * Declares the contacts tools: static tables of names and definitions, an execute that dispatches
 * to one private handler per tool, and static formatters that need no driver.
 */
#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/ContactsDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "contacts" tool family over one Contacts driver.
class ContactsTools {
public:
    static constexpr int defaultListLimit = 200;
    static constexpr int defaultSearchLimit = 50;
    // Upper bound on `limit` for both list and search, applied before the driver's own caps.
    static constexpr int maxToolLimit = 1000;

    // `approval` is asked before a call that creates, changes, deletes or sends.
    explicit ContactsTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval = {});

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    // `toolName` must be one of toolNames; another name gives an error.
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string formatSummaries(const std::vector<ContactsDriver::Summary>& summaries);
    static std::string formatContact(const ContactsDriver::Contact& contact);

private:
    Expected<std::string> list(const ToolArgs& args);
    Expected<std::string> search(const ToolArgs& args);
    Expected<std::string> read(const ToolArgs& args);
    Expected<std::string> create(const ToolArgs& args);
    Expected<std::string> remove(const ToolArgs& args);

    // Must stay declared before m_runner, as the constructor copies the runner for it and then
    // moves the pointer.
    ContactsDriver m_driver;
    // The same runner the driver uses, kept here because the approval check needs it too.
    std::shared_ptr<ScriptRunner> m_runner;
    ActionApproval m_approval;
};

} // namespace kiv::appleapps
