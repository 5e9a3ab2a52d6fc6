/*
 * Builds the AppleScript for each Reminders operation, runs it through the ScriptRunner and reads
 * the answer. List names come back as plain pieces of text, reminders as rows of fields, a new
 * reminder as its id, and changes by id as a Lookup. The scripts for changes by id share
 * reminderLookup, and runLookup runs them. Each run holds m_serial, so one driver object runs one
 * script at a time.
 */
#include "KivAppleApps/RemindersDriver.h"

#include "KivAppleApps/ScriptText.h"
#include "KivAppleApps/CalendarDriver.h"
#include "KivAppleApps/ScriptDates.h"
#include "KivText/Text.h"

namespace kiv::appleapps {

namespace {

// Id, name, body, due date, completed flag and list name, in the order listScript writes them.
constexpr std::size_t reminderFields = 6;

// Gives the target of a tell block. A given name becomes a quoted list reference; without one the
// app's own default list is used.
std::string listTarget(const std::optional<std::string>& listName)
{
    return listName ? "list " + quotedLiteral(*listName) : "default list";
}

// The lookup of one reminder by id, answering "not found" from the script
// instead of failing on an id that names no reminder.
std::string reminderLookup(const std::string& id, std::string_view action)
{
    // The try ends before the action, so a failing action is a script error and is not mistaken
    // for a missing reminder. The action goes in as script code, unquoted, and refers to the
    // reminder as r.
    return scriptLines({
        "tell application \"Reminders\"",
        "    try",
        "        set r to (first reminder whose id is " + quotedLiteral(id) + ")",
        "    on error",
        "        return \"not found\"",
        "    end try",
        "    " + std::string(action),
        "    return \"found\"",
        "end tell",
    });
}

} // namespace

RemindersDriver::RemindersDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

std::string RemindersDriver::listListsScript()
{
    // Each list has only a name, so the answer needs no field separator and parseLists can split
    // it without going through rows.
    return scriptLines({
        "tell application \"Reminders\"",
        "    set out to \"\"",
        "    repeat with l in (every list)",
        "        set out to out & (name of l) & \"\x1F\"",
        "    end repeat",
        "    return out",
        "end tell",
    });
}

std::string RemindersDriver::listScript(const std::optional<std::string>& listName, bool includeCompleted)
{
    // The filter is part of the script, so completed reminders are left out by the app and never
    // reach the parser.
    const std::string reminders = includeCompleted ? "every reminder" : "(every reminder whose completed is false)";
    // dueStr is reset for each reminder, otherwise one without a due date would show the date of
    // the reminder before it. The try leaves it empty when there is no date to convert, and the
    // empty field still holds its place in the row.
    return scriptLines({
        "tell application \"Reminders\"",
        "    set out to \"\"",
        "    tell " + listTarget(listName),
        "        repeat with r in (" + reminders + ")",
        "            set dueStr to \"\"",
        "            try",
        "                set dueStr to (due date of r) as «class isot» as string",
        "            end try",
        "            set out to out & (id of r) & \"\x1E\" & (name of r) & \"\x1E\" & ((body of r) as text) & \"\x1E\" & dueStr & \"\x1E\" & "
        "(completed of r as text) & \"\x1E\" & (name of container of r) & \"\x1F\"",
        "        end repeat",
        "    end tell",
        "    return out",
        "end tell",
    });
}

// Puts the script together in three parts: making the reminder, the optional due date, and the end
// that returns the id. The tell blocks opened in the first part are closed in the last.
std::string RemindersDriver::createScript(const CreateRequest& request)
{
    std::string script = scriptLines({
        "tell application \"Reminders\"",
        "    tell " + listTarget(request.listName),
        "        set newRem to make new reminder with properties {name:" + quotedLiteral(request.name) + ", body:" + quotedLiteral(request.body) + "}",
    });
    // The date is first built in the script variable _due and then assigned, both while newRem is
    // still in reach inside the list's tell block.
    if (request.due) {
        script += "\n        " + appleScriptDateAssignment("_due", *request.due, dateIndent);
        script += "\n        set due date of newRem to _due";
    }
    return script + "\n" + scriptLines({ "        return id of newRem", "    end tell", "end tell" });
}

std::string RemindersDriver::setCompletedScript(const std::string& id, bool completed)
{
    // The flag is written as the bare AppleScript word true or false, so the same script both
    // completes and re-opens.
    return reminderLookup(id, std::string("set completed of r to ") + (completed ? "true" : "false"));
}

std::string RemindersDriver::deleteScript(const std::string& id)
{
    return reminderLookup(id, "delete r");
}

std::vector<RemindersDriver::ReminderList> RemindersDriver::parseLists(std::string_view text)
{
    std::vector<ReminderList> lists;
    // Empty pieces are skipped, such as one left after the last terminator. For two lists named
    // Home and Work the result is exactly those two names.
    for (auto& name : splitPieces(text, rowTerminator)) {
        if (!name.empty())
            lists.push_back({ std::move(name) });
    }
    return lists;
}

std::vector<RemindersDriver::Reminder> RemindersDriver::parseReminders(const ScriptRows& rows)
{
    std::vector<Reminder> reminders;
    for (const auto& row : rows) {
        if (row.size() < reminderFields || row[0].empty())
            continue;
        // Only the text "true", in any letter case, counts as completed. A due date that gives no
        // time leaves dueDate empty, and the reminder is still kept.
        reminders.push_back({ row[0], row[1], row[2], readZonedDate(row[3]), text::lowercased(row[4]) == "true", row[5] });
    }
    return reminders;
}

AppleExpected<std::vector<RemindersDriver::ReminderList>> RemindersDriver::listLists()
{
    std::lock_guard serial(m_serial);
    // The answer is a flat list of names, so it is taken as text and goes to parseLists instead of
    // through runParsed.
    auto text = m_runner->run(listListsScript(), appName, ScriptRunner::defaultTimeout);
    if (!text)
        return std::unexpected(text.error());
    return parseLists(*text);
}

AppleExpected<std::vector<RemindersDriver::Reminder>> RemindersDriver::list(const std::optional<std::string>& listName, bool includeCompleted)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listScript(listName, includeCompleted), appName, parseReminders);
}

AppleExpected<std::string> RemindersDriver::create(const CreateRequest& request)
{
    std::lock_guard serial(m_serial);
    return m_runner->run(createScript(request), appName, ScriptRunner::defaultTimeout);
}

// Takes the lock for both setCompleted and deleteReminder. They must not lock m_serial themselves,
// because locking a std::mutex twice on one thread is undefined behaviour.
AppleExpected<RemindersDriver::Lookup> RemindersDriver::runLookup(const std::string& script)
{
    std::lock_guard serial(m_serial);
    return runFinding(*m_runner, script, appName, Lookup::found, Lookup::notFound);
}

AppleExpected<RemindersDriver::Lookup> RemindersDriver::setCompleted(const std::string& id, bool completed)
{
    return runLookup(setCompletedScript(id, completed));
}

AppleExpected<RemindersDriver::Lookup> RemindersDriver::deleteReminder(const std::string& id)
{
    return runLookup(deleteScript(id));
}

} // namespace kiv::appleapps
