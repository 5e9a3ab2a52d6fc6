/*
 * Converts dates, string lists and maps between the agent records and JSON. Each reader takes an
 * object and a key and returns the value or an error. The optional readers turn a missing or null
 * key into an empty optional, but a value of the wrong type still fails. One bad element fails its
 * whole field, so a caller never gets a partial list or map.
 */
#include "KivAgents/AgentJson.h"

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

namespace kiv::agents {

namespace {

bool isAbsent(const nlohmann::json& object, std::string_view key)
{
    // find also returns end() when the value is not an object, so that counts as absent too.
    const auto found = object.find(key);
    return found == object.end() || found->is_null();
}

Error wrongType(std::string_view key, std::string_view wanted)
{
    return Error { "Field \"" + std::string(key) + "\" must be " + std::string(wanted) + "." };
}

} // namespace

std::string dateText(time::TimePoint moment)
{
    return time::iso8601(moment, time::Precision::seconds);
}

// "2026-04-15T11:00:00.5Z" is refused at its dot, before the shared parser sees it.
Expected<time::TimePoint> parseDate(std::string_view text)
{
    // The shared parser also takes fractions; this coder's form has none.
    if (text.find('.') != std::string_view::npos)
        return fail(fmt::format("\"{}\" is not an ISO 8601 date with whole seconds", text));
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return fail(fmt::format("\"{}\" is not an ISO 8601 date with whole seconds: {}", text, parsed.error().message));
    return *parsed;
}

Expected<time::TimePoint> date(const nlohmann::json& object, std::string_view key)
{
    auto text = KIV_TRY(kiv::json::string(object, key));
    auto parsed = parseDate(text);
    // parseDate does not know the key, so the field's name is put before its message here.
    if (!parsed)
        return fail("Field \"" + std::string(key) + "\": " + parsed.error().message);
    return *parsed;
}

Expected<std::optional<time::TimePoint>> optionalDate(const nlohmann::json& object, std::string_view key)
{
    if (isAbsent(object, key))
        return std::optional<time::TimePoint>();
    // A present but malformed date is passed on as an error, so it cannot be mistaken for a
    // missing one.
    return std::optional<time::TimePoint>(KIV_TRY(date(object, key)));
}

Expected<std::vector<std::string>> stringList(const nlohmann::json& object, std::string_view key)
{
    const auto* array = KIV_TRY(kiv::json::array(object, key));
    std::vector<std::string> list;
    list.reserve(array->size());
    for (const auto& element : *array) {
        // Checked first because get<std::string>() throws on any other type, while this reader
        // reports failure through its return value.
        if (!element.is_string())
            return std::unexpected(wrongType(key, "an array of strings"));
        list.push_back(element.get<std::string>());
    }
    return list;
}

Expected<std::optional<std::vector<std::string>>> optionalStringList(const nlohmann::json& object, std::string_view key)
{
    if (isAbsent(object, key))
        return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(KIV_TRY(stringList(object, key)));
}

Expected<std::optional<std::map<std::string, bool>>> optionalSwitchMap(const nlohmann::json& object, std::string_view key)
{
    if (isAbsent(object, key))
        return std::optional<std::map<std::string, bool>>();
    const auto* members = KIV_TRY(kiv::json::object(object, key));
    std::map<std::string, bool> map;
    for (const auto& [name, value] : members->items()) {
        // Only true and false pass; 0, 1 or "true" fails the whole map.
        if (!value.is_boolean())
            return std::unexpected(wrongType(key, "an object of true or false values"));
        map.emplace(name, value.get<bool>());
    }
    return std::optional<std::map<std::string, bool>>(std::move(map));
}

Expected<std::map<std::string, std::string>> textMap(const nlohmann::json& object, std::string_view key)
{
    const auto* members = KIV_TRY(kiv::json::object(object, key));
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : members->items()) {
        // A null member is not a string either, so it fails the field instead of being skipped.
        if (!value.is_string())
            return std::unexpected(wrongType(key, "an object of strings"));
        map.emplace(name, value.get<std::string>());
    }
    return map;
}

} // namespace kiv::agents
