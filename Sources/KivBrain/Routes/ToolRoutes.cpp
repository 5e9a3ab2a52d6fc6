#include "KivBrain/Routes/ToolRoutes.h"

#include "KivBrain/Tools/BrainToolHost.h"

#include <nlohmann/json.hpp>

namespace kiv::brain {

namespace {

using json = nlohmann::json;

json catalogueEntry(const AnthropicTool& tool)
{
    return json { { "id", tool.name }, { "displayName", tool.name }, { "description", tool.description } };
}

json parsedSchema(const std::string& schema)
{
    auto value = json::parse(schema, nullptr, false);
    if (value.is_discarded() || !value.is_structured())
        return json::object();
    return value;
}

} // namespace

ResponseBytes toolsListResponse(const BrainToolHost& host)
{
    json entries = json::array();
    for (const auto& tool : host.currentTools())
        entries.push_back(catalogueEntry(tool));
    auto body = jsonSerialize(entries);
    return jsonResponse(body ? *body : "[]");
}

ResponseBytes toolDetailResponse(const std::string& id, const BrainToolHost& host)
{
    if (id.empty())
        return ResponseBytes(notFoundResponse);
    for (const auto& tool : host.currentTools()) {
        if (tool.name != id)
            continue;
        json detail = catalogueEntry(tool);
        detail["jsonSchema"] = parsedSchema(tool.inputSchema);
        auto body = jsonSerialize(detail);
        return jsonResponse(body ? *body : "{}");
    }
    return ResponseBytes(notFoundResponse);
}

} // namespace kiv::brain
