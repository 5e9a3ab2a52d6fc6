/*
 * Converts app schemas to JSON and back, one pair of functions per type. A schema is handled from
 * the outside in: its params and actions go through arrayOf() or readArray(), which call the
 * converter of the element type, down to the parameter kind and its enumeration cases. The first
 * failure at any depth ends the whole conversion, so no partial schema is returned. Keys written
 * by a toJson() must match those its reader asks for.
 */
#include "KivAppControl/KivAppSchema.h"

#include "KivBase/Json.h"

#include <array>
#include <cmath>
#include <string_view>

namespace kiv::appcontrol {

namespace {

// The member names that kindFromJson() recognises; they must equal the keys written by the Writer
// below. Their order does not matter.
constexpr std::array<std::string_view, 6> kKindNames { "bool", "int", "double", "string", "enumeration", "color" };

void putHelp(nlohmann::json& object, const std::optional<std::string>& help)
{
    // Absent help leaves the key out instead of writing null; the readers accept both.
    if (help)
        object["help"] = *help;
}

template <typename T, typename Writer>
Expected<nlohmann::json> arrayOf(const std::vector<T>& items, Writer writer)
{
    auto array = nlohmann::json::array();
    // Stops at the first item that fails and passes its error on, dropping what was gathered so
    // far. An empty vector gives [] and not null, so the key is still there for readArray().
    for (const auto& item : items)
        array.push_back(KIV_TRY(writer(item)));
    return array;
}

// The item type comes from the reader's own result: enumCaseFromJson returns
// Expected<KivAppEnumCase>, so the result here is a vector of KivAppEnumCase. The reader must
// therefore return an Expected.
template <typename Reader>
auto readArray(const nlohmann::json& object, std::string_view key, Reader reader)
    -> Expected<std::vector<typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type>>
{
    using Item = typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type;
    const auto* array = KIV_TRY(kiv::json::array(object, key));
    std::vector<Item> items;
    for (const auto& element : *array)
        items.push_back(KIV_TRY(reader(element)));
    return items;
}

} // namespace

// A kind is an object with one member, named after the kind and holding its constraints, such as
// {"int": {"min": 0, "max": 10, "step": 1}}. A kind without constraints holds an empty object, as
// in {"bool": {}}. std::visit needs an overload for every alternative, so a new kind does not
// compile until it is handled here.
Expected<nlohmann::json> toJson(const KivAppParamKind& kind)
{
    struct Writer {
        Expected<nlohmann::json> operator()(const KivAppParamKind::Bool&) const { return nlohmann::json { { "bool", nlohmann::json::object() } }; }
        Expected<nlohmann::json> operator()(const KivAppParamKind::Int& value) const
        {
            return nlohmann::json { { "int", { { "min", value.min }, { "max", value.max }, { "step", value.step } } } };
        }
        Expected<nlohmann::json> operator()(const KivAppParamKind::Double& value) const
        {
            // nlohmann would print NaN or infinity as null, losing the bound without notice, so
            // the write fails here instead.
            if (!std::isfinite(value.min) || !std::isfinite(value.max) || !std::isfinite(value.step))
                return fail("A non-finite bound has no JSON form.");
            return nlohmann::json { { "double", { { "min", value.min }, { "max", value.max }, { "step", value.step } } } };
        }
        Expected<nlohmann::json> operator()(const KivAppParamKind::String&) const { return nlohmann::json { { "string", nlohmann::json::object() } }; }
        Expected<nlohmann::json> operator()(const KivAppParamKind::Enumeration& value) const
        {
            // The cases sit one level deeper, under "_0", because a kind's payload must be an
            // object and not a bare array; kindFromJson() reads the same key.
            auto cases = KIV_TRY(arrayOf(value.cases, [](const auto& c) { return toJson(c); }));
            return nlohmann::json { { "enumeration", { { "_0", std::move(cases) } } } };
        }
        Expected<nlohmann::json> operator()(const KivAppParamKind::Color&) const { return nlohmann::json { { "color", nlohmann::json::object() } }; }
    };
    return std::visit(Writer {}, kind.value);
}

Expected<nlohmann::json> toJson(const KivAppEnumCase& enumCase)
{
    nlohmann::json object { { "value", enumCase.value }, { "label", enumCase.label } };
    putHelp(object, enumCase.help);
    return object;
}

Expected<nlohmann::json> toJson(const KivAppParam& param)
{
    // Converted first because this step alone can fail; the other members are plain strings.
    auto kind = KIV_TRY(toJson(param.kind));
    nlohmann::json object { { "path", param.path }, { "label", param.label }, { "kind", std::move(kind) } };
    putHelp(object, param.help);
    return object;
}

Expected<nlohmann::json> toJson(const KivAppAction& action)
{
    // Arguments are full parameters, so a non-finite bound in one argument fails the action and
    // with it the schema.
    auto args = KIV_TRY(arrayOf(action.args, [](const auto& p) { return toJson(p); }));
    nlohmann::json object { { "name", action.name }, { "label", action.label }, { "args", std::move(args) } };
    putHelp(object, action.help);
    return object;
}

Expected<nlohmann::json> toJson(const KivAppSchema& schema)
{
    auto params = KIV_TRY(arrayOf(schema.params, [](const auto& p) { return toJson(p); }));
    auto actions = KIV_TRY(arrayOf(schema.actions, [](const auto& a) { return toJson(a); }));
    return nlohmann::json { { "version", schema.version }, { "params", std::move(params) }, { "actions", std::move(actions) } };
}

Expected<KivAppParamKind> kindFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("A parameter kind must be a JSON object.");
    // Points into kKindNames, not into the input.
    std::string_view name;
    int found = 0;
    // Checks every name without stopping at the first match, so that two kinds in one object are
    // noticed. {"int": {}, "bool": {}} counts 2 and {"text": {}} counts 0, and both fail; {"bool":
    // {}, "note": 1} counts 1 and passes, since unknown members are not counted.
    for (auto candidate : kKindNames) {
        if (value.contains(candidate)) {
            name = candidate;
            ++found;
        }
    }
    if (found != 1)
        return fail("Invalid number of keys found, expected one.");
    // The payload must be an object even for kinds without constraints, so {"bool": true} does not
    // pass as {"bool": {}} does.
    const auto* payload = KIV_TRY(kiv::json::object(value, name));
    if (name == "bool")
        return KivAppParamKind { KivAppParamKind::Bool {} };
    if (name == "int") {
        auto min = KIV_TRY(kiv::json::integer(*payload, "min"));
        auto max = KIV_TRY(kiv::json::integer(*payload, "max"));
        auto step = KIV_TRY(kiv::json::integer(*payload, "step"));
        return KivAppParamKind { KivAppParamKind::Int { min, max, step } };
    }
    if (name == "double") {
        auto min = KIV_TRY(kiv::json::number(*payload, "min"));
        auto max = KIV_TRY(kiv::json::number(*payload, "max"));
        auto step = KIV_TRY(kiv::json::number(*payload, "step"));
        return KivAppParamKind { KivAppParamKind::Double { min, max, step } };
    }
    if (name == "string")
        return KivAppParamKind { KivAppParamKind::String {} };
    if (name == "enumeration") {
        // One case that cannot be read fails the whole kind; an empty list is accepted.
        auto cases = KIV_TRY(readArray(*payload, "_0", enumCaseFromJson));
        return KivAppParamKind { KivAppParamKind::Enumeration { std::move(cases) } };
    }
    // Only "color" is left at this point. A name added to kKindNames without its own branch above
    // would be read as a color.
    return KivAppParamKind { KivAppParamKind::Color {} };
}

