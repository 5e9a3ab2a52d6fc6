/*
 * Builds the JSON pieces that tool definitions and tool results are made of, so the tool classes
 * share one shape and one way of writing it.
 */
#include "KivBrain/CodingAgents/Tools/HarnessToolKit.h"

#include "KivBase/Json.h"

namespace kiv::brain {

using Json = nlohmann::json;

std::string harnessToolError(std::string_view message)
{
    return harnessToolJSON(Json { { "error", message } });
}

nlohmann::json harnessToolProperty(std::string_view type, std::string_view description)
{
    return Json { { "type", type }, { "description", description } };
}

nlohmann::json harnessToolDefinition(
    std::string_view name, std::string_view description, nlohmann::json properties, std::vector<std::string> required)
{
    // An empty required list is still written, as an empty array, so a definition has the same
    // keys whether or not it demands arguments.
    return Json { { "name", name }, { "description", description },
        { "parameters", Json { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } } } };
}

std::string harnessToolJSON(const nlohmann::json& value)
{
    auto written = json::slashEscapedDump(value);
    return written ? *written : "{}";
}

} // namespace kiv::brain
