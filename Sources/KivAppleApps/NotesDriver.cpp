/*
 * Builds one AppleScript per Notes operation, runs it through the ScriptRunner and turns the
 * answer into folders, notes, ids or a Lookup. The script builders and parsers are static and need
 * no app; the other methods join them and hold m_serial while the script runs. Listing and reading
 * scripts separate fields with \x1E, and listing scripts end each row with \x1F. The field counts
 * below must match what those scripts write.
 */
#include "KivAppleApps/NotesDriver.h"

#include "KivAppleApps/ScriptText.h"
#include "KivAppleApps/ScriptDates.h"

namespace kiv::appleapps {

namespace {

// Id, name and account, as written by listFoldersScript.
constexpr std::size_t noteFolderFields = 3;
// Id, name, modification date and folder name, as written by listNotesScript.
constexpr std::size_t noteSummaryFields = 4;
// Id, name, body, creation date, modification date and folder name, as written by readScript.
constexpr std::size_t noteFields = 6;

// Binds the note to the script variable n, which the statements after it rely on. An id that names
// no note raises a script error here, so a caller that wants another answer has to wrap this line
// in a try, as deleteScript does.
std::string noteLookup(const std::string& id)
{
    return "    set n to (first note whose id is " + quotedLiteral(id) + ")";
}

} // namespace

NotesDriver::NotesDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

std::string NotesDriver::listFoldersScript(const std::optional<std::string>& account)
{
    // Without an account the loop covers the folders of all accounts.
    const std::string scope = account ? "every folder of account " + quotedLiteral(*account) : "every folder";
    // Reading the account has its own try, so a folder whose account can't be read is still
    // listed. Its account field is then empty but present, which keeps the row at three fields.
    return scriptLines({
        "tell application \"Notes\"",
        "    set out to \"\"",
        "    repeat with f in (" + scope + ")",
        "        try",
        "            set acctName to name of (account of f)",
        "        on error",
        "            set acctName to \"\"",
        "        end try",
        "        set out to out & (id of f) & \"\x1E\" & (name of f) & \"\x1E\" & acctName & \"\x1F\"",
        "    end repeat",
        "    return out",
        "end tell",
    });
}

std::string NotesDriver::createFolderScript(const std::string& name, const std::optional<std::string>& account)
{
    // Without an account the folder is made in the default account. The new folder's id is the
    // script's whole answer, so createFolder returns it without parsing rows.
    return scriptLines({
        "tell application \"Notes\"",
        "    tell " + (account ? "account " + quotedLiteral(*account) : std::string("default account")),
        "        set newFolder to make new folder with properties {name:" + quotedLiteral(name) + "}",
        "        return id of newFolder",
        "    end tell",
        "end tell",
    });
}

std::string NotesDriver::listNotesScript(const std::string& folderName)
{
    // The quoted name is used twice: to find the folder, and as the last field of each row. The
    // summaries therefore carry the folder name as the caller gave it.
    const std::string folder = quotedLiteral(folderName);
    // Dates are written in ISO form through «class isot», because a plain conversion to text would
    // follow the user's regional settings and could not be read back reliably.
    return scriptLines({
        "tell application \"Notes\"",
        "    set out to \"\"",
        "    repeat with n in (every note of folder " + folder + ")",
        "        set out to out & (id of n) & \"\x1E\" & (name of n) & \"\x1E\" & ((modification date of n) as «class isot» as string) & \"\x1E\" & "
            + folder + " & \"\x1F\"",
        "    end repeat",
        "    return out",
        "end tell",
    });
}

std::string NotesDriver::readScript(const std::string& id)
{
    // Only the folder lookup may fail quietly, leaving an empty folder name. An unknown id fails
    // the whole script, so read reports an error for it. The answer is a single row, so no \x1F is
    // written.
    return scriptLines({
        "tell application \"Notes\"",
        noteLookup(id),
        "    try",
        "        set folderName to name of (container of n)",
        "    on error",
        "        set folderName to \"\"",
        "    end try",
        "    return (id of n) & \"\x1E\" & (name of n) & \"\x1E\" & (body of n) & \"\x1E\" & ((creation date of n) as «class isot» as string) & "
        "\"\x1E\" & ((modification date of n) as «class isot» as string) & \"\x1E\" & folderName",
        "end tell",
    });
}

std::string NotesDriver::createScript(const std::string& name, const std::string& body, const std::string& folderName)
{
    // The note is made inside the tell block of the folder, which is what places it there. A
    // folder name that matches nothing makes the script fail.
    return scriptLines({
        "tell application \"Notes\"",
        "    tell folder " + quotedLiteral(folderName),
        "        set newNote to make new note with properties {name:" + quotedLiteral(name) + ", body:" + quotedLiteral(body) + "}",
        "        return id of newNote",
        "    end tell",
        "end tell",
    });
}

// Writes an assignment for each value that is given and returns nothing when there is none. An
// empty string still counts as given: body "" clears the body, while an absent body leaves it
// alone.
std::optional<std::string> NotesDriver::updateScript(
    const std::string& id, const std::optional<std::string>& body, const std::optional<std::string>& name)
{
    std::string statements;
    // The line break comes first, so each statement can be appended straight after the lookup or
    // after another statement.
    const std::string lead = "\n            ";
    if (body)
        statements += lead + "set body of n to " + quotedLiteral(*body);
    // When both are given the name is assigned after the body, so the name has the last word.
    if (name)
        statements += lead + "set name of n to " + quotedLiteral(*name);
    if (statements.empty())
        return std::nullopt;
    return "tell application \"Notes\"\n" + noteLookup(id) + statements + "\nend tell";
}

std::string NotesDriver::deleteScript(const std::string& id)
{
    // The answer tells a deleted note from an id that names none.
    return scriptLines({
        "tell application \"Notes\"",
        "    try",
        "    " + noteLookup(id),
        "    on error",
        "        return \"not found\"",
        "    end try",
        "    delete n",
        "    return \"found\"",
        "end tell",
    });
}

std::vector<NotesDriver::Folder> NotesDriver::parseFolders(const ScriptRows& rows)
{
    std::vector<Folder> folders;
    for (const auto& row : rows) {
        // A separator inside a value would shift the fields after it: such a
        // row is dropped rather than misread.
        if (row.size() != noteFolderFields || row[0].empty())
            continue;
        folders.push_back({ row[0], row[1], row[2] });
    }
    return folders;
}

std::vector<NotesDriver::NoteSummary> NotesDriver::parseNotes(const ScriptRows& rows)
{
    std::vector<NoteSummary> notes;
    // The same rule as in parseFolders: a row needs exactly its four fields and an id, otherwise
    // it is left out and the rest of the list is kept.
    for (const auto& row : rows) {
        if (row.size() != noteSummaryFields || row[0].empty())
            continue;
        // The date is optional in the summary, so a note stays in the list even when readZonedDate
        // gives no date for it.
        notes.push_back({ row[0], row[1], readZonedDate(row[2]), row[3] });
    }
    return notes;
}

// Here a bad row is an error and not skipped, because the caller asked for one note and has
// nothing else to fall back on. A body that holds one \x1E, for instance, gives seven fields and
// is refused, since the dates and the folder would be read from the wrong places.
AppleExpected<NotesDriver::Note> NotesDriver::parseNote(const ScriptRows& rows)
{
    if (rows.empty() || rows.front().size() != noteFields)
        return std::unexpected(AppleAppsError::parse("Notes.read returned malformed row"));
    const auto& row = rows.front();
    return Note { row[0], row[1], row[2], readZonedDate(row[3]), readZonedDate(row[4]), row[5] };
}

AppleExpected<std::vector<NotesDriver::Folder>> NotesDriver::listFolders(const std::optional<std::string>& account)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listFoldersScript(account), appName, parseFolders);
}

