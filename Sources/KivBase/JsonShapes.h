#pragma once

#include "KivBase/NlohmannJson.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading JSON that must have one shape: a request body that is an object,
// the tags and metadata the stores keep as strings only.
namespace kiv::json {

// The object a non-empty text holds; nothing for an empty text, one that
// does not parse, or any other value.
std::optional<nlohmann::json> parseObject(std::string_view text);

// The strings of an array; nothing when it is no array or holds anything else.
std::optional<std::vector<std::string>> stringArray(const nlohmann::json& value);

// The members of an object whose every value is a string; nothing otherwise.
std::optional<std::map<std::string, std::string>> stringObject(const nlohmann::json& value);

} // namespace kiv::json
