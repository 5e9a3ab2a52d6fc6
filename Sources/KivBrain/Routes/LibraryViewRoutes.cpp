// The read-only views of the library: browse, statistics, entities,
// timeline, facts, export, and the status card with the reload.

#include "KivBase/Time.h"
#include "KivBrain/Routes/LibraryRouteSupport.h"
#include "KivText/Text.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace kiv::brain::library {

namespace {

using memory::AgentRole;
using memory::IndexEntry;

// browse hands the first of these to integerParam as its fallback and holds the result between 1
// and the second.
constexpr int64_t kDefaultBrowseLimit = 50;
constexpr int64_t kMaxBrowseLimit = 500;
constexpr int64_t kDefaultWindowDays = 7;
// Half the int64_t range, so even twice a clamped window still fits the type. statistics applies
// it on both sides of zero.
constexpr int64_t kMaxWindowDays = std::numeric_limits<int64_t>::max() / 2;
constexpr std::size_t kMaxEntityNames = 100;
constexpr int64_t kDefaultTimelineTopK = 50;
// timeline drops unreadable rows after the search, so it asks the index for more than it will
// answer with: topK 50 fetches up to 200 rows and keeps the first 50 the role may read.
constexpr int64_t kTimelineOverfetch = 4;
constexpr int64_t kDefaultFactLimit = 100;
constexpr int64_t kMaxFactLimit = 500;
constexpr int64_t kExportLimit = 1000;
constexpr std::size_t kMostConsulted = 5;
constexpr std::size_t kMostConsultedCharacters = 80;
constexpr std::size_t kTopEntities = 20;
constexpr std::chrono::hours kDay { 24 };

// Without an index this is an empty list, so browse, entities, export and status answer with empty
// results where reload answers that the index is unavailable.
std::vector<IndexEntry> residentEntries(const LibraryCall& call)
{
    return call.services.index ? call.services.index->allEntries() : std::vector<IndexEntry> {};
}

// The shape of one scroll in a browse page. exportScrolls builds its own, with created_at and
// sensitivity and without the access fields, so a field added here does not reach the export.
json::Value browseScroll(const IndexEntry& entry)
{
    return {
        { "id", entry.id },
        { "text", entry.text },
        { "category", entry.category },
        { "source", entry.source },
        { "importance", entry.importance },
        { "timestamp", dateText(entry.timestamp) },
        { "entities", entry.entities },
        { "access_count", entry.accessCount },
        { "last_accessed", dateText(entry.lastAccessedAt) },
        { "pinned", entry.pinned },
    };
}

// A sort word that is none of the three named ones gives newest first. The sorts are stable, so
// entries with equal keys keep the order they came in: importances 0.9, 0.7, 0.9 become the first
// 0.9, the third, then 0.7.
void sortForBrowse(std::vector<IndexEntry>& entries, std::string_view sort)
{
    if (sort == "oldest")
        std::ranges::stable_sort(entries, std::less {}, &IndexEntry::timestamp);
    else if (sort == "importance")
        std::ranges::stable_sort(entries, std::greater {}, &IndexEntry::importance);
    else if (sort == "accessed")
        std::ranges::stable_sort(entries, std::greater {}, &IndexEntry::accessCount);
    else
        std::ranges::stable_sort(entries, std::greater {}, &IndexEntry::timestamp);
}

// Steps back one calendar month in local time, not a fixed 30 days. If that date cannot be formed
// the result is `now`, which makes the month window start where it ends.
time::TimePoint monthBefore(time::TimePoint now)
{
    return time::addingLocal(now, { .months = -1 }).value_or(now);
}

// The bounds given to temporalSearch. timeline also echoes them under "range", so a caller can see
// which window was used when its own dates did not read.
struct Window {
    time::TimePoint from;
    time::TimePoint to;
};

// An internet date-time to the second; a fraction or a bare day does not read.
std::optional<time::TimePoint> queryDate(const LibraryCall& call, std::string_view name)
{
    // A missing date and an unreadable one both come back as nothing, so timelineWindow falls back
    // to a default and never refuses the request.
    auto text = call.query(name);
    if (!text || text->find('.') != std::string::npos)
        return std::nullopt;
    auto moment = time::parseIso8601(*text);
    if (!moment)
        return std::nullopt;
    return *moment;
}

// A range word wins over explicit dates: once "range" is present, "from" and "to" are not read,
// and an unknown word means the week.
Window timelineWindow(const LibraryCall& call, time::TimePoint now)
{
    // A rolling span of seven times 24 hours, not seven calendar days, so it starts at the current
    // time of day.
    Window week { now - kDefaultWindowDays * kDay, now };
    if (auto range = call.query("range")) {
        auto today = time::startOfLocalDay(now);
        if (*range == "today")
            return { today, now };
        // Twelve hours before today's midnight lies inside yesterday even when a clock change
        // makes that day 23 or 25 hours long. A full 24-hour step back over a 23-hour day would
        // land at 23:00 of the day before it, and the window would cover two days.
        if (*range == "yesterday")
            return { time::startOfLocalDay(today - kDay / 2), today };
        if (*range == "month")
            return { monthBefore(now), now };
        return week;
    }
    // The start decides: "to" without a readable "from" is ignored and the week is used.
    auto from = queryDate(call, "from");
    if (!from)
        return week;
    return { *from, queryDate(call, "to").value_or(now) };
}

} // namespace

