#include "KivBrain/Tools/BrainToolHost.h"

#include "KivBase/Json.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv::brain {

namespace {

// Binary values and non-finite numbers have no JSON text; the writer would
// make something up for them.
bool hasJSONForm(const nlohmann::json& value)
{
    if (value.is_binary())
        return false;
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value)
            if (!hasJSONForm(element))
                return false;
    }
    return true;
}

std::optional<std::string> compactJSONText(const nlohmann::json& value)
{
    if (!hasJSONForm(value))
        return std::nullopt;
    auto text = json::checkedDump(value);
    if (!text)
        return std::nullopt; // text that is not UTF-8
    return std::move(*text);
}

} // namespace

void BrainToolHost::registerTool(const AnthropicTool& def, ToolExecutor executor, const std::optional<std::string>& module,
    ToolCapability capability)
{
    registerReporting(def, ToolDispatcher::reporting(def.name, std::move(executor)), module, capability);
}

void BrainToolHost::registerReporting(const AnthropicTool& def, ReportingToolExecutor executor, const std::optional<std::string>& module,
    ToolCapability capability)
{
    auto schema = ToolArgumentSchema::fromText(def.inputSchema);
    // Offered as it is checked, so a model and a client read what a call is held to.
    AnthropicTool offered = def;
    if (auto text = schema.declared().empty() ? std::nullopt : compactJSONText(schema.declared()))
        offered.inputSchema = std::move(*text);
    {
        std::lock_guard lock(m_mutex);
        m_defs[def.name] = std::move(offered);
        m_capabilities.insert_or_assign(def.name, capability);
        m_registeredAt.try_emplace(def.name, m_nextRegistration++);
    }
    m_dispatcher.registerExecutor(def.name, std::move(executor), std::move(schema));
    if (!module)
        return;
    std::lock_guard lock(m_mutex);
    m_moduleTools[*module].insert(def.name);
}

void BrainToolHost::registerOpenAIStyle(const std::string& name, const std::string& description, const nlohmann::json& parameters,
    ToolExecutor executor, const std::optional<std::string>& module, ToolCapability capability)
{
    auto schema = compactJSONText(parameters);
    if (!schema)
        return;
    registerTool(AnthropicTool { name, description, std::move(*schema) }, std::move(executor), module, capability);
}

void BrainToolHost::registerOpenAIStyle(const std::string& name, const std::string& description, const nlohmann::json& parameters,
    ReportingToolExecutor executor, const std::optional<std::string>& module, ToolCapability capability)
{
    auto schema = compactJSONText(parameters);
    if (!schema)
        return;
    registerReporting(AnthropicTool { name, description, std::move(*schema) }, std::move(executor), module, capability);
}

void BrainToolHost::unregister(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        m_defs.erase(name);
        m_capabilities.erase(name);
        m_registeredAt.erase(name);
    }
    m_dispatcher.unregister(name);
}

void BrainToolHost::unregisterTools(const std::string& module)
{
    std::set<std::string> names;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_moduleTools.find(module);
        if (found == m_moduleTools.end())
            return;
        names = found->second;
    }
    for (const auto& name : names)
        unregister(name);
    std::lock_guard lock(m_mutex);
    m_moduleTools.erase(module);
}

void BrainToolHost::withhold(const std::string& name, std::string reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_withheld.insert(name);
    }
    m_dispatcher.withhold(name, std::move(reason));
}

std::vector<AnthropicTool> BrainToolHost::currentTools() const
{
    std::lock_guard lock(m_mutex);
    std::vector<AnthropicTool> tools;
    tools.reserve(m_defs.size());
    for (const auto& entry : m_defs)
        if (!m_withheld.contains(entry.first))
            tools.push_back(entry.second);
    return tools;
}

std::vector<AnthropicTool> BrainToolHost::toolsInCatalogueOrder() const
{
    auto tools = currentTools();
    std::lock_guard lock(m_mutex);
    auto placeOf = [this](const AnthropicTool& tool) {
        auto found = m_registeredAt.find(tool.name);
        return found == m_registeredAt.end() ? m_nextRegistration : found->second;
    };
    std::ranges::stable_sort(tools, {}, placeOf);
    return tools;
}

std::vector<std::string> BrainToolHost::registeredNames() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_defs.size());
    for (const auto& entry : m_defs)
        if (!m_withheld.contains(entry.first))
            names.push_back(entry.first);
    return names;
}

ToolCapability BrainToolHost::capabilityOf(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_capabilities.find(name);
    return found == m_capabilities.end() ? ToolCapability::unclassified : found->second;
}

} // namespace kiv::brain
