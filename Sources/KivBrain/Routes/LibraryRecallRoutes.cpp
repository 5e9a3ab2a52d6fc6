// The read-only recall routes: by query, as a digest, by period, by entity
// and by graph neighbourhood.

#include "KivBase/Ascii.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Routes/LibraryRouteSupport.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivMemory/Vector/UserDigest.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Text.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <limits>

namespace kiv::brain::library {

namespace {

using memory::AgentRole;

constexpr int64_t kDefaultRecallTopK = 10;
// The floor goes to the vector search alone; the hybrid search is called without one.
constexpr double kVectorRecallMinScore = 0.3;
// Bounds the query text quoted in the debug line. It counts code points, so a multi-byte character
// is not cut in half.
constexpr std::size_t kLoggedQueryCharacters = 60;
constexpr int64_t kDefaultDigestTokens = 2000;
constexpr int64_t kDefaultDigestFacts = 12;
constexpr double kDigestMinImportance = 0.4;
// Applied to each kind of row by itself, not to the whole answer: a period answer can hold 50 open
// loops and 50 patterns.
constexpr int64_t kDefaultItemsPerKind = 50;
constexpr double kDefaultDamping = 0.85;
constexpr int64_t kDefaultGraphLimit = 20;

// Goes out with each successful period answer, where facts appear only as a total in totalNodes.
constexpr std::string_view kPeriodNote
    = "Facts omitted — ZuZReflectionFact lacks a timestamp; use /v1/zuz/recall with date-filtered post-processing for facts";

// An internet date-time (fraction allowed), or a plain yyyy-MM-dd read as
// midnight UTC.
std::optional<time::TimePoint> parseLooseDate(std::string_view raw)
{
    auto text = text::trimmed(raw, text::kSpacesAndTabs);
    // The full date-time is tried first; only a text that does not read as one goes on to the
    // plain day form.
    if (auto moment = time::parseIso8601(text))
        return *moment;
    constexpr std::size_t dayLength = 10;
    // The length is tested first, so the indexes 4 and 7 and the substr calls below stay inside
    // the text. "2024-5-1" has 8 characters and stops here.
    if (text.size() != dayLength || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    if (!base::isAsciiDigits(text.substr(0, 4)) || !base::isAsciiDigits(text.substr(5, 2)) || !base::isAsciiDigits(text.substr(8, 2)))
        return std::nullopt;
    // The checks above look at the shape only. "2024-13-01" passes them, so it is the parser that
    // decides whether such a day exists.
    auto day = time::parseIso8601(std::string(text) + "T00:00:00Z");
    if (!day)
        return std::nullopt;
    return *day;
}

// Narrows by saturating: with a 32-bit int, 3000000000 becomes 2147483647 instead of wrapping to a
// negative number.
int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Without a store the map is empty, which makes recall report totalNodes 0 and coverage 0.
std::map<std::string, int64_t> categoryCounts(const LibraryRouteServices& services)
{
    return services.store ? services.store->categoryCountsFromDB() : std::map<std::string, int64_t> {};
}

// Both ends count as inside. A row whose member is absent or does not read as a date is outside,
// so it is left out without failing the request.
bool inWindow(const json::Value& row, std::string_view member, time::TimePoint start, time::TimePoint end)
{
    const auto* value = json::findString(row, member);
    if (!value)
        return false;
    auto moment = parseLooseDate(*value);
    return moment && *moment >= start && *moment <= end;
}

// Keeps the order of the rows, and the limit counts rows kept, not rows looked at. Since it is
// tested before a row is examined, a limit of zero or less gives an empty array.
json::Value firstRows(const std::vector<json::Value>& rows, int64_t limit, const std::function<bool(const json::Value&)>& keep)
{
    auto kept = json::Value::array();
    for (const auto& row : rows) {
        // The size is cast to signed for this comparison: against an unsigned size, a limit of -1
        // would turn into a huge number and lift the bound.
        if (static_cast<int64_t>(kept.size()) >= limit)
            break;
        if (keep(row))
            kept.push_back(row);
    }
    return kept;
}

struct ParsedSeed {
    std::string table;
    int64_t id { 0 };
    double weight { 1.0 };
};

// The parts are views into the given text, which has to outlive them. Empty parts are dropped, so
// "a,,b" gives a and b, and an empty text gives no parts.
std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        auto part = text.substr(0, at);
        if (!part.empty())
            parts.push_back(part);
        // With no separator left, the part just taken was the whole rest of the text.
        if (at == std::string_view::npos)
            break;
        // Steps over the separator as well. After a trailing one the text is empty, and the next
        // round adds nothing and ends the loop.
        text.remove_prefix(at + 1);
    }
    return parts;
}

// Reads "table:id" or "table:id/weight", separated by commas. "fact:42/0.5,entity:99,bad" gives
// fact 42 with weight 0.5 and entity 99 with weight 1.0; "bad" has no id and is skipped. One
// malformed piece does not spoil the others, and graphExpand refuses the request only when no seed
// is left.
std::vector<ParsedSeed> parseSeeds(std::string_view list)
{
    std::vector<ParsedSeed> seeds;
    for (auto piece : nonEmptyParts(list, ',')) {
        auto slashParts = nonEmptyParts(piece, '/');
        if (slashParts.empty())
            continue;
        auto names = nonEmptyParts(slashParts[0], ':');
        // Exactly a table and an id are wanted, so "fact:1:2" is skipped.
        if (names.size() != 2)
            continue;
        auto id = memoryanswer::signedDecimal(names[1]);
        if (!id)
            continue;
        // A missing or unreadable weight counts as 1.0, and the seed is kept either way.
        double weight = slashParts.size() > 1 ? readNumber(slashParts[1]).value_or(1.0) : 1.0;
        seeds.push_back({ std::string(names[0]), *id, weight });
    }
    return seeds;
}

} // namespace

