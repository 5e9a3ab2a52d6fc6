/*
 * Pins down how JSONValue reads, writes, compares and converts JSON. Values travel two ways:
 * through text with parse and serialized, and through the json::Value tree with toFoundation and
 * from. The two differ on numbers: text turns a whole double into an integer and cannot carry a
 * NaN, while the tree keeps both as they are.
 */
#include "KivBase/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

// A failed parse is recorded without stopping the test, and a null value is returned so that
// callers have something to compare.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

TEST(JSONValueTest, ReadingDecidesNumbersByValueNotSpelling)
{
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // Whole values that fit in 64 signed bits become integers however they are spelled: "7.0" and
    // "7e0" both give 7. 9223372036854775808 is one past INT64_MAX, so it stays a double.
    const Case cases[] = {
        { "true", JSONValue::boolean(true) },
        { "1", JSONValue::integer(1) },
        { "1.5", JSONValue::number(1.5) },
        { "7.0", JSONValue::integer(7) },
        { "7e0", JSONValue::integer(7) },
        { "-0.0", JSONValue::integer(0) },
        { "9223372036854775807", JSONValue::integer(INT64_MAX) },
        { "-9223372036854775808", JSONValue::integer(INT64_MIN) },
        { "9223372036854775808", JSONValue::number(9223372036854775808.0) },
        { "\"x\"", JSONValue::string("x") },
        { "null", JSONValue::null() },
    };
    for (const auto& c : cases) {
        auto value = parsed(c.text);
        EXPECT_EQ(value, c.expected) << c.text;
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
    }
    EXPECT_FALSE(JSONValue::parse("{\"a\":"));
}

TEST(JSONValueTest, NestedDocumentRoundTripsThroughText)
{
    auto value = parsed(R"({"a":1,"b":[true,null],"e":{"x":[],"y":{}}})");
    // Has to stop the test on failure, since the lookups below are dereferenced.
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(*value["a"], JSONValue::integer(1));
    EXPECT_EQ(*value["b"], JSONValue::array({ JSONValue::boolean(true), JSONValue::null() }));

    auto text = value.serialized();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"a":1,"b":[true,null],"e":{"x":[],"y":{}}})");
    EXPECT_EQ(parsed(*text), value);
    auto viaTree = JSONValue::from(value.toFoundation());
    ASSERT_TRUE(viaTree);
    EXPECT_EQ(*viaTree, value);
}

TEST(JSONValueTest, WholeDoubleComesBackAsIntegerAfterWriting)
{
    auto text = JSONValue::number(3.0).serialized();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "3.0");
    // The kind changes on the way through text: number(3.0) is written "3.0" and read as
    // integer(3), which does not equal the original.
    EXPECT_EQ(parsed(*text), JSONValue::integer(3));
    EXPECT_EQ(*JSONValue::object({ { "url", JSONValue::string("a/b") } }).serialized(), R"({"url":"a/b"})");
}

TEST(JSONValueTest, WritingANonFiniteNumberFailsTheWholeDocument)
{
    // The NaN sits two levels down, inside an array in an object, to show that one bad leaf
    // refuses the whole text.
    auto nested = JSONValue::object({ { "ok", JSONValue::integer(1) },
        { "bad", JSONValue::array({ JSONValue::number(std::numeric_limits<double>::quiet_NaN()) }) } });
    EXPECT_FALSE(nested.serialized());
    EXPECT_FALSE(JSONValue::number(std::numeric_limits<double>::infinity()).encode());
    // The tree form still carries it, and it comes back a NaN double.
    auto back = JSONValue::from(nested.toFoundation());
    ASSERT_TRUE(back);
    const auto* element = (*back)["bad"]->ifArray();
    ASSERT_TRUE(element);
    // A NaN is unequal to itself, so comparing with EXPECT_EQ would fail even on the right result.
    EXPECT_TRUE(std::isnan(*element->front().ifDouble()));
}

TEST(JSONValueTest, Equality)
{
    auto nan = JSONValue::number(std::numeric_limits<double>::quiet_NaN());
    // Equality separates the kinds, so an integer 1 and a double 1.0 differ.
    EXPECT_NE(JSONValue::integer(1), JSONValue::number(1.0));
    EXPECT_NE(nan, nan);
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
    // The same members inserted in opposite orders must compare equal; array order, checked below,
    // does matter.
    JSONValue::Object forward;
    forward.emplace("a", JSONValue::integer(1));
    forward.emplace("b", JSONValue::integer(2));
    JSONValue::Object backward;
    backward.emplace("b", JSONValue::integer(2));
    backward.emplace("a", JSONValue::integer(1));
    EXPECT_EQ(JSONValue::object(forward), JSONValue::object(backward));
    EXPECT_NE(parsed("[1,2]"), parsed("[2,1]"));
    EXPECT_EQ(JSONValue::null(), JSONValue());
}

TEST(JSONValueTest, FromTreeKeepsItsNumberKindsAndRefusesBinary)
{
    EXPECT_EQ(*JSONValue::from(json::Value(true)), JSONValue::boolean(true));
    EXPECT_EQ(*JSONValue::from(json::Value(0.5f)), JSONValue::number(0.5));
    // A whole double from a tree stays a double, unlike "1.0" read from text.
    EXPECT_EQ(*JSONValue::from(json::Value(1.0)), JSONValue::number(1.0));
    EXPECT_EQ(*JSONValue::from(json::Value(std::int64_t { 5 })), JSONValue::integer(5));
    EXPECT_EQ(*JSONValue::from(json::Value(std::uint64_t { 5 })), JSONValue::integer(5));

    // The binary value is the second element, so a good first element must not let the conversion
    // pass.
    auto tree = json::Value::array({ 1, json::Value::binary({ 1, 2 }) });
    auto converted = JSONValue::from(tree);
    ASSERT_FALSE(converted);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(converted.error().message.rfind("Unsupported JSON type: ", 0), 0u);
    EXPECT_EQ(JSONValue::decode(tree).error().message, "JSONValue: unrecognized JSON token");

    EXPECT_EQ(JSONValue::integer(5).toFoundation().type(), json::Value::value_t::number_integer);
    EXPECT_EQ(JSONValue::number(5).toFoundation().type(), json::Value::value_t::number_float);
    EXPECT_EQ(JSONValue::boolean(false).toFoundation().type(), json::Value::value_t::boolean);
}

TEST(JSONValueTest, KeyLookupOnlyFindsObjectMembers)
{
    auto object = parsed(R"({"a":1})");
    EXPECT_TRUE(object["a"]);
    EXPECT_FALSE(object["b"]);
    // Neither an array, a string whose text equals the key, nor null may answer a key lookup.
    for (const auto& other : { parsed("[1]"), parsed("\"a\""), JSONValue::null() }) {
        EXPECT_FALSE(other["a"]);
        EXPECT_FALSE(other.isObject());
    }
}

TEST(JSONValueTest, ParseKeepsTheProjectDepthLimit)
{
    // A hundred arrays, properly closed, are well-formed JSON, so the refusal can come only from
    // the nesting depth.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_FALSE(JSONValue::parse(deep));
}

} // namespace
} // namespace kiv