HTTPResponse browse(const LibraryCall& call)
{
    auto page = integerParam(call, "page", 1);
    auto limit = std::min(integerParam(call, "limit", kDefaultBrowseLimit), kMaxBrowseLimit);
    // Pages count from 1 and hold at least one scroll.
    page = std::max<int64_t>(page, 1);
    // The lower bound also keeps the page divisions below from dividing by zero. A limit of 9000
    // was already cut to 500 above, and 0 becomes 1 here.
    limit = std::max<int64_t>(limit, 1);
    auto sortText = call.query("sort");
    auto role = readerRole(call, AgentRole::vello);

    // The filters run before anything is counted, so total, pages and categories describe what
    // this reader asked for and may see, not the whole resident set.
    auto entries = visibleEntries(residentEntries(call), role);
    if (auto category = call.query("category"))
        std::erase_if(entries, [&](const IndexEntry& entry) { return entry.category != *category; });
    // Only the exact word "true" switches this filter on.
    if (call.query("withEntities") == "true")
        std::erase_if(entries, [](const IndexEntry& entry) { return entry.entities.empty(); });
    sortForBrowse(entries, sortText.value_or("newest"));

    auto total = static_cast<int64_t>(entries.size());
    // The pages cover the resident set; `stored` tells a caller how many
    // scrolls the library holds beyond it.
    auto stored = call.services.index ? call.services.index->count() : 0;
    // The division rounds up: 120 entries at 50 a page give (120 + 49) / 50 = 3 pages, so page 3
    // is served and page 4 is beyond. Testing the page against that count before multiplying keeps
    // the start offset from overflowing on a huge page number.
    bool beyond = page - 1 >= (total + limit - 1) / limit || total == 0;
    // This answer is shorter than the full one: it has no pages, categories or sort keys, and a
    // client must cope without them.
    if (beyond)
        return memoryanswer::json({ { "scrolls", json::Value::array() }, { "total", total }, { "page", page }, { "stored", stored } });
    auto start = (page - 1) * limit;
    // The last page may be short: page 3 of 120 entries at 50 a page runs from 100 to 120, not
    // 150.
    auto end = std::min(total, start + limit);
    auto scrolls = json::Value::array();
    for (auto at = start; at < end; ++at)
        scrolls.push_back(browseScroll(entries[static_cast<std::size_t>(at)]));
    // Counted over all filtered entries, not just the page being served, so the numbers stay the
    // same while a client turns pages.
    std::map<std::string, int64_t> categories;
    for (const auto& entry : entries)
        ++categories[entry.category];
    return memoryanswer::json({
        { "stored", stored },
        { "scrolls", std::move(scrolls) },
        { "total", total },
        { "page", page },
        { "pages", std::max<int64_t>(1, (total + limit - 1) / limit) },
        { "categories", categories },
        { "sort", sortText.value_or("newest") },
    });
}

HTTPResponse statistics(const LibraryCall& call)
{
    // A negative window is passed on to the service as it is; only the extremes are cut.
    auto windowDays = std::clamp(integerParam(call, "windowDays", kDefaultWindowDays), -kMaxWindowDays, kMaxWindowDays);
    // Letter case does not matter, and a format other than "markdown" gets the JSON snapshot.
    auto format = text::asciiLowercased(call.query("format").value_or("json"));
    const auto& services = call.services;
    if (!services.statisticsSnapshot)
        return unavailable("Memory statistics");
    // The snapshot is taken once and the report is rendered from it, so the markdown and the
    // totalEntries beside it describe the same moment.
    auto snapshot = services.statisticsSnapshot(windowDays);
    if (format != "markdown")
        return memoryanswer::json(snapshot);
    if (!services.renderStatisticsMarkdown)
        return unavailable("The statistics report");
    return memoryanswer::json({
        { "markdown", services.renderStatisticsMarkdown(snapshot) },
        { "windowDays", windowDays },
        { "totalEntries", snapshot.value("totalEntries", int64_t { 0 }) },
    });
}

