/*
 * Plays mouse, wheel and keyboard events into an X session through the XTest extension, and reads
 * the screen size and window titles. The connection opens on first use and is then kept; `m_lock`
 * guards it, together with the table of borrowed keycodes. `post` sorts an event by type and turns
 * it into fake X requests, which Xlib may hold in its buffer until `flush` waits for the server to
 * handle them. Characters the keyboard lacks are typed by temporarily giving an unused keycode
 * their keysym.
 */
#include "KivAppleApps/XTestInputInjector.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kiv::appleapps {

namespace {

constexpr int leftButton = 1;
constexpr int middleButton = 2;
constexpr int rightButton = 3;
constexpr int wheelUp = 4;
constexpr int wheelDown = 5;
constexpr int wheelLeft = 6;
constexpr int wheelRight = 7;

bool isPress(int type)
{
    return type == 1 || type == 3 || type == 25;
}
bool isRelease(int type)
{
    return type == 2 || type == 4 || type == 26;
}
bool isMotion(int type)
{
    return type == 5 || type == 6 || type == 7 || type == 27;
}

// The event's numbering differs from X's: 1 is the right button, which X calls 3, and 2 is the
// middle one in both. Other values mean the left button.
unsigned int xButton(int button)
{
    if (button == 1)
        return rightButton;
    if (button == 2)
        return middleButton;
    return leftButton;
}

// The X keysyms of the driver's virtual key codes.
KeySym keysymOfCode(std::uint16_t code)
{
    static const std::map<std::uint16_t, KeySym> keysyms { { 36, XK_Return }, { 48, XK_Tab }, { 49, XK_space }, { 51, XK_BackSpace },
        { 117, XK_Delete }, { 53, XK_Escape }, { 123, XK_Left }, { 124, XK_Right }, { 125, XK_Down }, { 126, XK_Up }, { 115, XK_Home },
        { 119, XK_End }, { 116, XK_Prior }, { 121, XK_Next }, { 122, XK_F1 }, { 120, XK_F2 }, { 99, XK_F3 }, { 118, XK_F4 }, { 96, XK_F5 },
        { 97, XK_F6 }, { 98, XK_F7 }, { 100, XK_F8 }, { 101, XK_F9 }, { 109, XK_F10 }, { 103, XK_F11 }, { 111, XK_F12 }, { 0, XK_a },
        { 1, XK_s }, { 2, XK_d }, { 3, XK_f }, { 4, XK_h }, { 5, XK_g }, { 6, XK_z }, { 7, XK_x }, { 8, XK_c }, { 9, XK_v }, { 11, XK_b },
        { 12, XK_q }, { 13, XK_w }, { 14, XK_e }, { 15, XK_r }, { 16, XK_y }, { 17, XK_t }, { 18, XK_1 }, { 19, XK_2 }, { 20, XK_3 },
        { 21, XK_4 }, { 22, XK_6 }, { 23, XK_5 }, { 25, XK_9 }, { 26, XK_7 }, { 28, XK_8 }, { 29, XK_0 }, { 31, XK_o }, { 32, XK_u },
        { 34, XK_i }, { 35, XK_p }, { 37, XK_l }, { 38, XK_j }, { 40, XK_k }, { 45, XK_n }, { 46, XK_m } };
    auto found = keysyms.find(code);
    return found == keysyms.end() ? NoSymbol : found->second;
}

// Command stands for Control here: the shortcuts a model names with it
// (copy, select all) are Control shortcuts on Linux. Fn has no X key.
std::vector<KeySym> modifierKeysyms(std::uint64_t flags)
{
    std::vector<KeySym> keys;
    // Both bits are tested together, so a word with both set still gives one Control press and one
    // release.
    if (flags & (0x100000 | 0x40000))
        keys.push_back(XK_Control_L);
    if (flags & 0x20000)
        keys.push_back(XK_Shift_L);
    if (flags & 0x80000)
        keys.push_back(XK_Alt_L);
    return keys;
}

std::vector<char32_t> codePoints(const std::u16string& units)
{
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t unit = units[at];
        // Joins a UTF-16 surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The length test keeps a high surrogate at the end from reading past the text.
        if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < units.size()) {
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
            continue;
        }
        points.push_back(unit);
    }
    return points;
}

KeySym keysymOfCodePoint(char32_t point)
{
    // Printable Latin-1 characters have keysyms equal to their code points. Others use X's Unicode
    // range, so U+20AC becomes 0x010020AC.
    if ((point >= 0x20 && point < 0x7F) || (point >= 0xA0 && point < 0x100))
        return point;
    return 0x01000000 | point;
}

