#pragma once

#include "KivBase/NlohmannJson.h"

#include <string_view>
#include <vector>

namespace kiv::base {

// One parameter of a tool offered to a model. An "array" is a list of
// texts; an empty description is left out of the definition.
struct ToolParameter {
    std::string_view name;
    std::string_view type;
    std::string_view description;
    bool required { false };
};

// {name, description, parameters: {type: object, properties, required}}.
nlohmann::json toolDefinition(std::string_view name, std::string_view description, const std::vector<ToolParameter>& parameters);

} // namespace kiv::base