Expected<KivAppEnumCase> enumCaseFromJson(const nlohmann::json& value)
{
    auto caseValue = KIV_TRY(kiv::json::string(value, "value"));
    auto label = KIV_TRY(kiv::json::string(value, "label"));
    auto help = KIV_TRY(kiv::json::optionalString(value, "help"));
    return KivAppEnumCase { std::move(caseValue), std::move(label), std::move(help) };
}

Expected<KivAppParam> paramFromJson(const nlohmann::json& value)
{
    auto path = KIV_TRY(kiv::json::string(value, "path"));
    auto label = KIV_TRY(kiv::json::string(value, "label"));
    auto help = KIV_TRY(kiv::json::optionalString(value, "help"));
    const auto* kind = KIV_TRY(kiv::json::object(value, "kind"));
    // Reads through a pointer into the input, so value must stay alive until the kind has been
    // parsed.
    auto parsedKind = KIV_TRY(kindFromJson(*kind));
    return KivAppParam { std::move(path), std::move(label), std::move(help), std::move(parsedKind) };
}

Expected<KivAppAction> actionFromJson(const nlohmann::json& value)
{
    auto name = KIV_TRY(kiv::json::string(value, "name"));
    auto label = KIV_TRY(kiv::json::string(value, "label"));
    auto help = KIV_TRY(kiv::json::optionalString(value, "help"));
    // The key must be present even for an action without arguments; toJson() writes it as [].
    auto args = KIV_TRY(readArray(value, "args", paramFromJson));
    return KivAppAction { std::move(name), std::move(label), std::move(help), std::move(args) };
}

Expected<KivAppSchema> schemaFromJson(const nlohmann::json& value)
{
    // The version is carried over as read and selects no other way of parsing.
    auto version = KIV_TRY(kiv::json::integer(value, "version"));
    auto params = KIV_TRY(readArray(value, "params", paramFromJson));
    auto actions = KIV_TRY(readArray(value, "actions", actionFromJson));
    return KivAppSchema { version, std::move(params), std::move(actions) };
}

} // namespace kiv::appcontrol
