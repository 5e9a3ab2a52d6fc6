/*
 * Describes the web_search and web_fetch tools as JSON schemas and passes their calls on to the
 * current engine. A call goes through answer, which picks the tool by name, checks its arguments
 * and asks the engine; execute keeps only the text. The engine sits in a shared slot behind a
 * mutex and is copied out under the lock but used after its release, so setEngine never waits for
 * a running search. The research callbacks read the same slot.
 */
#include "KivWebOps/WebOpsTools.h"

#include <algorithm>
#include <limits>

namespace kiv::webops {

namespace {

// The optional integer argument of a tool; `bounds` is an object of schema keywords such as
// "minimum".
struct Limit {
    std::string_view name;
    std::string_view about;
    nlohmann::json bounds;
};

nlohmann::json toolDefinition(std::string_view name, std::string_view description, std::string_view argument, std::string_view about, Limit limit)
{
    nlohmann::json limitSchema { { "type", "integer" }, { "description", limit.about } };
    // Merges the bounds in beside the type and description, so each tool states only the limits it
    // has: web_fetch gives a minimum and no maximum.
    limitSchema.update(limit.bounds);
    return { { "name", name }, { "description", description },
        { "parameters",
            { { "type", "object" }, { "properties", { { argument, { { "type", "string" }, { "description", about } } }, { limit.name, limitSchema } } },
                { "required", { argument } }, { "additionalProperties", false } } } };
}

const nlohmann::json& searchDefinition()
{
    static const nlohmann::json definition = toolDefinition("web_search",
        "Search the web for current information. Use this when you need up-to-date information, news, or facts you don't know.", "query",
        "The search query.",
        { "maxResults", "Optional maximum number of results to return (default 5).",
            { { "minimum", 1 }, { "maximum", WebSearchEngine::kMostResults } } });
    return definition;
}

const nlohmann::json& fetchDefinition()
{
    static const nlohmann::json definition = toolDefinition("web_fetch",
        "Fetch and read the contents of a web page URL. Use this to read articles, documentation, or any web page. Redirects are validated "
        "against private network ranges to block SSRF.",
        "url", "The URL to fetch.", { "maxChars", "Optional truncation limit for the returned page text (default 4000).", { { "minimum", 1 } } });
    return definition;
}

// The result points into `args` and is valid only while that object lives unchanged. Missing,
// non-string and empty values all give null; a text of spaces passes.
const std::string* nonEmptyText(const nlohmann::json::object_t& args, const std::string& key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->second.is_string() || found->second.get_ref<const std::string&>().empty())
        return nullptr;
    return &found->second.get_ref<const std::string&>();
}

// An integer argument held to the range of int; anything else is absent.
int integerOr(const nlohmann::json::object_t& args, const std::string& key, int fallback)
{
    auto found = args.find(key);
    // A fraction such as 5.0 or a text such as "5" also gives the fallback.
    if (found == args.end() || !found->second.is_number_integer())
        return fallback;
    // Unsigned values are handled apart because one above the signed 64-bit range would turn
    // negative if read as signed. 3000000000 becomes 2147483647. Only the range of int is enforced
    // here, not the minimum that the schema states.
    if (found->second.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(found->second.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    return static_cast<int>(
        std::clamp<std::int64_t>(found->second.get<std::int64_t>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

const std::vector<std::string>& WebOpsTools::toolNames()
{
    // The same names are spelled out in definition and answer, so a new tool has to be added in
    // all three places.
    static const std::vector<std::string> names { "web_search", "web_fetch" };
    return names;
}

std::optional<nlohmann::json> WebOpsTools::definition(std::string_view name)
{
    if (name == "web_search")
        return searchDefinition();
    if (name == "web_fetch")
        return fetchDefinition();
    return std::nullopt;
}

WebOpsTools::WebOpsTools(std::shared_ptr<const WebSearchEngine> engine)
    : m_slot(std::make_shared<EngineSlot>())
{
    // Together with the null test in setEngine, this keeps the slot from ever being empty, which
    // is why callers use the engine without checking it.
    m_slot->engine = engine ? std::move(engine) : std::make_shared<const WebSearchEngine>();
}

std::shared_ptr<const WebSearchEngine> WebOpsTools::EngineSlot::current() const
{
    // The returned copy is made before the guard is released and holds its own reference, so the
    // engine outlives a replacement for as long as the caller needs it.
    std::lock_guard guard(lock);
    return engine;
}

std::shared_ptr<const WebSearchEngine> WebOpsTools::engine() const
{
    return m_slot->current();
}

// Copies of a WebOpsTools share one slot, so the new engine reaches them and the callbacks already
// handed out. Null is ignored and leaves the present engine in place.
void WebOpsTools::setEngine(std::shared_ptr<const WebSearchEngine> engine)
{
    if (!engine)
        return;
    std::lock_guard guard(m_slot->lock);
    m_slot->engine = std::move(engine);
}

std::string WebOpsTools::execute(std::string_view toolName, const nlohmann::json::object_t& args) const
{
    return answer(toolName, args).text;
}

WebAnswer WebOpsTools::answer(std::string_view toolName, const nlohmann::json::object_t& args) const
{
    if (toolName == "web_search") {
        const auto* query = nonEmptyText(args, "query");
        if (!query)
            return { "web_search requires `query`.", true };
        // The temporary pointer from engine() lives until the end of this statement, which keeps
        // the engine alive through the whole search.
        return engine()->searchAnswer(*query, integerOr(args, "maxResults", kDefaultMaxResults));
    }
    if (toolName == "web_fetch") {
        const auto* url = nonEmptyText(args, "url");
        if (!url)
            return { "web_fetch requires `url`.", true };
        return engine()->pageAnswer(*url, integerOr(args, "maxChars", kDefaultMaxChars));
    }
    return { "Unknown webops tool: " + std::string(toolName), true };
}

WebOpsTools::SearchCallback WebOpsTools::researchSearch() const
{
    // Captures the slot and not `this`, so the callback keeps working after the WebOpsTools object
    // is gone.
    return [slot = m_slot](const std::string& query) { return slot->current()->search(query, kDefaultMaxResults); };
}

WebOpsTools::FetchCallback WebOpsTools::researchFetch() const
{
    return [slot = m_slot](const std::string& url) { return slot->current()->fetchPage(url, kDefaultMaxChars); };
}

} // namespace kiv::webops
