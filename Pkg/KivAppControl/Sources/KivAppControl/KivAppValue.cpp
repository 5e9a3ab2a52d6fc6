/*
 * Converts values to and from nlohmann JSON one variant case at a time, recursing through arrays
 * and objects. Writing fails on a non-finite double and reading on a JSON type with no matching
 * case; KIV_TRY hands the failure up from any depth, so no partial result comes back. Numbers are
 * normalised on reading: a double 7.0 written and read again is the int 7, which does not compare
 * equal to it.
 */
#include "KivAppControl/KivAppValue.h"

#include <cmath>
#include <limits>

namespace kiv::appcontrol {

namespace {

// True when `number` is a whole number that a signed 64-bit integer holds
// exactly. 2^63 itself is the first double past the range.
bool isExactInt64(double number)
{
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    // The lower bound is inclusive because -2^63 is both a double and the smallest signed 64-bit
    // integer.
    return std::isfinite(number) && std::trunc(number) == number && number >= -kTwoToThe63 && number < kTwoToThe63;
}

} // namespace

Expected<nlohmann::json> KivAppValue::toJson() const
{
    struct Writer {
        Expected<nlohmann::json> operator()(bool value) const { return nlohmann::json(value); }
        Expected<nlohmann::json> operator()(std::int64_t value) const { return nlohmann::json(value); }
        Expected<nlohmann::json> operator()(double value) const
        {
            if (!std::isfinite(value))
                return fail("A non-finite number has no JSON form.");
            return nlohmann::json(value);
        }
        Expected<nlohmann::json> operator()(const std::string& value) const { return nlohmann::json(value); }
        Expected<nlohmann::json> operator()(const Array& values) const
        {
            // Made an array explicitly: a default json is null, and an empty Array must come out
            // as [].
            auto array = nlohmann::json::array();
            for (const auto& value : values)
                array.push_back(KIV_TRY(value.toJson()));
            return array;
        }
        Expected<nlohmann::json> operator()(const Object& members) const
        {
            auto object = nlohmann::json::object();
            for (const auto& [key, value] : members)
                object[key] = KIV_TRY(value.toJson());
            return object;
        }
        Expected<nlohmann::json> operator()(Null) const { return nlohmann::json(nullptr); }
    };
    return std::visit(Writer {}, m_storage);
}

Expected<KivAppValue> KivAppValue::fromJson(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return KivAppValue();
    case nlohmann::json::value_t::boolean:
        return KivAppValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return KivAppValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // nlohmann parses non-negative integers as unsigned, so a plain 5 arrives here and becomes
        // an int. 9223372036854775807 still fits; 9223372036854775808 becomes a double, which may
        // round values this large.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return KivAppValue(static_cast<std::int64_t>(value));
        return KivAppValue(static_cast<double>(value));
    }
    case nlohmann::json::value_t::number_float: {
        auto value = json.get<double>();
        // The test must precede the cast, since casting an out-of-range double to an integer is
        // undefined. 1e3 gives the int 1000; 0.5 and 1e19 stay doubles.
        if (isExactInt64(value))
            return KivAppValue(static_cast<std::int64_t>(value));
        return KivAppValue(value);
    }
    case nlohmann::json::value_t::string:
        return KivAppValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array values;
        for (const auto& element : json)
            values.push_back(KIV_TRY(fromJson(element)));
        return KivAppValue(std::move(values));
    }
    case nlohmann::json::value_t::object: {
        Object members;
        for (const auto& [key, element] : json.items())
            members.emplace(key, KIV_TRY(fromJson(element)));
        return KivAppValue(std::move(members));
    }
    default:
        // Binary and discarded values end up here.
        return fail("Unsupported JSON leaf type");
    }
}

Expected<nlohmann::json> stateToJson(const KivAppState& state)
{
    return KivAppValue(state).toJson();
}

} // namespace kiv::appcontrol
