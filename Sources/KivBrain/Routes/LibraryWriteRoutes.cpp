// The routes that change the library: teach, forget, pin, unpin, update,
// delete, and the push of one event into the event stream.

#include "KivBrain/BrainLog.h"
#include "KivBrain/Routes/LibraryRouteSupport.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/ZuZ/ZuZToolExecutor.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace kiv::brain::library {

namespace {

using memory::AgentRole;

// What teach uses when the body gives no usable category or importance.
constexpr std::string_view kDefaultTeachCategory = "fact";
constexpr double kDefaultTeachImportance = 0.7;
constexpr std::string_view kTeachSource = "user_taught";
// The number of hits a preview asks for, and so also the bound on what a single confirmation
// removes.
constexpr int64_t kForgetTopK = 10;
// idAfterPrefix and pinPathID cut paths by these lengths without looking at the text they drop, so
// both numbers must change together with the route paths.
constexpr std::size_t kLibraryPrefixLength = 8; // "/v1/zuz/"
constexpr std::size_t kPinSuffixLength = 4;     // "/pin"
constexpr std::size_t kLoggedTextCharacters = 60;

constexpr std::string_view kMissingTeachText = "Missing 'text' in body. What should ZuZ learn?";
constexpr std::string_view kMissingForgetQuery = "Missing 'query' in body. What should ZuZ forget?";
constexpr std::string_view kInvalidScrollID = "Invalid scroll ID";
constexpr std::string_view kScrollNotLoaded = "This scroll is not loaded right now.";
constexpr std::string_view kScrollUnchanged = "The scroll is unchanged: send the same request again.";
constexpr std::string_view kNothingBurned = "No scroll was removed and the preview still holds: confirm again.";

// A missing body and a missing key both come back as nothing, so callers need a single check.
std::optional<std::string> textField(const std::optional<json::Value>& body, std::string_view key)
{
    return body ? json::stringIfPresent(*body, key) : std::nullopt;
}

std::optional<double> numberField(const std::optional<json::Value>& body, std::string_view key)
{
    return body ? json::numberIfPresent(*body, key) : std::nullopt;
}

// All or nothing: one item that is not a string empties the whole list, so ["a", 3] yields no
// entities instead of just "a". The caller is not told.
std::vector<std::string> entityList(const std::optional<json::Value>& body)
{
    const auto* value = body ? json::find(*body, "entities") : nullptr;
    if (!value || !value->is_array())
        return {};
    std::vector<std::string> names;
    for (const auto& item : *value) {
        if (!item.is_string())
            return {};
        names.push_back(item.get<std::string>());
    }
    return names;
}

// Only a JSON true or a number equal to 1 confirms. The string "true" does not, and then forget
// answers with another preview instead of removing anything.
bool confirmed(const std::optional<json::Value>& body)
{
    const auto* value = body ? json::find(*body, "confirm") : nullptr;
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() == 1;
    return false;
}

// Asks the store for the first entry after id - 1 and compares its id. For 7 it reads from 6 on:
// if 7 is gone, the first entry may be 9, which does not match. The smallest int64_t is refused
// first because subtracting 1 from it would overflow.
bool scrollExists(const LibraryRouteServices& services, int64_t id)
{
    if (!services.store || id == std::numeric_limits<int64_t>::min())
        return false;
    auto page = services.store->fetchEntriesSince(id - 1, 1);
    return !page.entries.empty() && page.entries.front().id == id;
}

// Whether the target's query names `key` at all: the query's reader keeps
// only pairs with a value, and "?dryRun=" must not read as a delete.
bool queryNames(std::string_view target, std::string_view key)
{
    const auto question = target.find('?');
    if (question == std::string_view::npos)
        return false;
    for (auto piece : text::split(target.substr(question + 1), '&', text::EmptyPieces::drop)) {
        // The key must fill the whole piece or be followed by '=': "dryRun" and "dryRun=" count,
        // "dryRunner=1" does not.
        if (piece == key || (piece.starts_with(key) && piece.substr(key.size()).starts_with('=')))
            return true;
    }
    return false;
}

HTTPResponse unknownScroll(int64_t id)
{
    return memoryanswer::error(404, "No scroll with ID " + std::to_string(id) + " in the Library");
}

// Walks the whole resident set, which is why update calls it only after a text change was refused.
bool isResident(memory::MemoryIndex& index, int64_t id)
{
    auto entries = index.allEntries();
    return std::ranges::any_of(entries, [id](const memory::IndexEntry& entry) { return entry.id == id; });
}

// The index that holds scroll `id`, or the answer refusing a change to it:
// 503 without an index, 404 for an id the store does not have.
struct HeldScroll {
    int64_t id;
    // Not owned, and not null in a HeldScroll that heldScroll returned.
    memory::MemoryIndex* index;
};

// The scroll a call names and the index holding it, or the answer refusing
// the call: an id that is none, no index, or no such scroll.
std::expected<HeldScroll, HTTPResponse> heldScroll(const LibraryCall& call, std::optional<int64_t> id)
{
    // The order of the checks fixes which refusal a caller sees: a malformed id is reported even
    // when there is no index, and a missing index before a missing scroll.
    if (!id)
        return std::unexpected(badRequest(kInvalidScrollID));
    auto* index = call.services.index;
    if (!index)
        return std::unexpected(unavailable("The memory index"));
    // This holds only for the moment of the check. Another request can remove the scroll before
    // the write, so callers still treat a write that touched no rows as an unknown scroll.
    if (!scrollExists(call.services, *id))
        return std::unexpected(unknownScroll(*id));
    return HeldScroll { *id, index };
}

// For "/v1/zuz/42" this reads "42". A path no longer than the prefix gives an empty text instead
// of letting substr throw.
std::optional<int64_t> idAfterPrefix(std::string_view path)
{
    return memoryanswer::signedDecimal(path.size() > kLibraryPrefixLength ? path.substr(kLibraryPrefixLength) : std::string_view {});
}

// Cuts from both ends: "/v1/zuz/42/pin" leaves "42/pin" and then "42". changePin uses it in both
// directions, so pinning and unpinning need paths with a suffix of the same length.
std::optional<int64_t> pinPathID(std::string_view path)
{
    auto rest = path.size() > kLibraryPrefixLength ? path.substr(kLibraryPrefixLength) : std::string_view {};
    rest = rest.size() >= kPinSuffixLength ? rest.substr(0, rest.size() - kPinSuffixLength) : std::string_view {};
    return memoryanswer::signedDecimal(rest);
}

// The role is part of the key, so a preview made under one role cannot be confirmed under another.
// The query must be repeated exactly, because case and spaces count.
std::string previewKey(AgentRole role, std::string_view query)
{
    return std::string(memory::rawValue(role)) + "\n" + std::string(query);
}

// The common part of a teach answer; teach adds the id and the message once the scroll is stored.
json::Value teachAnswer(const std::string& text, const std::string& category, double importance)
{
    return { { "learned", true }, { "text", text }, { "category", category }, { "importance", importance } };
}

// A text kept already is answered as the add route answers it: there, under its id.
HTTPResponse duplicateAnswer(int64_t existing)
{
    return memoryanswer::json({ { "status", "exists" }, { "id", existing } });
}

HTTPResponse changePin(const LibraryCall& call, bool pinned)
{
    auto held = heldScroll(call, pinPathID(call.request.path));
    if (!held)
        return held.error();
    auto [id, index] = *held;
    // Both calls give either an error or the number of rows changed, so one set of checks below
    // serves both directions.
    auto written = pinned ? index->pin(id, "user") : index->unpin(id);
    if (!written)
        return memoryanswer::writeFailure(written.error(), kScrollUnchanged);
    // heldScroll saw the scroll a moment ago; zero rows means it was removed in between.
    if (*written == 0)
        return unknownScroll(id);
    return memoryanswer::json({
        { "pinned", pinned },
        { "id", id },
        { "message", pinned ? "Scroll pinned — exempt from decay." : "Scroll unpinned — subject to normal decay." },
    });
}

} // namespace

