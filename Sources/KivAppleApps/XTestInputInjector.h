#pragma once

#include "KivAppleApps/InputInjector.h"

#include <memory>
#include <mutex>

namespace kiv::appleapps {

// The driver's events as XTest input on the X11 display $DISPLAY names. The
// display is opened on first use and held; without one, or without the
// XTEST extension, nothing is trusted. A character the keyboard map lacks is
// typed on a spare keycode lent to it until the display closes. X has no per-event modifier flags: the
// modifier keys are pressed before the key and released after it.
class XTestInputInjector final : public InputInjector {
public:
    // Wheel clicks one scroll event may turn into.
    static constexpr int maxWheelClicks = 100;

    XTestInputInjector();
    ~XTestInputInjector() override;
    XTestInputInjector(const XTestInputInjector&) = delete;
    XTestInputInjector& operator=(const XTestInputInjector&) = delete;

    bool isTrusted() override;
    ScreenSize screenSize() override;
    void post(const InputEvent& event) override;
    void flush() override;
    std::optional<std::string> windowTitleAt(double x, double y) override;

private:
    struct Display;

    Display* display();

    std::mutex m_lock;
    bool m_opened { false };
    std::unique_ptr<Display> m_display;
};

} // namespace kiv::appleapps
