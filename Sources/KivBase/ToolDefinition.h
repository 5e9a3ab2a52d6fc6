#pragma once

#include "KivBase/NlohmannJson.h"

#include <optional>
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

// The function-calling layout {type: function, function: <flat definition>}
// some families keep their definitions in.
nlohmann::json wrappedToolDefinition(nlohmann::json flat);

// The flat definition inside a wrapped one; nothing when `wrapped` is not of
// that layout.
std::optional<nlohmann::json> flatToolDefinition(const nlohmann::json& wrapped);

} // namespace kiv::base