HTTPResponse teach(const LibraryCall& call)
{
    auto text = textField(call.body, "text");
    // Trimming only serves this test: a text of blanks is refused, but an accepted text is stored
    // with its surrounding whitespace as sent.
    if (!text || text::trimmed(*text, text::kASCIIWhitespace).empty())
        return badRequest(kMissingTeachText);
    auto category = textField(call.body, "category").value_or(std::string(kDefaultTeachCategory));
    auto importance = numberField(call.body, "importance").value_or(kDefaultTeachImportance);
    auto entities = entityList(call.body);
    auto* index = call.services.index;
    if (!index)
        return unavailable("The memory index");
    // Looked up before the add, so a repeated text is answered with its existing id without trying
    // to store it again.
    if (auto kept = index->keptCopyOf(*text))
        return duplicateAnswer(*kept);

    // The add is awaited, so the answer says whether the scroll is stored.
    auto id = index->addWithEntitiesReporting(*text, category, kTeachSource, importance, entities, time::Clock::now());
    // A store failure is answered before the duplicate checks and the log line below, which speaks
    // of embedding and would mislead here. The dereference relies on addFailure having an answer
    // for each store failure.
    if (!id && id.error().isStoreFailure())
        return *memoryanswer::addFailure(id.error(), "The scroll was not stored: teach it again.");
    if (!id) {
        // Another request may have stored the same text since the check.
        if (id.error().existingID)
            return duplicateAnswer(*id.error().existingID);
        // Covers a refusal that carries no existing id although the text has been stored since the
        // first lookup.
        if (auto kept = index->keptCopyOf(*text))
            return duplicateAnswer(*kept);
        // The error line carries only the length of the text; the words themselves, cut to 60
        // characters, go to the debug log alone.
        if (call.services.log) {
            call.services.log->emit(Severity::error,
                "[ZuZ] Failed to embed memory from /v1/zuz/teach: textLen=" + std::to_string(text::characterCount(*text)));
            call.services.log->emitDebug(
                [&] { return "[ZuZ] Failed to embed memory from /v1/zuz/teach: " + firstCharacters(*text, kLoggedTextCharacters) + "..."; });
        }
        // addFailure may have no answer for this kind of refusal, and then the general server
        // error below carries the refusal's own message.
        if (auto failure = memoryanswer::addFailure(id.error(), "The scroll was not stored: teach it again."))
            return *failure;
        return serverError("The scroll could not be stored: " + id.error().message);
    }
    auto answer = teachAnswer(*text, category, importance);
    answer["id"] = *id;
    answer["message"] = "Scroll added to the Library.";
    return memoryanswer::json(answer);
}

