#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace kiv::desktop {

// A key combination as the walkie-talkie's settings store it: a virtual key
// code of the Mac keyboard table and the Carbon modifier mask (command 256,
// shift 512, option 2048, control 4096), so a settings file carried over
// keeps its meaning. Command is the Super key here.
struct StoredHotKey {
    static constexpr std::int64_t kDefaultKeyCode = 6; // Z
    static constexpr std::int64_t kDefaultModifiers = 768; // command + shift
    static constexpr std::uint32_t kCommand = 256;
    static constexpr std::uint32_t kShift = 512;
    static constexpr std::uint32_t kOption = 2048;
    static constexpr std::uint32_t kControl = 4096;

    std::uint32_t keyCode { kDefaultKeyCode };
    std::uint32_t modifiers { kDefaultModifiers };

    // The X keysym of the key, nothing for a code this table does not know.
    std::optional<std::uint32_t> keysym() const;
    // The X core modifier mask (Shift, Control, Mod1 for option, Mod4 for command).
    std::uint16_t xModifiers() const;
};

// One system-wide key combination on X11: a passive grab of the key on the
// root window through Qt's own xcb connection (with and without Caps Lock
// and Num Lock, which X counts as modifiers), and a native event filter that
// turns its key presses into `pressed` on the main thread. The grab is
// released when this goes. Main thread only.
class GlobalHotKey final : public QAbstractNativeEventFilter {
public:
    // Nothing registered; `failure` says why, in a line for the log.
    struct Registration {
        std::unique_ptr<GlobalHotKey> hotKey;
        std::string failure;
    };
    static Registration registerHotKey(const StoredHotKey& combination, std::function<void()> pressed);

    ~GlobalHotKey() override;
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    GlobalHotKey(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers, std::function<void()> pressed);
    void ungrab();

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    std::uint8_t m_keycode;
    std::uint16_t m_modifiers;
    std::function<void()> m_pressed;
};

} // namespace kiv::desktop
