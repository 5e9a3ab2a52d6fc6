#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/MailDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

struct MailToolsOptions {
    // Asked before a message goes out or is deleted.
    ActionApproval approval {};
    // No attachment may come from a hidden folder of the home folder or
    // from the program's data folder, where keys and stores are kept.
    std::string homeDirectory {};
    std::string dataDirectory {};
};

// The "mail" tool family over one Mail driver.
class MailTools {
public:
    static constexpr int defaultLimit = 25;
    static constexpr int maxLimit = 1000;

    explicit MailTools(std::shared_ptr<ScriptRunner> runner, MailToolsOptions options = {});

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string summaryLine(const MailDriver::MessageSummary& summary);
    static std::string formatMessage(const MailDriver::Message& message);

private:
    Expected<std::string> listAccounts();
    Expected<std::string> listMailboxes(const ToolArgs& args);
    Expected<std::string> unread(const ToolArgs& args);
    Expected<std::string> search(const ToolArgs& args);
    Expected<std::string> read(const ToolArgs& args);
    Expected<std::string> markRead(const ToolArgs& args);
    Expected<std::string> flag(const ToolArgs& args);
    Expected<std::string> remove(const ToolArgs& args);
    Expected<std::string> move(const ToolArgs& args);
    Expected<std::string> compose(const std::string& toolName, const ToolArgs& args, MailDriver::Delivery delivery);
    Expected<std::string> reply(const ToolArgs& args);
    Expected<std::string> forward(const ToolArgs& args);

    std::optional<std::string> refusal(std::string_view toolName, const ToolArgs& args) const;
    // The first path that may not be attached.
    std::optional<std::string> disallowedAttachment(const std::vector<std::string>& paths) const;

    MailDriver m_driver;
    std::shared_ptr<ScriptRunner> m_runner;
    MailToolsOptions m_options;
};

} // namespace kiv::appleapps