HTTPResponse entities(const LibraryCall& call)
{
    // Without "q" the filter stays empty and every name is counted. With it, a name matches when
    // it contains the text, ignoring ASCII case.
    auto filter = call.query("q").transform([](const std::string& text) { return text::asciiLowercased(text); });
    auto role = readerRole(call, AgentRole::vello);
    struct Tally {
        int64_t count { 0 };
        std::set<std::string> categories;
    };
    // Names are keyed exactly as written, so two spellings that differ only in case are tallied
    // apart even though the filter matches both. The map's byte order also settles ties in the
    // ranking below.
    std::map<std::string, Tally> tallies;
    for (const auto& entry : visibleEntries(residentEntries(call), role)) {
        for (const auto& name : entry.entities) {
            if (filter && text::asciiLowercased(name).find(*filter) == std::string::npos)
                continue;
            auto& tally = tallies[name];
            // This counts listings, not scrolls: an entry that lists a name twice adds two.
            ++tally.count;
            tally.categories.insert(entry.category);
        }
    }
    std::vector<std::pair<std::string, Tally>> ranked(tallies.begin(), tallies.end());
    // The stable sort keeps names with equal counts in byte order: alpha 3, beta 5, gamma 3
    // becomes beta, alpha, gamma.
    std::ranges::stable_sort(ranked, std::greater {}, [](const auto& item) { return item.second.count; });
    auto list = json::Value::array();
    for (std::size_t at = 0; at < ranked.size() && at < kMaxEntityNames; ++at) {
        const auto& [name, tally] = ranked[at];
        list.push_back({ { "name", name }, { "mention_count", tally.count }, { "categories", tally.categories } });
    }
    // The total is the number of distinct matching names, which can exceed the 100 that are
    // listed.
    return memoryanswer::json({ { "entities", std::move(list) }, { "total", ranked.size() } });
}

HTTPResponse timeline(const LibraryCall& call)
{
    auto now = time::Clock::now();
    auto window = timelineWindow(call, now);
    auto topK = std::max<int64_t>(0, integerParam(call, "topK", kDefaultTimelineTopK));
    // Bounds topK so that multiplying it by the overfetch below cannot overflow int64_t.
    topK = std::min(topK, std::numeric_limits<int64_t>::max() / kTimelineOverfetch);
    auto role = readerRole(call, AgentRole::vello);
    std::vector<memory::IndexSearchResult> hits;
    if (call.services.index)
        hits = call.services.index->temporalSearch(window.from, window.to, topK * kTimelineOverfetch, std::nullopt);
    auto scrolls = json::Value::array();
    for (const auto& hit : hits) {
        // The bound counts scrolls already accepted, so an unreadable hit does not use up a place.
        if (static_cast<int64_t>(scrolls.size()) >= topK)
            break;
        if (memory::canRead(role, hit.sensitivity))
            scrolls.push_back(scrollJSON(hit));
    }
    // The full entry list is fetched only when there is a scroll to add details to.
    if (call.services.index && !scrolls.empty())
        addResidentDetails(scrolls, call.services.index->allEntries());
    // The size is read before the list is moved: the initializer runs left to right, so reading it
    // inside would see a moved-from value.
    auto count = scrolls.size();
    return memoryanswer::json({
        { "scrolls", std::move(scrolls) },
        { "count", count },
        { "range", { { "from", dateText(window.from) }, { "to", dateText(window.to) } } },
    });
}

HTTPResponse facts(const LibraryCall& call)
{
    auto limit = integerParam(call, "limit", kDefaultFactLimit);
    // A negative limit means the default of 100, while one above 500 is cut to 500. Zero is passed
    // on as zero.
    if (limit < 0)
        limit = kDefaultFactLimit;
    limit = std::min(limit, kMaxFactLimit);
    const auto asked = call.query("history");
    // Only "true" and "1" bring in the history; other values, "TRUE" included, list current facts
    // alone.
    const auto history = asked && (*asked == "true" || *asked == "1") ? memory::FactHistory::included : memory::FactHistory::currentOnly;
    std::vector<memory::ZuZListedFact> rows;
    if (call.services.engine)
        rows = call.services.engine->listFacts(limit, history);
    auto list = json::Value::array();
    // An open end is written as null instead of being left out, so both validity keys are present
    // on each fact.
    for (const auto& [fact, validFrom, validTo] : rows) {
        list.push_back({ { "id", fact.id }, { "category", fact.category }, { "key", fact.key }, { "value", fact.value },
            { "confidence", fact.confidence }, { "validFrom", validFrom ? json::Value(*validFrom) : json::Value(nullptr) },
            { "validTo", validTo ? json::Value(*validTo) : json::Value(nullptr) } });
    }
    // This is the number of facts in the answer, after the limit, not the number the engine holds.
    // It is taken before the list is moved away.
    auto total = list.size();
    return memoryanswer::json({ { "facts", std::move(list) }, { "total", total } });
}

