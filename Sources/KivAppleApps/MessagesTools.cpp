/*
 * Offers listing buddies and sending a text as two named tools on top of MessagesDriver. execute
 * picks the handler by tool name; the handler reads its arguments, calls the driver and turns the
 * result into text or a failure. Sending also has to pass the approval step before the driver is
 * called. toolNames and the definitions table are matched by position, so their order is shared.
 */
#include "KivAppleApps/MessagesTools.h"

#include "KivAppleApps/ToolDefinitions.h"

namespace kiv::appleapps {

namespace {

// The index is a position in MessagesTools::toolNames, so entry 0 must describe
// messages_list_buddies and entry 1 messages_send. at() throws on an index past the table, which
// happens if a name is added there without a definition here.
const nlohmann::json& messagesDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("messages_list_buddies",
            "List known buddies (contacts) for a Messages service. Returns handle (phone/email), display name, and service.",
            { { "service", "string", "Messages service to query. Defaults to iMessage. Pass \"SMS\" only if SMS forwarding is enabled." } }),
        toolDefinition("messages_send",
            "Send a text message to a phone number or email via Messages.app. iMessage by default; pass service=\"SMS\" to force SMS routing.",
            {
                { "to", "string", "Recipient — phone number (e.g. +14155551234) or email address.", true },
                { "body", "string", "Message text.", true },
                { "service", "string", "iMessage (default) or SMS." },
            }),
    };
    return definitions.at(index);
}

// iMessage when the argument is absent or empty; nothing for a text that
// names neither service.
std::optional<MessagesDriver::Service> serviceArgument(const ToolArgs& args)
{
    // Absence is settled before serviceNamed sees the text, so its empty result can only mean a
    // service that was given but not recognised.
    auto text = nonEmptyTextArgument(args, "service");
    if (!text)
        return MessagesDriver::Service::iMessage;
    return MessagesDriver::serviceNamed(*text);
}

std::unexpected<Error> serviceRefusal(std::string_view tool)
{
    return fail(std::string(tool) + " requires `service` iMessage or SMS.");
}

} // namespace

// The driver gets a copy of the pointer and m_runner takes the original by move. This relies on
// m_driver being declared before m_runner, since members are initialised in declaration order.
MessagesTools::MessagesTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval)
    : m_driver(runner)
    , m_runner(std::move(runner))
    , m_approval(std::move(approval))
{
}

const std::vector<std::string>& MessagesTools::toolNames()
{
    static const std::vector<std::string> names { "messages_list_buddies", "messages_send" };
    return names;
}

std::optional<nlohmann::json> MessagesTools::definition(std::string_view name)
{
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return messagesDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> MessagesTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "messages_list_buddies")
        return listBuddies(args);
    if (toolName == "messages_send")
        return send(args);
    return fail("Unknown messages tool: " + toolName);
}

// Buddies past the limit are added as empty strings, so the list handed to limitedLines still has
// the full count. With 203 buddies, 200 lines are formatted and 3 are empty. An empty name is
// shown as a dash.
std::string MessagesTools::formatBuddies(const std::vector<MessagesDriver::Buddy>& buddies)
{
    std::vector<std::string> lines;
    lines.reserve(std::min(buddies.size(), maxBuddyLines + 1));
    for (const auto& buddy : buddies) {
        lines.push_back(lines.size() < maxBuddyLines ? buddy.handle + " — " + (buddy.name.empty() ? "—" : buddy.name) + " (" + buddy.service + ")"
                                                     : std::string());
    }
    return limitedLines(lines, maxBuddyLines, "…and ");
}

Expected<std::string> MessagesTools::listBuddies(const ToolArgs& args)
{
    auto service = serviceArgument(args);
    if (!service)
        return serviceRefusal("messages_list_buddies");
    auto buddies = m_driver.listBuddies(*service);
    if (!buddies)
        return failedWith("messages", buddies.error());
    if (buddies->empty())
        return "No buddies found for service " + std::string(MessagesDriver::keyword(*service)) + ".";
    return formatBuddies(*buddies);
}

Expected<std::string> MessagesTools::send(const ToolArgs& args)
{
    // All arguments are checked before approval is asked for, so a call that could not be sent
    // anyway never reaches that step.
    auto to = nonEmptyTextArgument(args, "to");
    if (!to)
        return fail("messages_send requires `to`.");
    auto body = nonEmptyTextArgument(args, "body");
    if (!body)
        return fail("messages_send requires `body`.");
    auto service = serviceArgument(args);
    if (!service)
        return serviceRefusal("messages_send");
    // A value here is the reason for refusing, and it ends the call before any script that sends
    // is run.
    if (auto refused = m_approval.refusal(*m_runner, "messages_send", args, MessagesDriver::appName))
        return fail(*refused);
    auto sent = m_driver.send(*to, *body, *service);
    if (!sent)
        return failedWith("messages", sent.error());
    return "Sent ✓ (" + std::string(MessagesDriver::keyword(*service)) + " → " + *to + ")";
}

} // namespace kiv::appleapps
