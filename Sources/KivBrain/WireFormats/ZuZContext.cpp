/*
 * Converts memory-context records to and from their JSON form. Writing builds each object directly
 * and cannot report an error; reading checks the members one after another and returns the first
 * failure, so a caller gets either a complete record or an error. Both directions share the same
 * name tables for enumerations, and both the context and the snapshot response pass their lists
 * through the single-entry functions. The retrieve request is only read here.
 */
#include "KivBrain/WireFormats/ZuZContext.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kiv::brain {

namespace {

using Entry = ZuZContextEntry;

// These three tables are the one place where enumerators meet their wire names. Changing a name
// changes what is written and what is accepted at once, so data written earlier under the old name
// would no longer be read.
constexpr std::array<std::pair<Entry::Kind, std::string_view>, 3> kindNames { {
    { Entry::Kind::fact, "fact" },
    { Entry::Kind::episode, "episode" },
    { Entry::Kind::pattern, "pattern" },
} };
constexpr std::array<std::pair<Entry::Source, std::string_view>, 3> sourceNames { {
    { Entry::Source::bm25, "bm25" },
    { Entry::Source::vector, "vector" },
    { Entry::Source::graph, "graph" },
} };
constexpr std::array<std::pair<Entry::Origin, std::string_view>, 3> originNames { {
    { Entry::Origin::desktop, "desktop" },
    { Entry::Origin::ios, "ios" },
    { Entry::Origin::unknown, "unknown" },
} };

// An enumerator without a row gives an empty name. It would be written as "" and then refused on
// reading, so a new enumerator needs its row, and the array size raised, in the same change.
template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return {};
}

// The match is exact, including case: "fact" is found, "Fact" and "fact " are not.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view raw)
{
    for (const auto& [candidate, name] : names) {
        if (name == raw)
            return candidate;
    }
    return std::nullopt;
}

// Two different failures come from here: one when the member cannot be read as a string, and one,
// quoting the text, when the string is not in the table.
template <typename Enum, std::size_t N>
Expected<Enum> enumMember(const json::Value& object, std::string_view key, const std::array<std::pair<Enum, std::string_view>, N>& names)
{
    auto raw = KIV_TRY(json::string(object, key));
    auto value = valueOf(names, raw);
    if (!value)
        return fail(fmt::format("\"{}\" holds an unknown value \"{}\"", key, raw));
    return *value;
}

void putOptional(json::Value& object, std::string_view key, const std::optional<std::string>& value)
{
    if (value)
        object[std::string(key)] = *value;
}

// An absent member and an explicit null both leave `into` untouched, which is nullopt for a
// freshly made record. Any other type is an error and not treated as absent, so a sender that puts
// a number in "scope" hears about it.
Expected<void> readOptionalText(const json::Value& object, std::string_view key, std::optional<std::string>& into)
{
    auto* member = json::find(object, key);
    if (!member || member->is_null())
        return {};
    if (!member->is_string())
        return fail(fmt::format("\"{}\" must be a string", key));
    into = member->get<std::string>();
    return {};
}

Expected<time::TimePoint> dateMember(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return fail(fmt::format("\"{}\" is not an ISO 8601 date: {}", key, text));
    return *parsed;
}

// One entry that does not decode fails the whole list; none are skipped. An empty array is fine
// and gives an empty vector.
Expected<std::vector<Entry>> entriesMember(const json::Value& object)
{
    const auto* array = KIV_TRY(json::array(object, "entries"));
    std::vector<Entry> entries;
    entries.reserve(array->size());
    for (const auto& element : *array)
        entries.push_back(KIV_TRY(decodeZuZContextEntry(element)));
    return entries;
}

Expected<void> requireObject(const json::Value& value, std::string_view record)
{
    if (!value.is_object())
        return fail(std::string(record) + " must be a JSON object");
    return {};
}

} // namespace

std::string_view rawValue(ZuZContextEntry::Kind kind)
{
    return nameOf(kindNames, kind);
}

std::optional<ZuZContextEntry::Kind> entryKindFromRaw(std::string_view raw)
{
    return valueOf(kindNames, raw);
}

// The members written without a condition are those the decoder requires, apart from "confidence"
// and the text members below, which may be absent. Keep the two functions in step when a member is
// added.
json::Value toJson(const ZuZContextEntry& entry)
{
    json::Value object = json::Value::object();
    object["kind"] = rawValue(entry.kind);
    object["id"] = entry.id;
    object["text"] = entry.text;
    object["score"] = entry.score;
    if (entry.confidence)
        object["confidence"] = *entry.confidence;
    auto sources = json::Value::array();
    for (auto source : entry.sources)
        sources.push_back(nameOf(sourceNames, source));
    object["sources"] = std::move(sources);
    object["timestamp"] = time::iso8601(entry.timestamp);
    object["origin"] = nameOf(originNames, entry.origin);
    putOptional(object, "scope", entry.scope);
    putOptional(object, "category", entry.category);
    putOptional(object, "factKey", entry.factKey);
    putOptional(object, "channel", entry.channel);
    putOptional(object, "agent", entry.agent);
    putOptional(object, "patternType", entry.patternType);
    return object;
}

// The counts and flags are written as the record holds them and are not worked out again from the
// entries, so whoever fills the context must keep them consistent.
json::Value toJson(const ZuZContext& context)
{
    auto entries = json::Value::array();
    for (const auto& entry : context.entries)
        entries.push_back(toJson(entry));
    // The braces become an object only because each element is a pair that starts with a string. A
    // single element of another shape would turn the whole value into an array.
    return {
        { "wireVersion", context.wireVersion },
        { "entries", std::move(entries) },
        { "retrieved", context.retrieved },
        { "injected", context.injected },
        { "truncated", context.truncated },
        { "rejectedLowConfidence", context.rejectedLowConfidence },
        { "strategy", context.strategy },
    };
}

