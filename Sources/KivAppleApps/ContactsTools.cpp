/*
 * Turns contacts tool calls into ContactsDriver operations and their results into text. Execute
 * picks a handler by tool name; the handler checks its required argument, asks for approval if it
 * creates or deletes, calls the driver and formats the answer. Bad arguments, refusals and driver
 * errors come back as failures, while an empty listing or a delete that finds nobody is ordinary
 * text. Tool names and definitions are two lists matched by position.
 */
#include "KivAppleApps/ContactsTools.h"

#include "KivAppleApps/ToolDefinitions.h"
#include "KivText/Text.h"

#include <algorithm>
#include <fmt/format.h>

namespace kiv::appleapps {

namespace {

constexpr std::string_view emDash = "—";

// The order must be that of toolNames, because definition passes the position of a name found
// there. A name without a definition at its position makes `at` throw. The trailing `true` marks
// the arguments that the handlers refuse to go without.
const nlohmann::json& contactsDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("contacts_list", "List all contacts (id, name, primary email, primary phone). Capped to 200 by default.",
            { { "limit", "integer", "Max number of contacts to return (default 200, max 5000)." } }),
        toolDefinition("contacts_search", "Search contacts by name substring. Returns up to `limit` matches (default 50).",
            {
                { "query", "string", "Substring to match against the contact's full name.", true },
                { "limit", "integer", "Max matches to return (default 50, max 500)." },
            }),
        toolDefinition("contacts_read", "Read a single contact's full record by id (all emails, phones, organization, note).",
            { { "id", "string", "Contact id (from contacts_list / contacts_search / contacts_create).", true } }),
        toolDefinition("contacts_create", "Create a new contact. Returns the new contact's id.",
            {
                { "firstName", "string", "First name.", true },
                { "lastName", "string", "Last name." },
                { "emails", "array", "Optional list of email addresses." },
                { "phones", "array", "Optional list of phone numbers." },
                { "organization", "string", "Optional organization." },
            }),
        toolDefinition("contacts_delete", "Delete a contact by id.", { { "id", "string", "Contact id.", true } }),
    };
    return definitions.at(index);
}

// Uses `fallback` when no integer is read, then holds the number to 1 to 1000. The driver applies
// its own cap afterwards: a search asking for 700 passes here as 700 and is lowered to 500 in
// searchScript.
int toolLimit(const ToolArgs& args, int fallback)
{
    return std::clamp(integerArgument(args, "limit").value_or(fallback), 1, ContactsTools::maxToolLimit);
}

std::string orDash(const std::string& text)
{
    return text.empty() ? std::string(emDash) : text;
}

} // namespace

ContactsTools::ContactsTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval)
    : m_driver(runner)
    , m_runner(std::move(runner))
    , m_approval(std::move(approval))
{
}

const std::vector<std::string>& ContactsTools::toolNames()
{
    static const std::vector<std::string> names { "contacts_list", "contacts_search", "contacts_read", "contacts_create", "contacts_delete" };
    return names;
}

std::optional<nlohmann::json> ContactsTools::definition(std::string_view name)
{
    // The position found here selects the definition; an unknown name gives nullopt.
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return contactsDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> ContactsTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "contacts_list")
        return list(args);
    if (toolName == "contacts_search")
        return search(args);
    if (toolName == "contacts_read")
        return read(args);
    if (toolName == "contacts_create")
        return create(args);
    if (toolName == "contacts_delete")
        return remove(args);
    return fail("Unknown contacts tool: " + toolName);
}

std::string ContactsTools::formatSummaries(const std::vector<ContactsDriver::Summary>& summaries)
{
    // Shared by list and search, so an empty address book gives this same sentence.
    if (summaries.empty())
        return "No contacts matched.";
    std::vector<std::string> lines;
    for (const auto& summary : summaries) {
        // Missing parts show as a dash so that the columns keep their places: id 7 named Plumber
        // with no email or phone gives "[7] Plumber — — — —".
        lines.push_back(fmt::format("[{}] {} — {} — {}", summary.id, orDash(summary.name), orDash(summary.primaryEmail.value_or("")),
            orDash(summary.primaryPhone.value_or(""))));
    }
    // The limit passed is the number of lines itself, so no contact is over it.
    return limitedLines(lines, lines.size(), "");
}

