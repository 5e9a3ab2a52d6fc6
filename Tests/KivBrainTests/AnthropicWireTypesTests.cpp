/*
 * Pins the JSON text that the Anthropic wire types encode to, and how they decode and compare.
 * Values are built in memory and encoded, and the dumped text is matched whole, so key order and
 * spacing count too. Embedded JSON texts, such as a tool's input, are parsed on the way, which is
 * why those encoders return a result that can fail. The tests share no state.
 */
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <gtest/gtest.h>

using namespace kiv::brain;
using Block = AnthropicContentBlock;

namespace {

// Records a failure and returns an empty string when encoding fails, so a table loop goes on to
// its next case. EXPECT is needed here: gtest's ASSERT macros do not compile in a function that
// returns a value.
std::string encoded(const Block& block)
{
    auto json = encodeJson(block);
    EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().message);
    return json ? json->dump() : std::string();
}

} // namespace

TEST(AnthropicWireTypes, ContentBlocksEncodeInTheProviderShape)
{
    struct Case {
        Block block;
        std::string expected;
    };
    // An empty input text becomes {}, while a given one is parsed and written back without its
    // spaces. A document's title is left out when it is nullopt but written as "" when it is an
    // empty string.
    const Case cases[] = {
        { { Block::Text { "hi" } }, R"({"type":"text","text":"hi"})" },
        { { Block::ToolUse { "tu_1", "memory_search", "" } }, R"({"type":"tool_use","id":"tu_1","name":"memory_search","input":{}})" },
        { { Block::ToolUse { "tu_2", "t", "[1, 2.5, null]" } }, R"({"type":"tool_use","id":"tu_2","name":"t","input":[1,2.5,null]})" },
        { { Block::ToolResult { "tu_1", "done", false } }, R"({"type":"tool_result","tool_use_id":"tu_1","content":"done","is_error":false})" },
        { { Block::ToolResult { "tu_1", "boom", true } }, R"({"type":"tool_result","tool_use_id":"tu_1","content":"boom","is_error":true})" },
        { { Block::Image { "image/png", "QUJD" } },
            R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"QUJD"}})" },
        { { Block::Document { "application/pdf", "QUJD", std::nullopt } },
            R"({"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"QUJD"}})" },
        { { Block::Document { "application/pdf", "QUJD", std::string() } },
            R"({"type":"document","source":{"type":"base64","media_type":"application/pdf","data":"QUJD"},"title":""})" },
        { { Block::Document { "text/plain", "QQ==", "notes.txt" } },
            R"({"type":"document","source":{"type":"base64","media_type":"text/plain","data":"QQ=="},"title":"notes.txt"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded(c.block), c.expected);
}

TEST(AnthropicWireTypes, EmbeddedJsonIsCompactAndKeepsValueKinds)
{
    // The outer keys keep the encoder's order, while keys inside the schema come out sorted:
    // default, max, flag, none turn into default, flag, max, none. The whole number 2.0 is written
    // as 2, and 1.5 stays a float.
    const AnthropicTool tool { "web_fetch", "Fetch a page",
        "{\n  \"type\": \"object\",\n  \"properties\": {\"n\": {\"default\": 2.0, \"max\": 1.5, \"flag\": true, \"none\": null}},\n  \"required\": [\"n\"]\n}" };
    const auto json = encodeJson(tool);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->dump(), R"({"name":"web_fetch","description":"Fetch a page","input_schema":)"
                            R"({"properties":{"n":{"default":2,"flag":true,"max":1.5,"none":null}},"required":["n"],"type":"object"}})");
    const auto& n = json->at("input_schema").at("properties").at("n");
    EXPECT_TRUE(n.at("default").is_number_integer());
    EXPECT_TRUE(n.at("max").is_number_float());
}

TEST(AnthropicWireTypes, InvalidEmbeddedJsonFailsTheEncoding)
{
    // A number, a string and null are valid JSON yet still refused, so parsing alone is not
    // enough.
    for (const std::string text : { "5", "\"text\"", "{not json", "null" }) {
        EXPECT_FALSE(encodeJson(AnthropicTool { "t", "d", text }).has_value()) << text;
        EXPECT_FALSE(encodeJson(Block { Block::ToolUse { "id", "t", text } }).has_value()) << text;
        // The good block in front does not rescue the message: one failing block fails the whole
        // encoding.
        const AnthropicBlockMessage message { "assistant", { Block { Block::Text { "ok" } }, Block { Block::ToolUse { "id", "t", text } } } };
        EXPECT_FALSE(encodeJson(message).has_value()) << text;
    }
}

TEST(AnthropicWireTypes, MessageRoundTripsAndRejectsMissingOrWrongTypedKeys)
{
    const AnthropicMessage message { "user", "hello" };
    EXPECT_EQ(encodeJson(message).dump(), R"({"role":"user","content":"hello"})");
    const auto decoded = decodeAnthropicMessage(nlohmann::json::parse(encodeJson(message).dump()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, message);
    // In turn: content missing, content a number, role missing, and an array instead of an object.
    for (const char* bad : { R"({"role":"user"})", R"({"role":"user","content":5})", R"({"content":"x"})", "[]" })
        EXPECT_FALSE(decodeAnthropicMessage(nlohmann::json::parse(bad)).has_value()) << bad;
}

TEST(AnthropicWireTypes, EqualityOfChoicesAndEvents)
{
    EXPECT_EQ(AnthropicToolChoice::tool("a"), AnthropicToolChoice::tool("a"));
    EXPECT_NE(AnthropicToolChoice::tool("a"), AnthropicToolChoice::tool("b"));
    EXPECT_NE(AnthropicToolChoice::any(), AnthropicToolChoice::automatic());
    // A count of -1 differs from 0, just as an absent value differs from an empty string below.
    EXPECT_NE(AnthropicStreamEvent::usage(-1, 3), AnthropicStreamEvent::usage(0, 3));
    EXPECT_NE(AnthropicToolStreamEvent::messageStop(std::nullopt), AnthropicToolStreamEvent::messageStop(std::string()));
    EXPECT_EQ(AnthropicToolStreamEvent::messageStop("end_turn"), AnthropicToolStreamEvent::messageStop("end_turn"));
}
