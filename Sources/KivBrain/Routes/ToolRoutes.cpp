#include "KivBrain/Routes/ToolRoutes.h"

#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ToolRegistry.h"

#include "KivBase/Json.h"

#include "KivBase/NlohmannJson.h"

#include <optional>

namespace kiv::brain {

namespace {

struct CatalogueEntry {
    std::string id;
    std::string displayName;
    std::string description;
    std::string schema;
};

nlohmann::json listed(const CatalogueEntry& entry)
{
    return nlohmann::json { { "id", entry.id }, { "displayName", entry.displayName }, { "description", entry.description } };
}

nlohmann::json parsedSchema(const std::string& schema)
{
    auto value = kiv::json::parse(schema);
    if (!value || !value->is_structured())
        return nlohmann::json::object();
    return std::move(*value);
}

// The registry's in id order; else the host's, each family in the order it
// registered its tools, as the models are offered them.
std::vector<CatalogueEntry> catalogue(const BrainToolHost& host, const ToolRegistry* registry)
{
    std::vector<CatalogueEntry> entries;
    if (registry) {
        for (auto& definition : registry->all())
            entries.push_back({ std::move(definition.id), std::move(definition.displayName), std::move(definition.description),
                std::move(definition.jsonSchema) });
    }
    if (!entries.empty())
        return entries;
    for (auto& tool : host.toolsInCatalogueOrder())
        entries.push_back({ tool.name, tool.name, std::move(tool.description), std::move(tool.inputSchema) });
    return entries;
}

} // namespace

ResponseBytes toolsListResponse(const BrainToolHost& host, const ToolRegistry* registry)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : catalogue(host, registry))
        entries.push_back(listed(entry));
    auto body = jsonSerialize(entries);
    return jsonResponse(body ? *body : "[]");
}

ResponseBytes toolDetailResponse(const std::string& id, const BrainToolHost& host, const ToolRegistry* registry)
{
    if (id.empty())
        return ResponseBytes(notFoundResponse);
    for (const auto& entry : catalogue(host, registry)) {
        if (entry.id != id)
            continue;
        nlohmann::json detail = listed(entry);
        detail["jsonSchema"] = parsedSchema(entry.schema);
        auto body = jsonSerialize(detail);
        return jsonResponse(body ? *body : "{}");
    }
    return ResponseBytes(notFoundResponse);
}

} // namespace kiv::brain
