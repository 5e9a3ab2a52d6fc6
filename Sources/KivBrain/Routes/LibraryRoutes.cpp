/*
 * Decides which handler answers a request under /v1/zuz, and gives the handlers their shared
 * helpers for query values, reader roles and scroll objects. The chain of routes enters through
 * libraryRoute, which hands on what belongs elsewhere and converts the answer. In between,
 * libraryRouteResponse walks kRoutes and uses the first row that fits method and path: it checks
 * level, text size and memory files, runs the handler, then checks the files again. The signatures
 * and the records kept between requests are indexed by the row number in kRoutes, so all three
 * must stay in step.
 */
#include "KivBrain/Routes/LibraryRoutes.h"
#include "KivText/Text.h"

#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/LibraryRouteSupport.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivMemory/MemoryFiles.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <unordered_map>

namespace kiv::brain {

namespace library {

namespace {

using config::AccessLevel;
using memory::AgentRole;

constexpr std::string_view kLibraryRoot = "/v1/zuz";
// The closing slash matters: without it, a target such as "/v1/zuzx" would count as one of these
// routes.
constexpr std::string_view kLibraryPrefix = "/v1/zuz/";
// This prefix and the snapshot path below lie under the library root but are handed on by
// libraryRoute before the table is tried. Otherwise the PUT and DELETE prefix rows would take
// federation requests as well.
constexpr std::string_view kFederationPrefix = "/v1/zuz/federation/";
constexpr std::string_view kSnapshotPath = "/v1/zuz/snapshot";

// "/v1/zuz/42/pin" fits both pinSuffix and anyUnder, so the pin rows must stand above the prefix
// rows in kRoutes. The other way round, a DELETE meant to unpin would reach remove.
enum class PathMatch {
    exact,
    pinSuffix, // under the prefix and ending in "/pin"
    anyUnder,  // anything under the prefix
};

// One row of the table. The path is a whole path for exact rows and a prefix for the other two
// kinds; the level is the lowest one that may call the handler.
struct LibraryRoute {
    std::string_view method;
    PathMatch match;
    std::string_view path;
    AccessLevel level;
    HTTPResponse (*handler)(const LibraryCall&);
};

// Tried top to bottom; the prefix rows come last so every exact path wins for
// its own method. Every route that writes memory or starts model work needs
// the owner's level.
constexpr std::array<LibraryRoute, 25> kRoutes { {
    { "GET", PathMatch::exact, "/v1/zuz", AccessLevel::anonymous, discovery },
    { "GET", PathMatch::exact, "/v1/zuz/browse", AccessLevel::meshNode, browse },
    { "GET", PathMatch::exact, "/v1/zuz/recall", AccessLevel::meshNode, recall },
    { "GET", PathMatch::exact, "/v1/zuz/digest", AccessLevel::meshNode, digest },
    { "GET", PathMatch::exact, "/v1/zuz/graph/expand", AccessLevel::meshNode, graphExpand },
    { "GET", PathMatch::exact, "/v1/zuz/recall/period", AccessLevel::meshNode, recallPeriod },
    { "GET", PathMatch::exact, "/v1/zuz/recall/entity", AccessLevel::meshNode, recallEntity },
    { "POST", PathMatch::exact, "/v1/zuz/stream/push", AccessLevel::owner, streamPush },
    { "GET", PathMatch::exact, "/v1/zuz/stats", AccessLevel::meshNode, statistics },
    { "GET", PathMatch::exact, "/v1/zuz/introspect", AccessLevel::owner, introspect },
    { "POST", PathMatch::exact, "/v1/zuz/teach", AccessLevel::owner, teach },
    { "GET", PathMatch::exact, "/v1/zuz/entities", AccessLevel::meshNode, entities },
    { "GET", PathMatch::exact, "/v1/zuz/timeline", AccessLevel::meshNode, timeline },
    { "GET", PathMatch::exact, "/v1/zuz/facts", AccessLevel::meshNode, facts },
    { "GET", PathMatch::exact, "/v1/zuz/health", AccessLevel::meshNode, status },
    { "POST", PathMatch::exact, "/v1/zuz/reload", AccessLevel::owner, reload },
    { "POST", PathMatch::exact, "/v1/zuz/reflect", AccessLevel::owner, reflect },
    { "POST", PathMatch::exact, "/v1/zuz/dream", AccessLevel::owner, dream },
    { "POST", PathMatch::exact, "/v1/zuz/dream/accept", AccessLevel::owner, dreamAccept },
    { "POST", PathMatch::exact, "/v1/zuz/forget", AccessLevel::owner, forget },
    { "GET", PathMatch::exact, "/v1/zuz/export", AccessLevel::meshNode, exportScrolls },
    { "POST", PathMatch::pinSuffix, kLibraryPrefix, AccessLevel::owner, pin },
    { "DELETE", PathMatch::pinSuffix, kLibraryPrefix, AccessLevel::owner, unpin },
    { "PUT", PathMatch::anyUnder, kLibraryPrefix, AccessLevel::owner, update },
    { "DELETE", PathMatch::anyUnder, kLibraryPrefix, AccessLevel::owner, remove },
} };

// Compares the path alone; the method is the caller's part. What stands where the id belongs is
// not examined here.
bool pathMatches(const LibraryRoute& route, std::string_view path)
{
    switch (route.match) {
    case PathMatch::exact:
        return path == route.path;
    case PathMatch::pinSuffix:
        return path.starts_with(route.path) && path.ends_with("/pin");
    case PathMatch::anyUnder:
        return path.starts_with(route.path);
    }
    // Reached only with a value outside the enumeration; such a row matches nothing.
    return false;
}

// Comparing ranks relies on AccessLevel listing its levels from the lowest to the highest.
// Reordering them would change who may call what.
constexpr int rank(AccessLevel level) { return static_cast<int>(level); }

} // namespace


std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along without
        // being counted. "aéb" with a count of 2 gives the three bytes of "aé".
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at));
}

