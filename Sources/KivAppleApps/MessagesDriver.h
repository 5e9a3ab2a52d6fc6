#pragma once

#include "KivAppleApps/AppleScriptRunner.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// Text messages through the Messages app.
class MessagesDriver {
public:
    static constexpr std::string_view appName = "Messages";

    // The service goes into the script as a bare keyword, so only these two
    // can be named.
    enum class Service { iMessage, sms };

    struct Buddy {
        std::string handle;
        std::string name;
        std::string service;
        bool operator==(const Buddy&) const = default;
    };

    explicit MessagesDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<void> send(const std::string& to, const std::string& body, Service service);
    AppleExpected<std::vector<Buddy>> listBuddies(Service service);

    bool canRunScripts() const { return m_runner->canRunScripts(); }

    // "iMessage" or "SMS" in any letter case; nothing for any other text.
    static std::optional<Service> serviceNamed(std::string_view text);
    static std::string_view keyword(Service service);

    static std::string sendScript(const std::string& to, const std::string& body, Service service);
    static std::string listBuddiesScript(Service service);
    static std::vector<Buddy> parseBuddies(const ScriptRows& rows);

private:
    std::shared_ptr<ScriptRunner> m_runner;
    std::mutex m_serial;
};

} // namespace kiv::appleapps