AppleExpected<std::string> NotesDriver::createFolder(const std::string& name, const std::optional<std::string>& account)
{
    // The lock is held until the script has answered. The mutex is not recursive, so a method
    // holding it must not call another one that takes it.
    std::lock_guard serial(m_serial);
    return m_runner->run(createFolderScript(name, account), appName, ScriptRunner::defaultTimeout);
}

AppleExpected<std::vector<NotesDriver::NoteSummary>> NotesDriver::listNotes(const std::string& folderName)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listNotesScript(folderName), appName, parseNotes);
}

AppleExpected<NotesDriver::Note> NotesDriver::read(const std::string& id)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, readScript(id), appName, parseNote);
}

AppleExpected<std::string> NotesDriver::create(const std::string& name, const std::string& body, const std::string& folderName)
{
    std::lock_guard serial(m_serial);
    return m_runner->run(createScript(name, body, folderName), appName, ScriptRunner::defaultTimeout);
}

AppleExpected<void> NotesDriver::update(const std::string& id, const std::optional<std::string>& body, const std::optional<std::string>& name)
{
    // The script is built before the lock is taken, so an update with nothing to change succeeds
    // at once without waiting for a running script.
    auto script = updateScript(id, body, name);
    if (!script)
        return {};
    std::lock_guard serial(m_serial);
    auto answer = m_runner->run(*script, appName, ScriptRunner::defaultTimeout);
    if (!answer)
        return std::unexpected(answer.error());
    return {};
}

AppleExpected<NotesDriver::Lookup> NotesDriver::deleteNote(const std::string& id)
{
    std::lock_guard serial(m_serial);
    // The two Lookup values stand for the "found" and "not found" answers of deleteScript; any
    // other failure comes back as an error.
    return runFinding(*m_runner, deleteScript(id), appName, Lookup::found, Lookup::notFound);
}

} // namespace kiv::appleapps
