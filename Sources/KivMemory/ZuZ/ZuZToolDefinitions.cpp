/*
 * Builds the JSON descriptions that tell a model which memory tools it may call and with what
 * arguments. The lookup at the end picks a builder by tool name; that builder assembles its
 * parameter schema from the small helpers and hands it to the wrapper that adds the outer layers.
 * Nothing is cached or shared, so each lookup returns a fresh value the caller may change. The
 * defaults quoted in the description texts are plain words: the executor applies the real ones
 * from its own constants, so the two have to be changed together.
 */
#include "KivMemory/ZuZ/ZuZToolDefinitions.h"

namespace kiv::memory {
namespace {

nlohmann::json envelope(std::string_view name, std::string_view description, nlohmann::json parameters)
{
    // In nlohmann::json a braced list whose elements are all pairs starting with a string becomes
    // an object, which is how these nested braces turn into two levels of objects.
    return { { "type", "function" }, { "function", { { "name", name }, { "description", description }, { "parameters", std::move(parameters) } } } };
}

nlohmann::json property(std::string_view type, std::string_view description)
{
    return { { "type", type }, { "description", description } };
}

// A count of entries to return: one at the least.
nlohmann::json countProperty(std::string_view description)
{
    auto count = property("integer", description);
    count["minimum"] = 1;
    return count;
}

nlohmann::json recall()
{
    nlohmann::json properties { { "query", property("string", "What to search for in memory") },
        { "top_k", countProperty("Maximum results to return (default: 10)") } };
    return envelope("zuz_recall",
        "Search your memory bank (Duzoroz od Urevozadad) for previously stored knowledge. Returns matching entries ranked by relevance.",
        { { "type", "object" }, { "properties", properties }, { "required", nlohmann::json::array({ "query" }) } });
}

// Only "text" is required. When the others are left out, the executor fills in "fact", 0.7 and an
// empty entity list.
nlohmann::json teach()
{
    nlohmann::json category = property("string", "Category of knowledge (default: fact)");
    // Taken from the same array the executor checks against, so the schema and the check cannot
    // drift apart.
    category["enum"] = nlohmann::json(ZuZToolDefinitions::teachCategories);
    nlohmann::json entities = property("array", "Related entity names (people, projects, etc.)");
    entities["items"] = { { "type", "string" } };
    nlohmann::json importance = property("number", "Importance from 0.0 to 1.0 (default: 0.7)");
    importance["minimum"] = 0.0;
    importance["maximum"] = 1.0;
    nlohmann::json properties { { "text", property("string", "The knowledge to store") }, { "category", category },
        { "importance", importance }, { "entities", entities } };
    return envelope("zuz_teach",
        "Store new knowledge in your memory bank. Use this to remember facts, preferences, instructions, or anything the user wants you to "
        "retain across chats.",
        { { "type", "object" }, { "properties", properties }, { "required", nlohmann::json::array({ "text" }) } });
}

nlohmann::json forget()
{
    nlohmann::json properties { { "query", property("string", "What to forget — matches will be removed from memory") } };
    return envelope("zuz_forget", "Remove knowledge from your memory bank. Searches for matching entries and removes them.",
        { { "type", "object" }, { "properties", properties }, { "required", nlohmann::json::array({ "query" }) } });
}

nlohmann::json entities()
{
    // The tool takes no arguments; json::object() writes an empty {} here, where a
    // default-constructed json would write null.
    return envelope("zuz_entities", "List all known entities (people, projects, topics) in your memory bank with mention counts.",
        { { "type", "object" }, { "properties", nlohmann::json::object() } });
}

nlohmann::json timeline()
{
    nlohmann::json range = property("string", "Time range to browse (default: week)");
    // These words are matched literally by the executor's timelineStart, where "week" has no
    // branch of its own and is the fallback. A word added here without a branch there would browse
    // a week.
    range["enum"] = nlohmann::json::array({ "today", "yesterday", "week", "month", "year" });
    nlohmann::json properties { { "range", range }, { "top_k", countProperty("Maximum entries to return (default: 20)") } };
    return envelope("zuz_timeline", "Browse memory entries chronologically. View what was stored in a given time range.",
        { { "type", "object" }, { "properties", properties }, { "required", nlohmann::json::array() } });
}

} // namespace

std::optional<nlohmann::json> ZuZToolDefinitions::definition(std::string_view name)
{
    if (name == "zuz_recall")
        return recall();
    if (name == "zuz_teach")
        return teach();
    if (name == "zuz_forget")
        return forget();
    if (name == "zuz_entities")
        return entities();
    if (name == "zuz_timeline")
        return timeline();
    return std::nullopt;
}

} // namespace kiv::memory
