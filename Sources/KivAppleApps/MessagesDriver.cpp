/*
 * Builds AppleScript text for the Messages app, runs it through the ScriptRunner and turns the
 * answer into buddies or an error. The script builders and parseBuddies are static and touch no
 * state; send and listBuddies hold m_serial while their script runs, so one driver object runs one
 * script at a time. parseBuddies reads back the row layout that listBuddiesScript writes, so the
 * two have to change together.
 */
#include "KivAppleApps/MessagesDriver.h"

#include "KivAppleApps/ScriptText.h"
#include "KivText/Text.h"

namespace kiv::appleapps {

namespace {

// Handle, name and service, in the order listBuddiesScript writes them.
constexpr std::size_t buddyFields = 3;

} // namespace

MessagesDriver::MessagesDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

std::optional<MessagesDriver::Service> MessagesDriver::serviceNamed(std::string_view text)
{
    // Lowering the text first lets "SMS", "Sms" and "sms" all match the one lower-case spelling
    // below.
    const auto lowered = text::lowercased(text);
    if (lowered == "imessage")
        return Service::iMessage;
    if (lowered == "sms")
        return Service::sms;
    return std::nullopt;
}

std::string_view MessagesDriver::keyword(Service service)
{
    return service == Service::sms ? "SMS" : "iMessage";
}

std::string MessagesDriver::sendScript(const std::string& to, const std::string& body, Service service)
{
    // The recipient and the body go in through quotedLiteral, while the service stays unquoted
    // because AppleScript expects a keyword there.
    return scriptLines({
        "tell application \"Messages\"",
        "    set targetService to 1st service whose service type = " + std::string(keyword(service)),
        "    set targetBuddy to buddy " + quotedLiteral(to) + " of targetService",
        "    send " + quotedLiteral(body) + " to targetBuddy",
        "end tell",
    });
}

std::string MessagesDriver::listBuddiesScript(Service service)
{
    // The inner try keeps a buddy without a readable full name, leaving its name empty. The outer
    // try returns whatever was gathered so far, so a service that can't be found gives an empty
    // list and not a script error.
    return scriptLines({
        "tell application \"Messages\"",
        "    set out to \"\"",
        "    try",
        "        set targetService to 1st service whose service type = " + std::string(keyword(service)),
        "        repeat with b in (every buddy of targetService)",
        "            set bName to \"\"",
        "            try",
        "                set bName to (full name of b)",
        "            end try",
        "            set out to out & (handle of b) & \"\x1E\" & bName & \"\x1E\" & " + quotedLiteral(keyword(service)) + " & \"\x1F\"",
        "        end repeat",
        "    end try",
        "    return out",
        "end tell",
    });
}

std::vector<MessagesDriver::Buddy> MessagesDriver::parseBuddies(const ScriptRows& rows)
{
    std::vector<Buddy> buddies;
    // A name holding one \x1E, for example, gives four fields where three are expected.
    for (const auto& row : rows) {
        // A separator inside a name would shift the fields after it: such a
        // row is dropped rather than misread.
        if (row.size() != buddyFields || row[0].empty())
            continue;
        buddies.push_back({ row[0], row[1], row[2] });
    }
    return buddies;
}

AppleExpected<void> MessagesDriver::send(const std::string& to, const std::string& body, Service service)
{
    std::lock_guard serial(m_serial);
    auto answer = m_runner->run(sendScript(to, body, service), appName, ScriptRunner::defaultTimeout);
    if (!answer)
        return std::unexpected(answer.error());
    return {};
}

AppleExpected<std::vector<MessagesDriver::Buddy>> MessagesDriver::listBuddies(Service service)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listBuddiesScript(service), appName, parseBuddies);
}

} // namespace kiv::appleapps