HTTPResponse exportScrolls(const LibraryCall& call)
{
    // The other views pass vello here; the export asks for the sharedExport role, since its result
    // is a file that leaves the library.
    auto role = readerRole(call, AgentRole::sharedExport);
    auto list = json::Value::array();
    for (const auto& entry : visibleEntries(residentEntries(call), role)) {
        // The cap counts entries that passed the role filter, in the order the index gives them.
        if (static_cast<int64_t>(list.size()) >= kExportLimit)
            break;
        list.push_back({
            { "id", entry.id },
            { "text", entry.text },
            { "category", entry.category },
            { "importance", entry.importance },
            { "entities", entry.entities },
            { "created_at", dateText(entry.timestamp) },
            { "pinned", entry.pinned },
            { "sensitivity", memory::rawValue(entry.sensitivity) },
        });
    }
    // Built by hand because the answer needs a Content-Disposition header, which makes a browser
    // save it as a file. The body is the bare array, without an object around it.
    HTTPResponse response;
    response.headers["Content-Type"] = "application/json";
    response.headers["Content-Disposition"] = "attachment; filename=\"zuz-export.json\"";
    response.body = json::dump(list, json::Layout::pretty);
    return response;
}

HTTPResponse status(const LibraryCall& call)
{
    auto role = readerRole(call, AgentRole::vello);
    // One filtered list feeds all the figures on the card except the army's, so they agree with
    // each other even if the index changes meanwhile.
    auto entries = visibleEntries(residentEntries(call), role);
    std::map<std::string, int64_t> categories;
    std::set<std::string> entityNames;
    for (const auto& entry : entries) {
        ++categories[entry.category];
        entityNames.insert(entry.entities.begin(), entry.entities.end());
    }
    auto army = call.services.army ? call.services.army->getStats() : json::Value::object();

    std::string oldest = "none";
    std::string newest = "none";
    // An empty range has no smallest or largest element to dereference, so the two dates stay
    // "none" for an empty library.
    if (!entries.empty()) {
        auto [first, last] = std::ranges::minmax_element(entries, std::less {}, &IndexEntry::timestamp);
        oldest = dateText(first->timestamp);
        newest = dateText(last->timestamp);
    }
    // Sorted as a copy, which leaves `entries` in index order; scrolls consulted equally often
    // keep that order too.
    auto consulted = entries;
    std::ranges::stable_sort(consulted, std::greater {}, &IndexEntry::accessCount);
    auto mostConsulted = json::Value::array();
    for (std::size_t at = 0; at < consulted.size() && at < kMostConsulted; ++at) {
        mostConsulted.push_back(
            { { "text", firstCharacters(consulted[at].text, kMostConsultedCharacters) }, { "access_count", consulted[at].accessCount } });
    }
    // std::set orders by bytes, which for UTF-8 is code-point order.
    auto topEntities = json::Value::array();
    // These are the first 20 names in byte order, not the 20 most mentioned, while entity_count
    // covers all of them. The ranking by mentions belongs to the entities route.
    for (const auto& name : entityNames) {
        if (topEntities.size() >= kTopEntities)
            break;
        topEntities.push_back(name);
    }

    auto total = entries.size();
    // The starting text is the one for 1000 scrolls and more; the tests below replace it for 0,
    // for 1 to 99 and for 100 to 999.
    std::string_view motto = "Vast and deep. The Duzoroz od Urevozadad remembers what you've forgotten.";
    if (total == 0)
        motto = "The shelves are empty. Every library begins with a single scroll.";
    else if (total < 100)
        motto = "A young library, growing with every conversation.";
    else if (total < 1000)
        motto = "The scrolls accumulate. Patterns emerge. The Library begins to know you.";
    return memoryanswer::json({
        { "name", "Duzoroz od Urevozadad" },
        { "status", total == 0 ? "empty" : "operational" },
        { "motto", std::string(motto) },
        { "total_scrolls", total },
        { "categories", categories },
        { "entity_count", entityNames.size() },
        { "top_entities", std::move(topEntities) },
        { "oldest_scroll", oldest },
        { "newest_scroll", newest },
        { "most_consulted", std::move(mostConsulted) },
        { "army", std::move(army) },
    });
}

HTTPResponse reload(const LibraryCall& call)
{
    auto* index = call.services.index;
    if (!index)
        return unavailable("The memory index");
    // The count in the answer is read after the reload. It comes from count(), which browse
    // reports as "stored", so it can differ from the total_scrolls of the status card, which
    // counts the resident scrolls a role may see.
    index->reload();
    return memoryanswer::json({ { "status", "reloaded" }, { "total_scrolls", index->count() } });
}

} // namespace kiv::brain::library
