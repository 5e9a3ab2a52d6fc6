/*
 * Builds AppleScript text for the Contacts app, runs it and turns the output into typed results.
 * The listing, search and read scripts print fields parted by 0x1E, and the two summary scripts
 * end each row with 0x1F; the parse functions accept a row only when its field count is the one
 * the script writes. Script builders and parsers are static and touch no driver state, while the
 * five operations take m_serial and hand a finished script to the runner. Text from the caller
 * enters a script through quotedLiteral.
 */
#include "KivAppleApps/ContactsDriver.h"

#include "KivAppleApps/ScriptText.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::appleapps {

namespace {

// Fields in a row written by summaryLoop: id, name, email, phone. Change it together with that
// script, or parseSummaries drops all rows.
constexpr std::size_t contactSummaryFields = 4;
// Fields in the row readScript returns, in the order parseContact reads them: id, first name, last
// name, organization, emails, phones, note.
constexpr std::size_t contactFields = 7;

// `variable` set to `expression`, or to "" when reading it fails or it has no value.
std::vector<std::string> readOrEmpty(std::string_view variable, std::string_view expression, std::string_view indent)
{
    // The variable is set before the try, so an expression that raises an error leaves it at ""
    // and the script goes on. A missing value raises no error, hence the separate test: joined
    // into the row it would not read as blank.
    const std::string in(indent);
    const std::string name(variable);
    return {
        in + "set " + name + " to \"\"",
        in + "try",
        in + "    set " + name + " to " + std::string(expression),
        in + "    if " + name + " is missing value then set " + name + " to \"\"",
        in + "end try",
    };
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
}

// The loop over the first `total` people of `collection`, writing one row each.
std::string summaryLoop(std::string_view collection, int limit, std::string_view emailExpression, std::string_view phoneExpression)
{
    // The total is lowered only when there are more people than the limit, since asking for an
    // item past the end is an error. With 3 people and a limit of 200 the loop runs to 3; with 500
    // people it stops at 200.
    std::vector<std::string> lines {
        "tell application \"Contacts\"",
        "    set out to \"\"",
        "    set peopleList to " + std::string(collection),
        "    set total to count of peopleList",
        "    if total > " + std::to_string(limit) + " then set total to " + std::to_string(limit),
        "    repeat with i from 1 to total",
        "        set p to item i of peopleList",
    };
    append(lines, readOrEmpty("fname", "(first name of p)", "        "));
    append(lines, readOrEmpty("lname", "(last name of p)", "        "));
    append(lines, readOrEmpty("pemail", emailExpression, "        "));
    append(lines, readOrEmpty("pphone", phoneExpression, "        "));
    // First and last name share one field with a space between, so a person with no last name
    // yields a trailing space that parseSummaries trims. Adding a field here means raising
    // contactSummaryFields.
    append(lines, {
                      "        set out to out & (id of p) & \"\x1E\" & fname & \" \" & lname & \"\x1E\" & pemail & \"\x1E\" & pphone & \"\x1F\"",
                      "    end repeat",
                      "    return out",
                      "end tell",
                  });
    return scriptLines(lines);
}

// Wraps `actions` in a lookup of `p` by id. Only the lookup stands inside the try: an error there
// returns "not found", while an error in an action fails the whole script, so a failed delete is
// not reported as a missing person.
std::string personLookup(const std::string& id, std::vector<std::string> actions)
{
    std::vector<std::string> lines {
        "tell application \"Contacts\"",
        "    try",
        "        set p to (first person whose id is " + quotedLiteral(id) + ")",
        "    on error",
        "        return \"not found\"",
        "    end try",
    };
    for (auto& action : actions)
        lines.push_back("    " + action);
    lines.push_back("    return \"found\"");
    lines.push_back("end tell");
    return scriptLines(lines);
}

} // namespace

ContactsDriver::ContactsDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

std::string ContactsDriver::listScript(int limit)
{
    // The email and phone are the first with one of the listed labels. When none has such a label
    // the expression raises an error and readOrEmpty leaves the field blank. The limit is held to
    // 1 to 5000, so 0 becomes 1.
    return summaryLoop("people", std::clamp(limit, 1, maxListLimit),
        "value of (first email of p whose label is \"work\" or label is \"home\" or label is missing value)",
        "value of (first phone of p whose label is \"mobile\" or label is \"iPhone\" or label is \"work\" or label is \"home\" or label is missing value)");
}

std::string ContactsDriver::searchScript(const std::string& query, int limit)
{
    // Unlike listScript, this takes the first email and phone whatever their label. The limit is
    // held to 1 to 500.
    return summaryLoop("(every person whose name contains " + quotedLiteral(query) + ")", std::clamp(limit, 1, maxSearchLimit),
        "value of (first email of p)", "value of (first phone of p)");
}

