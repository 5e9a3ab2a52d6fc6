/*
 * Reads the gateway's JSON answers into the editor's records and derives display nodes from them.
 * Reading stops at the first error, so a caller gets a whole result or none. Scrolls become
 * entries first and can then be turned into nodes under an id computed from their number, whereas
 * stored records become nodes directly and keep their own UUID. Such a node can be written back as
 * a request body with the same id and creation time.
 */
#include "KivMemoryEditorCore/EditorRecords.h"

#include "KivText/Text.h"

#include <array>
#include <cstdio>

namespace kiv::memoryeditor {

namespace {

// One row serves both directions, so the text sent in a request and the text read back can't drift
// apart.
struct SortName {
    ZuZBrowseSort sort;
    std::string_view raw;
    std::string_view display;
};

// A new sort order needs a row here and a larger array size; without a row it would be sent and
// shown as the first one.
constexpr std::array<SortName, 4> kSortNames { {
    { ZuZBrowseSort::newest, "newest", "Newest" },
    { ZuZBrowseSort::oldest, "oldest", "Oldest" },
    { ZuZBrowseSort::importance, "importance", "Importance" },
    { ZuZBrowseSort::accessed, "accessed", "Most accessed" },
} };

// The reference points into the constant table, so it stays valid for the whole run. A value
// without a row falls back to "newest".
const SortName& sortName(ZuZBrowseSort sort)
{
    for (const auto& name : kSortNames)
        if (name.sort == sort)
            return name;
    return kSortNames.front();
}

// The line breaks of Unicode beyond LF, CR, VT and FF, in UTF-8.
constexpr std::array<std::string_view, 3> kWideLineBreaks { "\u0085", "\u2028", "\u2029" };

// Replaces each line break by one space and copies the rest byte by byte. The result is never
// longer than the input, so the one reservation is enough.
std::string linesJoined(std::string_view content)
{
    std::string joined;
    joined.reserve(content.size());
    for (std::size_t at = 0; at < content.size();) {
        char byte = content[at];
        // Tested before the lone CR below; otherwise "a\r\nb" would get two spaces instead of one.
        if (byte == '\r' && at + 1 < content.size() && content[at + 1] == '\n') {
            joined += ' ';
            at += 2;
            continue;
        }
        if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') {
            joined += ' ';
            ++at;
            continue;
        }
        bool wide = false;
        for (auto lineBreak : kWideLineBreaks) {
            // These breaks take two or three bytes, so the whole sequence is compared and skipped.
            // Their lead bytes can't occur inside another UTF-8 character, so copying single bytes
            // never produces a false match.
            if (content.substr(at).starts_with(lineBreak)) {
                joined += ' ';
                at += lineBreak.size();
                wide = true;
                break;
            }
        }
        if (!wide)
            joined += content[at++];
    }
    return joined;
}

// A missing key and an explicit null both read as an empty list. Any other type, or a single item
// that is not text, is an error.
Expected<std::vector<std::string>> stringList(const json::Value& object, std::string_view key)
{
    const auto* value = json::find(object, key);
    if (!value || value->is_null())
        return std::vector<std::string> {};
    if (!value->is_array())
        return fail("'" + std::string(key) + "' is not a list");
    std::vector<std::string> list;
    for (const auto& item : *value) {
        if (!item.is_string())
            return fail("'" + std::string(key) + "' holds a value that is not text");
        list.push_back(item.get<std::string>());
    }
    return list;
}

// Missing or null gives an empty map. A fractional count such as 2.5 fails the reading instead of
// being rounded.
Expected<std::map<std::string, int64_t>> countMap(const json::Value& object, std::string_view key)
{
    std::map<std::string, int64_t> counts;
    const auto* value = json::find(object, key);
    if (!value || value->is_null())
        return counts;
    if (!value->is_object())
        return fail("'" + std::string(key) + "' is not an object");
    for (const auto& [name, count] : value->items()) {
        if (!count.is_number_integer())
            return fail("'" + std::string(key) + "' holds a count that is not a whole number");
        counts[name] = count.get<int64_t>();
    }
    return counts;
}

} // namespace

std::string_view rawValue(ZuZBrowseSort sort) { return sortName(sort).raw; }

std::string_view displayName(ZuZBrowseSort sort) { return sortName(sort).display; }

// The match is exact, including case: "newest" is found, "Newest" is not.
std::optional<ZuZBrowseSort> browseSortFromRaw(std::string_view raw)
{
    for (const auto& name : kSortNames)
        if (name.raw == raw)
            return name.sort;
    return std::nullopt;
}

// The preview is made from `this->content` because the parameter has already been moved from. This
// relies on `content` being declared before `contentPreview`. The namespace is spelled out since
// the member of the same name hides the function.
ZuZNode::ZuZNode(Uuid id, std::string content, std::vector<std::string> tags, std::optional<std::string> sourceAgent, time::TimePoint createdAt,
    std::optional<std::vector<std::string>> searchStreams, std::optional<double> relevanceScore)
    : id(std::move(id))
    , content(std::move(content))
    , contentPreview(memoryeditor::contentPreview(this->content))
    , tags(std::move(tags))
    , sourceAgent(std::move(sourceAgent))
    , createdAt(createdAt)
    , searchStreams(std::move(searchStreams))
    , relevanceScore(relevanceScore)
{
}

std::string contentPreview(std::string_view content)
{
    auto joined = linesJoined(content);
    // Trimming comes after the joining, so breaks at the ends go too: "\n\tHi\n" becomes " \tHi "
    // and then "Hi". It comes before the cut, so leading blanks don't use up the character limit.
    return text::characterPrefix(text::trimmed(joined, text::kSpacesAndTabs), kPreviewCharacters);
}

