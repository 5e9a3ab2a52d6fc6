#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The text the queueing tools answer while coding-agent routing is off.
inline constexpr std::string_view routingOffText =
    "Zuraziru routing is OFF: the setting kiv.wt.routeToCC is off. Switch it on in Kiv's settings before dispatching Zuraziru tasks.";

// A tool result: compact, keys sorted, a forward slash written "\/"; "{}"
// when the value cannot be written.
std::string harnessToolJSON(const nlohmann::json& value);
// {"error": message}, written as harnessToolJSON writes.
std::string harnessToolError(std::string_view message);
// A definition {name, description, parameters: {type "object", properties, required}}.
nlohmann::json harnessToolDefinition(
    std::string_view name, std::string_view description, nlohmann::json properties, std::vector<std::string> required);
nlohmann::json harnessToolProperty(std::string_view type, std::string_view description);

// One tool of a fixed set: its name, its definition and the member that
// runs it, answering a text or, for a failed call, an error.
template <class Tools>
struct HarnessTool {
    std::string name;
    nlohmann::json definition;
    std::function<Expected<std::string>(const Tools&, const ToolArguments&)> run;
};

// The family serving `set` in its order, keeping `tools` alive; a name
// outside the set gets what `unknown` answers.
template <class Tools>
ToolFamily harnessToolFamily(
    std::shared_ptr<const Tools> tools, std::vector<HarnessTool<Tools>> set, std::string (Tools::*unknown)(const std::string&) const)
{
    auto shared = std::make_shared<const std::vector<HarnessTool<Tools>>>(std::move(set));
    ToolFamily family;
    for (const auto& tool : *shared)
        family.toolNames.push_back(tool.name);
    family.definition = [shared](const std::string& name) -> std::optional<nlohmann::json> {
        for (const auto& tool : *shared) {
            if (tool.name == name)
                return tool.definition;
        }
        return std::nullopt;
    };
    family.execute = [shared, tools, unknown](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
        for (const auto& tool : *shared) {
            if (tool.name == name)
                return tool.run(*tools, args);
        }
        return ((*tools).*unknown)(name);
    };
    return family;
}

} // namespace kiv::brain
