/*
 * Checks JSON text against size and depth limits, parses it with nlohmann's library, writes values
 * back out and reads typed members of objects. For text of a megabyte or more, parse() first swaps
 * long plain strings for short markers and restores them in the finished tree. The plain getters
 * fail on a missing, null or wrong-typed member, the optional ones accept missing or null, and the
 * find and IfPresent ones give nothing instead of an error. Pointers handed out refer into the
 * caller's value, which must stay unchanged while they are used.
 */
#include "KivBase/Json.h"

#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace kiv::json {

// Unbalanced text still gets a count: "[[]" gives 2 and "]][" gives 1, because a closer at depth
// zero is ignored instead of wrapping the unsigned counter. Whether the text is valid is left to
// the parser.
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

namespace {

// The JSON library reads and copies a string one character at a time, which
// for the megabytes of Base64 a large message carries costs far more than the
// rest of the text. Such strings are set aside, the remaining text parsed,
// and each string put back in one copy.
constexpr std::size_t kLongTextBytes = 1024 * 1024;
constexpr std::size_t kLongStringBytes = 64 * 1024;

// The views in `strings` point into the text given to parse(), not into `text`, so that buffer
// must stay alive until putBack() has run. The number at the end of a marker is an index into
// `strings`.
struct SetAsideStrings {
    std::string text; // the JSON with each long string replaced by a marker
    std::string markerPrefix;
    std::vector<std::string_view> strings;
};

// Only strings a JSON lexer would copy byte for byte qualify: printable
// ASCII without escapes, so putting them back yields exactly what parsing
// them would have.
bool copiesVerbatim(std::string_view content)
{
    // Bytes above 0x7E also disqualify a string, which leaves non-ASCII content in the text, where
    // the parser still checks its UTF-8. Raw control characters stay for the same reason: the
    // parser must get to reject them.
    unsigned char outside = 0;
    for (char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        outside |= static_cast<unsigned char>((byte < 0x20) | (byte > 0x7E) | (byte == '\\'));
    }
    return outside == 0;
}

// Tells a key from a value by the colon after the closing quote, past JSON whitespace. Keys must
// stay in the text because putBack() visits only values, so a marker in a key would never be
// replaced.
bool isKey(std::string_view text, std::size_t afterString)
{
    auto next = text.find_first_not_of(" \t\r\n", afterString);
    return next != std::string_view::npos && text[next] == ':';
}

// The position of the quote that closes the string opened before `from`, or
// npos when the text ends first.
std::size_t closingQuote(std::string_view text, std::size_t from)
{
    while (true) {
        const void* found = std::memchr(text.data() + from, '"', text.size() - from);
        if (!found)
            return std::string_view::npos;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        // A quote closes the string only after an even run of backslashes: in \\" the two form one
        // escaped backslash and the quote is real, while in \" the single one escapes it. The
        // count stops at `from`, so it never reads text before the string.
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote;
        from = quote + 1;
    }
}

// Empty when there is nothing worth setting aside; a text the scan cannot
// follow is left whole for the parser to judge.
std::optional<SetAsideStrings> setAsideLongStrings(std::string_view text)
{
    SetAsideStrings result;
    // Random per call, so no string a sender writes can pass for a marker.
    result.markerPrefix = std::string(1, '\0') + Uuid::random().text() + ":";
    std::size_t copiedUpTo = 0;
    std::size_t at = 0;
    while (true) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found)
            break;
        // Each pass starts outside a string, since `at` is moved past the closing quote below. The
        // next quote found is therefore an opening one.
        const auto open = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        const auto close = closingQuote(text, open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto content = text.substr(open + 1, close - open - 1);
        at = close + 1;
        if (content.size() < kLongStringBytes || !copiesVerbatim(content) || isKey(text, at))
            continue;
        if (result.text.empty())
            result.text.reserve(text.size() / 8);
        result.text.append(text.substr(copiedUpTo, open - copiedUpTo));
        result.text += "\"\\u0000";
        result.text.append(result.markerPrefix, 1);
        result.text += std::to_string(result.strings.size());
        result.text += '"';
        result.strings.push_back(content);
        copiedUpTo = at;
    }
    if (result.strings.empty())
        return std::nullopt;
    result.text.append(text.substr(copiedUpTo));
    return result;
}

