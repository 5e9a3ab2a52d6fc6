/*
 * Offers the Reminders operations as named tools. execute sends a call to its handler, which reads
 * the arguments, calls RemindersDriver and turns the result into text for the caller. Driver
 * errors become failures, while an id that matches no reminder is answered with a plain sentence.
 * toolNames and the definitions table are matched by position and have to keep the same order.
 */
#include "KivAppleApps/RemindersTools.h"

#include "KivAppleApps/ScriptDates.h"
#include "KivAppleApps/ToolDefinitions.h"

namespace kiv::appleapps {

namespace {

constexpr std::string_view listChoice = "Optional list name. Defaults to the default list.";

// The index comes from RemindersTools::toolNames, so a new tool needs its name and its definition
// at the same position. Index 2, for example, must be reminders_create in both. An index past the
// end throws from at().
const nlohmann::json& reminderDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("reminders_list_lists", "List every reminder list configured in Reminders.app.", {}),
        toolDefinition("reminders_list", "List reminders in a list. Defaults to the default list and to incomplete-only.",
            {
                { "list", "string", listChoice },
                { "includeCompleted", "boolean", "Include completed reminders (default false)." },
            }),
        toolDefinition("reminders_create", "Create a new reminder. Returns the new reminder's id.",
            {
                { "name", "string", "Reminder title.", true },
                { "body", "string", "Optional notes." },
                { "due", "string", "Optional ISO-8601 due date." },
                { "list", "string", listChoice },
            }),
        toolDefinition("reminders_complete", "Mark a reminder complete (or set completed=false to re-open).",
            {
                { "id", "string", "Reminder id.", true },
                { "completed", "boolean", "true to mark complete (default), false to re-open." },
            }),
        toolDefinition("reminders_delete", "Delete a reminder by id.", { { "id", "string", "Reminder id.", true } }),
    };
    return definitions.at(index);
}

// Gives a line such as "[ ] [42] Buy milk — Home" for an open reminder without a due date. The id
// is included because completing or deleting needs it.
std::string reminderLine(const RemindersDriver::Reminder& reminder)
{
    std::string line = std::string("[") + (reminder.completed ? "✓" : " ") + "] [" + reminder.id + "] " + reminder.name;
    if (reminder.dueDate)
        line += " (due " + time::iso8601(*reminder.dueDate) + ")";
    return line + " — " + reminder.listName;
}

// Shared by complete and remove, so both answer an unknown id in the same words.
std::string noReminder(const std::string& id)
{
    return "No reminder with id " + id + ".";
}

} // namespace

// The pointer is copied into the driver and then moved into m_runner, so m_driver has to be
// declared ahead of m_runner. In the opposite order the driver would receive an empty pointer.
RemindersTools::RemindersTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval)
    : m_driver(runner)
    , m_runner(std::move(runner))
    , m_approval(std::move(approval))
{
}

const std::vector<std::string>& RemindersTools::toolNames()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names { "reminders_list_lists", "reminders_list", "reminders_create", "reminders_complete",
        "reminders_delete" };
    return names;
}

std::optional<nlohmann::json> RemindersTools::definition(std::string_view name)
{
    // The position found here picks the definition; a name that is not in the list gives an empty
    // result and not an error.
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return reminderDefinitionAt(index);
    }
    return std::nullopt;
}

Expected<std::string> RemindersTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "reminders_list_lists")
        return listLists();
    if (toolName == "reminders_list")
        return list(args);
    if (toolName == "reminders_create")
        return create(args);
    if (toolName == "reminders_complete")
        return complete(args);
    if (toolName == "reminders_delete")
        return remove(args);
    // Reached only when no name above matched, so a tool added to toolNames also needs a branch
    // here.
    return fail("Unknown reminders tool: " + toolName);
}

