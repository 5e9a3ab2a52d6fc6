#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <string>
#include <variant>

// Input for an out-of-process module: what the user does on the surface the
// application shows, carried to the module host and on to the module.
namespace kiv::modxpc {

enum class MouseButton : std::uint8_t {
    left = 0,
    right = 1,
    other = 2,
};

// The modifier keys held during an event. Bits outside the six members are
// kept in the raw value untouched; the platform conversions ignore them.
struct ModifierFlags {
    std::uint32_t rawValue { 0 };

    static const ModifierFlags shift;
    static const ModifierFlags control;
    static const ModifierFlags option;
    static const ModifierFlags command;
    static const ModifierFlags capsLock;
    static const ModifierFlags function;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ModifierFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isDisjoint(ModifierFlags other) const { return (rawValue & other.rawValue) == 0; }
    constexpr bool isSubset(ModifierFlags other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr void insert(ModifierFlags other) { rawValue |= other.rawValue; }
    constexpr void remove(ModifierFlags other) { rawValue &= ~other.rawValue; }

    friend constexpr ModifierFlags operator|(ModifierFlags a, ModifierFlags b) { return { a.rawValue | b.rawValue }; }
    friend constexpr ModifierFlags operator&(ModifierFlags a, ModifierFlags b) { return { a.rawValue & b.rawValue }; }
    friend constexpr ModifierFlags operator^(ModifierFlags a, ModifierFlags b) { return { a.rawValue ^ b.rawValue }; }
    friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;
};

inline constexpr ModifierFlags ModifierFlags::shift { 1 };
inline constexpr ModifierFlags ModifierFlags::control { 2 };
inline constexpr ModifierFlags ModifierFlags::option { 4 };
inline constexpr ModifierFlags ModifierFlags::command { 8 };
inline constexpr ModifierFlags ModifierFlags::capsLock { 16 };
inline constexpr ModifierFlags ModifierFlags::function { 32 };

// The desktop modifier bits modules were first written against (caps lock
// 1 << 16 ... function 1 << 23). Both directions go through one table; bits
// outside it are dropped.
ModifierFlags modifierFlagsFromPlatform(std::uint64_t platformFlags);
std::uint64_t platformFlags(ModifierFlags modifiers);

struct InputEvent {
    struct MouseDown {
        MouseButton button {};
        double xPt {};
        double yPt {};
        ModifierFlags modifiers {};
        std::int64_t clickCount {};
        bool operator==(const MouseDown&) const = default;
    };
    struct MouseUp {
        MouseButton button {};
        double xPt {};
        double yPt {};
        ModifierFlags modifiers {};
        std::int64_t clickCount {};
        bool operator==(const MouseUp&) const = default;
    };
    struct MouseMoved {
        double xPt {};
        double yPt {};
        ModifierFlags modifiers {};
        bool operator==(const MouseMoved&) const = default;
    };
    struct MouseDragged {
        MouseButton button {};
        double xPt {};
        double yPt {};
        ModifierFlags modifiers {};
        bool operator==(const MouseDragged&) const = default;
    };
    struct ScrollWheel {
        double xPt {};
        double yPt {};
        double deltaX {};
        double deltaY {};
        ModifierFlags modifiers {};
        bool operator==(const ScrollWheel&) const = default;
    };
    struct Magnify {
        double magnification {};
        double xPt {};
        double yPt {};
        ModifierFlags modifiers {};
        bool operator==(const Magnify&) const = default;
    };
    // `keyCode` is the key's native scan code on this platform.
    struct KeyDown {
        std::uint16_t keyCode {};
        std::string characters;
        ModifierFlags modifiers {};
        bool isRepeat {};
        bool operator==(const KeyDown&) const = default;
    };
    struct KeyUp {
        std::uint16_t keyCode {};
        std::string characters;
        ModifierFlags modifiers {};
        bool operator==(const KeyUp&) const = default;
    };
    struct FlagsChanged {
        ModifierFlags modifiers {};
        bool operator==(const FlagsChanged&) const = default;
    };
    struct FocusChanged {
        bool hasFocus {};
        bool operator==(const FocusChanged&) const = default;
    };

    using Value = std::variant<MouseDown, MouseUp, MouseMoved, MouseDragged, ScrollWheel, Magnify, KeyDown, KeyUp,
        FlagsChanged, FocusChanged>;
    Value value;

    bool operator==(const InputEvent&) const = default;
};

// {"<case>": {fields...}}, every field written.
nlohmann::json encodeInputEvent(const InputEvent& event);

// Strict: exactly one case key (others are ignored), every field present with
// its type and range. The error text names the fault.
Expected<InputEvent> decodeInputEvent(const nlohmann::json& value);

} // namespace kiv::modxpc
