/*
 * Fixes the rules for the values, schemas and errors that pass between apps and the model. Values
 * are read from JSON and written back, with integers and doubles kept as distinct types. Schemas
 * build on this with tagged parameter kinds and optional help texts. Error descriptions are
 * compared word for word, since they are shown as they stand.
 */
#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivAppSchema.h"
#include "KivAppControl/KivAppValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kiv::appcontrol;

namespace {

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed read, the default value lets the test go on.
KivAppValue read(const char* text)
{
    auto value = KivAppValue::fromJson(nlohmann::json::parse(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(KivAppValue());
}

} // namespace

TEST(AppValueTest, ReadsNumbersThatAreExactIntegersAsIntAndEverythingElseByItsShape)
{
    // What decides is the number's value, not its spelling: 7.0 and 1e3 are whole and become ints,
    // while 2.5 stays a double.
    EXPECT_EQ(read("7"), KivAppValue(7));
    EXPECT_EQ(read("7.0"), KivAppValue(7));
    EXPECT_EQ(read("1e3"), KivAppValue(1000));
    EXPECT_EQ(read("2.5"), KivAppValue(2.5));
    EXPECT_EQ(read("true"), KivAppValue(true));
    EXPECT_EQ(read("[1, \"glass\", null]"), KivAppValue(KivAppValue::Array { 1, "glass", KivAppValue::null() }));
    EXPECT_EQ(read("{\"latticeRender\": {\"shader\": \"glass\"}}"),
        KivAppValue(KivAppValue::Object { { "latticeRender", KivAppValue::Object { { "shader", "glass" } } } }));
    EXPECT_TRUE(read("1e30").asDouble());
    // This is 2^64 - 1, which nlohmann parses as an unsigned integer. It is whole but too large
    // for a signed 64-bit integer, so it must become a double rather than wrap round to -1.
    EXPECT_TRUE(read("18446744073709551615").asDouble());
}

TEST(AppValueTest, EqualityKeepsIntAndDoubleApartAndIgnoresMemberOrder)
{
    EXPECT_NE(KivAppValue(1), KivAppValue(1.0));
    EXPECT_NE(KivAppValue(true), KivAppValue(1));
    EXPECT_EQ(read("{\"a\": 1, \"b\": [2]}"), read("{\"b\": [2], \"a\": 1}"));
    auto nan = std::numeric_limits<double>::quiet_NaN();
    // As in IEEE arithmetic, NaN is unequal to itself, so a value holding one must not be expected
    // to equal its own copy.
    EXPECT_NE(KivAppValue(nan), KivAppValue(nan));
}

TEST(AppValueTest, WritingANonFiniteNumberFailsAnywhereInside)
{
    // The infinity sits in an array inside an object, so the failure has to travel up through both
    // levels.
    KivAppValue nested(KivAppValue::Object { { "ratio", KivAppValue::Array { std::numeric_limits<double>::infinity() } } });
    EXPECT_FALSE(nested.toJson().has_value());
    EXPECT_EQ(KivAppValue(KivAppValue::Array { 1, 2.5, "x" }).toJson().value(), nlohmann::json::parse("[1, 2.5, \"x\"]"));
}

TEST(AppSchemaTest, KindsReadAndWriteInTheirTaggedForm)
{
    struct Case {
        const char* json;
        bool reads;
        const char* error;
    };
    // Exactly one known kind must be present, and its content must be an object. Unknown keys such
    // as "note" are not counted, while none or two known ones fail. An int range needs its step as
    // well as min and max. Where the error is nullptr, only the failure is checked and not its
    // text.
    const Case cases[] = {
        { R"({"bool": {}})", true, nullptr },
        { R"({"bool": {}, "note": 1})", true, nullptr },
        { R"({"enumeration": {"_0": []}})", true, nullptr },
        { R"({})", false, "Invalid number of keys found, expected one." },
        { R"({"bool": {}, "string": {}})", false, "Invalid number of keys found, expected one." },
        { R"({"int": {"min": 0, "max": 10}})", false, nullptr },
        { R"({"bool": true})", false, nullptr },
    };
    for (const auto& c : cases) {
        auto kind = kindFromJson(nlohmann::json::parse(c.json));
        EXPECT_EQ(kind.has_value(), c.reads) << c.json;
        // Without the check on kind, a case that wrongly succeeds would go on to read an error
        // that does not exist.
        if (c.error && !kind) {
            EXPECT_EQ(kind.error().message, c.error);
        }
    }

    KivAppParamKind ranged { KivAppParamKind::Int { 0, 10, 1 } };
    EXPECT_EQ(toJson(ranged).value(), nlohmann::json::parse(R"({"int": {"min": 0, "max": 10, "step": 1}})"));
    EXPECT_EQ(kindFromJson(toJson(ranged).value()).value(), ranged);
    EXPECT_EQ(toJson(KivAppParamKind { KivAppParamKind::Bool {} }).value(), nlohmann::json::parse(R"({"bool": {}})"));
}

TEST(AppSchemaTest, HelpIsLeftOutWhenAbsentAndReadsAbsentWhenMissingOrNull)
{
    KivAppParam param { "visible", "Visible", std::nullopt, { KivAppParamKind::Bool {} } };
    auto written = toJson(param).value();
    EXPECT_FALSE(written.contains("help"));

    auto withNull = paramFromJson(nlohmann::json::parse(R"({"path": "p", "label": "P", "help": null, "kind": {"string": {}}})"));
    ASSERT_TRUE(withNull.has_value());
    EXPECT_FALSE(withNull->help.has_value());

    // A schema must list its actions and an action its args, so an empty list has to be written as
    // [] and not left out.
    EXPECT_FALSE(schemaFromJson(nlohmann::json::parse(R"({"version": 1, "params": []})")).has_value());
    EXPECT_FALSE(actionFromJson(nlohmann::json::parse(R"({"name": "open", "label": "Open"})")).has_value());
    auto action = actionFromJson(nlohmann::json::parse(R"({"name": "open", "label": "Open", "args": []})"));
    ASSERT_TRUE(action.has_value());
    EXPECT_TRUE(action->args.empty());

    KivAppSchema schema { 1,
        { KivAppParam { "mode", "Mode", "Theme", { KivAppParamKind::Enumeration { { { "glass", "Glass", std::nullopt } } } } } },
        { KivAppAction { "add_note", "Add note", std::nullopt, { param } } } };
    auto roundTrip = schemaFromJson(toJson(schema).value());
    ASSERT_TRUE(roundTrip.has_value());
    // The two schemas are compared through their JSON, which covers the help text on mode and its
    // absence on the action and the glass option.
    EXPECT_EQ(toJson(*roundTrip).value(), toJson(schema).value());
}

TEST(AppControlErrorTest, DescriptionsAreTheTextsTheModelSees)
{
    EXPECT_EQ(KivAppControlError::unknownAction("fly").description(), "Unknown action 'fly'.");
    EXPECT_EQ(KivAppControlError::unknownParam("x.y").description(), "Unknown param 'x.y'.");
    EXPECT_EQ(KivAppControlError::typeMismatch("visible", "bool").description(), "Param 'visible' expected bool.");
    // The rejected value is passed in, but it does not appear in the text.
    EXPECT_EQ(KivAppControlError::outOfRange("count", 99).description(), "Param 'count' is out of range.");
    EXPECT_EQ(KivAppControlError::decodeFailed("bad").description(), "Decode failed: bad.");
    // The reason is added as it stands, with no full stop after it, unlike the decode text above.
    EXPECT_EQ(KivAppControlError::actionFailed("export", "disk full").description(), "Action 'export' failed: disk full");
}
