#include "KivBrain/Tools/ToolArgumentSchema.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;

std::string typePhrase(std::string_view type)
{
    if (type == "string")
        return "a string";
    if (type == "integer")
        return "an integer";
    if (type == "number")
        return "a number";
    if (type == "boolean")
        return "true or false";
    if (type == "array")
        return "an array";
    if (type == "object")
        return "an object";
    if (type == "null")
        return "null";
    return "of type " + std::string(type);
}

// A whole number held as a fraction (5.0), as an integer.
std::optional<std::int64_t> wholeNumber(const Json& value)
{
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    constexpr double limit = 9007199254740992.0; // 2^53: every whole double below it is exact
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::string kindOf(const Json& value)
{
    if (value.is_string())
        return "a string";
    if (value.is_boolean())
        return "a boolean";
    if (value.is_number_float() && !wholeNumber(value))
        return "the fraction " + json::dump(value);
    if (value.is_number())
        return "a number";
    if (value.is_array())
        return "an array";
    if (value.is_object())
        return "an object";
    return "null";
}

std::vector<std::string> declaredTypes(const Json& schema)
{
    auto type = schema.find("type");
    if (type == schema.end())
        return {};
    if (type->is_string())
        return { type->get<std::string>() };
    std::vector<std::string> types;
    if (type->is_array())
        for (const auto& each : *type)
            if (each.is_string())
                types.push_back(each.get<std::string>());
    return types;
}

// The number a text names from end to end ("12", " 2.5"), as a model writes
// a count or a position in quotes.
std::optional<Json> numberInText(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string held = text::trimmedWhitespace(value.get_ref<const std::string&>());
    if (held.empty())
        return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(held.c_str(), &end);
    if (end != held.c_str() + held.size() || !std::isfinite(number))
        return std::nullopt;
    if (auto whole = wholeNumber(Json(number)))
        return Json(*whole);
    return Json(number);
}

bool fitsType(const Json& value, std::string_view type)
{
    if (type == "string")
        return value.is_string();
    // An integer is a whole number, whether sent as 5 or as 5.0.
    if (type == "integer")
        return value.is_number_integer() || wholeNumber(value).has_value();
    if (type == "number")
        return value.is_number();
    if (type == "array")
        return value.is_array();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "object")
        return value.is_object();
    if (type == "null")
        return value.is_null();
    // A type this check does not know is the tool's to read.
    return true;
}

std::string memberPath(const std::string& where, std::string_view name)
{
    return where.empty() ? std::string(name) : where + "." + std::string(name);
}

ArgumentMismatch typeMismatch(const std::string& where, const std::vector<std::string>& types, const Json& value)
{
    std::vector<std::string> phrases;
    for (const auto& type : types)
        phrases.push_back(typePhrase(type));
    return { where, fmt::format("{}", fmt::join(types, " or ")), fmt::format("`{}` must be {}, not {}", where, fmt::join(phrases, " or "), kindOf(value)) };
}

ArgumentMismatch missingMember(const std::string& where, const Json& memberSchema)
{
    auto types = memberSchema.is_object() ? declaredTypes(memberSchema) : std::vector<std::string> {};
    std::vector<std::string> phrases;
    for (const auto& type : types)
        phrases.push_back(typePhrase(type));
    auto expected = fmt::format("{}", fmt::join(types, " or "));
    if (phrases.empty())
        return { where, expected, fmt::format("`{}` is required", where) };
    return { where, expected, fmt::format("`{}` is required: {}", where, fmt::join(phrases, " or ")) };
}

bool allowsNull(const Json& schema)
{
    if (!schema.is_object())
        return true;
    auto types = declaredTypes(schema);
    return types.empty() || std::ranges::find(types, "null") != types.end();
}

std::optional<ArgumentMismatch> checked(Json& value, const Json& schema, const std::string& where);