// Walks the parsed tree and replaces markers in place. The recursion goes no deeper than the tree,
// whose depth parse() has already held to its limit.
void putBack(Value& value, const SetAsideStrings& aside)
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.starts_with(aside.markerPrefix))
            return;
        std::size_t index = 0;
        const auto digits = std::string_view(text).substr(aside.markerPrefix.size());
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The digits must run to the end of the string and name an existing entry; otherwise the
        // string is left as parsed. The assignment replaces the string that `text` and `digits`
        // refer to, so neither may be used after it.
        if (error == std::errc() && end == digits.data() + digits.size() && index < aside.strings.size())
            value = std::string(aside.strings[index]);
        return;
    }
    if (value.is_structured()) {
        for (auto& member : value)
            putBack(member, aside);
    }
}

} // namespace

// The size limit applies to the text as received, before any shortening. Malformed input comes
// back as an error because the parser is called with exceptions off and returns a discarded value
// instead.
Expected<Value> parse(std::string_view text, ParseLimits limits)
{
    if (text.size() > limits.maxBytes)
        return fail(fmt::format("JSON text of {} bytes is larger than the {} allowed; send a smaller body.", text.size(), limits.maxBytes));
    std::optional<SetAsideStrings> aside;
    if (text.size() >= kLongTextBytes) {
        aside = setAsideLongStrings(text);
        // From here `text` views the buffer inside `aside`, so `aside` must outlive the parse.
        // Depth is unchanged by the swap, as brackets inside strings are not counted, and the scan
        // has less to read.
        if (aside)
            text = aside->text;
    }
    if (auto depth = nestingDepth(text); depth > limits.maxDepth)
        return fail(fmt::format("JSON nesting depth {} exceeds the limit of {}; flatten the value.", depth, limits.maxDepth));
    auto value = Value::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return fail("Malformed JSON: the text is not a valid JSON value.");
    if (aside)
        putBack(value, *aside);
    return value;
}

std::string dump(const Value& value, Layout layout)
{
    // An indent of -1 is the library's way to ask for one line without added whitespace.
    int indent = layout == Layout::pretty ? 2 : -1;
    return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

namespace {

// Relies on the library's default error handler, which throws on invalid UTF-8, and turns that
// into an error result. It is a template so that sorted and insertion-ordered documents share it.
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

// Outside strings compact JSON has no slash, so each one is inside a string.
std::string withEscapedSlashes(const std::string& written)
{
    std::string escaped;
    escaped.reserve(written.size());
    for (char c : written) {
        if (c == '/')
            escaped.append("\\/");
        else
            escaped.push_back(c);
    }
    return escaped;
}

} // namespace

// The slashes are added to finished text: "a/b" becomes "a\/b", which parses back to the same
// string.
Expected<std::string> slashEscapedDump(const Value& value)
{
    return withEscapedSlashes(KIV_TRY(strictDump(value, Layout::compact)));
}

Expected<std::string> slashEscapedDump(const nlohmann::ordered_json& value)
{
    return withEscapedSlashes(KIV_TRY(strictDump(value, Layout::compact)));
}

namespace {

// Shared lookup of the strict getters. A member holding null counts as found, so those getters
// report it as a wrong type, not as missing.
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

// A container that is not an object is deliberately not "absent": optionalOf() then calls the
// getter, whose member() lookup reports the error instead of an empty result hiding it.
bool isAbsent(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return false;
    auto found = object.find(key);
    return found == object.end() || found->is_null();
}

// With key "n", {} and {"n":null} give an empty optional, while a value of the wrong type still
// fails with the getter's error.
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
    // The unsigned case comes first because the parser stores non-negative integers as unsigned
    // and is_number_integer() is true for them too. Without the range check 9223372036854775808
    // would turn negative. A number written 1.0 is stored as floating and is refused.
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

// Integers are accepted and converted, so magnitudes above 2^53 may be rounded to the nearest
// double.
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

// One element that is not text fails the whole read; an empty array gives an empty vector.
Expected<std::vector<std::string>> strings(const Value& object, std::string_view key)
{
    const auto* list = KIV_TRY(array(object, key));
    std::vector<std::string> values;
    values.reserve(list->size());
    for (const auto& value : *list) {
        if (!value.is_string())
            return fail(fmt::format("\"{}\" holds something that is not text", key));
        values.push_back(value.get<std::string>());
    }
    return values;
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

// A member holding null yields a pointer to that null value, not nullptr, so callers must still
// check the type.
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
    // get_ptr() gives nullptr when the value is not a string, which covers null and wrong types
    // without a separate check.
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

const std::string* findString(const Object& object, std::string_view key)
{
    auto found = object.find(key);
    return found == object.end() ? nullptr : found->second.get_ptr<const std::string*>();
}

std::optional<std::string> stringIfPresent(const Object& object, std::string_view key)
{
    const auto* text = findString(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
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
    // Clamps where integer() fails: 18446744073709551615 reads as INT64_MAX. The comparison is
    // done unsigned, before the cast, so the value cannot wrap to a negative one.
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
