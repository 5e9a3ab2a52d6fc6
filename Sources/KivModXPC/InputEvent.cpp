#include "KivModXPC/InputEvent.h"

#include "KivModXPC/WireFields.h"

#include <array>
#include <utility>

namespace kiv::modxpc {

namespace {

struct PlatformModifier {
    ModifierFlags member;
    std::uint64_t platformBit;
};

constexpr std::array kPlatformModifiers {
    PlatformModifier { ModifierFlags::capsLock, 1u << 16 },
    PlatformModifier { ModifierFlags::shift, 1u << 17 },
    PlatformModifier { ModifierFlags::control, 1u << 18 },
    PlatformModifier { ModifierFlags::option, 1u << 19 },
    PlatformModifier { ModifierFlags::command, 1u << 20 },
    PlatformModifier { ModifierFlags::function, 1u << 23 },
};

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 10> kCaseNames {
    "mouseDown", "mouseUp", "mouseMoved", "mouseDragged", "scrollWheel",
    "magnify", "keyDown", "keyUp", "flagsChanged", "focusChanged",
};
static_assert(kCaseNames.size() == std::variant_size_v<InputEvent::Value>);

using Json = nlohmann::json;

Json buttonJson(MouseButton button) { return static_cast<int>(button); }

Json encodeFields(const InputEvent::MouseDown& e)
{
    return { { "button", buttonJson(e.button) }, { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue }, { "clickCount", e.clickCount } };
}
Json encodeFields(const InputEvent::MouseUp& e)
{
    return { { "button", buttonJson(e.button) }, { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue }, { "clickCount", e.clickCount } };
}
Json encodeFields(const InputEvent::MouseMoved& e)
{
    return { { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::MouseDragged& e)
{
    return { { "button", buttonJson(e.button) }, { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::ScrollWheel& e)
{
    return { { "xPt", e.xPt }, { "yPt", e.yPt }, { "deltaX", e.deltaX }, { "deltaY", e.deltaY }, { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::Magnify& e)
{
    return { { "magnification", e.magnification }, { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::KeyDown& e)
{
    return { { "keyCode", e.keyCode }, { "characters", e.characters }, { "modifiers", e.modifiers.rawValue }, { "isRepeat", e.isRepeat } };
}
Json encodeFields(const InputEvent::KeyUp& e)
{
    return { { "keyCode", e.keyCode }, { "characters", e.characters }, { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::FlagsChanged& e)
{
    return { { "modifiers", e.modifiers.rawValue } };
}
Json encodeFields(const InputEvent::FocusChanged& e)
{
    return { { "hasFocus", e.hasFocus } };
}

Expected<MouseButton> button(const wire::CaseFields& fields)
{
    auto raw = KIV_TRY(fields.signed64("button"));
    if (raw < 0 || raw > 2)
        return fail("\"button\" must be 0 (left), 1 (right) or 2 (other)");
    return static_cast<MouseButton>(raw);
}

Expected<ModifierFlags> modifiers(const wire::CaseFields& fields)
{
    return ModifierFlags { KIV_TRY(fields.unsigned32("modifiers")) };
}

template <typename Press>
Expected<InputEvent> decodePress(const wire::CaseFields& f)
{
    return InputEvent { Press { KIV_TRY(button(f)), KIV_TRY(f.number("xPt")), KIV_TRY(f.number("yPt")), KIV_TRY(modifiers(f)), KIV_TRY(f.signed64("clickCount")) } };
}

Expected<InputEvent> decodeCase(std::size_t index, const wire::CaseFields& f)
{
    switch (index) {
    case 0:
        return decodePress<InputEvent::MouseDown>(f);
    case 1:
        return decodePress<InputEvent::MouseUp>(f);
    case 2:
        return InputEvent { InputEvent::MouseMoved { KIV_TRY(f.number("xPt")), KIV_TRY(f.number("yPt")), KIV_TRY(modifiers(f)) } };
    case 3:
        return InputEvent { InputEvent::MouseDragged { KIV_TRY(button(f)), KIV_TRY(f.number("xPt")), KIV_TRY(f.number("yPt")), KIV_TRY(modifiers(f)) } };
    case 4:
        return InputEvent { InputEvent::ScrollWheel { KIV_TRY(f.number("xPt")), KIV_TRY(f.number("yPt")), KIV_TRY(f.number("deltaX")), KIV_TRY(f.number("deltaY")), KIV_TRY(modifiers(f)) } };
    case 5:
        return InputEvent { InputEvent::Magnify { KIV_TRY(f.number("magnification")), KIV_TRY(f.number("xPt")), KIV_TRY(f.number("yPt")), KIV_TRY(modifiers(f)) } };
    case 6:
        return InputEvent { InputEvent::KeyDown { KIV_TRY(f.unsigned16("keyCode")), KIV_TRY(f.text("characters")), KIV_TRY(modifiers(f)), KIV_TRY(f.boolean("isRepeat")) } };
    case 7:
        return InputEvent { InputEvent::KeyUp { KIV_TRY(f.unsigned16("keyCode")), KIV_TRY(f.text("characters")), KIV_TRY(modifiers(f)) } };
    case 8:
        return InputEvent { InputEvent::FlagsChanged { KIV_TRY(modifiers(f)) } };
    default:
        return InputEvent { InputEvent::FocusChanged { KIV_TRY(f.boolean("hasFocus")) } };
    }
}

} // namespace

ModifierFlags modifierFlagsFromPlatform(std::uint64_t platformFlags)
{
    ModifierFlags flags;
    for (const auto& entry : kPlatformModifiers) {
        if (platformFlags & entry.platformBit)
            flags.insert(entry.member);
    }
    return flags;
}

std::uint64_t platformFlags(ModifierFlags modifiers)
{
    std::uint64_t flags = 0;
    for (const auto& entry : kPlatformModifiers) {
        if (modifiers.contains(entry.member))
            flags |= entry.platformBit;
    }
    return flags;
}

nlohmann::json encodeInputEvent(const InputEvent& event)
{
    auto name = kCaseNames[event.value.index()];
    auto fields = std::visit([](const auto& e) { return encodeFields(e); }, event.value);
    return Json { { std::string(name), std::move(fields) } };
}

Expected<InputEvent> decodeInputEvent(const nlohmann::json& value)
{
    auto found = KIV_TRY(wire::singleCase(value, kCaseNames));
    return decodeCase(found.index, wire::CaseFields(found));
}

} // namespace kiv::modxpc