std::string quotedNames(const Json& declared)
{
    std::vector<std::string> names;
    for (const auto& entry : declared.items())
        names.push_back("`" + entry.key() + "`");
    return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

ArgumentMismatch unknownMember(const std::string& where, std::string_view name, const Json& declared)
{
    const auto path = memberPath(where, name);
    const auto owner = where.empty() ? std::string("its arguments") : "the members of `" + where + "`";
    return { path, "one of the declared members: " + quotedNames(declared),
        fmt::format("`{}` is not one of {}, which are {}", path, owner, quotedNames(declared)) };
}

// A member the schema does not declare: refused where the schema says
// false, checked against the schema it gives for such members, and passed
// where it allows them.
std::optional<ArgumentMismatch> checkedUndeclared(Json& object, const Json& schema, const Json& declared, const std::string& where)
{
    auto additional = schema.find("additionalProperties");
    if (additional == schema.end() || (additional->is_boolean() && additional->get<bool>()))
        return std::nullopt;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (declared.contains(member.key()))
            continue;
        if (additional->is_boolean())
            return unknownMember(where, member.key(), declared);
        if (auto mismatch = checked(member.value(), *additional, memberPath(where, member.key())))
            return mismatch;
    }
    return std::nullopt;
}

std::string listedValues(const Json& values)
{
    std::vector<std::string> listed;
    for (const auto& value : values)
        listed.push_back(json::dump(value));
    return fmt::format("{}", fmt::join(listed, ", "));
}

// The one listed text that differs from `value` only in case, when there is
// exactly one: the tools read their listed words in any case, as callers
// write them ("High", "Pending").
const Json* listedInAnotherCase(const Json& value, const Json& values)
{
    if (!value.is_string())
        return nullptr;
    const auto folded = text::caseFolded(value.get_ref<const std::string&>());
    const Json* match = nullptr;
    for (const auto& listed : values) {
        if (!listed.is_string() || text::caseFolded(listed.get_ref<const std::string&>()) != folded)
            continue;
        if (match)
            return nullptr;
        match = &listed;
    }
    return match;
}

// A listed text written in another case is handed on as listed, so every
// tool reads it alike.
std::optional<ArgumentMismatch> outsideList(Json& value, const Json& schema, const std::string& where)
{
    auto values = schema.find("enum");
    if (values == schema.end() || !values->is_array() || values->empty())
        return std::nullopt;
    if (std::find(values->begin(), values->end(), value) != values->end())
        return std::nullopt;
    if (const Json* listed = listedInAnotherCase(value, *values)) {
        value = *listed;
        return std::nullopt;
    }
    auto list = listedValues(*values);
    return ArgumentMismatch { where, "one of " + list, fmt::format("`{}` must be one of {}, not {}", where, list, json::dump(value)) };
}

// A number beyond a bound the schema declares; the bounds of JSON Schema,
// inclusive and exclusive.
std::optional<ArgumentMismatch> outsideRange(const Json& value, const Json& schema, const std::string& where)
{
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    struct Bound {
        std::string_view key;
        bool lower;
        bool inclusive;
        std::string_view phrase;
    };
    constexpr std::array<Bound, 4> bounds { { { "minimum", true, true, "at least" }, { "maximum", false, true, "at most" },
        { "exclusiveMinimum", true, false, "more than" }, { "exclusiveMaximum", false, false, "less than" } } };
    for (const auto& bound : bounds) {
        auto limit = schema.find(std::string(bound.key));
        if (limit == schema.end() || !limit->is_number())
            continue;
        const double edge = limit->get<double>();
        const bool inside = bound.lower ? (bound.inclusive ? number >= edge : number > edge) : (bound.inclusive ? number <= edge : number < edge);
        if (inside)
            continue;
        auto said = fmt::format("{} {}", bound.phrase, json::dump(*limit));
        return ArgumentMismatch { where, "a number " + said, fmt::format("`{}` must be {}, not {}", where, said, json::dump(value)) };
    }
    return std::nullopt;
}