// Values are percent-decoded here, on each reading. An absent parameter gives nothing, while one
// present without a value gives an empty text; handlers that require a value test for both.
std::optional<std::string> LibraryCall::query(std::string_view name) const
{
    auto found = request.queryParams.find(std::string(name));
    if (found == request.queryParams.end())
        return std::nullopt;
    return percentDecodedOrRaw(found->second);
}

HTTPResponse unavailable(std::string_view what)
{
    return memoryanswer::error(503, std::string(what) + " is not available in this build");
}

std::optional<double> readNumber(std::string_view text)
{
    // strtod would skip leading white space by itself, so it has to be refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    // strtod needs a terminated text, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // The whole text must be a number: "0.5" reads, "0.5x" does not.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

// An absent and an unreadable value both give the fallback, so a mistyped number does not fail the
// request. No range is applied: zero and negative numbers reach the handler, which has to cope
// with them.
int64_t integerParam(const LibraryCall& call, std::string_view name, int64_t fallback)
{
    auto text = call.query(name);
    if (!text)
        return fallback;
    return memoryanswer::signedDecimal(*text).value_or(fallback);
}

std::string dateText(time::TimePoint moment) { return time::iso8601(moment); }

AgentRole readerRole(const LibraryCall& call, AgentRole routeDefault)
{
    auto asked = routeDefault;
    // A role name that is not known leaves the route's default in place instead of refusing the
    // request.
    if (auto text = call.query("role")) {
        if (auto matched = memory::agentRoleFromRaw(text::asciiLowercased(*text)))
            asked = *matched;
    }
    auto ceiling = rank(call.level) >= rank(AccessLevel::owner) ? AgentRole::directUser : AgentRole::sharedExport;
    // A meshNode caller asking for directUser is answered as sharedExport; an owner asking for a
    // narrower role gets that role.
    return memoryanswer::readsNoMoreThan(asked, ceiling) ? asked : ceiling;
}

json::Value scrollJSON(const memory::IndexSearchResult& hit)
{
    return json::Value {
        { "id", hit.id },
        { "text", hit.text },
        { "category", hit.category },
        { "score", hit.score },
        { "importance", hit.importance },
        { "timestamp", dateText(hit.timestamp) },
    };
}

// Changes the scrolls in place and needs the numeric "id" that scrollJSON writes. The lookup table
// holds pointers into the resident list, which is enough because it does not outlive this call.
void addResidentDetails(json::Value& scrolls, const std::vector<memory::IndexEntry>& resident)
{
    std::unordered_map<int64_t, const memory::IndexEntry*> byID;
    for (const auto& entry : resident)
        byID.emplace(entry.id, &entry);
    for (auto& scroll : scrolls) {
        auto found = byID.find(scroll["id"].get<int64_t>());
        // A hit that is not resident keeps its basic fields and gets none of these four, so a
        // reader must not count on them.
        if (found == byID.end())
            continue;
        const auto& entry = *found->second;
        scroll["source"] = entry.source;
        scroll["entities"] = entry.entities;
        scroll["access_count"] = entry.accessCount;
        scroll["pinned"] = entry.pinned;
    }
}

// The one route open to anonymous callers. Its list is written by hand, apart from kRoutes: a new
// route does not show up here until a row is added.
HTTPResponse discovery(const LibraryCall& call)
{
    struct Shortcut {
        std::string_view method;
        std::string_view path;
        std::string_view description;
    };
    // The size has to follow the number of rows: too small does not compile, too large adds blank
    // entries to the answer.
    static constexpr std::array<Shortcut, 13> shortcuts { {
        { "GET", "/v1/zuz", "This discovery page" },
        { "GET", "/v1/zuz/browse", "Browse all memories (paginated). Params: page, limit, category, sort, withEntities" },
        { "GET", "/v1/zuz/recall", "Search memories by meaning. Params: q (required), topK" },
        { "POST", "/v1/zuz/teach", "Teach ZuZ something new. Body: {text, category?, importance?}" },
        { "GET", "/v1/zuz/entities", "List all known entities (people, projects, topics). Params: q (optional filter)" },
        { "GET", "/v1/zuz/timeline", "Memories by time range. Params: from, to (ISO 8601), or: range (today/week/month)" },
        { "POST", "/v1/zuz/forget", "Find & delete memories. Body: {query, confirm?}. Preview first, then confirm." },
        { "GET", "/v1/zuz/health", "Memory system health and statistics" },
        { "GET", "/v1/zuz/export", "Download all memories as JSON" },
        { "POST", "/v1/zuz/{id}/pin", "Pin a memory (exempt from decay)" },
        { "DELETE", "/v1/zuz/{id}/pin", "Unpin a memory (subject to normal decay again)" },
        { "PUT", "/v1/zuz/{id}", "Edit a memory's text and/or importance. Body: {text?, importance?}. Text changes re-embed automatically." },
        { "DELETE", "/v1/zuz/{id}", "Delete a specific memory by ID. Param: dryRun=true answers whether it can be deleted now, deleting nothing" },
    } };
    auto list = json::Value::array();
    for (const auto& shortcut : shortcuts) {
        list.push_back({ { "method", std::string(shortcut.method) }, { "path", std::string(shortcut.path) },
            { "description", std::string(shortcut.description) } });
    }
    return memoryanswer::json({
        { "name", "Duzoroz od Urevozadad (ZuZ)" },
        { "description", "Yarrick's persistent memory system — semantic search, entity tracking, temporal recall" },
        { "version", call.services.version },
        { "shortcut", std::move(list) },
    });
}

// One signature for each row of kRoutes, in the same order, because libraryRouteResponse looks
// them up by row number. Prefix rows get a placeholder: the pin rows become "/v1/zuz/{id}/pin",
// the others "/v1/zuz/{id}".
std::vector<RouteSignature> routeSignatures()
{
    std::vector<RouteSignature> signatures;
    for (const auto& route : kRoutes) {
        std::string path(route.path);
        if (route.match == PathMatch::pinSuffix)
            path += "{id}/pin";
        if (route.match == PathMatch::anyUnder)
            path += "{id}";
        signatures.push_back({ std::string(route.method), std::move(path) });
    }
    return signatures;
}

} // namespace library