std::string ContactsTools::formatContact(const ContactsDriver::Contact& contact)
{
    // Trimming removes the space left when one name is missing; with both missing the text becomes
    // empty and shows as a dash.
    std::vector<std::string> lines { "Name: " + orDash(std::string(text::trimmed(contact.firstName + " " + contact.lastName, text::kSpacesAndTabs))) };
    if (!contact.organization.empty())
        lines.push_back("Organization: " + contact.organization);
    if (!contact.emails.empty())
        lines.push_back(fmt::format("Emails: {}", fmt::join(contact.emails, ", ")));
    if (!contact.phones.empty())
        lines.push_back(fmt::format("Phones: {}", fmt::join(contact.phones, ", ")));
    if (!contact.note.empty())
        lines.push_back("Note: " + contact.note);
    // The id is written even when all else is blank, since contacts_delete needs it.
    lines.push_back("(id=" + contact.id + ")");
    return limitedLines(lines, lines.size(), "");
}

Expected<std::string> ContactsTools::list(const ToolArgs& args)
{
    auto summaries = m_driver.list(toolLimit(args, defaultListLimit));
    if (!summaries)
        return failedWith("contacts", summaries.error());
    return formatSummaries(*summaries);
}

Expected<std::string> ContactsTools::search(const ToolArgs& args)
{
    // Checked before the driver is called, so a missing or empty query runs no script.
    auto query = nonEmptyTextArgument(args, "query");
    if (!query)
        return fail("contacts_search requires `query`.");
    auto summaries = m_driver.search(*query, toolLimit(args, defaultSearchLimit));
    if (!summaries)
        return failedWith("contacts", summaries.error());
    return formatSummaries(*summaries);
}

Expected<std::string> ContactsTools::read(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("contacts_read requires `id`.");
    // An unknown id arrives here as a driver error, because the read script has no "not found"
    // answer of its own.
    auto contact = m_driver.read(*id);
    if (!contact)
        return failedWith("contacts", contact.error());
    return formatContact(*contact);
}

Expected<std::string> ContactsTools::create(const ToolArgs& args)
{
    auto firstName = nonEmptyTextArgument(args, "firstName");
    if (!firstName)
        return fail("contacts_create requires `firstName`.");
    // Only the first name is required. The other texts default to "" and are still written into
    // the script as empty properties.
    ContactsDriver::CreateRequest request { *firstName, textArgument(args, "lastName").value_or(""), textListArgument(args, "emails"),
        textListArgument(args, "phones"), textArgument(args, "organization").value_or("") };
    // Asked after the argument check and before the driver runs, so the user is not asked about a
    // call that would fail anyway, and a refusal leaves the address book unchanged.
    if (auto refused = m_approval.refusal(*m_runner, "contacts_create", args, ContactsDriver::appName))
        return fail(*refused);
    auto id = m_driver.create(request);
    if (!id)
        return failedWith("contacts", id.error());
    // A script can succeed and print nothing. Without this test the caller would be told of a new
    // contact with a blank id.
    if (id->empty())
        return fail("contacts_create: the app returned no id.");
    return "Created ✓ (id=" + *id + ")";
}

Expected<std::string> ContactsTools::remove(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("contacts_delete requires `id`.");
    // As in create, a refusal returns before the delete script is run.
    if (auto refused = m_approval.refusal(*m_runner, "contacts_delete", args, ContactsDriver::appName))
        return fail(*refused);
    auto lookup = m_driver.deleteContact(*id);
    if (!lookup)
        return failedWith("contacts", lookup.error());
    // Returned as a normal result, not a failure: the script ran and no person had that id.
    if (*lookup == ContactsDriver::Lookup::notFound)
        return "No contact with id " + *id + ".";
    return "Deleted ✓";
}

} // namespace kiv::appleapps
