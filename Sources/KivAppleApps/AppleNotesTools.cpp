/*
 * Offers Apple Notes operations as named tools that take arguments and answer in text. execute
 * picks a handler by name; the handler checks its arguments, calls the driver and words the
 * result. Creating, updating or deleting a note also needs a pass from the approval object, after
 * the argument checks and before the driver call. A failure travels as an error, while an empty
 * list or an unknown note to delete is an ordinary answer.
 */
#include "KivAppleApps/AppleNotesTools.h"

#include "KivAppleApps/ToolDefinitions.h"

namespace kiv::appleapps {

namespace {

// The index is a position in toolNames(), so both lists must keep the same order and length. A
// name without a definition would make at() throw. The parameters flagged true are those the
// handlers below refuse to go without, so a change to one side needs the same change to the other.
const nlohmann::json& notesDefinitionAt(std::size_t index)
{
    static const std::vector<nlohmann::json> definitions {
        toolDefinition("apple_notes_list_folders", "List Apple Notes folders. Optionally filter by account.",
            { { "account", "string", "Optional account name (e.g. iCloud)." } }),
        toolDefinition("apple_notes_create_folder", "Create a new folder in Apple Notes. Returns the new folder's id.",
            {
                { "name", "string", "Folder name.", true },
                { "account", "string", "Optional account; defaults to default account." },
            }),
        toolDefinition("apple_notes_list", "List notes inside an Apple Notes folder. Returns id, name, modification date.",
            { { "folder", "string", "Folder name to enumerate.", true } }),
        toolDefinition("apple_notes_read", "Read a single note by id. Body is returned as the raw HTML stored by Apple Notes.",
            { { "id", "string", "Note id (CoreData URI).", true } }),
        toolDefinition("apple_notes_create", "Create a new note inside a folder. Body may be plain text or HTML. Returns the new note id.",
            {
                { "name", "string", "Note title.", true },
                { "body", "string", "Body content (plain text or HTML).", true },
                { "folder", "string", "Destination folder name.", true },
            }),
        toolDefinition("apple_notes_update", "Update a note's body and/or name. Provide at least one field.",
            {
                { "id", "string", "Note id.", true },
                { "body", "string", "New body (optional)." },
                { "name", "string", "New name (optional)." },
            }),
        toolDefinition("apple_notes_delete", "Delete a note by id.", { { "id", "string", "Note id.", true } }),
    };
    return definitions.at(index);
}

// A note without a modification date still gets its line, with "?" in the date's place.
std::string dateOrQuestionMark(const std::optional<time::TimePoint>& moment)
{
    return moment ? time::iso8601(*moment) : "?";
}

// A driver call can succeed and still bring back an empty id. That counts as a failure, because
// the model would have nothing to name the new item by in a later call.
Expected<std::string> createdAnswer(std::string_view tool, const std::string& id)
{
    if (id.empty())
        return fail(std::string(tool) + ": the app returned no id.");
    return "Created ✓ (id=" + id + ")";
}

} // namespace

// Members are initialised in the order of their declaration, not of this list. m_driver has to be
// declared before m_runner, or the driver would receive a pointer already emptied by the move.
AppleNotesTools::AppleNotesTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval)
    : m_driver(runner)
    , m_runner(std::move(runner))
    , m_approval(std::move(approval))
{
}

const std::vector<std::string>& AppleNotesTools::toolNames()
{
    static const std::vector<std::string> names { "apple_notes_list_folders", "apple_notes_create_folder", "apple_notes_list", "apple_notes_read",
        "apple_notes_create", "apple_notes_update", "apple_notes_delete" };
    return names;
}

// Finds the name's position and uses it for the definition: "apple_notes_read" is at index 3 and
// so takes the fourth entry. An unknown name gives nothing and not an error.
std::optional<nlohmann::json> AppleNotesTools::definition(std::string_view name)
{
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == name)
            return notesDefinitionAt(index);
    }
    return std::nullopt;
}

// Names must match exactly. A new tool needs a branch here as well as an entry in toolNames() and
// in the definitions; without the branch it would be offered and then rejected as unknown.
Expected<std::string> AppleNotesTools::execute(const std::string& toolName, const ToolArgs& args)
{
    if (toolName == "apple_notes_list_folders")
        return listFolders(args);
    if (toolName == "apple_notes_create_folder")
        return createFolder(args);
    if (toolName == "apple_notes_list")
        return listNotes(args);
    if (toolName == "apple_notes_read")
        return readNote(args);
    if (toolName == "apple_notes_create")
        return createNote(args);
    if (toolName == "apple_notes_update")
        return updateNote(args);
    if (toolName == "apple_notes_delete")
        return deleteNote(args);
    return fail("Unknown apple_notes tool: " + toolName);
}

std::string AppleNotesTools::formatNotes(const std::vector<NotesDriver::NoteSummary>& notes)
{
    std::vector<std::string> lines;
    lines.reserve(std::min(notes.size(), maxNoteLines + 1));
    // Notes past the limit are added as empty strings, so the list keeps the true count for
    // limitedLines without the cost of formatting text that is not shown. With a limit of 2 and 5
    // notes, it holds two written lines and three empty ones.
    for (const auto& note : notes)
        lines.push_back(lines.size() < maxNoteLines ? "[" + note.id + "] " + dateOrQuestionMark(note.modificationDate) + " — " + note.name : std::string());
    return limitedLines(lines, maxNoteLines, "…and ");
}