HTTPResponse libraryRouteResponse(const HTTPRequest& request, config::AccessLevel level, const LibraryRouteServices& services)
{
    using namespace library;
    // One record for each route, kept across requests and handed to the file checks both before
    // and after the handler.
    static std::array<memory::ReachedBefore, kRoutes.size()> reachedBefore;
    // Built once, on the first request; the language makes that initialisation safe when several
    // threads arrive together.
    static const auto signatures = routeSignatures();
    for (std::size_t row = 0; row < kRoutes.size(); ++row) {
        const auto& route = kRoutes[row];
        // A known path with the wrong method simply moves on to the next row. POST to
        // "/v1/zuz/browse" fits none and ends in noRoute.
        if (request.method != route.method || !pathMatches(route, request.path))
            continue;
        // Only the first fitting row counts: a caller below its level is refused, and no later row
        // is tried. The body has not been looked at by then.
        if (rank(level) < rank(route.level))
            return refusal();
        // Comes before the body is parsed, so an oversized text costs no parsing.
        if (auto tooLong = memoryanswer::oversizedText(request.body))
            return *tooLong;
        // A memory file the handler reaches that cannot serve is the answer,
        // never what the handler made of it.
        if (auto unserved = memoryanswer::unservedBefore(services.files, signatures[row], reachedBefore[row]))
            return *unserved;
        // Holds references to the request and the services, so it must not outlive this function.
        // A body that is no JSON object arrives as nothing, and the handler decides what that
        // means.
        LibraryCall call { request, memoryanswer::bodyObject(request.body), level, services };
        memory::ReachedFiles reached;
        auto answer = [&] {
            // Caught inside the lambda, so that a handler that throws still passes through the
            // file check below.
            try {
                return route.handler(call);
            } catch (const std::exception& error) {
                return serverError(std::string("The Library could not answer: ") + error.what());
            }
        }();
        // A file can stop serving while the handler runs. Its answer is then dropped, including
        // the error answer made from an exception.
        if (auto unserved = memoryanswer::unservedAfter(services.files, signatures[row], reachedBefore[row], reached))
            return *unserved;
        return answer;
    }
    return noRoute();
}

