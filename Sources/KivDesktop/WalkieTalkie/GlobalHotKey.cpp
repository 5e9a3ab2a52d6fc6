#include "KivDesktop/WalkieTalkie/GlobalHotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>

namespace kiv::desktop {

namespace {

// The Mac keyboard table's virtual key codes of the keys a combination may
// use, with the keysym of the same key on a US layout.
const std::map<std::uint32_t, std::uint32_t>& macKeyTable()
{
    static const std::map<std::uint32_t, std::uint32_t> table {
        { 0, 'a' }, { 1, 's' }, { 2, 'd' }, { 3, 'f' }, { 4, 'h' }, { 5, 'g' }, { 6, 'z' }, { 7, 'x' }, { 8, 'c' }, { 9, 'v' },
        { 11, 'b' }, { 12, 'q' }, { 13, 'w' }, { 14, 'e' }, { 15, 'r' }, { 16, 'y' }, { 17, 't' }, { 18, '1' }, { 19, '2' },
        { 20, '3' }, { 21, '4' }, { 22, '6' }, { 23, '5' }, { 24, '=' }, { 25, '9' }, { 26, '7' }, { 27, '-' }, { 28, '8' },
        { 29, '0' }, { 30, ']' }, { 31, 'o' }, { 32, 'u' }, { 33, '[' }, { 34, 'i' }, { 35, 'p' }, { 36, 0xff0d }, { 37, 'l' },
        { 38, 'j' }, { 39, '\'' }, { 40, 'k' }, { 41, ';' }, { 42, '\\' }, { 43, ',' }, { 44, '/' }, { 45, 'n' }, { 46, 'm' },
        { 47, '.' }, { 48, 0xff09 }, { 49, ' ' }, { 50, '`' }, { 51, 0xff08 }, { 53, 0xff1b },
        { 122, 0xffbe }, { 120, 0xffbf }, { 99, 0xffc0 }, { 118, 0xffc1 }, { 96, 0xffc2 }, { 97, 0xffc3 },
        { 98, 0xffc4 }, { 100, 0xffc5 }, { 101, 0xffc6 }, { 109, 0xffc7 }, { 103, 0xffc8 }, { 111, 0xffc9 },
    };
    return table;
}

constexpr std::uint16_t kCombinationModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Caps Lock and Num Lock (Mod2 on every common layout) must not stop the key.
constexpr std::array<std::uint16_t, 4> kLockVariants { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

std::optional<std::uint8_t> keycodeFor(xcb_connection_t* connection, std::uint32_t keysym)
{
    const auto* setup = xcb_get_setup(connection);
    const auto first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return std::nullopt;
    const auto* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    // The unshifted column first, so "1" is not found as the shifted "!" of another key.
    for (int column = 0; column < std::min(perKey, 2); ++column)
        for (int key = 0; key < count; ++key)
            if (keysyms[key * perKey + column] == keysym)
                return static_cast<std::uint8_t>(first + key);
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> StoredHotKey::keysym() const
{
    auto found = macKeyTable().find(keyCode);
    if (found == macKeyTable().end())
        return std::nullopt;
    return found->second;
}

std::uint16_t StoredHotKey::xModifiers() const
{
    std::uint16_t mask = 0;
    if (modifiers & kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kOption)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & kCommand)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

GlobalHotKey::Registration GlobalHotKey::registerHotKey(const StoredHotKey& combination, std::function<void()> pressed)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return { nullptr, "global hot keys need an X11 display (this one is " + QGuiApplication::platformName().toStdString() + ")" };
    auto* connection = x11->connection();
    auto keysym = combination.keysym();
    if (!keysym)
        return { nullptr, "key code " + std::to_string(combination.keyCode) + " has no key here" };
    auto keycode = keycodeFor(connection, *keysym);
    if (!keycode)
        return { nullptr, "the keyboard map has no key for key code " + std::to_string(combination.keyCode) };
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto modifiers = combination.xModifiers();
    for (auto variant : kLockVariants) {
        auto cookie = xcb_grab_key_checked(connection, 1, root, modifiers | variant, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (error) {
            for (auto done : kLockVariants) {
                if (done == variant)
                    break;
                xcb_ungrab_key(connection, *keycode, root, modifiers | done);
            }
            xcb_flush(connection);
            return { nullptr, "the X server refused the grab (error " + std::to_string(error->error_code) + "; another program holds the combination)" };
        }
    }
    xcb_flush(connection);
    std::unique_ptr<GlobalHotKey> hotKey(new GlobalHotKey(connection, root, *keycode, modifiers, std::move(pressed)));
    QCoreApplication::instance()->installNativeEventFilter(hotKey.get());
    return { std::move(hotKey), {} };
}

GlobalHotKey::GlobalHotKey(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers, std::function<void()> pressed)
    : m_connection(connection)
    , m_root(root)
    , m_keycode(keycode)
    , m_modifiers(modifiers)
    , m_pressed(std::move(pressed))
{
}

GlobalHotKey::~GlobalHotKey()
{
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
    ungrab();
}

void GlobalHotKey::ungrab()
{
    for (auto variant : kLockVariants)
        xcb_ungrab_key(m_connection, m_keycode, m_root, m_modifiers | variant);
    xcb_flush(m_connection);
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    (void)result;
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (press->detail != m_keycode || press->root != m_root || (press->state & kCombinationModifiers) != m_modifiers)
        return false;
    // Queued: the press may arrive while Qt is inside another window's handling.
    QTimer::singleShot(0, qApp, m_pressed);
    return true;
}

} // namespace kiv::desktop