HTTPResponse forget(const LibraryCall& call)
{
    auto query = textField(call.body, "query");
    // Only an empty query is refused here; unlike teach, this route does not trim, so a query of
    // blanks goes on to the search.
    if (!query || query->empty())
        return badRequest(kMissingForgetQuery);
    auto* index = call.services.index;
    if (!index)
        return unavailable("The memory index");
    auto role = readerRole(call, AgentRole::vello);
    // Built the same way for the preview and the confirmation, which is how the second request
    // finds the list made by the first.
    auto key = previewKey(role, *query);

    if (!confirmed(call.body)) {
        // Only what matches the query is offered for removal: the search
        // itself would fill the list with whatever scores best, however low.
        auto hits = index->hybridSearch(*query, kForgetTopK, role);
        // The threshold belongs to ZuZToolExecutor, so changing it there changes what this route
        // offers for removal.
        std::erase_if(hits, [](const auto& hit) { return hit.score < memory::ZuZToolExecutor::kForgetMinimumScore; });
        auto scrolls = json::Value::array();
        // Filled in step with the scrolls shown, so the remembered ids are exactly the ones the
        // caller was offered.
        std::vector<int64_t> ids;
        for (const auto& hit : hits) {
            ids.push_back(hit.id);
            scrolls.push_back({
                { "id", hit.id },
                { "text", hit.text },
                { "category", hit.category },
                { "importance", hit.importance },
                { "timestamp", dateText(hit.timestamp) },
            });
        }
        // Stored even when nothing matched, under the key that a confirmation with the same role
        // and query will look up.
        call.services.forgetPreviews->put(key, ids);
        return memoryanswer::json({
            { "preview", true },
            { "scrolls", std::move(scrolls) },
            { "count", ids.size() },
            { "message", "These scrolls will be burned from the Library. Send again with \"confirm\": true to proceed." },
        });
    }

    // A confirmation removes what its preview showed, never a fresh search's hits.
    auto previewed = call.services.forgetPreviews->take(key);
    // Confirming without a preceding preview is refused, so nothing is removed that was not listed
    // first.
    if (!previewed)
        return badRequest("Nothing was previewed for this query. Send it without \"confirm\" first to see what would be removed.");
    if (auto removed = index->removeBatch(*previewed); !removed) {
        // take has used the preview up, so it is put back on failure. Without this the advice to
        // confirm again would end in the refusal above.
        call.services.forgetPreviews->put(key, *previewed);
        return memoryanswer::writeFailure(removed.error(), kNothingBurned);
    }
    // The count and ids come from the previewed list, not from what removeBatch reported.
    return memoryanswer::json({
        { "forgotten", true },
        { "count", previewed->size() },
        { "ids", *previewed },
        { "message", std::to_string(previewed->size()) + " scrolls removed from the Library." },
    });
}

