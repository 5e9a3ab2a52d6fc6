/*
 * Serves the "/memory/" routes from one static table whose rows hold a method, a path rule, the
 * access level needed and the function that answers. respond takes the first matching row, checks
 * level, body size and engine in that order, and runs the row's function between two checks of the
 * memory files, which the health row skips. The handlers turn a target or JSON body into one
 * engine call and its result into a reply. routeSignatures walks the same table, and respond
 * relies on the shared order because it indexes signatures and per-route records by row number.
 */
#include "KivBrain/Routes/MemoryEngineRoutes.h"

#include "KivMemory/MemoryFiles.h"

#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"

#include <functional>
#include <vector>

namespace kiv::brain::memoryengineroutes {

namespace {

using config::AccessLevel;
using Engine = memory::RoDIzuduzUverur;
using Body = std::optional<json::Value>;

// Index of the first piece of the name: "/memory/person/Ada" splits into memory, person and Ada,
// so the name starts at 2.
constexpr std::size_t personNameFirstPiece = 2;
// "/memory/open-loop/12/resolve" splits into exactly four pieces, with the id at index 2.
constexpr std::size_t resolvePathPieces = 4;

// If the object cannot be serialized, the reply goes out with an empty body.
ResponseBytes ok(const json::Value& object)
{
    auto body = jsonSerialize(object);
    return jsonResponse(body ? *body : std::string());
}

ResponseBytes badRequest(std::string_view message)
{
    return jsonErrorResponse(400, message);
}

constexpr std::string_view nothingStored = "Nothing was stored: send the same request again.";

// 503 naming zuz.db while another program holds it, 500 with the cause for
// any other failure of the file, 404 for what does not exist.
ResponseBytes refused(const memory::AddRefusal& refusal, std::string_view retry = nothingStored)
{
    return convertHTTPResponse(memoryanswer::writeFailure(refusal, retry));
}

// A missing body and a missing field give the same empty result, so handlers need no separate test
// for the body and answer both with their missing-field error.
std::optional<std::string> text(const Body& body, std::string_view key)
{
    return body ? json::stringIfPresent(*body, key) : std::nullopt;
}

// Treats an empty string as missing too. Nothing is trimmed, so a value of blanks alone still
// passes.
std::optional<std::string> nonEmptyText(const Body& body, std::string_view key)
{
    auto value = text(body, key);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// Splits on slashes and drops empty pieces, so leading, trailing and doubled slashes do not shift
// the indexes: "//memory/person/Ada/" still gives three pieces. A query string is not cut off
// first.
std::vector<std::string> pathPieces(std::string_view path)
{
    std::vector<std::string> pieces;
    while (!path.empty()) {
        auto at = path.find('/');
        // When no slash is left, at is npos and substr takes the whole rest as the last piece.
        auto piece = path.substr(0, at);
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (at == std::string_view::npos)
            break;
        path.remove_prefix(at + 1);
    }
    return pieces;
}

json::Value listAnswer(std::string_view key, std::vector<json::Value> items)
{
    // Taken before the braces below, which are evaluated left to right and move items out before
    // the count is reached.
    auto count = items.size();
    return { { std::string(key), std::move(items) }, { "count", count } };
}

// Only category, key and value are required, and an empty string counts as present. The other
// fields fall back to defaults: 0.8 for confidence and "api" for source.
ResponseBytes writeFact(Engine& engine, const Body& body)
{
    auto category = text(body, "category");
    auto key = text(body, "key");
    auto value = text(body, "value");
    if (!category || !key || !value)
        return badRequest("Missing required fields: category, key, value");
    auto confidence = body ? json::numberIfPresent(*body, "confidence").value_or(defaultFactConfidence) : defaultFactConfidence;
    auto source = text(body, "source").value_or("api");
    auto expiresText = text(body, "expires_at");
    // Stays unset both when expires_at is absent and when it does not parse. The fact is then
    // written without an expiry and the reply carries no expires_at, which is how a caller can
    // tell the two outcomes apart.
    std::optional<time::TimePoint> expires;
    if (expiresText) {
        if (auto parsed = time::parseIso8601(*expiresText))
            expires = *parsed;
    }
    if (expires) {
        auto id = engine.writeTimeSensitiveFact(*category, *key, *value, confidence, source, *expires);
        if (!id)
            return refused(id.error());
        // The expiry is echoed as the text the caller sent, not as the parsed time.
        return ok({ { "status", "ok" }, { "id", *id }, { "expires_at", *expiresText } });
    }
    auto id = engine.writeFact(*category, *key, *value, confidence, source);
    if (!id)
        return refused(id.error());
    return ok({ { "status", "ok" }, { "id", *id } });
}

ResponseBytes searchContext(Engine& engine, std::string_view target)
{
    auto topic = extractQueryParam(target, "topic").transform(percentDecodedOrRaw);
    if (!topic || topic->empty())
        return badRequest("Missing required query parameter: topic");
    auto results = engine.searchContext(*topic);
    // Read before results is moved into the reply.
    auto count = results.size();
    return ok({ { "topic", *topic }, { "results", std::move(results) }, { "count", count } });
}

// The name is everything from the third piece on, joined again with slashes, so
// "/memory/person/A/B" looks up "A/B".
ResponseBytes getPerson(Engine& engine, std::string_view target)
{
    auto pieces = pathPieces(target);
    if (pieces.size() <= personNameFirstPiece)
        return badRequest("Missing person name");
    std::string name;
    for (std::size_t i = personNameFirstPiece; i < pieces.size(); ++i)
        name += (i == personNameFirstPiece ? "" : "/") + pieces[i];
    // Decoding comes after the split, so a name holding %2F gets its slash without being cut
    // there. If decoding fails, the raw name is looked up.
    auto person = engine.getPerson(percentDecode(name).value_or(name));
    if (!person)
        return ResponseBytes(notFoundResponse);
    return ok(*person);
}

ResponseBytes upsertPerson(Engine& engine, const Body& body)
{
    auto name = nonEmptyText(body, "name");
    if (!name)
        return badRequest("Missing required field: name");
    // Fields that were not sent go on as empty optionals, which keeps them distinct from fields
    // sent as an empty string.
    auto id = engine.upsertPerson(*name, text(body, "relationship"), text(body, "last_contact"), text(body, "sentiment"), text(body, "notes"));
    if (!id)
        return refused(id.error());
    return ok({ { "status", "ok" }, { "id", *id }, { "name", *name } });
}

ResponseBytes upsertOpenLoop(Engine& engine, const Body& body)
{
    auto topic = nonEmptyText(body, "topic");
    if (!topic)
        return badRequest("Missing required field: topic");
    auto priority = body ? json::integerIfPresent(*body, "priority").value_or(0) : 0;
    auto id = engine.upsertOpenLoop(*topic, static_cast<int>(priority));
    if (!id)
        return refused(id.error());
    return ok({ { "status", "ok" }, { "id", *id }, { "topic", *topic } });
}

ResponseBytes resolveLoop(Engine& engine, std::string_view target)
{
    auto pieces = pathPieces(target);
    // The piece count is tested before pieces[2] is read, which guards the index.
    // "/memory/open-loop/resolve" matches the route but has only three pieces, so it ends in the
    // 400 below.
    auto id = pieces.size() == resolvePathPieces ? memoryanswer::signedDecimal(pieces[2]) : std::nullopt;
    if (!id)
        return badRequest("Invalid loop ID");
    auto resolved = engine.resolveLoop(*id);
    if (!resolved)
        return refused(resolved.error(), "The loop is still open: send the same request again.");
    // A call that succeeds with 0 found no open loop to resolve, which is a 404 and not a failure
    // of the store.
    if (*resolved == 0)
        return convertHTTPResponse(memoryanswer::error(404, "No open loop with ID " + std::to_string(*id)));
    return ok({ { "status", "resolved" }, { "id", *id } });
}

ResponseBytes logSignal(Engine& engine, const Body& body)
{
    auto type = text(body, "signal_type");
    auto value = text(body, "value");
    if (!type || !value)
        return badRequest("Missing required fields: signal_type, value");
    auto id = engine.logSignal(*type, *value);
    if (!id)
        return refused(id.error());
    return ok({ { "status", "ok" }, { "id", *id }, { "signal_type", *type } });
}

ResponseBytes upsertPattern(Engine& engine, const Body& body)
{
    auto type = text(body, "pattern_type");
    auto description = text(body, "description");
    if (!type || !description)
        return badRequest("Missing required fields: pattern_type, description");
    // 0.5 when the body gives no confidence, against 0.8 for a fact.
    auto confidence = body ? json::numberIfPresent(*body, "confidence").value_or(defaultPatternConfidence) : defaultPatternConfidence;
    auto id = engine.upsertPattern(*type, *description, confidence);
    if (!id)
        return refused(id.error());
    return ok({ { "status", "ok" }, { "id", *id } });
}

// One row of the route table. The answer function gets the raw target, query included, and the
// parsed body, and uses whichever it needs.
struct EngineRoute {
    std::string_view method;
    enum class Match { exact, prefix, resolve } match;
    std::string_view path;
    AccessLevel level;
    std::function<ResponseBytes(Engine&, std::string_view target, const Body&)> answer;
    // The health report names a file that cannot serve itself; every other
    // route answers a file it reached that cannot serve in place of its answer.
    bool reportsFiles { false };
};

// An exact row compares the whole target, so "/memory/health?x=1" does not match it, while the
// prefix row "/memory/context" accepts the query that follows. A resolve row fixes both ends of
// the target and leaves the id between them for resolveLoop to check.
bool matches(const EngineRoute& route, std::string_view method, std::string_view target)
{
    if (route.method != method)
        return false;
    switch (route.match) {
    case EngineRoute::Match::exact:
        return target == route.path;
    case EngineRoute::Match::prefix:
        return target.starts_with(route.path);
    case EngineRoute::Match::resolve:
        return target.starts_with(route.path) && target.ends_with("/resolve");
    }
    return false;
}

// Built once on first use and not changed afterwards. No two rows accept the same method and
// target, so order does not decide which one answers, but a row's position is its index into the
// signatures and records in respond. A new row needs its level chosen here: the GET rows ask for
// meshNode and the POST rows for owner.
const std::vector<EngineRoute>& engineRoutes()
{
    using enum EngineRoute::Match;
    static const std::vector<EngineRoute> routes {
        { "GET", exact, "/memory/health", AccessLevel::meshNode, [](Engine& engine, std::string_view, const Body&) { return ok(engine.health()); }, true },
        { "POST", exact, "/memory/fact", AccessLevel::owner, [](Engine& engine, std::string_view, const Body& body) { return writeFact(engine, body); } },
        { "GET", prefix, "/memory/context", AccessLevel::meshNode,
            [](Engine& engine, std::string_view target, const Body&) { return searchContext(engine, target); } },
        { "GET", prefix, "/memory/person/", AccessLevel::meshNode,
            [](Engine& engine, std::string_view target, const Body&) { return getPerson(engine, target); } },
        { "POST", exact, "/memory/person", AccessLevel::owner, [](Engine& engine, std::string_view, const Body& body) { return upsertPerson(engine, body); } },
        { "GET", exact, "/memory/open-loops", AccessLevel::meshNode,
            [](Engine& engine, std::string_view, const Body&) { return ok(listAnswer("open_loops", engine.getOpenLoops())); } },
        { "POST", exact, "/memory/open-loop", AccessLevel::owner,
            [](Engine& engine, std::string_view, const Body& body) { return upsertOpenLoop(engine, body); } },
        { "POST", resolve, "/memory/open-loop/", AccessLevel::owner,
            [](Engine& engine, std::string_view target, const Body&) { return resolveLoop(engine, target); } },
        { "POST", exact, "/memory/signal", AccessLevel::owner, [](Engine& engine, std::string_view, const Body& body) { return logSignal(engine, body); } },
        { "GET", exact, "/memory/patterns", AccessLevel::meshNode,
            [](Engine& engine, std::string_view, const Body&) { return ok(listAnswer("patterns", engine.getPatterns())); } },
        { "POST", exact, "/memory/pattern", AccessLevel::owner,
            [](Engine& engine, std::string_view, const Body& body) { return upsertPattern(engine, body); } },
    };
    return routes;
}

} // namespace

// Writes rows with a variable part as templates: the resolve row becomes
// "/memory/open-loop/{id}/resolve" and "/memory/person/" becomes "/memory/person/{id}".
// "/memory/context" has no trailing slash and stays as it is, because its argument comes in the
// query. Every row yields one signature, in table order.
std::vector<RouteSignature> routeSignatures()
{
    std::vector<RouteSignature> signatures;
    for (const auto& route : engineRoutes()) {
        std::string path(route.path);
        if (route.match == EngineRoute::Match::resolve)
            path += "{id}/resolve";
        else if (route.match == EngineRoute::Match::prefix && path.ends_with('/'))
            path += "{id}";
        signatures.push_back({ std::string(route.method), std::move(path) });
    }
    return signatures;
}

std::optional<ResponseBytes> respond(std::string_view method, std::string_view target, std::string_view body, AccessLevel level,
    const MemoryEngineRouteServices& services)
{
    // Sized from the table and never resized; each row's record lives as long as the process.
    static std::vector<memory::ReachedBefore> reachedBefore(engineRoutes().size());
    static const auto signatures = routeSignatures();
    for (std::size_t row = 0; row < engineRoutes().size(); ++row) {
        const auto& route = engineRoutes()[row];
        if (!matches(route, method, target))
            continue;
        // Comes before the size, engine and file checks, so a caller below the row's level learns
        // nothing of their outcome.
        if (memoryanswer::below(level, route.level))
            return convertHTTPResponse(memoryanswer::refusal());
        if (auto tooLong = memoryanswer::oversizedText(body))
            return convertHTTPResponse(*tooLong);
        if (!services.engine)
            return convertHTTPResponse(memoryanswer::unavailable());
        if (route.reportsFiles)
            return route.answer(*services.engine, target, memoryanswer::bodyObject(body));
        if (auto unserved = memoryanswer::unservedBefore(services.files, signatures[row], reachedBefore[row]))
            return convertHTTPResponse(*unserved);
        // Must exist before the answer runs, since the check below is given it. If that check
        // objects, its reply replaces the finished one, even a success.
        memory::ReachedFiles reached;
        auto response = route.answer(*services.engine, target, memoryanswer::bodyObject(body));
        if (auto unserved = memoryanswer::unservedAfter(services.files, signatures[row], reachedBefore[row], reached))
            return convertHTTPResponse(*unserved);
        return response;
    }
    // No row matched, which includes a known path with the wrong method. The caller decides what
    // to answer.
    return std::nullopt;
}

} // namespace kiv::brain::memoryengineroutes
