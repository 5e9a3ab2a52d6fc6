#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::json {

std::size_t nestingDepth(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

Expected<Value> parse(std::string_view text, ParseLimits limits)
{
    if (text.size() > limits.maxBytes)
        return fail(fmt::format("JSON text of {} bytes is larger than the {} allowed; send a smaller body.", text.size(), limits.maxBytes));
    if (auto depth = nestingDepth(text); depth > limits.maxDepth)
        return fail(fmt::format("JSON nesting depth {} exceeds the limit of {}; flatten the value.", depth, limits.maxDepth));
    auto value = Value::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return fail("Malformed JSON: the text is not a valid JSON value.");
    return value;
}

std::string dump(const Value& value, Layout layout)
{
    int indent = layout == Layout::pretty ? 2 : -1;
    return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

namespace {

template <typename Json>
Expected<std::string> strictDump(const Json& value, Layout layout)
{
    try {
        return value.dump(layout == Layout::pretty ? 2 : -1);
    } catch (const nlohmann::json::exception& error) {
        return fail(fmt::format("The JSON holds text that is not valid UTF-8 ({}); give it as UTF-8 text.", error.what()));
    }
}

} // namespace

Expected<std::string> checkedDump(const Value& value, Layout layout)
{
    return strictDump(value, layout);
}

Expected<std::string> checkedDump(const nlohmann::ordered_json& value, Layout layout)
{
    return strictDump(value, layout);
}

namespace {

Expected<const Value*> member(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return fail(fmt::format("Expected a JSON object holding \"{}\".", key));
    auto found = object.find(key);
    if (found == object.end())
        return fail(fmt::format("Missing field \"{}\".", key));
    return &*found;
}

Error wrongType(std::string_view key, std::string_view wanted)
{
    return Error { fmt::format("Field \"{}\" must be {}.", key, wanted) };
}

bool isAbsent(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return false;
    auto found = object.find(key);
    return found == object.end() || found->is_null();
}

template <typename T, typename Getter>
Expected<std::optional<T>> optionalOf(const Value& object, std::string_view key, Getter getter)
{
    if (isAbsent(object, key))
        return std::optional<T>();
    auto value = KIV_TRY(getter(object, key));
    return std::optional<T>(std::move(value));
}

} // namespace

Expected<std::string> string(const Value& object, std::string_view key)
{
    auto* value = KIV_TRY(member(object, key));
    if (!value->is_string())
        return std::unexpected(wrongType(key, "a string"));
    return value->get<std::string>();
}

Expected<std::int64_t> integer(const Value& object, std::string_view key)
{
    auto* value = KIV_TRY(member(object, key));
    if (value->is_number_unsigned()) {
        auto raw = value->get<std::uint64_t>();
        if (raw <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(raw);
        return std::unexpected(wrongType(key, "an integer that fits in 64 bits"));
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::unexpected(wrongType(key, "an integer"));
}

Expected<double> number(const Value& object, std::string_view key)
{
    auto* value = KIV_TRY(member(object, key));
    if (!value->is_number())
        return std::unexpected(wrongType(key, "a number"));
    return value->get<double>();
}

Expected<bool> boolean(const Value& object, std::string_view key)
{
    auto* value = KIV_TRY(member(object, key));
    if (!value->is_boolean())
        return std::unexpected(wrongType(key, "true or false"));
    return value->get<bool>();
}

Expected<const Value*> object(const Value& container, std::string_view key)
{
    auto* value = KIV_TRY(member(container, key));
    if (!value->is_object())
        return std::unexpected(wrongType(key, "an object"));
    return value;
}

Expected<const Value*> array(const Value& container, std::string_view key)
{
    auto* value = KIV_TRY(member(container, key));
    if (!value->is_array())
        return std::unexpected(wrongType(key, "an array"));
    return value;
}

Expected<std::optional<std::string>> optionalString(const Value& object, std::string_view key)
{
    return optionalOf<std::string>(object, key, string);
}

Expected<std::optional<std::int64_t>> optionalInteger(const Value& object, std::string_view key)
{
    return optionalOf<std::int64_t>(object, key, integer);
}

Expected<std::optional<double>> optionalNumber(const Value& object, std::string_view key)
{
    return optionalOf<double>(object, key, number);
}

Expected<std::optional<bool>> optionalBoolean(const Value& object, std::string_view key)
{
    return optionalOf<bool>(object, key, boolean);
}

const Value* find(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* findString(const Value& object, std::string_view key)
{
    const auto* value = find(object, key);
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> stringIfPresent(const Value& object, std::string_view key)
{
    const auto* text = findString(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::int64_t> integerIfPresent(const Value& object, std::string_view key)
{
    const auto* value = find(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    return value->get<std::int64_t>();
}

std::optional<double> numberIfPresent(const Value& object, std::string_view key)
{
    const auto* value = find(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> booleanIfPresent(const Value& object, std::string_view key)
{
    const auto* value = find(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace kiv::json
