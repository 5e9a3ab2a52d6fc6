/*
 * Builds the JSON that describes a tool and its parameters as a schema, and moves such a
 * definition into and out of its function-calling wrapper. Unwrapping checks the layout first and
 * gives nothing on a mismatch.
 */
#include "KivBase/ToolDefinition.h"

namespace kiv::base {

nlohmann::json toolDefinition(std::string_view name, std::string_view description, const std::vector<ToolParameter>& parameters)
{
    // Created as an empty object and an empty array, so a tool without parameters shows {} and []
    // instead of null.
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json required = nlohmann::json::array();
    for (const auto& parameter : parameters) {
        nlohmann::json property = { { "type", parameter.type } };
        if (parameter.type == "array")
            property["items"] = { { "type", "string" } };
        if (!parameter.description.empty())
            property["description"] = parameter.description;
        properties[std::string(parameter.name)] = std::move(property);
        if (parameter.required)
            required.push_back(parameter.name);
    }
    return { { "name", name }, { "description", description },
        { "parameters", { { "type", "object" }, { "properties", properties }, { "required", required } } } };
}

nlohmann::json wrappedToolDefinition(nlohmann::json flat)
{
    return { { "type", "function" }, { "function", std::move(flat) } };
}

std::optional<nlohmann::json> flatToolDefinition(const nlohmann::json& wrapped)
{
    // value() throws on anything but an object, so that test comes first. A missing "type" becomes
    // null, which does not equal "function".
    if (!wrapped.is_object() || wrapped.value("type", nlohmann::json()) != "function")
        return std::nullopt;
    auto function = wrapped.find("function");
    if (function == wrapped.end() || !function->is_object())
        return std::nullopt;
    return *function;
}

} // namespace kiv::base