HTTPResponse pin(const LibraryCall& call) { return changePin(call, true); }

HTTPResponse unpin(const LibraryCall& call) { return changePin(call, false); }

HTTPResponse update(const LibraryCall& call)
{
    auto id = idAfterPrefix(call.request.path);
    if (!id)
        return badRequest(kInvalidScrollID);
    if (!call.body)
        return badRequest("Missing JSON body");
    auto text = textField(call.body, "text");
    auto importance = numberField(call.body, "importance");
    // An empty text counts as absent: alone it is refused, and beside an importance it leaves the
    // stored text as it was.
    if ((!text || text->empty()) && !importance)
        return badRequest("Body must include text or importance");
    // The body is checked before the scroll is looked up, so a malformed request is refused
    // without touching the store.
    auto held = heldScroll(call, id);
    if (!held)
        return held.error();
    auto* index = held->index;
    // The text goes first, and a failure here returns before the importance is tried, so
    // "unchanged" in the answer is true of both.
    if (text && !text->empty()) {
        auto written = index->updateText(*id, *text);
        // Only resident scrolls are re-embedded; one outside the hot set is
        // stored but cannot be edited until it is loaded again.
        if (!written && written.error().reason == memory::AddRefusal::Reason::notReady && index->isReady() && !isResident(*index, *id))
            return memoryanswer::error(409, std::string(kScrollNotLoaded));
        if (!written)
            return memoryanswer::writeFailure(written.error(), kScrollUnchanged);
        if (*written == 0)
            return unknownScroll(*id);
    }
    // A second, separate write: if it fails, a text changed above stays changed, and the message
    // tells the caller to repeat only the importance.
    if (importance) {
        auto written = index->updateImportance(*id, *importance);
        if (!written)
            return memoryanswer::writeFailure(written.error(), text ? "The text was changed; the importance was not: send the importance again." : kScrollUnchanged);
        if (*written == 0)
            return unknownScroll(*id);
    }
    return memoryanswer::json({ { "updated", true }, { "id", *id } });
}

