#include "KivBase/JSONValue.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kiv {

namespace {

// 2^63 is exact as a double; every whole double below it (and at or above
// -2^63) converts to int64 without overflow.
constexpr double kInt64Bound = 9223372036854775808.0;

bool isWholeInt64(double value)
{
    return std::isfinite(value) && std::trunc(value) == value && value >= -kInt64Bound && value < kInt64Bound;
}

JSONValue numberByValue(double value)
{
    if (isWholeInt64(value))
        return JSONValue::integer(static_cast<std::int64_t>(value));
    return JSONValue::number(value);
}

JSONValue unsignedValue(std::uint64_t value)
{
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return JSONValue::integer(static_cast<std::int64_t>(value));
    return JSONValue::number(static_cast<double>(value));
}

enum class NumberRule {
    byValue, // a document: 7.0 is the integer 7
    byKind, // a tree built in code: a float stays a double
};

Expected<JSONValue> convert(const json::Value& value, NumberRule rule)
{
    switch (value.type()) {
    case json::Value::value_t::null:
        return JSONValue::null();
    case json::Value::value_t::boolean:
        return JSONValue::boolean(value.get<bool>());
    case json::Value::value_t::number_integer:
        return JSONValue::integer(value.get<std::int64_t>());
    case json::Value::value_t::number_unsigned:
        return unsignedValue(value.get<std::uint64_t>());
    case json::Value::value_t::number_float:
        if (rule == NumberRule::byValue)
            return numberByValue(value.get<double>());
        return JSONValue::number(value.get<double>());
    case json::Value::value_t::string:
        return JSONValue::string(value.get<std::string>());
    case json::Value::value_t::array: {
        JSONValue::Array elements;
        elements.reserve(value.size());
        for (const auto& element : value)
            elements.push_back(KIV_TRY(convert(element, rule)));
        return JSONValue::array(std::move(elements));
    }
    case json::Value::value_t::object: {
        JSONValue::Object members;
        for (const auto& [key, member] : value.items())
            members.emplace(key, KIV_TRY(convert(member, rule)));
        return JSONValue::object(std::move(members));
    }
    case json::Value::value_t::binary:
    case json::Value::value_t::discarded:
        break;
    }
    if (rule == NumberRule::byValue)
        return fail("JSONValue: unrecognized JSON token");
    return fail(fmt::format("Unsupported JSON type: {}", value.type_name()));
}

} // namespace

Expected<JSONValue> JSONValue::parse(std::string_view text)
{
    auto document = KIV_TRY(json::parse(text));
    return decode(document);
}

Expected<JSONValue> JSONValue::decode(const json::Value& document)
{
    return convert(document, NumberRule::byValue);
}

Expected<JSONValue> JSONValue::from(const json::Value& tree)
{
    return convert(tree, NumberRule::byKind);
}

Expected<json::Value> JSONValue::encode() const
{
    switch (kind()) {
    case Kind::floating: {
        double value = *ifDouble();
        if (!std::isfinite(value))
            return fail(fmt::format("JSONValue: the number {} has no JSON form; only finite numbers can be written.", value));
        return json::Value(value);
    }
    case Kind::array: {
        auto document = json::Value::array();
        for (const auto& element : *ifArray())
            document.push_back(KIV_TRY(element.encode()));
        return document;
    }
    case Kind::object: {
        auto document = json::Value::object();
        for (const auto& [key, member] : *ifObject())
            document[key] = KIV_TRY(member.encode());
        return document;
    }
    default:
        return toFoundation();
    }
}

Expected<std::string> JSONValue::serialized(json::Layout layout) const
{
    auto document = KIV_TRY(encode());
    return json::dump(document, layout);
}

json::Value JSONValue::toFoundation() const
{
    switch (kind()) {
    case Kind::boolean:
        return json::Value(*ifBoolean());
    case Kind::integer:
        return json::Value(*ifInteger());
    case Kind::floating:
        return json::Value(*ifDouble());
    case Kind::string:
        return json::Value(*ifString());
    case Kind::array: {
        auto tree = json::Value::array();
        for (const auto& element : *ifArray())
            tree.push_back(element.toFoundation());
        return tree;
    }
    case Kind::object: {
        auto tree = json::Value::object();
        for (const auto& [key, member] : *ifObject())
            tree[key] = member.toFoundation();
        return tree;
    }
    case Kind::null:
        break;
    }
    return json::Value(nullptr);
}

const JSONValue* JSONValue::operator[](std::string_view key) const
{
    const auto* members = ifObject();
    if (!members)
        return nullptr;
    auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

} // namespace kiv