std::optional<ArgumentMismatch> checkedMembers(Json& object, const Json& schema, const std::string& where)
{
    auto required = schema.find("required");
    auto properties = schema.find("properties");
    const Json noProperties = Json::object();
    const Json& declared = properties != schema.end() && properties->is_object() ? *properties : noProperties;
    auto isRequired = [&](const std::string& name) {
        return required != schema.end() && required->is_array() && std::find(required->begin(), required->end(), Json(name)) != required->end();
    };
    if (required != schema.end() && required->is_array()) {
        for (const auto& name : *required) {
            if (!name.is_string())
                continue;
            const auto& key = name.get_ref<const std::string&>();
            auto memberSchema = declared.find(key);
            const Json& described = memberSchema == declared.end() ? noProperties : *memberSchema;
            auto member = object.find(key);
            if (member == object.end() || (member->is_null() && !allowsNull(described)))
                return missingMember(memberPath(where, key), described);
        }
    }
    for (const auto& [key, memberSchema] : declared.items()) {
        auto member = object.find(key);
        if (member == object.end())
            continue;
        // A model fills an optional member it means to leave out with null,
        // and every tool reads that as not given.
        if (member->is_null() && !isRequired(key))
            continue;
        if (auto mismatch = checked(*member, memberSchema, memberPath(where, key)))
            return mismatch;
    }
    return checkedUndeclared(object, schema, declared, where);
}

std::optional<ArgumentMismatch> checked(Json& value, const Json& schema, const std::string& where)
{
    if (!schema.is_object())
        return std::nullopt;
    auto types = declaredTypes(schema);
    const auto declares = [&](std::string_view type) { return std::ranges::find(types, type) != types.end(); };
    // A number written as text is handed to the tool as the number it names,
    // so every tool reads it alike instead of some taking it as not given.
    if (!declares("string") && (declares("integer") || declares("number")))
        if (auto number = numberInText(value))
            value = std::move(*number);
    // And the other way alike: a text sent as a number's digits (a search
    // for 12345) is the text those digits write.
    if (declares("string") && !declares("integer") && !declares("number") && value.is_number())
        value = Json(json::dump(value));
    if (!types.empty() && std::ranges::none_of(types, [&](const std::string& type) { return fitsType(value, type); }))
        return typeMismatch(where, types, value);
    const bool integerOnly = std::ranges::find(types, "integer") != types.end() && std::ranges::find(types, "number") == types.end();
    if (auto whole = wholeNumber(value); whole && integerOnly)
        value = *whole;
    if (auto outside = outsideList(value, schema, where))
        return outside;
    if (auto outside = outsideRange(value, schema, where))
        return outside;
    if (value.is_object())
        return checkedMembers(value, schema, where);
    if (auto items = schema.find("items"); value.is_array() && items != schema.end() && items->is_object()) {
        for (std::size_t index = 0; index < value.size(); ++index)
            if (auto mismatch = checked(value[index], *items, where + "[" + std::to_string(index) + "]"))
                return mismatch;
    }
    return std::nullopt;
}

// Enough of what was sent to recognise it; a whole page sent as arguments
// is not read back whole.
constexpr std::size_t maxShownArgumentCharacters = 200;

} // namespace

ArgumentMismatch argumentsNotAnObject(std::string_view kind, std::string_view sent)
{
    const auto whole = text::validUtf8(sent);
    auto shown = text::characterPrefix(whole, maxShownArgumentCharacters);
    if (shown.size() < whole.size())
        shown += "…";
    return { "", "object", fmt::format("arguments must be an object of the tool's named arguments, got {}: {}", kind, shown) };
}

ToolArgumentSchema ToolArgumentSchema::fromText(std::string_view schemaText)
{
    auto parsed = json::parse(schemaText);
    if (!parsed)
        return {};
    return fromJSON(std::move(*parsed));
}

ToolArgumentSchema ToolArgumentSchema::fromJSON(nlohmann::json schema)
{
    ToolArgumentSchema result;
    if (!schema.is_object())
        return result;
    // One that names no members at all ({"type": "object"}) names none to
    // hold a call to.
    if (schema.contains("properties") && !schema.contains("additionalProperties"))
        schema["additionalProperties"] = false;
    result.m_schema = std::move(schema);
    return result;
}

std::expected<nlohmann::json::object_t, ArgumentMismatch> ToolArgumentSchema::fit(const nlohmann::json::object_t& arguments) const
{
    Json value = arguments;
    if (auto mismatch = checkedMembers(value, m_schema, ""))
        return std::unexpected(std::move(*mismatch));
    return std::move(value.get_ref<Json::object_t&>());
}

} // namespace kiv::brain