// `?dryRun=true` asks whether the delete would be done now: the file takes
// the same deletion under its write lock and rolls it back, so a view can
// hear a refusal before it hides the scroll. Any other value deletes nothing.
HTTPResponse remove(const LibraryCall& call)
{
    auto dryRun = call.query("dryRun");
    // The second half catches "?dryRun" and "?dryRun=", for which the query gives no value. Both
    // are refused, as is "dryRun=1", because falling through would delete a scroll the caller only
    // meant to ask about.
    if ((dryRun && *dryRun != "true") || (!dryRun && queryNames(call.request.target, "dryRun")))
        return badRequest("dryRun must be true or absent; nothing was deleted");
    auto held = heldScroll(call, idAfterPrefix(call.request.path));
    if (!held)
        return held.error();
    // The rehearsal goes through the same checks as the real delete, a failed write and then zero
    // rows, so its refusals match those the delete would give at that moment.
    if (dryRun) {
        auto rehearsed = held->index->rehearseRemove(held->id);
        if (!rehearsed)
            return memoryanswer::writeFailure(rehearsed.error(), "The scroll is still in the Library.");
        if (*rehearsed == 0)
            return unknownScroll(held->id);
        return memoryanswer::json({ { "deleted", false }, { "dryRun", true }, { "id", held->id }, { "message", "The scroll can be removed now." } });
    }
    auto removed = held->index->remove(held->id);
    if (!removed)
        return memoryanswer::writeFailure(removed.error(), "The scroll is still in the Library: delete it again.");
    // A scroll removed by another request since the lookup is reported as unknown, not as deleted
    // by this one.
    if (*removed == 0)
        return unknownScroll(held->id);
    return memoryanswer::json({ { "deleted", true }, { "id", held->id }, { "message", "Scroll removed from the Library." } });
}

HTTPResponse streamPush(const LibraryCall& call)
{
    constexpr std::string_view missing = "Body must include kind, channelKey, agentID, content";
    auto kindText = textField(call.body, "kind");
    auto channelKey = textField(call.body, "channelKey");
    auto agentID = textField(call.body, "agentID");
    auto content = textField(call.body, "content");
    // Only presence is checked, so empty strings pass. An unknown kind gets the same message below
    // as a missing field.
    if (!kindText || !channelKey || !agentID || !content)
        return badRequest(missing);
    auto kind = memory::StreamStore::kindFromText(*kindText);
    if (!kind)
        return badRequest(missing);
    auto* stream = call.services.stream;
    if (!stream)
        return unavailable("The event stream");

    std::map<std::string, std::string> metadata;
    // The body can be dereferenced here because the four fields above could not have been read
    // without one.
    const auto* given = json::find(*call.body, "metadata");
    if (given && given->is_object()) {
        for (const auto& [name, value] : given->items()) {
            // One value that is not a string drops all the metadata, pairs already copied
            // included, but the event itself is still appended.
            if (!value.is_string()) {
                metadata.clear();
                break;
            }
            metadata[name] = value.get<std::string>();
        }
    }
    auto eventID = stream->append(*kind, *channelKey, *agentID, *content, metadata);
    if (!eventID) {
        // The backups folder is named relative to the directory two levels above the database: for
        // data/stream/file.db that is data. The refusal is given this path to work with.
        const auto data = std::filesystem::path(stream->databasePath()).parent_path().parent_path();
        return memoryanswer::unservedFile(memory::refusedWrite(eventID.error(), (data / memory::kMemoryBackupsFolder).string(), "stream"));
    }
    // Echoes the kind as the caller wrote it, not the parsed value.
    return memoryanswer::json({
        { "ok", true },
        { "eventID", *eventID },
        { "kind", *kindText },
        { "channelKey", *channelKey },
        { "agentID", *agentID },
    });
}

} // namespace kiv::brain::library
