/*
 * Converts history entries to and from JSON and derives what is shown or asked of their content.
 * toJson and entryFromJson mirror each other key by key, so a new field has to be added to both or
 * it is lost on the way through a file. Reading stops at the first bad key and returns that error,
 * never a half-filled entry. Keys it does not know are dropped, and so are gone once the entry is
 * written again.
 */
#include "KivCanvas/CanvasHistoryEntry.h"

#include "KivCanvas/CanvasDates.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace kiv::canvas {

namespace {

// Serves both directions of the conversion. A state without a row here would be written as an
// empty text, which entryFromJson then refuses.
constexpr std::array<std::pair<CreationState, std::string_view>, 3> kStateTexts { {
    { CreationState::draft, "draft" },
    { CreationState::built, "built" },
    { CreationState::published, "published" },
} };

// Needs at least one character between the brackets, so "<>" stays, as does a "<" with no ">"
// after it.
constexpr std::string_view kTagPattern = "<[^>]+>";
constexpr std::string_view kEllipsis = "...";

// Compiled on the first call and shared by later ones.
const text::Regex& tagRegex()
{
    static const text::Regex regex = *text::Regex::compile(kTagPattern, text::RegexCase::sensitive);
    return regex;
}

// An absent value leaves the key out altogether instead of writing null.
void putOptional(json::Value& object, std::string_view key, const std::optional<std::string>& value)
{
    if (value)
        object[std::string(key)] = *value;
}

// A missing key and a null both mean no tags, while an empty array gives an empty list, a distinct
// value that toJson writes back as an array. One element that is not a string fails the whole
// list.
Expected<std::optional<std::vector<std::string>>> optionalTags(const json::Value& object)
{
    auto found = object.find("tags");
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_array())
        return fail("\"tags\" is not an array of strings.");
    std::vector<std::string> tags;
    for (const auto& tag : *found) {
        if (!tag.is_string())
            return fail("\"tags\" holds a value that is not a string.");
        tags.push_back(tag.get<std::string>());
    }
    return tags;
}

Expected<std::optional<CreationState>> optionalState(const json::Value& object)
{
    auto text = KIV_TRY(json::optionalString(object, "state"));
    if (!text)
        return std::nullopt;
    // An unknown text is an error rather than an absent state, so an entry is not quietly stripped
    // of it when saved again.
    auto state = creationStateFromText(*text);
    if (!state)
        return fail(fmt::format("\"state\" is \"{}\", not one of draft, built, published.", *text));
    return state;
}

} // namespace

std::string_view creationStateText(CreationState state)
{
    for (const auto& [value, text] : kStateTexts)
        if (value == state)
            return text;
    return {};
}

std::optional<CreationState> creationStateFromText(std::string_view text)
{
    for (const auto& [value, raw] : kStateTexts)
        if (raw == text)
            return value;
    return std::nullopt;
}

std::string CanvasHistoryEntry::contentPreview() const
{
    // Trimming follows the removal because tags can hide white space at the ends: "<p> Hi </p>"
    // becomes " Hi " and then "Hi". Nothing takes a tag's place, so "<b>a</b><i>b</i>" reads "ab".
    auto plain = text::trimmedWhitespace(tagRegex().replaceAll(content, "").text);
    // Counted in characters, not bytes, so the cut does not split a multi-byte one. A text of 120
    // is returned whole; one of 121 becomes 120 plus the dots, 123 in all.
    if (text::characterCount(plain) <= kContentPreviewLength)
        return plain;
    auto preview = text::characterPrefix(plain, kContentPreviewLength);
    preview.append(kEllipsis);
    return preview;
}

// A plain search for either marker anywhere in the content, exact in letter case and quotes:
// class='dot' does not count.
bool CanvasHistoryEntry::isLoadingPlaceholder() const
{
    return content.find("kiv-loading-animation") != std::string::npos || content.find("class=\"dot\"") != std::string::npos;
}

json::Value toJson(const CanvasHistoryEntry& entry)
{
    json::Value object = json::Value::object();
    object["id"] = entry.id.text();
    object["title"] = entry.title;
    object["content"] = entry.content;
    // Written in milliseconds, the form with a fraction that parseCanvasDate insists on; anything
    // finer does not survive a round trip.
    object["timestamp"] = canvasDateText(entry.timestamp);
    putOptional(object, "agentID", entry.agentID);
    putOptional(object, "prompt", entry.prompt);
    if (entry.tags)
        object["tags"] = *entry.tags;
    // Tests whether a value is present, not whether it is true, so an explicit false is written
    // and stays distinct from an absent one.
    if (entry.isFavorite)
        object["isFavorite"] = *entry.isFavorite;
    putOptional(object, "flag", entry.flag);
    putOptional(object, "folderID", entry.folderID);
    putOptional(object, "notes", entry.notes);
    if (entry.state)
        object["state"] = std::string(creationStateText(*entry.state));
    if (entry.version)
        object["version"] = *entry.version;
    putOptional(object, "parentId", entry.parentId);
    putOptional(object, "sourcePayload", entry.sourcePayload);
    putOptional(object, "attachmentPath", entry.attachmentPath);
    putOptional(object, "mediaType", entry.mediaType);
    return object;
}

Expected<CanvasHistoryEntry> entryFromJson(const json::Value& object)
{
    if (!object.is_object())
        return fail("A canvas history entry must be a JSON object.");
    auto idText = KIV_TRY(json::string(object, "id"));
    // A text that is not a UUID must fail here: the entry built below starts with a random id, and
    // keeping that would give the record a new identity.
    auto id = Uuid::parse(idText);
    if (!id)
        return fail(fmt::format("\"id\" is \"{}\", not a UUID.", idText));
    CanvasHistoryEntry entry;
    entry.id = std::move(*id);
    entry.title = KIV_TRY(json::string(object, "title"));
    entry.content = KIV_TRY(json::string(object, "content"));
    auto timestamp = KIV_TRY(json::string(object, "timestamp"));
    entry.timestamp = KIV_TRY(parseCanvasDate(timestamp));
    entry.agentID = KIV_TRY(json::optionalString(object, "agentID"));
    entry.prompt = KIV_TRY(json::optionalString(object, "prompt"));
    entry.tags = KIV_TRY(optionalTags(object));
    entry.isFavorite = KIV_TRY(json::optionalBoolean(object, "isFavorite"));
    entry.flag = KIV_TRY(json::optionalString(object, "flag"));
    entry.folderID = KIV_TRY(json::optionalString(object, "folderID"));
    entry.notes = KIV_TRY(json::optionalString(object, "notes"));
    entry.state = KIV_TRY(optionalState(object));
    entry.version = KIV_TRY(json::optionalInteger(object, "version"));
    entry.parentId = KIV_TRY(json::optionalString(object, "parentId"));
    entry.sourcePayload = KIV_TRY(json::optionalString(object, "sourcePayload"));
    entry.attachmentPath = KIV_TRY(json::optionalString(object, "attachmentPath"));
    entry.mediaType = KIV_TRY(json::optionalString(object, "mediaType"));
    return entry;
}

} // namespace kiv::canvas