// A window's title as its client set it: the UTF-8 _NET_WM_NAME, else the
// older WM_NAME.
std::optional<std::string> titleOf(::Display* connection, Window window)
{
    static constexpr long kTitleLimit = 1024;
    Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
    for (Atom property : { XInternAtom(connection, "_NET_WM_NAME", False), XA_WM_NAME }) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Xlib takes the length in 32-bit units: 1024 / 4 = 256 units, or 1024 bytes. A longer
        // title is cut there.
        auto read = XGetWindowProperty(connection, window, property, 0, kTitleLimit / 4, False, AnyPropertyType, &type, &format, &count, &after, &data);
        std::optional<std::string> title;
        if (read == Success && data && format == 8 && count > 0 && (type == utf8 || type == XA_STRING))
            title = std::string(reinterpret_cast<const char*>(data), count);
        // Xlib allocated the data, so it is freed on each pass, before the return and also when
        // the property was not a usable text.
        if (data)
            XFree(data);
        if (title)
            return title;
    }
    return std::nullopt;
}

} // namespace

// The connection, and the keycodes no key uses, lent to the keysyms the
// keyboard map lacks. A lent keycode keeps its keysym until the connection
// closes: a client reads the new map when it sees the change, which may be
// after later changes, so taking it back at once would lose the key.
struct XTestInputInjector::Display {
    ::Display* connection { nullptr };
    // Kept apart from the connection, because a display without XTest can still tell its screen
    // size.
    bool hasXTest { false };
    std::vector<KeyCode> spares;
    std::map<KeySym, KeyCode> lent;
    // Only ever grows; its remainder by the number of spares goes round them. With three spares
    // the picks are 0, 1, 2, 0.
    std::size_t nextSpare { 0 };

    ~Display()
    {
        if (!connection)
            return;
        // The keyboard map belongs to the server and outlives this connection, so lent keycodes
        // must be emptied before it closes.
        for (const auto& [keysym, code] : lent)
            setKeysym(code, NoSymbol);
        XSync(connection, False);
        XCloseDisplay(connection);
    }

    void findSpareKeycodes()
    {
        int low = 0;
        int high = 0;
        XDisplayKeycodes(connection, &low, &high);
        int perCode = 0;
        auto* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(low), high - low + 1, &perCode);
        // The map holds `perCode` keysyms for each keycode in turn. With low 8 and 7 per code,
        // column 1 of code 10 is at 2 * 7 + 1 = 15. If the map could not be read, the loop does
        // not run and there are no spares.
        for (int code = high; map && code >= low; --code) {
            bool unused = true;
            for (int column = 0; column < perCode; ++column)
                unused = unused && map[(code - low) * perCode + column] == NoSymbol;
            if (unused)
                spares.push_back(static_cast<KeyCode>(code));
        }
        if (map)
            XFree(map);
    }

    // Both columns, so a letter is not read as the lower case of a pair.
    void setKeysym(KeyCode code, KeySym keysym)
    {
        KeySym both[2] { keysym, keysym };
        XChangeKeyboardMapping(connection, code, 2, both, 1);
    }

    void tap(KeyCode code)
    {
        XTestFakeKeyEvent(connection, code, True, CurrentTime);
        XTestFakeKeyEvent(connection, code, False, CurrentTime);
    }

    // The keycode for `keysym`: the keyboard's own, one already lent, or the
    // next spare (taken back from the keysym that had it longest).
    KeyCode keycodeFor(KeySym keysym)
    {
        // The keysym must be what the key gives without Shift, since `tap` presses no modifier.
        // For "A" the server may name the "a" key, which would type a small letter, so "A" moves
        // on to a spare keycode.
        if (auto code = XKeysymToKeycode(connection, keysym); code != 0 && XkbKeycodeToKeysym(connection, code, 0, 0) == keysym)
            return code;
        if (auto found = lent.find(keysym); found != lent.end())
            return found->second;
        if (spares.empty())
            return 0;
        auto code = spares[nextSpare++ % spares.size()];
        // The keysym that had this keycode is forgotten first; otherwise a later lookup would find
        // it here and type the new character instead.
        std::erase_if(lent, [code](const auto& entry) { return entry.second == code; });
        setKeysym(code, keysym);
        lent[keysym] = code;
        XSync(connection, False);
        return code;
    }

    void tapKeysym(KeySym keysym)
    {
        // Zero means that neither the keyboard nor a spare can give the keysym, and the key is
        // skipped silently.
        if (auto code = keycodeFor(keysym))
            tap(code);
    }
};

XTestInputInjector::XTestInputInjector() = default;
// Defined here, where Display is a complete type, so that `m_display` can delete it.
XTestInputInjector::~XTestInputInjector() = default;

// Callers must hold `m_lock`, because this may open the connection and set both members. It
// returns null without XTest, while `m_display` itself still holds the connection.
XTestInputInjector::Display* XTestInputInjector::display()
{
    if (!m_opened) {
        // Set before the attempt, so a display that could not be opened is not tried again by this
        // object.
        m_opened = true;
        auto opened = std::make_unique<Display>();
        opened->connection = XOpenDisplay(nullptr);
        if (opened->connection) {
            int event = 0;
            int error = 0;
            int major = 0;
            int minor = 0;
            opened->hasXTest = XTestQueryExtension(opened->connection, &event, &error, &major, &minor);
            opened->findSpareKeycodes();
            m_display = std::move(opened);
        }
    }
    return m_display && m_display->hasXTest ? m_display.get() : nullptr;
}

