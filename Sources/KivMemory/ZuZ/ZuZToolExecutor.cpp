/*
 * Turns a tool call into operations on the memory index and the results into text for the model. A
 * call enters through execute, which normalises the arguments, checks that the memory can be read
 * and passes control to one method per tool. Finding nothing is a normal reply, while a refused
 * change or unusable input to a teach or forget is an error. The clock supplies both the stamp of
 * a taught memory and the end of a timeline.
 */
#include "KivMemory/ZuZ/ZuZToolExecutor.h"

#include "KivMemory/ZuZ/ZuZToolDefinitions.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

namespace kiv::memory {
namespace {

// All or nothing: a missing key, a value that is not an array or a single item that is not a
// string gives an empty list. For example, ["Ana", 3] yields nothing, not just "Ana".
std::vector<std::string> stringListArg(const json::Value& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_array())
        return {};
    std::vector<std::string> values;
    for (const auto& item : *found) {
        if (!item.is_string())
            return {};
        values.push_back(item.get<std::string>());
    }
    return values;
}

// Only the four lower-case role names can be chosen; anything else reads
// as the lead persona.
AgentRole roleArg(const json::Value& args)
{
    std::string raw = text::lowercased(json::stringIfPresent(args, "agent_role").value_or(""));
    return agentRoleFromRaw(raw).value_or(AgentRole::vello);
}

// Calendar arithmetic in local time; `now` when the shifted date cannot be
// represented.
time::TimePoint shiftedLocal(time::TimePoint now, int days, int months, int years)
{
    // The amounts count backwards: callers pass positive numbers and they are negated here, so
    // (now, 7, 0, 0) is seven days ago.
    return time::addingLocal(now, { .days = -days, .months = -months, .years = -years }).value_or(now);
}

// "today" and "yesterday" start at local midnight, while the longer ranges keep the present time
// of day. At 15:00 on the 10th, "yesterday" starts at 00:00 on the 9th and "week" at 15:00 on the
// 3rd.
time::TimePoint timelineStart(std::string_view range, time::TimePoint now)
{
    if (range == "today")
        return time::startOfLocalDay(now);
    if (range == "yesterday")
        return time::startOfLocalDay(shiftedLocal(now, 1, 0, 0));
    if (range == "month")
        return shiftedLocal(now, 0, 1, 0);
    if (range == "year")
        return shiftedLocal(now, 0, 0, 1);
    // Serves "week" and also any word not matched above, so an unexpected range still gives a
    // listing.
    return shiftedLocal(now, 7, 0, 0);
}

// Medium date, short time, local zone: "Dec 17, 2026 at 4:26 AM".
std::string mediumDateShortTime(time::TimePoint moment)
{
    std::tm parts = time::localParts(moment);
    char date[64];
    std::strftime(date, sizeof date, "%b %d, %Y at ", &parts);
    // Maps 0–23 onto a twelve-hour clock, where a remainder of 0 is shown as 12: hour 0 gives 12
    // AM, 12 gives 12 PM and 16 gives 4 PM.
    int hour = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%d:%02d %s", hour, parts.tm_min, parts.tm_hour < 12 ? "AM" : "PM");
    return std::string(date) + clock;
}

} // namespace

// A null index or an empty clock is replaced here, so the methods below use both without checking
// them.
ZuZToolExecutor::ZuZToolExecutor(std::shared_ptr<ZuZMemoryIndex> index, Clock clock)
    : m_index(index ? std::move(index) : std::make_shared<UnavailableMemoryIndex>())
    , m_clock(clock ? std::move(clock) : [] { return time::Clock::now(); })
{
}

Expected<std::string> ZuZToolExecutor::execute(std::string_view toolName, const json::Value& args)
{
    // Arguments that are not an object count as an empty one, so the tools fall back on their
    // defaults or report the missing text. The conditional yields a temporary, which the reference
    // keeps alive until the call returns.
    const json::Value& object = args.is_object() ? args : json::Value::object();
    // Every tool reads the memories: one that cannot be read says so, never
    // that the Library is empty.
    if (auto unreadable = m_index->unreadable(); !unreadable.empty())
        return fail(unreadable);
    if (toolName == "zuz_recall")
        return executeRecall(object);
    if (toolName == "zuz_teach")
        return executeTeach(object);
    if (toolName == "zuz_forget")
        return executeForget(object);
    if (toolName == "zuz_entities")
        return executeEntities();
    if (toolName == "zuz_timeline")
        return executeTimeline(object);
    return fail("Unknown ZuZ tool: " + std::string(toolName));
}

// Hits keep the order the index returned them in, and the printed numbers start at 1. They are
// positions in this reply, not memory ids.
std::string ZuZToolExecutor::executeRecall(const json::Value& args)
{
    std::string query = json::stringIfPresent(args, "query").value_or("");
    auto results = m_index->hybridSearch(query, json::integerIfPresent(args, "top_k").value_or(kRecallDefaultTopK), roleArg(args));
    if (results.empty())
        return "The Library has no scrolls matching: " + query;
    std::vector<std::string> blocks;
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& hit = results[i];
        blocks.push_back(
            fmt::format("[{}] ({}, importance: {:.1f}, score: {:.2f})\n{}", i + 1, hit.category, hit.importance, hit.score, hit.text));
    }
    return "📜 Duzoroz od Urevozadad — " + std::to_string(results.size()) + " scrolls found:\n\n" + fmt::format("{}", fmt::join(blocks, "\n\n"));
}