json::Value toJson(const ZuZSnapshotResponse& response)
{
    auto entries = json::Value::array();
    for (const auto& entry : response.entries)
        entries.push_back(toJson(entry));
    return {
        { "cursor", response.cursor },
        { "entries", std::move(entries) },
        { "deletions", response.deletions },
        { "more", response.more },
        { "wireVersion", response.wireVersion },
    };
}

// Members are checked in the order below, so when several are wrong the error names the first of
// them.
Expected<ZuZContextEntry> decodeZuZContextEntry(const json::Value& value)
{
    KIV_TRY(requireObject(value, "ZuZContextEntry"));
    Entry entry;
    entry.kind = KIV_TRY(enumMember(value, "kind", kindNames));
    entry.id = KIV_TRY(json::string(value, "id"));
    entry.text = KIV_TRY(json::string(value, "text"));
    entry.score = KIV_TRY(json::number(value, "score"));
    entry.confidence = KIV_TRY(json::optionalNumber(value, "confidence"));
    const auto* sources = KIV_TRY(json::array(value, "sources"));
    for (const auto& source : *sources) {
        // The type is tested first because get<std::string>() throws on anything else. A number 5
        // thus ends as an ordinary error that quotes 5. The string is a temporary that lasts
        // through the lookup, and what comes back is an enumerator, not a view into it.
        auto parsed = source.is_string() ? valueOf(sourceNames, source.get<std::string>()) : std::nullopt;
        if (!parsed)
            return fail("\"sources\" holds an unknown value " + source.dump());
        // Order and duplicates are kept as sent, and an empty "sources" array is accepted.
        entry.sources.push_back(*parsed);
    }
    entry.timestamp = KIV_TRY(dateMember(value, "timestamp"));
    entry.origin = KIV_TRY(enumMember(value, "origin", originNames));
    KIV_TRY(readOptionalText(value, "scope", entry.scope));
    KIV_TRY(readOptionalText(value, "category", entry.category));
    KIV_TRY(readOptionalText(value, "factKey", entry.factKey));
    KIV_TRY(readOptionalText(value, "channel", entry.channel));
    KIV_TRY(readOptionalText(value, "agent", entry.agent));
    KIV_TRY(readOptionalText(value, "patternType", entry.patternType));
    return entry;
}

// The counts are taken as sent and not compared with the number of entries.
Expected<ZuZContext> decodeZuZContext(const json::Value& value)
{
    KIV_TRY(requireObject(value, "ZuZContext"));
    ZuZContext context;
    context.wireVersion = KIV_TRY(json::string(value, "wireVersion"));
    context.entries = KIV_TRY(entriesMember(value));
    context.retrieved = KIV_TRY(json::integer(value, "retrieved"));
    context.injected = KIV_TRY(json::integer(value, "injected"));
    context.truncated = KIV_TRY(json::boolean(value, "truncated"));
    context.rejectedLowConfidence = KIV_TRY(json::boolean(value, "rejectedLowConfidence"));
    context.strategy = KIV_TRY(json::string(value, "strategy"));
    return context;
}

Expected<ZuZRetrieveRequest> decodeZuZRetrieveRequest(const json::Value& value)
{
    KIV_TRY(requireObject(value, "ZuZRetrieveRequest"));
    ZuZRetrieveRequest request;
    request.query = KIV_TRY(json::string(value, "query"));
    request.topK = KIV_TRY(json::integer(value, "topK"));
    auto* kinds = json::find(value, "kinds");
    // Absent or null leaves `kinds` as nullopt, while [] gives an empty list, so the caller can
    // tell "no filter named" from "a filter naming nothing".
    if (kinds && !kinds->is_null()) {
        if (!kinds->is_array())
            return fail("\"kinds\" must be an array");
        std::vector<Entry::Kind> parsed;
        for (const auto& kind : *kinds) {
            // A single unknown kind fails the request instead of being dropped, so the search is
            // not run with a filter other than the one asked for.
            auto known = kind.is_string() ? entryKindFromRaw(kind.get<std::string>()) : std::nullopt;
            if (!known)
                return fail("\"kinds\" holds an unknown kind " + kind.dump());
            parsed.push_back(*known);
        }
        request.kinds = std::move(parsed);
    }
    KIV_TRY(readOptionalText(value, "role", request.role));
    return request;
}

// The cursor is carried as plain text and not interpreted here.
Expected<ZuZSnapshotResponse> decodeZuZSnapshotResponse(const json::Value& value)
{
    KIV_TRY(requireObject(value, "ZuZSnapshotResponse"));
    ZuZSnapshotResponse response;
    response.cursor = KIV_TRY(json::string(value, "cursor"));
    response.entries = KIV_TRY(entriesMember(value));
    const auto* deletions = KIV_TRY(json::array(value, "deletions"));
    for (const auto& deletion : *deletions) {
        // A deletion sent as the number 7 instead of a string fails the whole response.
        if (!deletion.is_string())
            return fail("\"deletions\" must hold strings");
        response.deletions.push_back(deletion.get<std::string>());
    }
    response.more = KIV_TRY(json::boolean(value, "more"));
    response.wireVersion = KIV_TRY(json::string(value, "wireVersion"));
    return response;
}

} // namespace kiv::brain
