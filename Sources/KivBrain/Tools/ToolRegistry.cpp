/*
 * Keeps tool definitions by id, beside a map from module label to ids, and selects those an
 * agent's allow-list names. registerTool writes to both maps, and unregisterTools reads the
 * label's set to know which definitions to erase. One mutex guards both maps, and lookups return
 * copies, so a result stays valid after later changes. A selection past the cap is an error, not a
 * shortened list.
 */
#include "KivBrain/Tools/ToolRegistry.h"

#include "KivImmune/ImmuneSite.h"

#include <string_view>
#include <utility>

namespace kiv::brain {

namespace {

constexpr std::string_view surfaceExceededKind = "tool_surface_exceeded";

std::string surfaceExceededMessage(std::size_t requested)
{
    return "Tool surface cap exceeded: requested=" + std::to_string(requested) + " cap=" + std::to_string(ToolRegistry::surfaceCap);
}

} // namespace

ToolRegistry::ToolRegistry(ImmunePublisher immunePublisher)
    : m_immunePublisher(std::move(immunePublisher))
{
}

void ToolRegistry::registerTool(const ToolDefinition& definition, const std::optional<std::string>& module)
{
    std::lock_guard lock(m_mutex);
    m_tools.insert_or_assign(definition.id, definition);
    // Without a label the id joins no set, so unregisterTools can reach it only through a label
    // given earlier.
    if (module)
        m_moduleTools[*module].insert(definition.id);
}

void ToolRegistry::unregisterTools(const std::string& module)
{
    std::lock_guard lock(m_mutex);
    auto found = m_moduleTools.find(module);
    if (found == m_moduleTools.end())
        return;
    // An id may also sit in another label's set; that entry stays, and erasing an id already gone
    // does nothing.
    for (const auto& id : found->second)
        m_tools.erase(id);
    m_moduleTools.erase(found);
}

std::vector<ToolDefinition> ToolRegistry::all() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ToolDefinition> definitions;
    definitions.reserve(m_tools.size());
    for (const auto& [id, definition] : m_tools)
        definitions.push_back(definition);
    return definitions;
}

std::optional<ToolDefinition> ToolRegistry::get(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tools.find(id);
    if (found == m_tools.end())
        return std::nullopt;
    return found->second;
}

std::expected<std::vector<ToolDefinition>, ToolError> ToolRegistry::tools(
    const std::string& agentID, const std::vector<std::string>& allowList) const
{
    // The set sorts the ids and drops repeats, so a list of b, a, b selects a and b and counts as
    // 2 against the cap.
    const std::set<std::string> allowed(allowList.begin(), allowList.end());
    std::vector<ToolDefinition> selected;
    {
        // The lock covers only the copying, so the publisher below runs without it and may call
        // back into the registry.
        std::lock_guard lock(m_mutex);
        for (const auto& id : allowed) {
            if (auto found = m_tools.find(id); found != m_tools.end())
                selected.push_back(found->second);
        }
    }
    // Exactly 30 tools pass and 31 fail. Unknown names do not count: 40 names of which 30 are
    // registered still pass.
    if (selected.size() <= surfaceCap)
        return selected;

    const std::size_t requested = selected.size();
    std::string message = surfaceExceededMessage(requested);
    if (m_immunePublisher) {
        // The event takes a copy of the message, because the returned error moves from it
        // afterwards.
        m_immunePublisher(ImmuneEventReport {
            ImmuneSource::agent,
            ImmuneSeverity::warn,
            std::string(surfaceExceededKind),
            message,
            {
                { "site", immune::immuneSite() },
                { "agent_id", agentID },
                { "requested", std::to_string(requested) },
                { "cap", std::to_string(surfaceCap) },
            },
        });
    }
    return std::unexpected(ToolError { requested, std::move(message) });
}

} // namespace kiv::brain
