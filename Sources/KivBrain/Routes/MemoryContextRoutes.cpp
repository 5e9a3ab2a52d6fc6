/*
 * Answers two memory reads, a query for context and a page of the change feed, and builds both
 * replies through the same context builder. Each public route wraps its inner function in
 * overReachedFiles, which checks the memory files before and after the work and lets a file
 * problem replace the answer. The inner function checks the caller's level before it looks at the
 * input, reads the stores that are present and limits what a caller below owner receives. Paging
 * state travels in the cursor the client sends back, so the only changing state kept here is one
 * ReachedBefore per route.
 */
#include "KivBrain/Routes/MemoryContextRoutes.h"
#include "KivMemory/MemoryFiles.h"

#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivBrain/WireFormats/ZuZContextBuilder.h"
#include "KivBrain/ZuZ/ZuZCursor.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivText/Text.h"

#include <algorithm>
#include <set>

namespace kiv::brain::memorycontextroutes {

namespace {

using Kind = ZuZContextEntry::Kind;
using config::AccessLevel;

ResponseBytes badRequest(std::string_view message)
{
    return jsonErrorResponse(400, message);
}

// A request that leaves kinds out or sends an empty list asks for all three, so an empty list
// never means nothing. The set drops duplicates.
std::set<Kind> kindsOf(const ZuZRetrieveRequest& request)
{
    if (!request.kinds || request.kinds->empty())
        return { Kind::fact, Kind::episode, Kind::pattern };
    return { request.kinds->begin(), request.kinds->end() };
}

zuzcontextbuilder::StreamEventView viewOf(const memory::StreamStore::StreamSearchHit& hit)
{
    return { hit.id, hit.timestamp, hit.channelKey, hit.agentID, hit.content };
}

std::vector<zuzcontextbuilder::StreamEventView> viewsOf(const std::vector<memory::StreamStore::StreamSearchHit>& hits)
{
    std::vector<zuzcontextbuilder::StreamEventView> views;
    views.reserve(hits.size());
    for (const auto& hit : hits)
        views.push_back(viewOf(hit));
    return views;
}

struct PageSizes {
    std::int64_t total { defaultSnapshotLimit };
    std::int64_t memories { defaultSnapshotLimit / 2 };
    std::int64_t stream { defaultSnapshotLimit / 2 };
};

// Splits one limit between memories and stream events, while total itself caps the tombstones.
// Without a usable limit the sizes are 500, 250 and 250. A limit of 7 gives total 7, memories 3
// and stream 4; 5000 is clamped to 1000 and split into 500 and 500; 0 or 1 gives 1 for all three.
// No size may reach zero, because an empty page would then count as full and more would stay true.
PageSizes pageSizesFor(std::string_view target)
{
    PageSizes sizes;
    auto limit = extractQueryParam(target, "limit");
    auto number = limit ? memoryanswer::signedDecimal(*limit) : std::nullopt;
    if (number) {
        sizes.total = std::clamp<std::int64_t>(*number, 1, maxSnapshotLimit);
        sizes.memories = *number < 2 ? 1 : sizes.total / 2;
    }
    sizes.stream = std::max<std::int64_t>(sizes.total - sizes.memories, 1);
    return sizes;
}

// A since that is missing, cannot be percent-decoded or does not parse falls back to the same
// starting cursor rather than an error.
zuzcursor::Components cursorFrom(std::string_view target)
{
    zuzcursor::Components start { std::string(zuzwireversion::current) };
    auto since = extractQueryParam(target, "since");
    if (!since)
        return start;
    auto decoded = percentDecode(*since);
    if (!decoded)
        return start;
    return zuzcursor::parse(*decoded).value_or(start);
}


ResponseBytes retrieveReaching(std::string_view body, AccessLevel level, const MemoryContextRouteServices& services)
{
    if (memoryanswer::below(level, AccessLevel::meshNode))
        return convertHTTPResponse(memoryanswer::refusal());
    auto parsed = json::parse(body);
    if (!parsed)
        return badRequest("Invalid ZuZRetrieveRequest body: " + parsed.error().message);
    auto request = decodeZuZRetrieveRequest(*parsed);
    if (!request)
        return badRequest("Invalid ZuZRetrieveRequest body: " + request.error().message);
    auto query = text::trimmedWhitespace(request->query);
    if (query.empty())
        return badRequest("query must be non-empty");

    auto kinds = kindsOf(*request);
    auto role = memoryanswer::readerRole(level, request->role);
    // Held between 1 and 10, so 0 becomes 1 and 50 becomes 10. The cast to size_t below relies on
    // the value being positive.
    auto topK = std::clamp(request->topK, minTopK, maxTopK);

    std::vector<memory::IndexSearchResult> facts;
    if (kinds.contains(Kind::fact) && services.index) {
        services.index->ensureLoaded();
        facts = services.index->search(query, topK, retrieveMinScore, std::nullopt, role);
    }
    // Conversation carries no sensitivity, so only the owner reads it.
    std::vector<memory::StreamStore::StreamSearchHit> episodes;
    if (kinds.contains(Kind::episode) && services.stream && !memoryanswer::below(level, AccessLevel::owner))
        episodes = services.stream->searchSimilar(query, static_cast<std::size_t>(topK), retrieveMinScore, retrieveRecencyWindowDays);

    auto context = zuzcontextbuilder::buildContext(facts, {}, viewsOf(episodes), zuzwireversion::current, false);
    return jsonResponse(json::dump(toJson(context)));
}

ResponseBytes snapshotReaching(std::string_view target, AccessLevel level, const MemoryContextRouteServices& services)
{
    if (memoryanswer::below(level, AccessLevel::meshNode))
        return convertHTTPResponse(memoryanswer::refusal());
    const bool owner = !memoryanswer::below(level, AccessLevel::owner);
    auto cursor = cursorFrom(target);
    auto sizes = pageSizesFor(target);

    // Each page starts out holding the cursor's own position, so a store that is absent hands the
    // client back the position it sent.
    memory::VectorStore::EntriesPage memories { {}, cursor.indexSeq };
    memory::VectorStore::TombstonesPage tombstones { {}, cursor.tombSeq };
    if (services.feed) {
        memories = services.feed->fetchEntriesSince(cursor.indexSeq, sizes.memories);
        tombstones = services.feed->fetchTombstonesSince(cursor.tombSeq, sizes.total);
    }
    memory::StreamStore::FeedPage events { {}, cursor.streamSeq };
    if (services.stream)
        events = services.stream->fetchEventsSince(cursor.streamSeq, static_cast<int>(sizes.stream));

    // A full page may have more behind it. If nothing was left after all, the next call brings
    // short pages and ends the paging. The fetched rows are counted, not the filtered ones, since
    // a peer may receive no entries and still have to continue. This must also run before the
    // tombstone ids are moved out.
    bool more = static_cast<std::int64_t>(memories.entries.size()) >= sizes.memories
        || static_cast<std::int64_t>(events.events.size()) >= sizes.stream
        || static_cast<std::int64_t>(tombstones.entryIDs.size()) >= sizes.total;

    // A peer pages through the same sequences but is handed only what it may read.
    auto facts = owner ? memories.entries : memoryanswer::visibleEntries(memories.entries, memory::AgentRole::sharedExport);
    auto streamViews = owner ? viewsOf(events.events) : std::vector<zuzcontextbuilder::StreamEventView> {};

    ZuZSnapshotResponse response;
    // The positions come from the unfiltered pages, so a peer moves past memories it was not
    // shown. reservedSeq is passed through as it came.
    response.cursor = zuzcursor::encode({ std::string(zuzwireversion::current), memories.nextSeq, cursor.reservedSeq, events.nextSeq, tombstones.nextSeq });
    response.entries = zuzcontextbuilder::buildSnapshotEntries(facts, streamViews);
    response.deletions = std::move(tombstones.entryIDs);
    response.more = more;
    return jsonResponse(json::dump(toJson(response)));
}

// A memory file the route reached that cannot serve is the answer, never
// what the route made of it.
template <typename Answer>
ResponseBytes overReachedFiles(const MemoryContextRouteServices& services, const RouteSignature& row, memory::ReachedBefore& before, Answer&& answer)
{
    if (auto unserved = memoryanswer::unservedBefore(services.files, row, before))
        return convertHTTPResponse(*unserved);
    // Created before answer() runs and handed to the check after it. If that check objects, the
    // finished response is dropped.
    memory::ReachedFiles reached;
    auto response = answer();
    if (auto unserved = memoryanswer::unservedAfter(services.files, row, before, reached))
        return convertHTTPResponse(*unserved);
    return response;
}

} // namespace

ResponseBytes retrieve(std::string_view body, AccessLevel level, const MemoryContextRouteServices& services)
{
    // One record for this route, kept for the life of the process and shared by all calls;
    // snapshot has its own.
    static memory::ReachedBefore reachedBefore;
    static const RouteSignature row { "POST", "/v1/retrieve" };
    return overReachedFiles(services, row, reachedBefore, [&] { return retrieveReaching(body, level, services); });
}

ResponseBytes snapshot(std::string_view target, AccessLevel level, const MemoryContextRouteServices& services)
{
    static memory::ReachedBefore reachedBefore;
    static const RouteSignature row { "GET", "/v1/zuz/snapshot" };
    return overReachedFiles(services, row, reachedBefore, [&] { return snapshotReaching(target, level, services); });
}

} // namespace kiv::brain::memorycontextroutes