// The "---" line parts the header from the body, which follows as the driver gave it, neither
// converted nor shortened.
std::string AppleNotesTools::formatNote(const NotesDriver::Note& note)
{
    return "Name: " + note.name + "\nFolder: " + note.folderName + "\nModified: " + dateOrQuestionMark(note.modificationDate) + "\n---\n" + note.body;
}

Expected<std::string> AppleNotesTools::listFolders(const ToolArgs& args)
{
    // The account is optional, so its absence goes to the driver and is not refused here.
    auto folders = m_driver.listFolders(nonEmptyTextArgument(args, "account"));
    // Driver failures share the prefix "apple_notes" in every handler, while a missing argument is
    // reported under the tool's full name.
    if (!folders)
        return failedWith("apple_notes", folders.error());
    if (folders->empty())
        return "No folders.";
    std::vector<std::string> lines;
    for (const auto& folder : *folders)
        lines.push_back("[" + folder.id + "] " + folder.name + " (" + folder.account + ")");
    // The list's own size is the limit, so folders are not cut short as notes are.
    return limitedLines(lines, lines.size(), "");
}

Expected<std::string> AppleNotesTools::createFolder(const ToolArgs& args)
{
    auto name = nonEmptyTextArgument(args, "name");
    if (!name)
        return fail("apple_notes_create_folder requires `name`.");
    auto id = m_driver.createFolder(*name, nonEmptyTextArgument(args, "account"));
    if (!id)
        return failedWith("apple_notes", id.error());
    return createdAnswer("apple_notes_create_folder", *id);
}

Expected<std::string> AppleNotesTools::listNotes(const ToolArgs& args)
{
    auto folder = nonEmptyTextArgument(args, "folder");
    if (!folder)
        return fail("apple_notes_list requires `folder`.");
    auto notes = m_driver.listNotes(*folder);
    if (!notes)
        return failedWith("apple_notes", notes.error());
    // The answer names the folder, so the model can tell an empty folder from a call that failed.
    if (notes->empty())
        return "No notes in " + *folder + ".";
    return formatNotes(*notes);
}

Expected<std::string> AppleNotesTools::readNote(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("apple_notes_read requires `id`.");
    auto note = m_driver.read(*id);
    if (!note)
        return failedWith("apple_notes", note.error());
    return formatNote(*note);
}

Expected<std::string> AppleNotesTools::createNote(const ToolArgs& args)
{
    auto name = nonEmptyTextArgument(args, "name");
    if (!name)
        return fail("apple_notes_create requires `name`.");
    // The body is read with textArgument, while name and folder go through nonEmptyTextArgument.
    // Swapping the readers would change which calls are refused.
    auto body = textArgument(args, "body");
    if (!body)
        return fail("apple_notes_create requires `body`.");
    auto folder = nonEmptyTextArgument(args, "folder");
    if (!folder)
        return fail("apple_notes_create requires `folder`.");
    // Asked only once the arguments are complete, so the user is not troubled with a call that
    // would fail anyway, and before the driver is called, while nothing has changed yet. A refusal
    // goes back as an error with its own text.
    if (auto refused = m_approval.refusal(*m_runner, "apple_notes_create", args, NotesDriver::appName))
        return fail(*refused);
    auto id = m_driver.create(*name, *body, *folder);
    if (!id)
        return failedWith("apple_notes", id.error());
    return createdAnswer("apple_notes_create", *id);
}

Expected<std::string> AppleNotesTools::updateNote(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("apple_notes_update requires `id`.");
    auto body = textArgument(args, "body");
    auto name = textArgument(args, "name");
    // One of the two is enough. The one left out goes to the driver as an absent value, which
    // keeps it distinct from a text that was given: a call with only a name passes no body.
    if (!body && !name)
        return fail("apple_notes_update requires `body` and/or `name`.");
    if (auto refused = m_approval.refusal(*m_runner, "apple_notes_update", args, NotesDriver::appName))
        return fail(*refused);
    auto updated = m_driver.update(*id, body, name);
    if (!updated)
        return failedWith("apple_notes", updated.error());
    return "Updated ✓";
}

Expected<std::string> AppleNotesTools::deleteNote(const ToolArgs& args)
{
    auto id = nonEmptyTextArgument(args, "id");
    if (!id)
        return fail("apple_notes_delete requires `id`.");
    if (auto refused = m_approval.refusal(*m_runner, "apple_notes_delete", args, NotesDriver::appName))
        return fail(*refused);
    auto lookup = m_driver.deleteNote(*id);
    if (!lookup)
        return failedWith("apple_notes", lookup.error());
    // The driver call itself worked, so an id that matches no note is told to the model as a plain
    // answer and not as an error. For the id "7" it reads "No note with id 7."
    if (*lookup == NotesDriver::Lookup::notFound)
        return "No note with id " + *id + ".";
    return "Deleted ✓";
}

} // namespace kiv::appleapps