bool XTestInputInjector::isTrusted()
{
    std::lock_guard lock(m_lock);
    return display() != nullptr;
}

InputInjector::ScreenSize XTestInputInjector::screenSize()
{
    std::lock_guard lock(m_lock);
    // Called only to open the connection. The result is ignored because the size needs no XTest;
    // without a connection the size is the default one.
    display();
    if (!m_display)
        return {};
    auto* screen = DefaultScreenOfDisplay(m_display->connection);
    return { static_cast<double>(WidthOfScreen(screen)), static_cast<double>(HeightOfScreen(screen)) };
}

void XTestInputInjector::post(const InputEvent& event)
{
    std::lock_guard lock(m_lock);
    auto* shown = display();
    if (!shown)
        return;
    auto* connection = shown->connection;
    auto x = static_cast<int>(std::lround(event.x));
    auto y = static_cast<int>(std::lround(event.y));
    if (isMotion(event.type)) {
        // Screen -1 means the screen the pointer is on now.
        XTestFakeMotionEvent(connection, -1, x, y, CurrentTime);
        return;
    }
    if (isPress(event.type) || isRelease(event.type)) {
        // The press carries its location: the pointer goes there first.
        if (isPress(event.type))
            XTestFakeMotionEvent(connection, -1, x, y, CurrentTime);
        // A release happens where the pointer already is; its own location is not used.
        XTestFakeButtonEvent(connection, xButton(event.button), isPress(event.type) ? True : False, CurrentTime);
        return;
    }
    if (event.type == 22) {
        auto wheel = [&](std::int32_t delta, unsigned int positive, unsigned int negative) {
            // Widened to 64 bits before `abs`, as the lowest 32-bit value has no positive
            // counterpart. A delta of -3 gives three clicks, and `maxWheelClicks` caps large ones.
            auto clicks = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(delta)), maxWheelClicks);
            for (std::int64_t click = 0; click < clicks; ++click) {
                XTestFakeButtonEvent(connection, delta > 0 ? positive : negative, True, CurrentTime);
                XTestFakeButtonEvent(connection, delta > 0 ? positive : negative, False, CurrentTime);
            }
        };
        wheel(event.wheel1, wheelUp, wheelDown);
        wheel(event.wheel2, wheelRight, wheelLeft);
        return;
    }
    // Key down does the whole key; its key up has nothing left to do.
    if (event.type != 10)
        return;
    // Text takes precedence: when it is present, the key code and the modifier flags of the event
    // are not used.
    if (!event.unicode.empty()) {
        for (auto point : codePoints(event.unicode))
            shown->tapKeysym(keysymOfCodePoint(point));
        return;
    }
    auto modifiers = modifierKeysyms(event.flags);
    // Modifiers go down before the key and come up after it in reverse: Control down, Shift down,
    // key, Shift up, Control up.
    for (auto modifier : modifiers)
        XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, modifier), True, CurrentTime);
    shown->tapKeysym(keysymOfCode(event.keyCode));
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, *modifier), False, CurrentTime);
}

void XTestInputInjector::flush()
{
    // Taking the lock means a flush cannot fall in the middle of another thread's `post`, say
    // between a key's press and its release.
    std::lock_guard lock(m_lock);
    if (auto* shown = display())
        XSync(shown->connection, False);
}

// The topmost window at the point among the root's children, then down its
// own children (a window manager's frame holds the client's window) until
// one has a title.
std::optional<std::string> XTestInputInjector::windowTitleAt(double x, double y)
{
    // Bounds the descent, and with it the round trips to the server made while the lock is held.
    static constexpr int kDepthLimit = 8;
    std::lock_guard lock(m_lock);
    auto* shown = display();
    if (!shown)
        return std::nullopt;
    auto* connection = shown->connection;
    Window root = DefaultRootWindow(connection);
    Window parent = root;
    auto atX = static_cast<int>(std::lround(x));
    auto atY = static_cast<int>(std::lround(y));
    for (int depth = 0; depth < kDepthLimit; ++depth) {
        Window child = None;
        int childX = 0;
        int childY = 0;
        // The point stays in root coordinates at each level; only the window whose child is sought
        // changes. None means no child lies under the point, so the search ends without a title.
        if (!XTranslateCoordinates(connection, root, parent, atX, atY, &childX, &childY, &child) || child == None)
            return std::nullopt;
        // An empty title counts as none, and the search goes one level deeper.
        if (auto title = titleOf(connection, child); title && !title->empty())
            return title;
        parent = child;
    }
    return std::nullopt;
}

} // namespace kiv::appleapps