// Searches the index, turns the hits into scroll objects, adds what the resident entries know
// about them, and sets the number of hits against the totals of the store. Index, store and log
// may each be missing; the answer then has empty lists or zeros in their place.
HTTPResponse recall(const LibraryCall& call)
{
    auto query = call.query("q");
    if (!query || query->empty())
        return badRequest("Missing 'q' parameter. What would you like to recall?");
    auto topK = integerParam(call, "topK", kDefaultRecallTopK);
    // Only the exact text "vector" selects the vector search; any other value runs the hybrid one.
    // The log lines and the answer repeat the method as it was asked for.
    auto method = call.query("method").value_or("hybrid");
    auto role = readerRole(call, AgentRole::vello);
    const auto& services = call.services;

    if (services.log) {
        // What was asked stays out of the info line; its length says enough there.
        services.log->emit(Severity::info, "[Recall] START method=" + method + " qLen=" + std::to_string(text::characterCount(*query))
            + " topK=" + std::to_string(topK) + " role=" + std::string(memory::rawValue(role)));
        services.log->emitDebug([&] { return "[Recall] START q=" + firstCharacters(*query, kLoggedQueryCharacters); });
    }
    // The steady clock keeps a change of the system time out of the measurement, which covers the
    // search but not the building of the answer.
    auto started = std::chrono::steady_clock::now();
    std::vector<memory::IndexSearchResult> hits;
    if (services.index) {
        hits = method == "vector" ? services.index->search(*query, topK, kVectorRecallMinScore, std::nullopt, role)
                                  : services.index->hybridSearch(*query, topK, role);
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (services.log) {
        services.log->emit(Severity::info, "[Recall] DONE method=" + method + " results=" + std::to_string(hits.size()) + " elapsed=" + std::to_string(elapsed) + "ms");
    }

    auto scrolls = json::Value::array();
    for (const auto& hit : hits)
        scrolls.push_back(scrollJSON(hit));
    // The resident entries are fetched only when there are hits to add details to.
    if (services.index && !hits.empty())
        addResidentDetails(scrolls, services.index->allEntries());
    auto counts = categoryCounts(services);
    int64_t totalNodes = 0;
    auto countsJSON = json::Value::object();
    for (const auto& [category, count] : counts) {
        totalNodes += count;
        countsJSON[category] = count;
    }
    // Stays 0 when the store counts nothing, which avoids a division by zero. With 5 hits and 200
    // nodes it is 0.025.
    json::Value coverage = 0;
    if (totalNodes >= 1)
        coverage = static_cast<double>(hits.size()) / static_cast<double>(totalNodes);
    return memoryanswer::json({
        { "scrolls", std::move(scrolls) },
        { "count", hits.size() },
        { "totalNodes", totalNodes },
        { "coverage", coverage },
        { "categoryCounts", std::move(countsJSON) },
        { "query", *query },
        { "method", method },
    });
}

// Builds the digest from the index entries for the role the caller may read as; without an index
// it is built from an empty list. The factCount and maxTokens in the answer are the limits used,
// not what the markdown contains; estimatedTokens is worked out from the markdown itself.
HTTPResponse digest(const LibraryCall& call)
{
    auto role = readerRole(call, AgentRole::vello);
    memory::DigestOptions options;
    options.maxTokens = integerParam(call, "maxTokens", kDefaultDigestTokens);
    options.factCount = integerParam(call, "factCount", kDefaultDigestFacts);
    options.includeRecent = true;
    options.minImportance = kDigestMinImportance;
    std::vector<memory::IndexEntry> entries;
    if (call.services.index)
        entries = call.services.index->allEntries();
    auto markdown = memory::UserDigest::build(entries, role, options, time::Clock::now());
    return memoryanswer::json({
        { "markdown", markdown },
        { "estimatedTokens", memory::UserDigest::estimateTokens(markdown) },
        { "role", std::string(memory::rawValue(role)) },
        { "factCount", options.factCount },
        { "maxTokens", options.maxTokens },
    });
}

HTTPResponse recallPeriod(const LibraryCall& call)
{
    auto startText = call.query("start");
    if (!startText || startText->empty())
        return badRequest("Missing 'start' parameter (ISO 8601 or YYYY-MM-DD)");
    auto start = parseLooseDate(*startText);
    auto endText = call.query("end");
    // A missing end means now. An end that was given but cannot be read stays empty and is refused
    // below, so a typing error does not silently widen the period.
    auto end = endText ? parseLooseDate(*endText) : std::optional(time::Clock::now());
    // Both dates are tested for presence before they are compared, because the comparison
    // dereferences them. A start equal to the end is accepted.
    if (!start || !end || *start > *end)
        return badRequest("Could not parse start/end dates, or start > end");
    auto limit = integerParam(call, "limit", kDefaultItemsPerKind);

    std::vector<json::Value> loops;
    std::vector<json::Value> patterns;
    std::map<std::string, int64_t> factCounts;
    if (auto* engine = call.services.engine) {
        loops = engine->getOpenLoops();
        patterns = engine->getPatterns();
        factCounts = engine->factCountsByCategory();
    }
    // Either date is enough to keep a loop: one first mentioned before the period still counts if
    // its last mention falls inside.
    auto keptLoops = firstRows(loops, limit, [&](const json::Value& row) {
        return inWindow(row, "first_mentioned", *start, *end) || inWindow(row, "last_mentioned", *start, *end);
    });
    auto keptPatterns = firstRows(patterns, limit, [&](const json::Value& row) { return inWindow(row, "last_observed", *start, *end); });
    // Covers all facts the engine counts, whatever the period, so it does not shrink with the
    // dates asked for.
    int64_t totalNodes = 0;
    for (const auto& [category, count] : factCounts)
        totalNodes += count;
    // Taken before the two arrays are moved into the answer.
    auto returned = keptLoops.size() + keptPatterns.size();
    return memoryanswer::json({
        { "patterns", std::move(keptPatterns) },
        { "open_loops", std::move(keptLoops) },
        { "totalReturned", returned },
        { "totalNodes", totalNodes },
        { "start", dateText(*start) },
        { "end", dateText(*end) },
        { "note", std::string(kPeriodNote) },
    });
}

// Sorts the rows of one mixed search into five lists by the members each row carries. The limit
// holds for each list separately.
HTTPResponse recallEntity(const LibraryCall& call)
{
    auto name = call.query("name");
    if (!name || name->empty())
        return badRequest("Missing 'name' parameter");
    auto limit = integerParam(call, "limit", kDefaultItemsPerKind);

    std::vector<json::Value> rows;
    std::optional<json::Value> person;
    if (auto* engine = call.services.engine) {
        rows = engine->searchContext(*name);
        person = engine->getPerson(*name);
    }
    // Each row goes to the first kind whose members it has.
    struct Kind {
        std::string_view key;
        std::vector<std::string_view> members;
        // Starts as an array so that a kind without rows is answered as an empty list and not as
        // null.
        json::Value rows = json::Value::array();
    };
    // The order decides: a row with category, key, value and also topic lands in facts. People has
    // to stay last, because the code below reaches it through back().
    std::vector<Kind> kinds {
        { "facts", { "category", "key", "value" } },
        { "open_loops", { "topic" } },
        { "patterns", { "pattern_type" } },
        { "signals", { "signal_type" } },
        { "people", { "name" } },
    };
    for (const auto& row : rows) {
        for (auto& kind : kinds) {
            // A row that is no object, or that has the members of no kind, ends up in no list.
            bool fits = row.is_object() && std::ranges::all_of(kind.members, [&](std::string_view member) { return row.contains(std::string(member)); });
            if (!fits)
                continue;
            if (static_cast<int64_t>(kind.rows.size()) < limit)
                kind.rows.push_back(row);
            // Leaves the loop even when the list was full, so a surplus row is dropped and not
            // offered to a later kind.
            break;
        }
    }
    // The direct person lookup only fills in when the search put nobody in this list, which avoids
    // naming the same person twice.
    auto& people = kinds.back().rows;
    if (person && people.empty())
        people.push_back(*person);

    json::Value answer { { "name", *name } };
    std::size_t total = 0;
    for (auto& kind : kinds) {
        // The size has to be read before the rows are moved out on the next line.
        total += kind.rows.size();
        answer[std::string(kind.key)] = std::move(kind.rows);
    }
    answer["totalReturned"] = total;
    return memoryanswer::json(answer);
}

// Ranks graph nodes by their closeness to the given seeds. Without a mentions graph the results
// are empty, while seeds, damping and limit are still answered.
HTTPResponse graphExpand(const LibraryCall& call)
{
    auto list = call.query("seeds");
    if (!list || list->empty())
        return badRequest("Missing 'seeds' query parameter (e.g. 'fact:42,entity:99')");
    auto dampingText = call.query("damping");
    double damping = dampingText ? readNumber(*dampingText).value_or(kDefaultDamping) : kDefaultDamping;
    auto limit = integerParam(call, "limit", kDefaultGraphLimit);
    auto seeds = parseSeeds(*list);
    if (seeds.empty())
        return badRequest("Could not parse any seed from 'seeds' (expected 'table:id' or 'table:id/weight')");

    // Filled side by side: one list for the ranking, one for the answer, where the caller can see
    // which seeds were understood.
    std::vector<memory::PageRankSeed> rankSeeds;
    auto seedNames = json::Value::array();
    for (const auto& seed : seeds) {
        rankSeeds.push_back({ seed.table, seed.id, seed.weight });
        seedNames.push_back(seed.table + ":" + std::to_string(seed.id));
    }
    std::vector<memory::PageRankHit> hits;
    // The limit is clamped for this call only; the answer below repeats the number that was asked
    // for.
    if (call.services.mentions)
        hits = call.services.mentions->personalizedPageRank(rankSeeds, damping, clampToInt(limit));
    auto results = json::Value::array();
    for (const auto& hit : hits)
        results.push_back({ { "table", hit.table }, { "id", hit.id }, { "score", hit.score } });
    return memoryanswer::json({
        { "results", std::move(results) },
        { "seeds", std::move(seedNames) },
        { "damping", damping },
        { "limit", limit },
    });
}

} // namespace kiv::brain::library
