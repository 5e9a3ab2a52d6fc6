/*
 * Turns the notes and folders into JSON text and back. Encoding builds ordered objects, so the
 * order of the assignments is the order of the keys in the file. Decoding stops at the first value
 * that is missing, mistyped or refused: one bad note or folder fails the whole file, and no
 * partial data is returned.
 */
#include "KivQuickNotesCore/QuickNotesFile.h"

#include "KivBase/Json.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>

namespace kiv::quicknotes {

namespace {

// Whole seconds are written as integers ("86400"), as the platform's own
// encoder writes them; others keep their fraction.
nlohmann::ordered_json dateNumber(time::TimePoint moment)
{
    auto seconds = time::secondsSinceReferenceDate(moment);
    auto whole = static_cast<std::int64_t>(seconds);
    // 86400.0 truncates to 86400, compares equal and goes out as an integer; 0.5 truncates to 0,
    // differs and stays a double.
    if (static_cast<double>(whole) == seconds)
        return whole;
    return seconds;
}

nlohmann::ordered_json noteObject(const QuickNote& note)
{
    nlohmann::ordered_json object;
    object["id"] = note.id;
    object["title"] = note.title;
    object["body"] = note.body;
    if (note.folderID)
        object["folderID"] = *note.folderID;
    object["createdAt"] = dateNumber(note.createdAt);
    object["updatedAt"] = dateNumber(note.updatedAt);
    object["isPinned"] = note.isPinned;
    return object;
}

Expected<QuickNote> noteFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A note is not an object.");
    auto idText = KIV_TRY(json::string(object, "id"));
    auto id = Uuid::parse(idText);
    if (!id)
        return fail(fmt::format("The note id \"{}\" is not a UUID.", idText));
    QuickNote note;
    // Stored in the parsed form, so an id read in lower case equals the same id in upper case and
    // is written back in upper case.
    note.id = id->text();
    note.title = KIV_TRY(json::string(object, "title"));
    note.body = KIV_TRY(json::string(object, "body"));
    note.folderID = KIV_TRY(json::optionalString(object, "folderID"));
    note.createdAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(object, "createdAt")), "createdAt"));
    note.updatedAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(object, "updatedAt")), "updatedAt"));
    note.isPinned = KIV_TRY(json::boolean(object, "isPinned"));
    return note;
}

Expected<QuickNoteFolder> folderFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A folder is not an object.");
    auto id = KIV_TRY(json::string(object, "id"));
    auto name = KIV_TRY(json::string(object, "name"));
    return QuickNoteFolder { std::move(id), std::move(name) };
}

} // namespace

Expected<std::string> encodeQuickNotes(const QuickNotesData& data)
{
    nlohmann::ordered_json root;
    // Set before the loop so that no notes still gives `[]`; without it the key would be missing
    // and decoding would refuse the file.
    root["notes"] = nlohmann::ordered_json::array();
    for (const auto& note : data.notes)
        root["notes"].push_back(noteObject(note));
    root["folders"] = nlohmann::ordered_json::array();
    // Each inner pair starts with a string, so nlohmann builds an object from the braces, not an
    // array of arrays.
    for (const auto& folder : data.folders)
        root["folders"].push_back({ { "id", folder.id }, { "name", folder.name } });
    return json::slashEscapedDump(root);
}

Expected<QuickNotesData> decodeQuickNotes(std::string_view bytes)
{
    auto root = KIV_TRY(json::parse(bytes, { .maxDepth = 8, .maxBytes = kMaxFileBytes }));
    if (!root.is_object())
        return fail("The notes file does not hold an object.");
    // Either list may be empty, but a missing one ends the decoding before any record is read.
    const auto* notes = KIV_TRY(json::array(root, "notes"));
    const auto* folders = KIV_TRY(json::array(root, "folders"));
    QuickNotesData data;
    for (const auto& note : *notes)
        data.notes.push_back(KIV_TRY(noteFrom(note)));
    for (const auto& folder : *folders)
        data.folders.push_back(KIV_TRY(folderFrom(folder)));
    return data;
}

} // namespace kiv::quicknotes