std::string ContactsDriver::readScript(const std::string& id)
{
    // The lookup has no try around it, so an id that matches nobody fails the script and read
    // returns an error, not an empty contact.
    std::vector<std::string> lines {
        "tell application \"Contacts\"",
        "    set p to (first person whose id is " + quotedLiteral(id) + ")",
    };
    append(lines, readOrEmpty("fname", "(first name of p)", "    "));
    append(lines, readOrEmpty("lname", "(last name of p)", "    "));
    append(lines, readOrEmpty("org", "(organization of p)", "    "));
    append(lines, readOrEmpty("pnote", "(note of p)", "    "));
    // Each value is followed by a comma, so two emails give "a,b,". The empty piece after the last
    // comma is dropped by splitCSV.
    append(lines, {
                      "    set emailList to \"\"",
                      "    try",
                      "        repeat with e in (emails of p)",
                      "            set emailList to emailList & (value of e) & \",\"",
                      "        end repeat",
                      "    end try",
                      "    set phoneList to \"\"",
                      "    try",
                      "        repeat with ph in (phones of p)",
                      "            set phoneList to phoneList & (value of ph) & \",\"",
                      "        end repeat",
                      "    end try",
                      "    return (id of p) & \"\x1E\" & fname & \"\x1E\" & lname & \"\x1E\" & org & \"\x1E\" & emailList & \"\x1E\" & phoneList & \"\x1E\" & pnote",
                      "end tell",
                  });
    return scriptLines(lines);
}

std::string ContactsDriver::createScript(const CreateRequest& request)
{
    std::vector<std::string> lines {
        "tell application \"Contacts\"",
        "    set newPerson to make new person with properties {first name:" + quotedLiteral(request.firstName) + ", last name:"
            + quotedLiteral(request.lastName) + ", organization:" + quotedLiteral(request.organization) + "}",
    };
    // All emails get the label "work" and all phones "mobile", which are among the labels
    // listScript looks for. Empty lists add no lines.
    for (const auto& email : request.emails)
        lines.push_back("    make new email at end of emails of newPerson with properties {value:" + quotedLiteral(email) + ", label:\"work\"}");
    for (const auto& phone : request.phones)
        lines.push_back("    make new phone at end of phones of newPerson with properties {value:" + quotedLiteral(phone) + ", label:\"mobile\"}");
    // Contacts keeps changes pending until it is told to save, so the save comes before the id is
    // returned. That id is the script's whole output and becomes the result of create.
    append(lines, { "    save", "    return id of newPerson", "end tell" });
    return scriptLines(lines);
}

std::string ContactsDriver::deleteScript(const std::string& id)
{
    return personLookup(id, { "delete p", "save" });
}

std::vector<ContactsDriver::Summary> ContactsDriver::parseSummaries(const ScriptRows& rows)
{
    std::vector<Summary> summaries;
    for (const auto& row : rows) {
        // A separator inside a value would shift the fields after it: such a
        // row is dropped rather than misread.
        if (row.size() != contactSummaryFields || row[0].empty())
            continue;
        // Blank fields become nullopt, so callers can tell a missing email or phone from a value.
        auto present = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional<std::string>(text); };
        summaries.push_back({ row[0], std::string(text::trimmed(row[1], text::kSpacesAndTabs)), present(row[2]), present(row[3]) });
    }
    return summaries;
}

AppleExpected<ContactsDriver::Contact> ContactsDriver::parseContact(const ScriptRows& rows)
{
    // Only the first row is used. The exact field count guards the fixed indexes below, which
    // would otherwise run past the end of a short row.
    if (rows.empty() || rows.front().size() != contactFields)
        return std::unexpected(AppleAppsError::parse("Contacts.read returned malformed row"));
    const auto& row = rows.front();
    return Contact { row[0], row[1], row[2], row[3], splitCSV(row[4]), splitCSV(row[5]), row[6] };
}

std::vector<std::string> ContactsDriver::splitCSV(std::string_view text)
{
    return splitCommaList(text, ListBlanks::spacesAndTabs);
}

AppleExpected<std::vector<ContactsDriver::Summary>> ContactsDriver::list(int limit)
{
    // Held until the script has finished. The mutex is not recursive, so an operation that takes
    // it must not call another.
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listScript(limit), appName, parseSummaries);
}

AppleExpected<std::vector<ContactsDriver::Summary>> ContactsDriver::search(const std::string& query, int limit)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, searchScript(query, limit), appName, parseSummaries);
}

AppleExpected<ContactsDriver::Contact> ContactsDriver::read(const std::string& id)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, readScript(id), appName, parseContact);
}

AppleExpected<std::string> ContactsDriver::create(const CreateRequest& request)
{
    std::lock_guard serial(m_serial);
    // The output is passed on as it is, so an empty id counts as success here;
    // ContactsTools::create checks for it.
    return m_runner->run(createScript(request), appName, ScriptRunner::defaultTimeout);
}

AppleExpected<ContactsDriver::Lookup> ContactsDriver::deleteContact(const std::string& id)
{
    std::lock_guard serial(m_serial);
    return runFinding(*m_runner, deleteScript(id), appName, Lookup::found, Lookup::notFound);
}

} // namespace kiv::appleapps
