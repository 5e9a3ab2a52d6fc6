#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kiv::appcontrol {

// One typed value of an app's state, a patch or an action's arguments.
// Values nest to any depth. Equality is by case and payload: an int never
// equals a double, maps compare regardless of insertion order, NaN equals
// nothing.
class KivAppValue {
public:
    using Array = std::vector<KivAppValue>;
    using Object = std::map<std::string, KivAppValue>;
    using Null = std::monostate;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Array, Object, Null>;

    KivAppValue()
        : m_storage(Null {})
    {
    }
    KivAppValue(bool value)
        : m_storage(value)
    {
    }
    KivAppValue(std::int64_t value)
        : m_storage(value)
    {
    }
    KivAppValue(int value)
        : m_storage(std::int64_t { value })
    {
    }
    KivAppValue(double value)
        : m_storage(value)
    {
    }
    KivAppValue(std::string value)
        : m_storage(std::move(value))
    {
    }
    KivAppValue(const char* value)
        : m_storage(std::string(value))
    {
    }
    KivAppValue(Array value)
        : m_storage(std::move(value))
    {
    }
    KivAppValue(Object value)
        : m_storage(std::move(value))
    {
    }

    static KivAppValue null() { return KivAppValue(); }

    const Storage& storage() const { return m_storage; }

    bool isNull() const { return std::holds_alternative<Null>(m_storage); }
    const bool* asBool() const { return std::get_if<bool>(&m_storage); }
    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&m_storage); }
    const double* asDouble() const { return std::get_if<double>(&m_storage); }
    const std::string* asString() const { return std::get_if<std::string>(&m_storage); }
    const Array* asArray() const { return std::get_if<Array>(&m_storage); }
    const Object* asObject() const { return std::get_if<Object>(&m_storage); }

    friend bool operator==(const KivAppValue&, const KivAppValue&) = default;

    // The bare JSON value; fails for a non-finite double anywhere inside.
    Expected<nlohmann::json> toJson() const;

    // The reading rules of the stored and schema form: a number that is
    // exactly a signed 64-bit integer reads as int even when written 7.0 or
    // 1e3; any other number as double.
    static Expected<KivAppValue> fromJson(const nlohmann::json& json);

private:
    Storage m_storage;
};

// A whole state, a patch or an argument map.
using KivAppState = KivAppValue::Object;

Expected<nlohmann::json> stateToJson(const KivAppState& state);

struct KivAppStateChange {
    std::string appId;
    KivAppState state;
};

} // namespace kiv::appcontrol
