#include "KivModXPC/InputEvent.h"

#include "KivBase/Json.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::modxpc;

namespace {

Expected<InputEvent> decodeText(std::string_view text)
{
    return decodeInputEvent(*json::parse(text));
}

} // namespace

TEST(InputEventTest, EveryCaseRoundTripsThroughItsJsonForm)
{
    const InputEvent events[] = {
        { InputEvent::MouseDown { MouseButton::left, 120.5, 48, ModifierFlags::shift | ModifierFlags::command, 2 } },
        { InputEvent::MouseUp { MouseButton::right, 0, -3.25, {}, 1 } },
        { InputEvent::MouseMoved { 1, 2, ModifierFlags { 64 } } },
        { InputEvent::MouseDragged { MouseButton::other, 5, 6, ModifierFlags::option } },
        { InputEvent::ScrollWheel { 1, 2, -0.5, 12, ModifierFlags::function } },
        { InputEvent::Magnify { 0.05, 3, 4, {} } },
        { InputEvent::KeyDown { 65535, "", ModifierFlags::capsLock, true } },
        { InputEvent::KeyUp { 12, "q", {} } },
        { InputEvent::FlagsChanged { ModifierFlags::shift | ModifierFlags::control } },
        { InputEvent::FocusChanged { false } },
    };
    for (const auto& event : events) {
        auto encoded = encodeInputEvent(event);
        auto decoded = decodeInputEvent(*json::parse(json::dump(encoded)));
        ASSERT_TRUE(decoded) << json::dump(encoded) << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, event) << json::dump(encoded);
    }

    auto text = json::dump(encodeInputEvent(events[0]));
    EXPECT_EQ(text, R"({"mouseDown":{"button":0,"clickCount":2,"modifiers":9,"xPt":120.5,"yPt":48.0}})");
    auto fromPart = decodeText(R"({"mouseDown":{"button":0,"xPt":120.5,"yPt":48,"modifiers":9,"clickCount":2}})");
    ASSERT_TRUE(fromPart);
    EXPECT_EQ(*fromPart, events[0]);
}

TEST(InputEventTest, DecodingIsStrictAboutCasesFieldsAndRanges)
{
    constexpr std::string_view oneKey = "Invalid number of keys found, expected one.";
    struct Case {
        const char* json;
        std::string_view error; // empty: any error
    };
    const Case refused[] = {
        { R"({"mouseMoved":{"xPt":1,"yPt":2,"modifiers":0},"keyUp":{"keyCode":1,"characters":"","modifiers":0}})", oneKey },
        { R"({"wheel":{"xPt":1}})", oneKey },
        { R"({})", oneKey },
        { R"({"mouseDown":{"button":3,"xPt":0,"yPt":0,"modifiers":0,"clickCount":1}})", {} },
        { R"({"mouseDown":{"button":-1,"xPt":0,"yPt":0,"modifiers":0,"clickCount":1}})", {} },
        { R"({"keyDown":{"keyCode":12,"characters":"q","modifiers":8}})", {} },
        { R"({"keyUp":{"keyCode":65536,"characters":"","modifiers":0}})", {} },
        { R"({"flagsChanged":{"modifiers":4294967296}})", {} },
        { R"({"flagsChanged":{"modifiers":1.5}})", {} },
        { R"({"mouseMoved":{"xPt":"1","yPt":2,"modifiers":0}})", {} },
        { R"({"focusChanged":{"hasFocus":1}})", {} },
        { R"({"focusChanged":true})", {} },
        { R"([{"focusChanged":{"hasFocus":true}}])", {} },
    };
    for (const auto& c : refused) {
        auto decoded = decodeText(c.json);
        ASSERT_FALSE(decoded) << c.json;
        if (!c.error.empty()) {
            EXPECT_EQ(decoded.error().message, c.error) << c.json;
        }
    }

    auto flags = decodeText(R"({"flagsChanged":{"modifiers":3},"note":"x"})");
    ASSERT_TRUE(flags);
    EXPECT_EQ(std::get<InputEvent::FlagsChanged>(flags->value).modifiers, ModifierFlags::shift | ModifierFlags::control);
    auto emptyKey = decodeText(R"({"keyUp":{"keyCode":0,"characters":"","modifiers":0,"extra":[1]}})");
    EXPECT_TRUE(emptyKey);
}

TEST(InputEventTest, PlatformModifierFlagsConvertBitByBitThroughOneTable)
{
    EXPECT_EQ(modifierFlagsFromPlatform(0x110000).rawValue, 24u);
    EXPECT_EQ(platformFlags(ModifierFlags { 24 }), 0x110000u);
    // Every member maps to its own bit and back.
    for (std::uint32_t bit = 1; bit <= 32; bit <<= 1)
        EXPECT_EQ(modifierFlagsFromPlatform(platformFlags(ModifierFlags { bit })).rawValue, bit);
    // Bits outside the six members stay in the value and produce no platform flag;
    // platform bits outside the table are dropped.
    ModifierFlags unknown { 64 | 1 };
    EXPECT_EQ(platformFlags(unknown), 0x20000u);
    EXPECT_EQ(modifierFlagsFromPlatform(0x200000 | 0x1 | 0x800000).rawValue, ModifierFlags::function.rawValue);
    auto written = json::dump(encodeInputEvent({ InputEvent::FlagsChanged { ModifierFlags { 64 } } }));
    EXPECT_EQ(written, R"({"flagsChanged":{"modifiers":64}})");

    ModifierFlags set = ModifierFlags::shift;
    set.insert(ModifierFlags::command);
    EXPECT_TRUE(set.contains(ModifierFlags::command));
    EXPECT_TRUE(ModifierFlags::shift.isSubset(set));
    EXPECT_TRUE(set.isDisjoint(ModifierFlags::option));
    set.remove(ModifierFlags::shift);
    EXPECT_EQ(set, ModifierFlags::command);
    EXPECT_EQ((set ^ ModifierFlags::command).isEmpty(), true);
}
