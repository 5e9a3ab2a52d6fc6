#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/MessagesDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "messages" tool family over one Messages driver.
class MessagesTools {
public:
    static constexpr std::size_t maxBuddyLines = 200;

    // `approval` is asked before a call that creates, changes, deletes or sends.
    explicit MessagesTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval = {});

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string formatBuddies(const std::vector<MessagesDriver::Buddy>& buddies);

private:
    Expected<std::string> listBuddies(const ToolArgs& args);
    Expected<std::string> send(const ToolArgs& args);

    MessagesDriver m_driver;
    std::shared_ptr<ScriptRunner> m_runner;
    ActionApproval m_approval;
};

} // namespace kiv::appleapps
