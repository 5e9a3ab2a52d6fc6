#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include "KivBase/NlohmannJson.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one home for reading and writing JSON. Parsing never throws and refuses
// input nested deeper or larger than its limits before building anything;
// typed getters report a missing or wrong-typed member as an error instead of
// substituting a default; dumping never throws on text that is not UTF-8.
namespace kiv::json {

using Value = nlohmann::json;

struct ParseLimits {
    // Deep enough for any tool schema or persona; shallow enough that walking
    // the value recursively cannot exhaust a thread's stack.
    std::size_t maxDepth { 64 };
    std::size_t maxBytes { 32 * 1024 * 1024 };
};

Expected<Value> parse(std::string_view text, ParseLimits limits = {});

// The deepest nesting of arrays and objects in `text`, counted without
// parsing; strings are skipped so brackets inside them do not count.
std::size_t nestingDepth(std::string_view text);

enum class Layout {
    compact,
    pretty, // two-space indent
};

// Serialises `value`; invalid UTF-8 in strings becomes U+FFFD.
std::string dump(const Value& value, Layout layout = Layout::compact);

// Serialises `value`, refusing text that is not UTF-8 instead of replacing
// it: for bytes that must hold exactly what was given (stored secrets and
// settings, requests to a model). The caller names what was refused.
Expected<std::string> checkedDump(const Value& value, Layout layout = Layout::compact);
Expected<std::string> checkedDump(const nlohmann::ordered_json& value, Layout layout = Layout::compact);

// checkedDump, compact, with every "/" written "\/" as the platform's own
// JSON writer does: the form tool results are read in.
Expected<std::string> slashEscapedDump(const Value& value);
Expected<std::string> slashEscapedDump(const nlohmann::ordered_json& value);

// Typed members of an object. "missing" and "wrong type" are both errors that
// name the key; the optional forms accept a missing (or null) member.
Expected<std::string> string(const Value& object, std::string_view key);
Expected<std::int64_t> integer(const Value& object, std::string_view key);
Expected<double> number(const Value& object, std::string_view key);
Expected<bool> boolean(const Value& object, std::string_view key);
Expected<const Value*> object(const Value& object, std::string_view key);
Expected<const Value*> array(const Value& object, std::string_view key);
// An array member whose every element is text.
Expected<std::vector<std::string>> strings(const Value& object, std::string_view key);

Expected<std::optional<std::string>> optionalString(const Value& object, std::string_view key);
Expected<std::optional<std::int64_t>> optionalInteger(const Value& object, std::string_view key);
Expected<std::optional<double>> optionalNumber(const Value& object, std::string_view key);
Expected<std::optional<bool>> optionalBoolean(const Value& object, std::string_view key);

// The member when it exists, of any type, else nothing.
const Value* find(const Value& object, std::string_view key);

// Loose reads, for fields the wire defines as loose: the member's value when
// it is present with the wanted type; a missing key, null, another type or a
// non-object container all give nothing. Integers are whole JSON numbers only
// (1.0 and "1" give nothing) and an unsigned value above INT64_MAX is held at
// INT64_MAX; numbers take any JSON number; booleans only true and false.
std::optional<std::string> stringIfPresent(const Value& object, std::string_view key);
std::optional<std::int64_t> integerIfPresent(const Value& object, std::string_view key);
std::optional<double> numberIfPresent(const Value& object, std::string_view key);
std::optional<bool> booleanIfPresent(const Value& object, std::string_view key);

// The member's text without copying it, under the same rule as
// stringIfPresent; valid while `object` is unchanged.
const std::string* findString(const Value& object, std::string_view key);

// The same reads over a bare member map, the form tool arguments arrive in.
using Object = Value::object_t;
const std::string* findString(const Object& object, std::string_view key);
std::optional<std::string> stringIfPresent(const Object& object, std::string_view key);

} // namespace kiv::json
