/*
 * Answers the memory requests by walking one constant table that pairs a method and path with an
 * access level and a handler. The respond function takes the first row that matches, checks the
 * caller's level and the size of the text, asks whether the memory files can serve, and only then
 * runs the handler. A handler reads its body or query, tests the service it needs and turns the
 * result into JSON. Handlers keep nothing between requests; what lasts is the per-row record of
 * reached files in respond. The order of the rows matters, since a prefix row also matches longer
 * paths listed after it.
 */
#include "KivBrain/Routes/MemoryRoutes.h"

#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/MemoryRecordRoutes.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/MemoryFiles.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivMemory/ZuZ/ZuZToolExecutor.h"
#include "KivSQLite/Database.h"
#include "KivText/TextLimits.h"

#include <array>
#include <algorithm>
#include <limits>
#include <vector>

namespace kiv::brain::memoryroutes {

namespace {

using config::AccessLevel;
namespace answer = memoryanswer;
using Services = MemoryRouteServices;

// The path of both id rows and the length idInPath cuts off. The rows and the cut must use the
// same constant, or the id would be read from the wrong place.
constexpr std::string_view memoryPrefix = "/v1/memory/";
constexpr double statsRecentSeconds = 86'400;
constexpr std::string_view nothingDeleted = "Nothing was deleted: send the same request again.";
constexpr std::string_view nothingChanged = "The memory is unchanged: send the same edit again.";
constexpr std::string_view forgetMessage = "These memories will be deleted. Send again with \"confirm\": true to proceed.";

// The row shared by both searches and the forget preview: sharedHits adds "source" to it, and
// forget takes "score" out again.
json::Value searchItem(const memory::IndexSearchResult& hit)
{
    return { { "id", hit.id }, { "text", hit.text }, { "category", hit.category }, { "score", hit.score }, { "importance", hit.importance },
        { "timestamp", time::iso8601(hit.timestamp) } };
}

// The fuller row of the list. It has no score, since no query ranked the entries.
json::Value listItem(const memory::IndexEntry& entry)
{
    return { { "id", entry.id }, { "text", entry.text }, { "category", entry.category }, { "source", entry.source },
        { "importance", entry.importance }, { "timestamp", time::iso8601(entry.timestamp) }, { "entities", entry.entities },
        { "access_count", entry.accessCount } };
}

// The router searches as the user; a caller who is not the owner searches the
// index as what may be shared instead, in the router's answer shape.
json::Value sharedHits(memory::MemoryIndex& index, const std::string& query, std::int64_t topK)
{
    // The role below is fixed, so nothing the caller sends can widen it. A topK of 0 or less is
    // raised to 1 here, while the owner's path in bodySearch hands its number on as it came.
    index.ensureLoaded();
    auto hits = json::Value::array();
    for (const auto& hit : index.hybridSearch(query, std::max<std::int64_t>(topK, 1), memory::AgentRole::sharedExport)) {
        auto item = searchItem(hit);
        item["source"] = hit.source;
        hits.push_back(std::move(item));
    }
    return hits;
}

// The caller's level picks the source: below owner the index is searched, for the owner the
// router. Each branch tests only its own service, so a missing router does not stop a shared
// search and a missing index does not stop the owner's.
HTTPResponse bodySearch(const HTTPRequest& request, AccessLevel level, const Services& services)
{
    auto body = answer::bodyObject(request);
    auto query = body ? json::stringIfPresent(*body, "query") : std::nullopt;
    if (!query)
        return answer::badRequest("Missing 'query'");
    auto topK = json::integerIfPresent(*body, "top_k").value_or(defaultTopK);
    json::Value hits;
    if (answer::below(level, AccessLevel::owner)) {
        if (!services.index)
            return answer::unavailable();
        hits = sharedHits(*services.index, *query, topK);
    } else {
        if (!services.router.searchMemories)
            return answer::unavailable();
        hits = services.router.searchMemories(*query, topK);
    }
    // Counted before the hits are moved into the answer, since a moved-from array can no longer be
    // relied on for its size.
    auto count = hits.size();
    return answer::json({ { "results", std::move(hits) }, { "count", count } });
}

// The request is checked before the service, so a missing text answers 400 even when no router is
// there. Only the presence of the text is tested; an empty one is passed on for the router to
// decline.
HTTPResponse add(const HTTPRequest& request, AccessLevel, const Services& services)
{
    auto body = answer::bodyObject(request);
    auto text = body ? json::stringIfPresent(*body, "text") : std::nullopt;
    if (!text)
        return answer::badRequest("Missing 'text'");
    if (!services.router.addMemory)
        return answer::unavailable();
    auto category = json::stringIfPresent(*body, "category").value_or("fact");
    auto importance = json::numberIfPresent(*body, "importance").value_or(defaultAddImportance);
    auto added = services.router.addMemory(*text, category, importance);
    // A memory declined as empty is the route's own "failed"; one kept
    // already is there, under its id; one the file could not take is a
    // failure the caller must see, or it would believe the memory kept.
    if (!added && added.error().isStoreFailure())
        return *answer::addFailure(added.error(), {});
    if (!added && added.error().existingID)
        return answer::json({ { "status", "exists" }, { "id", *added.error().existingID } });
    // A refusal that is neither a store failure nor a duplicate lands here and is told only in the
    // "status" field.
    return answer::json({ { "status", added ? "added" : "failed" } });
}

// Either side of the exchange may be missing and then reads as empty; only when both are empty is
// the request refused. The router's call returns nothing, so "queued" promises no memory, only
// that the texts were handed over.
HTTPResponse exchange(const HTTPRequest& request, AccessLevel, const Services& services)
{
    auto body = answer::bodyObject(request);
    if (!body)
        return answer::badRequest("Missing JSON body");
    auto user = json::stringIfPresent(*body, "user").value_or("");
    auto assistant = json::stringIfPresent(*body, "assistant").value_or("");
    if (user.empty() && assistant.empty())
        return answer::badRequest("Need at least 'user' or 'assistant' text");
    if (!services.router.processExchange)
        return answer::unavailable();
    services.router.processExchange(user, assistant, json::stringIfPresent(*body, "model").value_or("external"));
    return answer::json({ { "status", "queued" } });
}

HTTPResponse removeByBody(const HTTPRequest& request, AccessLevel, const Services& services)
{
    auto body = answer::bodyObject(request);
    auto id = body ? json::integerIfPresent(*body, "id") : std::nullopt;
    if (!id)
        return answer::badRequest("Missing 'id'");
    if (!services.router.removeMemory)
        return answer::unavailable();
    // The result has three outcomes: an error means the write failed, 0 means no memory has that
    // id, and anything else is a removal. update and remove read their results the same way.
    auto removed = services.router.removeMemory(*id);
    if (!removed)
        return answer::writeFailure(removed.error(), nothingDeleted);
    if (*removed == 0)
        return answer::unknownMemory(*id);
    return answer::json({ { "status", "removed" } });
}

HTTPResponse repair(const HTTPRequest&, AccessLevel, const Services& services)
{
    if (!services.router.triggerRepair)
        return answer::unavailable();
    // This call returns when a full repair cycle has finished, so the request lasts as long as the
    // repair does.
    services.router.triggerRepair();
    return answer::json({ { "status", "repair_triggered" } });
}

std::string_view healthCode(memory::MemoryHealthStatus::Kind kind)
{
    using Kind = memory::MemoryHealthStatus::Kind;
    // The switch has no default, so compiler warnings can point out a kind added later. A value
    // outside the listed kinds leaves the switch and reads as "ok".
    switch (kind) {
    case Kind::modelMissing:
        return "model_missing";
    case Kind::silentExtraction:
        return "silent_extraction";
    case Kind::watcherStalled:
        return "watcher_stalled";
    case Kind::writeError:
        return "write_error";
    case Kind::ok:
        return "ok";
    case Kind::ollamaDown:
        return "ollama_down";
    }
    return "ok";
}

// Reports from two sources: the memory files first, then the health service's snapshot if every
// file can serve. The guard against lock waits lives until the function returns, so it covers the
// snapshot as well as the file check.
HTTPResponse health(const HTTPRequest&, AccessLevel, const Services& services)
{
    if (!services.health)
        return answer::unavailable();
    // A report answers at once: a file another program holds is named held,
    // never waited for.
    const sqlite::NoLockWait atOnce;
    // A file that cannot serve is the memory's health, whatever the workers say.
    if (auto files = answer::unservedFiles(services.files); !files.empty()) {
        // A copy, because `files` itself is moved into the same answer. The first file gives the
        // status, summary and fix, while the whole list goes out under "files".
        const auto first = files.front();
        return answer::json({ { "status", first["state"] == "waiting" ? "store_waiting" : "store_unreadable" },
            { "summary", first["error"].get<std::string>() + "; " + first["fix"].get<std::string>() }, { "healthy", false }, { "error", first["error"] },
            { "fix", first["fix"] }, { "file", first["file"] }, { "files", std::move(files) } });
    }
    auto snapshot = services.health->snapshot();
    // The code also decides "healthy": every code but "ok" counts as unhealthy.
    auto code = healthCode(snapshot.status.kind);
    json::Value object { { "status", code }, { "summary", snapshot.summary }, { "healthy", code == "ok" } };
    if (snapshot.firstDetectedAt)
        object["firstDetectedAt"] = time::iso8601(*snapshot.firstDetectedAt);
    // Turns whose exchange was never read for memories, as the queue overflowed.
    object["dropped_exchanges"] = services.router.droppedExchanges ? services.router.droppedExchanges() : 0;
    return answer::json(object);
}

// The facts the fact engine's health report totals; 0 without one.
std::int64_t factsTotal(memory::RoDIzuduzUverur* facts)
{
    if (!facts)
        return 0;
    // The report is loose JSON, so each level is checked before it is read: a report that is no
    // object, or one without a "facts" object holding a total, counts as 0 and does not fail the
    // statistics.
    auto health = facts->health();
    const auto* counts = health.is_object() ? json::find(health, "facts") : nullptr;
    return counts && counts->is_object() ? json::integerIfPresent(*counts, "total").value_or(0) : 0;
}

HTTPResponse stats(const HTTPRequest&, AccessLevel, const Services& services)
{
    // Only the index and the feed are required. Without the army the answer holds an empty object,
    // and without the fact engine or the relationship graph it holds 0, so the other figures still
    // arrive.
    if (!services.index || !services.feed)
        return answer::unavailable();
    json::Value object { { "total_memories", services.index->count() }, { "categories", services.feed->categoryCounts() },
        { "known_entities", json::Value::array() }, { "entity_count", services.feed->entityCount() } };
    object["army"] = services.army ? services.army->getStats() : json::Value::object();
    // Counted in the file: the resident memories are capped.
    object["added_last_24h"] = services.index->countAddedWithin(statsRecentSeconds);
    object["pinned"] = services.index->pinnedMemories().size();
    object["facts_total"] = factsTotal(services.facts);
    object["relationships"] = services.relationships ? services.relationships->count() : 0;
    return answer::json(object);
}

// A missing parameter and one that cannot be read as a number both give the fallback, so a bad
// number is never refused: an unreadable "limit" lists 50 entries.
std::int64_t queryNumber(const HTTPRequest& request, std::string_view name, std::int64_t fallback)
{
    auto found = request.queryParams.find(std::string(name));
    if (found == request.queryParams.end())
        return fallback;
    return answer::signedDecimal(found->second).value_or(fallback);
}

// Returns nothing only when the parameter is absent; a present but empty one gives an empty text.
// In list, an empty "category" therefore keeps just the entries whose category is empty, while
// leaving it out keeps all categories.
std::optional<std::string> queryText(const HTTPRequest& request, std::string_view name)
{
    auto found = request.queryParams.find(std::string(name));
    if (found == request.queryParams.end())
        return std::nullopt;
    return percentDecodedOrRaw(found->second);
}

// The "role" parameter is only a wish: the caller's level goes with it to readerRole, which
// settles the role. list, querySearch and forget must all take their role from here, so that they
// show a caller the same memories.
memory::AgentRole roleOf(const HTTPRequest& request, AccessLevel level)
{
    return answer::readerRole(level, queryText(request, "role"));
}

HTTPResponse list(const HTTPRequest& request, AccessLevel level, const Services& services)
{
    if (!services.index)
        return answer::unavailable();
    // Pages and limits below 1 read as 1.
    auto page = std::max<std::int64_t>(queryNumber(request, "page", 1), 1);
    // Held between 1 and 200: a limit of 0 reads as 1 and one of 500 as 200. It is never 0, which
    // the divisions below depend on.
    auto limit = std::clamp<std::int64_t>(queryNumber(request, "limit", defaultListLimit), 1, maxListLimit);
    services.index->ensureLoaded();
    // What the role may not see is dropped first, before the total is taken, so "total" and
    // "pages" do not count hidden entries.
    auto entries = answer::visibleEntries(services.index->allEntries(), roleOf(request, level));
    if (auto category = queryText(request, "category"))
        std::erase_if(entries, [&](const memory::IndexEntry& entry) { return entry.category != *category; });
    // Newest first. The sort is stable, so entries with the same timestamp keep the index's order
    // and do not swap between two pages.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });

    auto total = static_cast<std::int64_t>(entries.size());
    // Tests by division whether (page - 1) * limit would overflow. With the largest 64-bit page
    // and a limit of 50, page - 1 is far above the maximum divided by 50, so the start becomes the
    // total and the page is empty.
    bool beyond = page - 1 > (std::numeric_limits<std::int64_t>::max() / limit);
    auto start = beyond ? total : (page - 1) * limit;
    // Also taken when nothing matched at all, as 0 >= 0. This answer has no "pages" field.
    if (start >= total)
        return answer::json({ { "memories", json::Value::array() }, { "total", total }, { "page", page } });
    // With 120 entries, a limit of 50 and page 3, the start is 100 and the end is min(150, 120) =
    // 120, so the last page holds 20 rows.
    auto end = std::min(start + limit, total);
    auto items = json::Value::array();
    for (auto i = start; i < end; ++i)
        items.push_back(listItem(entries[static_cast<std::size_t>(i)]));
    // Division rounded up: 120 entries at 50 a page give 169 / 50 = 3 pages, and 100 entries give
    // 149 / 50 = 2.
    auto pages = std::max<std::int64_t>((total + limit - 1) / limit, 1);
    return answer::json({ { "memories", std::move(items) }, { "total", total }, { "page", page }, { "pages", pages } });
}

// Unlike bodySearch, this searches the index for every caller, the owner too, in the role roleOf
// gives. The parameter is spelled "topK" here but "top_k" in the body of the other search.
HTTPResponse querySearch(const HTTPRequest& request, AccessLevel level, const Services& services)
{
    auto q = queryText(request, "q");
    if (!q || q->empty())
        return answer::badRequest("Missing 'q' query parameter");
    if (!services.index)
        return answer::unavailable();
    auto topK = std::max<std::int64_t>(queryNumber(request, "topK", defaultTopK), 1);
    services.index->ensureLoaded();
    auto results = json::Value::array();
    for (const auto& hit : services.index->hybridSearch(*q, topK, roleOf(request, level)))
        results.push_back(searchItem(hit));
    auto count = results.size();
    return answer::json({ { "results", std::move(results) }, { "count", count } });
}

std::optional<std::int64_t> idInPath(const HTTPRequest& request)
{
    // substr throws when the path is shorter than the prefix. That cannot happen from the table,
    // because respond runs these handlers only after the path was found to start with it.
    return answer::signedDecimal(std::string_view(request.path).substr(memoryPrefix.size()));
}

// Changes the text, the importance or both. They are two separate writes, text first, so a failure
// of the second leaves the first in place.
HTTPResponse update(const HTTPRequest& request, AccessLevel, const Services& services)
{
    auto id = idInPath(request);
    if (!id)
        return answer::badRequest("Invalid memory ID");
    auto body = answer::bodyObject(request);
    if (!body)
        return answer::badRequest("Missing JSON body");
    auto text = json::stringIfPresent(*body, "text");
    auto importance = json::numberIfPresent(*body, "importance");
    if ((!text || text->empty()) && !importance)
        return answer::badRequest("Body must include text or importance");
    if (!services.index)
        return answer::unavailable();
    services.index->ensureLoaded();
    // An empty text sent along with an importance is skipped, so it never blanks the memory.
    if (text && !text->empty()) {
        auto written = services.index->updateText(*id, *text);
        if (!written)
            return answer::writeFailure(written.error(), nothingChanged);
        if (*written == 0)
            return answer::unknownMemory(*id);
    }
    if (importance) {
        auto written = services.index->updateImportance(*id, *importance);
        if (!written)
            return answer::writeFailure(written.error(), text ? "The text was changed; the importance was not: send the importance again." : nothingChanged);
        // When only the importance was sent, this is the first place that finds out whether the id
        // exists.
        if (*written == 0)
            return answer::unknownMemory(*id);
    }
    return answer::json({ { "updated", true }, { "id", *id } });
}

HTTPResponse remove(const HTTPRequest& request, AccessLevel, const Services& services)
{
    auto id = idInPath(request);
    if (!id)
        return answer::badRequest("Invalid memory ID");
    if (!services.index)
        return answer::unavailable();
    // Writes through the index directly, where removeByBody goes through the router.
    auto removed = services.index->remove(*id);
    if (!removed)
        return answer::writeFailure(removed.error(), nothingDeleted);
    if (*removed == 0)
        return answer::unknownMemory(*id);
    return answer::json({ { "deleted", true }, { "id", *id } });
}

// Deletes in two requests: the first shows the matches, the second, with "confirm": true, removes
// them. Nothing is kept between the two, so each request searches anew and works on what matches
// at that moment.
HTTPResponse forget(const HTTPRequest& request, AccessLevel level, const Services& services)
{
    auto body = answer::bodyObject(request);
    auto query = body ? json::stringIfPresent(*body, "query") : std::nullopt;
    if (!query || query->empty())
        return answer::badRequest("Missing 'query' in body");
    if (!services.index)
        return answer::unavailable();
    services.index->ensureLoaded();
    // At most forgetTopK hits, that is 10, are looked at per request, and the score filter can
    // only lessen them. Forgetting more takes further requests.
    auto hits = services.index->hybridSearch(*query, forgetTopK, roleOf(request, level));
    // Preview and removal hold only what matches the query, so a query that
    // matches nothing removes nothing.
    std::erase_if(hits, [](const auto& hit) { return hit.score < memory::ZuZToolExecutor::kForgetMinimumScore; });
    // An absent "confirm" counts as false, so only an explicit true gets past the preview.
    if (!json::booleanIfPresent(*body, "confirm").value_or(false)) {
        auto matches = json::Value::array();
        for (const auto& hit : hits) {
            auto item = searchItem(hit);
            item.erase("score");
            matches.push_back(std::move(item));
        }
        auto count = matches.size();
        return answer::json({ { "preview", true }, { "matches", std::move(matches) }, { "count", count }, { "message", forgetMessage } });
    }
    std::vector<std::int64_t> ids;
    for (const auto& hit : hits)
        ids.push_back(hit.id);
    if (auto removed = services.index->removeBatch(ids); !removed)
        return answer::writeFailure(removed.error(), nothingDeleted);
    // Counts the ids handed to removeBatch, not what it reports back. With no match left the list
    // is empty and the answer says 0.
    auto count = ids.size();
    return answer::json({ { "deleted", true }, { "count", count }, { "ids", ids } });
}

// This and the two functions after it fit the record handlers to the table's Handler signature.
// They pass the store on as it is, null included, and need no level, since respond has already
// checked it.
HTTPResponse records(const HTTPRequest& request, AccessLevel, const Services& services) { return listRecords(request, services.records); }

HTTPResponse restoreOneRecord(const HTTPRequest& request, AccessLevel, const Services& services)
{
    return restoreRecord(request, services.records);
}

HTTPResponse forgetRecord(const HTTPRequest& request, AccessLevel, const Services& services) { return removeRecord(request, services.records); }

using Handler = HTTPResponse (*)(const HTTPRequest&, AccessLevel, const Services&);

// One row of the table. The views must point at text that lives as long as the program, as the
// literals in memoryRoutes do.
struct MemoryRoute {
    std::string_view method;
    std::string_view path;
    // True when the path is only the beginning of the request's path and an id follows; false when
    // the two must be equal.
    bool prefix;
    AccessLevel level;
    // A plain function pointer, which lets the table be constexpr and lets maxTextBytes recognise
    // a row by its handler.
    Handler handler;
    // The health says which files cannot serve itself; every other route
    // answers a file it reached that cannot serve in place of its handler's answer.
    bool reportsFiles { false };
};

// Every route that writes memory or starts model work needs the owner.
constexpr MemoryRoute memoryRoutes[] = {
    { "POST", "/v1/memory/search", false, AccessLevel::meshNode, bodySearch },
    { "POST", "/v1/memory/add", false, AccessLevel::owner, add },
    { "POST", "/v1/memory/exchange", false, AccessLevel::owner, exchange },
    { "DELETE", "/v1/memory", false, AccessLevel::owner, removeByBody },
    { "POST", "/v1/memory/repair", false, AccessLevel::owner, repair },
    { "GET", "/v1/memory/health", false, AccessLevel::anonymous, health, true },
    // The Mind app's figures: a caller on this computer reads them without a
    // token (answersThisComputerWithoutToken), any other needs a level.
    { "GET", "/v1/memory/stats", false, AccessLevel::meshNode, stats },
    { "GET", "/v1/memory/list", false, AccessLevel::meshNode, list },
    { "GET", "/v1/memory/search", false, AccessLevel::meshNode, querySearch },
    // The record rows go before the id prefix rows, which would read
    // "records" as an invalid memory id.
    { "GET", "/v1/memory/records", false, AccessLevel::owner, records },
    { "POST", "/v1/memory/records/restore", false, AccessLevel::owner, restoreOneRecord },
    { "DELETE", "/v1/memory/records/", true, AccessLevel::owner, forgetRecord },
    { "PUT", memoryPrefix, true, AccessLevel::owner, update },
    { "DELETE", memoryPrefix, true, AccessLevel::owner, remove },
    { "POST", "/v1/memory/forget", false, AccessLevel::owner, forget },
};

// An exchange is two chat messages to learn from, not a memory kept as it is.
std::size_t maxTextBytes(const MemoryRoute& route)
{
    // Chosen by handler and not by path, so another row that uses exchange would get the chat
    // limit too.
    return route.handler == exchange ? text::maxChatMessageBytes : text::maxStoredTextBytes;
}

} // namespace

std::vector<RouteSignature> routeSignatures()
{
    std::vector<RouteSignature> signatures;
    // Must keep the table's order, one signature per row, because respond reads signatures and
    // rows with the same index. A prefix row gets "{id}" added, as in "/v1/memory/{id}".
    for (const auto& route : memoryRoutes)
        signatures.push_back({ std::string(route.method), std::string(route.path) + (route.prefix ? "{id}" : "") });
    return signatures;
}

bool answersThisComputerWithoutToken(std::string_view method, std::string_view path)
{
    // Both must match exactly; a trailing slash or another method is not covered.
    return method == "GET" && path == "/v1/memory/stats";
}

HTTPResponse respond(const HTTPRequest& request, AccessLevel level, const MemoryRouteServices& services)
{
    // Kept across requests, one slot per row, so what one request reached is at hand for the next
    // one on the same row. The size comes from the table, so a new row gets its slot by itself.
    static std::array<memory::ReachedBefore, std::size(memoryRoutes)> reachedBefore;
    static const auto signatures = routeSignatures();
    for (std::size_t row = 0; row < std::size(memoryRoutes); ++row) {
        const auto& route = memoryRoutes[row];
        if (request.method != route.method)
            continue;
        // The first match decides: once a row matches, the function returns from inside the loop
        // and no later row is tried.
        if (route.prefix ? !request.path.starts_with(route.path) : request.path != route.path)
            continue;
        // Comes before the size and file checks, so a caller below the row's level gets the same
        // refusal whatever the body holds or the files' state is.
        if (answer::below(level, route.level))
            return answer::refusal();
        if (auto tooLong = answer::oversizedText(request.body, maxTextBytes(route)))
            return *tooLong;
        if (route.reportsFiles)
            return route.handler(request, level, services);
        // Asked before the handler runs, so a request turned away here has changed nothing.
        if (auto unserved = answer::unservedBefore(services.files, signatures[row], reachedBefore[row]))
            return *unserved;
        // Must exist before the handler starts, because the check after it reads from this object
        // which files were reached.
        memory::ReachedFiles reached;
        auto response = route.handler(request, level, services);
        // Replaces only the answer. A write the handler has already made is not taken back.
        if (auto unserved = answer::unservedAfter(services.files, signatures[row], reachedBefore[row], reached))
            return *unserved;
        return response;
    }
    // Also the answer for a known path with a method no row has for it.
    return answer::noRoute();
}

} // namespace kiv::brain::memoryroutes