// Returning nothing passes the request on along the chain. A 404 counts as such only with an empty
// body; one with a message, like dreamAccept's for unknown ids, goes to the caller.
std::optional<ResponseBytes> libraryRoute(const RouteRequest& request, const LibraryRouteServices& services)
{
    using namespace library;
    std::string_view target = request.target;
    if (target != kLibraryRoot && !target.starts_with(kLibraryPrefix))
        return std::nullopt;
    if (request.path.starts_with(kFederationPrefix) || (request.method == "GET" && request.path == kSnapshotPath))
        return std::nullopt;
    HTTPRequest libraryRequest { request.method, request.path, request.query, request.body, request.target };
    // A request that carries no level is treated as anonymous, which leaves it the discovery page
    // only.
    auto level = request.accessLevel.value_or(config::AccessLevel::anonymous);
    auto response = libraryRouteResponse(libraryRequest, level, services);
    // No library route: the rest of the chain may still know the request.
    if (response.statusCode == 404 && response.body.empty())
        return std::nullopt;
    // Sent as raw JSON with its own body and status, past the conversion that the other answers go
    // through.
    if (response.statusCode == 503)
        return rawResponse(response.body, response.statusCode, "application/json");
    return convertHTTPResponse(response);
}

} // namespace kiv::brain