Uuid uuidFromInt64(int64_t id)
{
    // Made unsigned first, so that shifting a negative id brings in zeros and not copies of the
    // sign bit.
    auto bits = static_cast<uint64_t>(id);
    char text[Uuid::kTextLength + 1];
    // The top 16 bits fill the fourth group and the low 48 bits the last. Id 1 ends in
    // "0000-000000000001", and id -1 in "FFFF-FFFFFFFFFFFF", so different ids give different
    // UUIDs.
    std::snprintf(text, sizeof text, "00000000-0000-0000-%04X-%012llX", static_cast<unsigned>(bits >> 48),
        static_cast<unsigned long long>(bits & 0xFFFF'FFFF'FFFFULL));
    // The text is always a well-formed UUID.
    return *Uuid::parse(text);
}

// Empty category and source count as absent: they yield no tag and no agent. Category "work" with
// the entity "Paris" gives the tags "work", "Paris".
ZuZNode nodeFromEditor(const ZuZEditorEntry& entry)
{
    std::vector<std::string> tags;
    if (!entry.category.empty())
        tags.push_back(entry.category);
    tags.insert(tags.end(), entry.entities.begin(), entry.entities.end());
    std::optional<std::string> agent;
    if (!entry.source.empty())
        agent = entry.source;
    ZuZNode node(uuidFromInt64(entry.id), entry.text, std::move(tags), std::move(agent), entry.timestamp, std::nullopt, entry.importance);
    // The constructor leaves the holder at its default, the record store, so it must be changed
    // here; `memoryID` keeps the index's number, which the node's UUID only encodes.
    node.holder = ZuZNode::Holder::vectorIndex;
    node.memoryID = entry.id;
    return node;
}

// Only `id` and `text` are required; the other fields fall back to empty, zero or false. A missing
// timestamp leaves the epoch, but one that can't be parsed is an error.
Expected<ZuZEditorEntry> entryFromJSON(const json::Value& scroll)
{
    if (!scroll.is_object())
        return fail("a scroll is not an object");
    ZuZEditorEntry entry;
    entry.id = KIV_TRY(json::integer(scroll, "id"));
    entry.text = KIV_TRY(json::string(scroll, "text"));
    entry.category = KIV_TRY(json::optionalString(scroll, "category")).value_or("");
    entry.source = KIV_TRY(json::optionalString(scroll, "source")).value_or("");
    entry.importance = KIV_TRY(json::optionalNumber(scroll, "importance")).value_or(0);
    if (auto stamp = KIV_TRY(json::optionalString(scroll, "timestamp")))
        entry.timestamp = KIV_TRY(time::parseIso8601(*stamp));
    entry.entities = KIV_TRY(stringList(scroll, "entities"));
    entry.accessCount = KIV_TRY(json::optionalInteger(scroll, "access_count")).value_or(0);
    entry.pinned = KIV_TRY(json::optionalBoolean(scroll, "pinned")).value_or(false);
    return entry;
}

Expected<ZuZBrowseResult> browseResultFromJSON(const json::Value& answer)
{
    if (!answer.is_object())
        return fail("the answer is not an object");
    ZuZBrowseResult result;
    const auto* scrolls = KIV_TRY(json::array(answer, "scrolls"));
    for (const auto& scroll : *scrolls)
        result.entries.push_back(KIV_TRY(entryFromJSON(scroll)));
    result.total = KIV_TRY(json::optionalInteger(answer, "total")).value_or(0);
    // Needs `total` to be read first, as it stands in for a missing `stored`: an answer with only
    // "total": 12 gives 12 for both.
    result.stored = KIV_TRY(json::optionalInteger(answer, "stored")).value_or(result.total);
    result.categories = KIV_TRY(countMap(answer, "categories"));
    return result;
}

Expected<std::vector<ZuZNode>> recordNodesFromJSON(const json::Value& answer)
{
    if (!answer.is_object())
        return fail("the answer is not an object");
    std::vector<ZuZNode> nodes;
    for (const auto& record : *KIV_TRY(json::array(answer, "records"))) {
        if (!record.is_object())
            return fail("a record is not an object");
        // The id must parse as a UUID; a single malformed one fails the whole list.
        auto id = Uuid::parse(KIV_TRY(json::string(record, "id")));
        if (!id)
            return fail("a record's id is not a UUID");
        auto content = KIV_TRY(json::string(record, "content"));
        // At the clock's own resolution: a double's step at today's dates is
        // far wider, so an Undo restores the very creation time it read.
        auto createdAt = KIV_TRY(time::fromUnixSeconds(KIV_TRY(json::number(record, "createdAt")), "createdAt", time::Resolution::clock));
        auto agent = KIV_TRY(json::optionalString(record, "sourceAgent"));
        auto tags = KIV_TRY(stringList(record, "tags"));
        // These nodes carry no search streams or score, and their holder stays at the default, the
        // record store.
        nodes.emplace_back(std::move(*id), std::move(content), std::move(tags), std::move(agent), createdAt, std::nullopt, std::nullopt);
    }
    return nodes;
}

// Mirrors the fields `recordNodesFromJSON` reads, with the time as fractional Unix seconds. An
// absent agent is sent as an explicit null. The preview is left out because it is derived again
// from the content.
json::Value restoreBody(const ZuZNode& node)
{
    auto seconds = std::chrono::duration<double>(node.createdAt.time_since_epoch()).count();
    return {
        { "id", node.id.text() },
        { "content", node.content },
        { "createdAt", seconds },
        { "sourceAgent", node.sourceAgent ? json::Value(*node.sourceAgent) : json::Value(nullptr) },
        { "tags", node.tags },
    };
}

} // namespace kiv::memoryeditor
