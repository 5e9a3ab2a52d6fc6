/*
 * Fetches the tool list over the gateway and turns it into what a card shows: a filtered list,
 * groups by name prefix and a one-line status. fetchTools gives m_fetch a callback that runs
 * decode on the body and replaces m_tools once the whole body has parsed, so a bad answer leaves
 * the earlier list in place. decode, filtered and grouped are static and work on their arguments
 * alone, while subtitle combines the fetch state with the stored list.
 */
#include "KivMindCore/ToolsCardClient.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace kiv::mind {

namespace {

constexpr std::string_view kToolsPath = "/v1/tools";
constexpr std::string_view kMiscKey = "_misc";

// Whitespace alone starts a new word, so "web search" becomes "Web Search" but "web-search"
// becomes "Web-search". A leading digit also uses up the start: "3D" becomes "3d".
std::string capitalized(std::string_view key)
{
    std::string out(key);
    bool start = true;
    for (auto& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            c = static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
            start = false;
        } else {
            start = std::isspace(byte) != 0;
        }
    }
    return out;
}

} // namespace

ToolsCardClient::ToolsCardClient(desktop::InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_fetch(mainQueue, desktop::InAppGateway::limits(kTimeout, kMaxBodyBytes))
{
    m_fetch.notHttpError = "Invalid response";
    // The callback looks up the public member when it fires, so an owner can assign it after
    // construction.
    m_fetch.changed = [this] {
        if (changed)
            changed();
    };
}

Expected<std::vector<ToolEntry>> ToolsCardClient::decode(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_array())
        return fail("The tool list was not a JSON array.");
    std::vector<ToolEntry> tools;
    for (const auto& item : *parsed) {
        auto id = item.is_object() ? json::stringIfPresent(item, "id") : std::nullopt;
        auto name = item.is_object() ? json::stringIfPresent(item, "displayName") : std::nullopt;
        auto description = item.is_object() ? json::stringIfPresent(item, "description") : std::nullopt;
        // One incomplete entry rejects the whole list, while an empty array is a valid list of no
        // tools.
        if (!id || !name || !description)
            return fail("A tool in the list lacks its id, displayName or description.");
        tools.push_back({ std::move(*id), std::move(*name), std::move(*description) });
    }
    return tools;
}

std::vector<ToolEntry> ToolsCardClient::filtered(const std::vector<ToolEntry>& tools, std::string_view query)
{
    const auto needle = text::lowercased(text::trimmed(query, text::kSpacesAndTabs));
    // A query of spaces and tabs trims to nothing and so keeps the full list.
    if (needle.empty())
        return tools;
    std::vector<ToolEntry> kept;
    for (const auto& tool : tools)
        if (text::lowercased(tool.displayName).find(needle) != std::string::npos)
            kept.push_back(tool);
    return kept;
}

std::vector<ToolGroup> ToolsCardClient::grouped(const std::vector<ToolEntry>& tools)
{
    std::vector<ToolGroup> groups;
    for (const auto& tool : tools) {
        const auto cut = tool.displayName.find('_');
        // "web_search" gives the key "web". A real prefix stops before the first underscore and so
        // can't hold one, which keeps "_misc" from colliding with a tool family.
        const std::string key = cut == std::string::npos ? std::string(kMiscKey) : tool.displayName.substr(0, cut);
        auto group = std::ranges::find(groups, key, &ToolGroup::prefix);
        if (group == groups.end()) {
            groups.push_back({ key, key == kMiscKey ? std::string("Misc") : capitalized(key), {} });
            // push_back may reallocate the vector, so the iterator is taken afresh from the end.
            group = std::prev(groups.end());
        }
        group->tools.push_back(tool);
    }
    for (auto& group : groups)
        std::ranges::stable_sort(group.tools, {}, &ToolEntry::displayName);
    std::ranges::stable_sort(groups, [](const ToolGroup& a, const ToolGroup& b) {
        const bool aMisc = a.prefix == kMiscKey, bMisc = b.prefix == kMiscKey;
        // When just one side is the misc group, the other sorts first whatever their titles.
        if (aMisc != bMisc)
            return bMisc;
        return a.displayName < b.displayName;
    });
    return groups;
}

std::string ToolsCardClient::subtitle(std::string_view query) const
{
    if (isLoading())
        return "Loading...";
    if (error())
        return "Error: " + *error();
    if (m_tools.empty())
        return "No tools registered";
    const auto shown = filtered(m_tools, query).size();
    // A query that hides nothing falls through to the plain total.
    if (!query.empty() && shown != m_tools.size())
        return fmt::format("{} of {} tools", shown, m_tools.size());
    return fmt::format("{} tools", m_tools.size());
}

void ToolsCardClient::fetchTools(std::function<void()> done)
{
    auto take = [this](std::string_view body) -> Expected<void> {
        auto tools = KIV_TRY(decode(body));
        m_tools = std::move(tools);
        return {};
    };
    m_fetch.fetch(m_gateway.request("GET", kToolsPath), std::move(take), std::move(done));
}

} // namespace kiv::mind
