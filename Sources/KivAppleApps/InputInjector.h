#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::appleapps {

// One synthetic input event as the desktop control driver describes it, in
// the platform event types the driver's tables name (1 left down, 2 left up,
// 3 right down, 4 right up, 5 moved, 6 left dragged, 7 right dragged, 10 key
// down, 11 key up, 22 scroll wheel, 25 other down, 26 other up, 27 other
// dragged).
struct InputEvent {
    int type { 0 };
    double x { 0 };
    double y { 0 };
    // 0 left, 1 right, 2 centre.
    int button { 0 };
    // 0 when not set.
    int clickState { 0 };
    // Vertical, then horizontal, in pixels.
    std::int32_t wheel1 { 0 };
    std::int32_t wheel2 { 0 };
    std::uint16_t keyCode { 0 };
    std::uint64_t flags { 0 };
    // The typed character's UTF-16 code units; empty for a key press.
    std::u16string unicode {};

    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Where the driver's events go: the display's input, or a recording in tests.
class InputInjector {
public:
    struct ScreenSize {
        double width { 0 };
        double height { 0 };
    };

    virtual ~InputInjector() = default;
    // Whether events posted here reach the desktop.
    virtual bool isTrusted() = 0;
    // 0 by 0 without a screen.
    virtual ScreenSize screenSize() = 0;
    virtual void post(const InputEvent& event) = 0;
    // Called after each driver call, so its events have reached the display.
    virtual void flush() { }
    // The title of the top-level window shown at a point of the screen, for
    // the user's question before the input goes there; nothing when none
    // has one or the injector cannot tell.
    virtual std::optional<std::string> windowTitleAt(double x, double y)
    {
        (void)x;
        (void)y;
        return std::nullopt;
    }
};

} // namespace kiv::appleapps
