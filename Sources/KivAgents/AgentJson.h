#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The JSON forms the agent records share with the agent store's coder.
namespace kiv::agents {

// ISO 8601 in UTC with whole seconds, "2026-04-15T11:00:00Z".
std::string dateText(time::TimePoint moment);

// An internet date-time with whole seconds; fractional seconds, a number or
// any other form fail.
Expected<time::TimePoint> parseDate(std::string_view text);

Expected<time::TimePoint> date(const nlohmann::json& object, std::string_view key);
// Missing or null: nothing.
Expected<std::optional<time::TimePoint>> optionalDate(const nlohmann::json& object, std::string_view key);
Expected<std::vector<std::string>> stringList(const nlohmann::json& object, std::string_view key);
Expected<std::optional<std::vector<std::string>>> optionalStringList(const nlohmann::json& object, std::string_view key);
Expected<std::optional<std::map<std::string, bool>>> optionalSwitchMap(const nlohmann::json& object, std::string_view key);
Expected<std::map<std::string, std::string>> textMap(const nlohmann::json& object, std::string_view key);

} // namespace kiv::agents