// Works in two steps: the index adds the memory and gives its id, then that id is used to set the
// confidence. The text and category are checked first, so a rejected call changes nothing.
Expected<std::string> ZuZToolExecutor::executeTeach(const json::Value& args)
{
    std::string text = json::stringIfPresent(args, "text").value_or("");
    if (text.empty())
        return fail("Cannot teach an empty scroll.");
    std::string category = json::stringIfPresent(args, "category").value_or("fact");
    // The schema offers six categories; a model steered by what it read may
    // still send any text, and a category is shown wherever the memory is.
    if (std::ranges::find(ZuZToolDefinitions::teachCategories, category) == ZuZToolDefinitions::teachCategories.end())
        return fail("Cannot teach a scroll in the category \"" + text::characterPrefix(category, kTeachEchoCategoryCharacters)
            + "\": the category is one of " + fmt::format("{}", fmt::join(ZuZToolDefinitions::teachCategories, ", ")) + ".");
    auto id = m_index->addWithEntitiesReporting(text, category, "agent_taught",
        json::numberIfPresent(args, "importance").value_or(kTeachDefaultImportance), stringListArg(args, "entities"), m_clock());
    // A store failure carries its own cause into the reply. Any other refusal falls through to the
    // fixed sentence below, which leaves out the index's message.
    if (!id && id.error().isStoreFailure())
        return fail("Failed to add scroll: " + id.error().message);
    if (!id)
        return fail("Failed to add scroll — is Ollama running?");
    // The memory already exists at this point and is not taken back on failure, which is why the
    // sentence says that it was added.
    if (auto confident = m_index->updateConfidence(*id, kTaughtConfidence); !confident)
        return fail("The scroll was added, but its confidence was not stored: " + confident.error().message);
    return "📜 Scroll added to the Library: \"" + text::characterPrefix(text, kTeachEchoCharacters) + "\"";
}

// Deletes by search rather than by exact text: the hits found for the query, at most as many as
// requested from the index, are filtered by score and then removed in one batch.
Expected<std::string> ZuZToolExecutor::executeForget(const json::Value& args)
{
    std::string query = json::stringIfPresent(args, "query").value_or("");
    if (query.empty())
        return fail("What should the Library forget? Provide a query.");
    auto results = m_index->hybridSearch(query, kForgetSearchLimit, roleArg(args));
    // Has to run before the empty check and before the ids are collected, as it alone keeps weak
    // hits from being deleted. With scores 0.8, 0.5 and 0.3 the first two stay, since a score
    // equal to the minimum passes.
    std::erase_if(results, [](const IndexSearchResult& hit) { return hit.score < kForgetMinimumScore; });
    if (results.empty())
        return "No matching scrolls found for: " + query;
    std::vector<int64_t> ids;
    std::vector<std::string> lines;
    for (const auto& hit : results) {
        ids.push_back(hit.id);
        lines.push_back("  - " + text::characterPrefix(hit.text, kForgetPreviewCharacters) + "...");
    }
    if (auto removed = m_index->removeBatch(ids); !removed)
        return fail("No scroll was removed: " + removed.error().message);
    return "📜 Removed " + std::to_string(results.size()) + " scrolls from the Library matching: " + query + "\n" + fmt::format("{}", fmt::join(lines, "\n"));
}

// Counts how many loaded memories' entity lists name each entity; names that differ in spelling or
// case are counted apart.
std::string ZuZToolExecutor::executeEntities()
{
    std::map<std::string, int64_t> counts;
    for (const auto& entry : m_index->loadedEntries()) {
        for (const auto& name : entry.entities)
            ++counts[name];
    }
    if (counts.empty())
        return "The Library has no tagged entities yet.";
    std::vector<std::pair<std::string, int64_t>> ranked(counts.begin(), counts.end());
    // The map hands over its names in sorted order and the stable sort keeps that order among
    // equal counts, so the same memories always give the same listing.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> lines;
    for (size_t i = 0; i < ranked.size() && i < kEntitiesListed; ++i)
        lines.push_back(ranked[i].first + " (" + std::to_string(ranked[i].second) + " mentions)");
    // The heading gives the number of distinct entities, not of printed lines: with 60 entities it
    // says 60 above 50 lines.
    return "📜 Duzoroz od Urevozadad — Known Entities (" + std::to_string(ranked.size()) + "):\n\n" + fmt::format("{}", fmt::join(lines, "\n"));
}

std::string ZuZToolExecutor::executeTimeline(const json::Value& args)
{
    std::string range = json::stringIfPresent(args, "range").value_or("week");
    // Read once, so that the start and the end of the range derive from the same moment.
    time::TimePoint now = m_clock();
    auto results = m_index->temporalSearch(timelineStart(range, now), now, json::integerIfPresent(args, "top_k").value_or(kTimelineDefaultTopK), std::nullopt);
    if (results.empty())
        return "No scrolls found in the " + range + " timeline.";
    std::vector<std::string> blocks;
    for (const auto& hit : results)
        blocks.push_back(fmt::format("[{}] ({}) {}", mediumDateShortTime(hit.timestamp), hit.category, hit.text));
    return "📜 Duzoroz od Urevozadad — Timeline (" + range + "):\n\n" + fmt::format("{}", fmt::join(blocks, "\n\n"));
}

} // namespace kiv::memory
