/*
 * Turns message, tool and content-block records into ordered JSON for a request body, and reads a
 * plain message back. A block message encodes its blocks one by one, each through a visitor over
 * the variant. JSON that arrives as text, such as a tool's schema or a tool call's input, is
 * parsed and rebuilt value by value so that it nests as real JSON and not as a quoted string.
 */
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kiv::brain {

namespace {

// The range is half open: -2^63 is itself a signed 64-bit value, while 2^63 is one too many, and
// casting it would be undefined. 3.0 passes and 3.5 does not; NaN and the infinities stop at the
// first test.
bool isWholeInt64(double value)
{
    return std::isfinite(value) && std::trunc(value) == value && value >= -kInt64UpperBound && value < kInt64UpperBound;
}

WireJson writeValue(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return nullptr;
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>();
    // The parser stores non-negative integers as unsigned, so ordinary numbers come this way.
    // 9223372036854775807 still becomes a signed integer; 9223372036854775808 becomes a double,
    // which may round larger values.
    case nlohmann::json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
        return static_cast<double>(number);
    }
    case nlohmann::json::value_t::number_float: {
        const double number = value.get<double>();
        // A number written as 5.0 or 1e3 leaves as the integer 5 or 1000; 0.5 stays a double.
        if (isWholeInt64(number))
            return static_cast<std::int64_t>(number);
        return number;
    }
    case nlohmann::json::value_t::string:
        return value.get<std::string>();
    case nlohmann::json::value_t::array: {
        WireJson array = WireJson::array();
        for (const auto& element : value)
            array.push_back(writeValue(element));
        return array;
    }
    case nlohmann::json::value_t::object: {
        WireJson object = WireJson::object();
        // The source object iterates in key order, so {"b":1,"a":2} is written with "a" first; the
        // order of the original text is already gone after parsing.
        for (const auto& [key, member] : value.items())
            object[key] = writeValue(member);
        return object;
    }
    default:
        return value.dump();
    }
}

WireJson sourceObject(const std::string& mediaType, const std::string& dataBase64)
{
    WireJson source = WireJson::object();
    source["type"] = "base64";
    source["media_type"] = mediaType;
    source["data"] = dataBase64;
    return source;
}

// One overload for each alternative of the variant, so a new kind of block does not compile until
// it is given an encoder here. They all return Expected because std::visit needs a single result
// type, although only the tool-use overload has a step that can fail.
struct BlockEncoder {
    Expected<WireJson> operator()(const AnthropicContentBlock::Text& block) const
    {
        WireJson json = WireJson::object();
        json["type"] = "text";
        json["text"] = block.text;
        return json;
    }
    Expected<WireJson> operator()(const AnthropicContentBlock::ToolUse& block) const
    {
        WireJson json = WireJson::object();
        json["type"] = "tool_use";
        json["id"] = block.id;
        json["name"] = block.name;
        // An empty string is not valid JSON and would fail to parse, so it is replaced by the text
        // of an empty object first.
        json["input"] = KIV_TRY(embeddedJson(block.input.empty() ? std::string_view("{}") : std::string_view(block.input)));
        return json;
    }
    Expected<WireJson> operator()(const AnthropicContentBlock::ToolResult& block) const
    {
        WireJson json = WireJson::object();
        json["type"] = "tool_result";
        json["tool_use_id"] = block.toolUseID;
        json["content"] = block.content;
        json["is_error"] = block.isError;
        return json;
    }
    Expected<WireJson> operator()(const AnthropicContentBlock::Image& block) const
    {
        WireJson json = WireJson::object();
        json["type"] = "image";
        json["source"] = sourceObject(block.mediaType, block.dataBase64);
        return json;
    }
    Expected<WireJson> operator()(const AnthropicContentBlock::Document& block) const
    {
        WireJson json = WireJson::object();
        json["type"] = "document";
        json["source"] = sourceObject(block.mediaType, block.dataBase64);
        if (block.name)
            json["title"] = *block.name;
        return json;
    }
};

} // namespace

// A bare scalar is valid JSON but is refused here: the text 3 parses and then fails with "not
// number", while [1, 2.0] gives the array [1,2].
Expected<WireJson> embeddedJson(std::string_view text)
{
    const nlohmann::json parsed = KIV_TRY(kiv::json::parse(text));
    if (!parsed.is_object() && !parsed.is_array())
        return fail(fmt::format("JSON text must have an object or an array at the top level, not {}", parsed.type_name()));
    return writeValue(parsed);
}

Expected<WireJson> encodeJson(const AnthropicTool& tool)
{
    WireJson json = WireJson::object();
    json["name"] = tool.name;
    json["description"] = tool.description;
    json["input_schema"] = KIV_TRY(embeddedJson(tool.inputSchema));
    return json;
}

Expected<WireJson> encodeJson(const AnthropicContentBlock& block)
{
    return std::visit(BlockEncoder {}, block.value);
}

Expected<WireJson> encodeJson(const AnthropicBlockMessage& message)
{
    WireJson json = WireJson::object();
    json["role"] = message.role;
    WireJson content = WireJson::array();
    // The first block that fails ends the encoding with its error, so a message is never returned
    // with blocks left out.
    for (const auto& block : message.content)
        content.push_back(KIV_TRY(encodeJson(block)));
    json["content"] = std::move(content);
    return json;
}

WireJson encodeJson(const AnthropicMessage& message)
{
    WireJson json = WireJson::object();
    json["role"] = message.role;
    json["content"] = message.content;
    return json;
}

// Members other than these two are ignored, and the role may be any string. Content given as an
// array of blocks is refused, since this record holds plain text only.
Expected<AnthropicMessage> decodeAnthropicMessage(const nlohmann::json& json)
{
    if (!json.is_object())
        return fail("AnthropicMessage: expected a JSON object");
    const auto role = json.find("role");
    const auto content = json.find("content");
    if (role == json.end() || !role->is_string())
        return fail("AnthropicMessage: \"role\" must be a string");
    if (content == json.end() || !content->is_string())
        return fail("AnthropicMessage: \"content\" must be a string");
    return AnthropicMessage { role->get<std::string>(), content->get<std::string>() };
}

} // namespace kiv::brain
