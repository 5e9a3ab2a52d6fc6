#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// An arbitrary JSON value held in memory: tool schemas, tool-call inputs,
// example inputs. A plain immutable value; whole and fractional numbers are
// different cases, so integer 1 and double 1.0 are not equal.
//
// Two ways in from nlohmann's document model:
//   - decode() reads a JSON document: a number whose value is whole and fits
//     in 64 signed bits is an integer however it was spelled (7, 7.0, 7e0).
//   - from() converts a tree built in code: the tree's own number kinds
//     decide (a float 1.0 stays a double).
// toFoundation() is the reverse of from() and never fails; encode() is the
// reverse of decode() and fails on NaN and infinities, which JSON cannot hold.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    // Sorted by key, which is the order every writer of ours wants.
    using Object = std::map<std::string, JSONValue, std::less<>>;

    // In the order of the cases of the stored variant.
    enum class Kind {
        boolean,
        integer,
        floating,
        string,
        array,
        object,
        null,
    };

    JSONValue() = default; // null
    static JSONValue boolean(bool value) { return JSONValue(Storage(std::in_place_index<0>, value)); }
    static JSONValue integer(std::int64_t value) { return JSONValue(Storage(std::in_place_index<1>, value)); }
    static JSONValue number(double value) { return JSONValue(Storage(std::in_place_index<2>, value)); }
    static JSONValue string(std::string value) { return JSONValue(Storage(std::in_place_index<3>, std::move(value))); }
    static JSONValue array(Array elements) { return JSONValue(Storage(std::in_place_index<4>, std::move(elements))); }
    static JSONValue object(Object members) { return JSONValue(Storage(std::in_place_index<5>, std::move(members))); }
    static JSONValue null() { return JSONValue(); }

    // Reads JSON text through the project's limited parser.
    static Expected<JSONValue> parse(std::string_view text);
    // Reads one parsed document value by the value rules above.
    static Expected<JSONValue> decode(const json::Value& document);
    // Converts a tree by its own number kinds; binary values and other
    // kinds without a JSON form fail with "Unsupported JSON type: <kind>".
    static Expected<JSONValue> from(const json::Value& tree);

    // The document form; fails on a NaN or infinite double anywhere inside.
    Expected<json::Value> encode() const;
    // The JSON text: keys sorted at every depth, "/" not escaped.
    Expected<std::string> serialized(json::Layout layout = json::Layout::compact) const;
    json::Value toFoundation() const;

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isObject() const { return kind() == Kind::object; }
    bool isNull() const { return kind() == Kind::null; }

    // The member of an object under `key`; nothing for a missing key and for
    // every case other than an object.
    const JSONValue* operator[](std::string_view key) const;

    const bool* ifBoolean() const { return std::get_if<0>(&m_storage); }
    const std::int64_t* ifInteger() const { return std::get_if<1>(&m_storage); }
    const double* ifDouble() const { return std::get_if<2>(&m_storage); }
    const std::string* ifString() const { return std::get_if<3>(&m_storage); }
    const Array* ifArray() const { return std::get_if<4>(&m_storage); }
    const Object* ifObject() const { return std::get_if<5>(&m_storage); }

    // Same case and equal payloads; doubles by numeric equality (NaN equals
    // nothing, 0.0 equals -0.0), objects whatever order they were built in.
    friend bool operator==(const JSONValue&, const JSONValue&) = default;

private:
    using Storage = std::variant<bool, std::int64_t, double, std::string, Array, Object, std::monostate>;

    explicit JSONValue(Storage storage)
        : m_storage(std::move(storage))
    {
    }

    Storage m_storage { std::in_place_index<6> };
};

} // namespace kiv
