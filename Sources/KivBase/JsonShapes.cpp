/*
 * Narrows JSON to one expected shape and answers nothing for any mismatch, so callers cannot tell
 * the causes apart.
 */
#include "KivBase/JsonShapes.h"

#include "KivBase/Json.h"

namespace kiv::json {

std::optional<nlohmann::json> parseObject(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Runs under the default size and depth limits; the parser's error message is dropped here.
    auto parsed = parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

// An empty array gives an empty vector, which differs from nothing.
std::optional<std::vector<std::string>> stringArray(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : value) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

// All or nothing: {"a":"x","b":1} gives nothing, not a map with just "a".
std::optional<std::map<std::string, std::string>> stringObject(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, std::string> members;
    for (const auto& [key, member] : value.items()) {
        if (!member.is_string())
            return std::nullopt;
        members.emplace(key, member.get<std::string>());
    }
    return members;
}

} // namespace kiv::json