std::string RemindersTools::formatReminders(const std::vector<RemindersDriver::Reminder>& reminders)
{
    if (reminders.empty())
        return "No reminders.";
    std::vector<std::string> lines;
    lines.reserve(std::min(reminders.size(), maxReminderLines + 1));
    // Reminders past the limit are added as empty strings: they cost no formatting but still count
    // in the list that limitedLines receives. The size is read before each push, so the line at
    // position maxReminderLines is the first one left empty.
    for (const auto& reminder : reminders)
        lines.push_back(lines.size() < maxReminderLines ? reminderLine(reminder) : std::string());
    return limitedLines(lines, maxReminderLines, "…and ");
}

Expected<std::string> RemindersTools::listLists()
{
    auto lists = m_driver.listLists();
    if (!lists)
        return failedWith("reminders", lists.error());
    if (lists->empty())
        return "No reminder lists.";
    std::vector<std::string> names;
    for (const auto& list : *lists)
        names.push_back(list.name);
    // The limit equals the number of names, so no list is ever cut off and the text for the
    // remainder stays empty.
    return limitedLines(names, names.size(), "");
}

Expected<std::string> RemindersTools::list(const ToolArgs& args)
{
    // Without a list name the driver turns to the default list, and without includeCompleted only
    // open reminders are asked for.
    auto reminders = m_driver.list(nonEmptyTextArgument(args, "list"), booleanArgument(args, "includeCompleted").value_or(false));
    if (!reminders)
        return failedWith("reminders", reminders.error());
    return formatReminders(*reminders);
}

Expected<std::string> RemindersTools::create(const ToolArgs& args)
{
    // The name is the one required argument, checked before the request is built and before
    // approval is asked for.
    auto name = nonEmptyTextArgument(args, "name");
    if (!name)
        return fail("reminders_create requires `name`.");
    auto due = textArgument(args, "due");
    // An absent body becomes empty text, because the script sets a body in any case. An absent or
    // empty list name leaves the choice to the app's default list.
    RemindersDriver::CreateRequest request { *name, textArgument(args, "body").value_or(""), due ? readZonedDate(*due) : std::nullopt,
        nonEmptyTextArgument(args, "list") };
    // Asked once the request is complete and before the driver runs, so a refused call creates
    // nothing.
    if (auto refused = m_approval.refusal(*m_runner, "reminders_create", args, RemindersDriver::appName))
        return fail(*refused);
    auto id = m_driver.create(request);
    if (!id)
        return failedWith("reminders", id.error());
    // The script ends by returning the new id, so an empty answer is reported as a failure and not
    // as a created reminder without an id.
    if (id->empty())
        return fail("reminders_create: the app returned no id.");
    return "Created ✓ (id=" + *id + ")";
}

Expected<std::string> RemindersTools::complete(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("reminders_complete requires `id`.");
    // Leaving the argument out means completing, so re-opening takes an explicit false. The same
    // value picks the wording of the answer at the end.
    const bool completed = booleanArgument(args, "completed").value_or(true);
    auto lookup = m_driver.setCompleted(*id, completed);
    if (!lookup)
        return failedWith("reminders", lookup.error());
    // An unknown id is a successful call with a plain answer; only a script that failed goes
    // through failedWith.
    if (*lookup == RemindersDriver::Lookup::notFound)
        return noReminder(*id);
    return completed ? "Completed ✓" : "Re-opened ✓";
}

Expected<std::string> RemindersTools::remove(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("reminders_delete requires `id`.");
    // The id is checked first and the refusal comes before the driver call, so nothing is deleted
    // without passing this step.
    if (auto refused = m_approval.refusal(*m_runner, "reminders_delete", args, RemindersDriver::appName))
        return fail(*refused);
    auto lookup = m_driver.deleteReminder(*id);
    if (!lookup)
        return failedWith("reminders", lookup.error());
    // The script answers "not found" before it reaches the delete, so in this case nothing was
    // removed.
    if (*lookup == RemindersDriver::Lookup::notFound)
        return noReminder(*id);
    return "Deleted ✓";
}

} // namespace kiv::appleapps
