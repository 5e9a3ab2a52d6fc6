/*
 * Translates input events to and from their JSON form, and modifier flags to and from the
 * platform's bit mask. encodeInputEvent wraps the fields of the held alternative in an object
 * keyed by its case name; decodeInputEvent looks the name up and lets decodeCase read the fields
 * for that index. The order of kCaseNames therefore ties both directions to the variant. Events
 * carry the ModifierFlags value in JSON, not platform bits, so the platform mapping is a separate
 * step.
 */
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

// Both conversions walk this table, so a row added here takes effect in both directions. Bits
// without a row are dropped.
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
// Compares counts only; a swapped pair of names would compile and label events wrongly.
static_assert(kCaseNames.size() == std::variant_size_v<InputEvent::Value>);

using Json = nlohmann::json;

// The enumerator's value is the wire value, so renumbering MouseButton would change the format and
// no longer fit the range check in button.
Json buttonJson(MouseButton button) { return static_cast<int>(button); }

Json encodeFields(const InputEvent::MouseDown& e)
{
    return { { "button", buttonJson(e.button) }, { "xPt", e.xPt }, { "yPt", e.yPt }, { "modifiers", e.modifiers.rawValue }, { "clickCount", e.clickCount } };
}
// Writes the same five keys as MouseDown, which lets decodePress read both.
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
    // Tested on the 64-bit value before the cast, so 3 or -1 is refused instead of becoming a
    // MouseButton that names no button.
    if (raw < 0 || raw > 2)
        return fail("\"button\" must be 0 (left), 1 (right) or 2 (other)");
    return static_cast<MouseButton>(raw);
}

// The value is kept as it came, including bits that no row of kPlatformModifiers covers;
// platformFlags leaves such bits out.
Expected<ModifierFlags> modifiers(const wire::CaseFields& fields)
{
    auto raw = KIV_TRY(fields.unsigned32("modifiers"));
    return ModifierFlags { raw };
}

// Press is built by position, so it needs button, x, y, modifiers and click count in that order.
// MouseDragged has no click count and is read by its own case.
template <typename Press>
Expected<InputEvent> decodePress(const wire::CaseFields& f)
{
    auto pressed = KIV_TRY(button(f));
    auto xPt = KIV_TRY(f.number("xPt"));
    auto yPt = KIV_TRY(f.number("yPt"));
    auto flags = KIV_TRY(modifiers(f));
    auto clickCount = KIV_TRY(f.signed64("clickCount"));
    return InputEvent { Press { pressed, xPt, yPt, flags, clickCount } };
}

// The index is a place in kCaseNames, so default can only be 9, focusChanged.
Expected<InputEvent> decodeCase(std::size_t index, const wire::CaseFields& f)
{
    switch (index) {
    case 0:
        return decodePress<InputEvent::MouseDown>(f);
    case 1:
        return decodePress<InputEvent::MouseUp>(f);
    case 2: {
        auto xPt = KIV_TRY(f.number("xPt"));
        auto yPt = KIV_TRY(f.number("yPt"));
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::MouseMoved { xPt, yPt, flags } };
    }
    case 3: {
        auto pressed = KIV_TRY(button(f));
        auto xPt = KIV_TRY(f.number("xPt"));
        auto yPt = KIV_TRY(f.number("yPt"));
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::MouseDragged { pressed, xPt, yPt, flags } };
    }
    case 4: {
        auto xPt = KIV_TRY(f.number("xPt"));
        auto yPt = KIV_TRY(f.number("yPt"));
        auto deltaX = KIV_TRY(f.number("deltaX"));
        auto deltaY = KIV_TRY(f.number("deltaY"));
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::ScrollWheel { xPt, yPt, deltaX, deltaY, flags } };
    }
    case 5: {
        auto magnification = KIV_TRY(f.number("magnification"));
        auto xPt = KIV_TRY(f.number("xPt"));
        auto yPt = KIV_TRY(f.number("yPt"));
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::Magnify { magnification, xPt, yPt, flags } };
    }
    case 6: {
        auto keyCode = KIV_TRY(f.unsigned16("keyCode"));
        auto characters = KIV_TRY(f.text("characters"));
        auto flags = KIV_TRY(modifiers(f));
        // Only keyDown carries this field; keyUp has just the other three.
        auto isRepeat = KIV_TRY(f.boolean("isRepeat"));
        return InputEvent { InputEvent::KeyDown { keyCode, std::move(characters), flags, isRepeat } };
    }
    case 7: {
        auto keyCode = KIV_TRY(f.unsigned16("keyCode"));
        auto characters = KIV_TRY(f.text("characters"));
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::KeyUp { keyCode, std::move(characters), flags } };
    }
    case 8: {
        auto flags = KIV_TRY(modifiers(f));
        return InputEvent { InputEvent::FlagsChanged { flags } };
    }
    default: {
        auto hasFocus = KIV_TRY(f.boolean("hasFocus"));
        return InputEvent { InputEvent::FocusChanged { hasFocus } };
    }
    }
}

} // namespace

// For example, 0x120000 has bits 17 and 20 set, so the result holds shift and command. A set bit
// outside the table has no effect.
ModifierFlags modifierFlagsFromPlatform(std::uint64_t platformFlags)
{
    ModifierFlags flags;
    for (const auto& entry : kPlatformModifiers) {
        if (platformFlags & entry.platformBit)
            flags.insert(entry.member);
    }
    return flags;
}

// Reverses modifierFlagsFromPlatform for the flags in the table: shift and command give 0x120000
// again. Platform bits dropped on the way in do not come back.
std::uint64_t platformFlags(ModifierFlags modifiers)
{
    std::uint64_t flags = 0;
    for (const auto& entry : kPlatformModifiers) {
        if (modifiers.contains(entry.member))
            flags |= entry.platformBit;
    }
    return flags;
}

// Numbers are not checked for NaN or infinity here; when the event travels in a frame,
// firstNonFiniteNumber descends into this object and refuses them.
nlohmann::json encodeInputEvent(const InputEvent& event)
{
    auto name = kCaseNames[event.value.index()];
    auto fields = std::visit([](const auto& e) { return encodeFields(e); }, event.value);
    // Gaining focus, for example, gives {"focusChanged":{"hasFocus":true}}.
    return Json { { std::string(name), std::move(fields) } };
}

// Expects the shape encodeInputEvent builds, one key that is a case name. The index found for that
// name selects which fields are then required.
Expected<InputEvent> decodeInputEvent(const nlohmann::json& value)
{
    auto found = KIV_TRY(wire::singleCase(value, kCaseNames));
    return decodeCase(found.index, wire::CaseFields(found));
}

} // namespace kiv::modxpc
