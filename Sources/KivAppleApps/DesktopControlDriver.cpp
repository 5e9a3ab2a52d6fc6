/*
 * Turns pointer and keyboard requests into sequences of input events for one injector. Each action
 * takes m_sequence, passes trustGate, posts its events in order and then flushes once; a refusal
 * returns before anything is posted. The status and window title queries take the same lock but
 * skip the gate. The helpers trustGate and post do not lock and rely on the caller holding the
 * mutex. Buttons, modifiers and keys are translated through the fixed tables here.
 */
#include "KivAppleApps/DesktopControlDriver.h"

#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <algorithm>
#include <array>

namespace kiv::appleapps {

namespace {

constexpr int mouseMoved = 5;
constexpr int keyDown = 10;
constexpr int keyUp = 11;
constexpr int scrollWheel = 22;

struct ButtonTypes {
    int press;
    int release;
    int dragged;
};
// Indexed by the result of mouseButton, so the rows must stay in the order left, right, centre.
// For example "right" gives 1, and so press 3, release 4 and dragged 7.
constexpr std::array<ButtonTypes, 3> buttonTypes { { { 1, 2, 6 }, { 3, 4, 7 }, { 25, 26, 27 } } };

struct Modifier {
    std::string_view name;
    std::uint64_t flag;
};
// Spellings of one modifier share a flag. Names must be lowercase, since modifierFlags lowers its
// input before comparing.
constexpr std::array<Modifier, 12> modifiers { { { "cmd", 0x100000 }, { "command", 0x100000 }, { "meta", 0x100000 }, { "shift", 0x20000 },
    { "opt", 0x80000 }, { "option", 0x80000 }, { "alt", 0x80000 }, { "ctrl", 0x40000 }, { "control", 0x40000 }, { "fn", 0x800000 },
    { "function", 0x800000 } } };

// Each user-perceived character of the text as its UTF-16 code units.
std::vector<std::u16string> characterUnits(std::string_view text)
{
    auto unicode = text::toUnicode(text);
    std::vector<std::u16string> characters;
    int32_t start = 0;
    text::forEachCharacterEnd(unicode, [&](int32_t end) {
        std::u16string units;
        // Takes the units from `start` up to but not including `end`. A letter followed by a
        // combining accent is one character, so both units land in one entry and are typed
        // together.
        for (int32_t at = start; at < end; ++at)
            units.push_back(unicode.charAt(at));
        characters.push_back(std::move(units));
        start = end;
        return true;
    });
    return characters;
}

} // namespace

std::string DesktopControlError::description() const
{
    // Quotes the key as the caller wrote it, before lowercasing.
    if (kind == Kind::unknownKey)
        return "Unknown key name '" + key
            + "'. Use a printable key (a–z, 0–9) or a named key (return, tab, escape, delete, space, up, down, left, right, home, end, pageup, pagedown, f1–f12).";
    return "Desktop control needs an X11 display with the XTEST extension; none is available.";
}

DesktopControlDriver::DesktopControlDriver(std::shared_ptr<InputInjector> injector)
    : m_injector(std::move(injector))
{
}

// There is no prompt to show on Linux: the display either takes synthetic
// input or it does not.
bool DesktopControlDriver::ensureTrusted(bool)
{
    std::lock_guard lock(m_sequence);
    return m_injector->isTrusted();
}

DesktopControlDriver::Status DesktopControlDriver::status()
{
    // Asks the injector directly. Calling another public method that takes m_sequence would lock a
    // mutex already held.
    std::lock_guard lock(m_sequence);
    auto size = m_injector->screenSize();
    return { m_injector->isTrusted(), size.width, size.height };
}

std::optional<std::string> DesktopControlDriver::windowTitleAt(Point at)
{
    std::lock_guard lock(m_sequence);
    return m_injector->windowTitleAt(at.x, at.y);
}

std::optional<DesktopControlError> DesktopControlDriver::trustGate()
{
    // Called at the start of each action, with m_sequence held, so no event is posted when the
    // injector is not trusted.
    if (m_injector->isTrusted())
        return std::nullopt;
    return DesktopControlError { DesktopControlError::Kind::notTrusted, {} };
}

void DesktopControlDriver::post(InputEvent event)
{
    m_injector->post(event);
}

DesktopControlDriver::Result DesktopControlDriver::mouseMove(Point to)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    post({ .type = mouseMoved, .x = to.x, .y = to.y });
    m_injector->flush();
    return {};
}

DesktopControlDriver::Result DesktopControlDriver::click(Point at, const std::string& button, int count)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    auto mapped = mouseButton(button);
    const auto& types = buttonTypes[static_cast<std::size_t>(mapped)];
    // The click state counts up with each press and release, which marks them as parts of one
    // multiple click. A count of 2 posts press 1, release 1, press 2, release 2; 0 is raised to 1
    // and 9 lowered to 3.
    for (int state = 1; state <= std::clamp(count, 1, maxClickCount); ++state) {
        post({ .type = types.press, .x = at.x, .y = at.y, .button = mapped, .clickState = state });
        post({ .type = types.release, .x = at.x, .y = at.y, .button = mapped, .clickState = state });
    }
    m_injector->flush();
    return {};
}

DesktopControlDriver::Result DesktopControlDriver::drag(Point from, Point to, const std::string& button)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    auto mapped = mouseButton(button);
    const auto& types = buttonTypes[static_cast<std::size_t>(mapped)];
    post({ .type = types.press, .x = from.x, .y = from.y, .button = mapped });
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // Starts at 1 because the press is already at `from`. Dragging x from 0 to 24 posts 2, 4 and
    // so on up to 24, so the pointer has reached `to` before the release.
    for (int step = 1; step <= dragSteps; ++step) {
        // The cast keeps the fraction; integer division would give 0 for all steps but the last.
        double share = static_cast<double>(step) / dragSteps;
        post({ .type = types.dragged, .x = from.x + dx * share, .y = from.y + dy * share, .button = mapped });
    }
    post({ .type = types.release, .x = to.x, .y = to.y, .button = mapped });
    m_injector->flush();
    return {};
}

DesktopControlDriver::Result DesktopControlDriver::scroll(std::int32_t dx, std::int32_t dy, std::optional<Point> at)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    // The scroll event carries no position, so the pointer is moved first when a point is given.
    // Without one the scroll goes out with no move before it.
    if (at)
        post({ .type = mouseMoved, .x = at->x, .y = at->y });
    // The vertical amount goes in wheel1 and the horizontal in wheel2, the reverse of the
    // parameter order.
    post({ .type = scrollWheel, .wheel1 = dy, .wheel2 = dx });
    m_injector->flush();
    return {};
}

DesktopControlDriver::Result DesktopControlDriver::type(const std::string& text)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    for (const auto& units : characterUnits(text)) {
        // Sends the character itself and sets no key code, so text is not limited to the keys in
        // the tables below. Empty text posts no events.
        post({ .type = keyDown, .unicode = units });
        post({ .type = keyUp, .unicode = units });
    }
    m_injector->flush();
    return {};
}

DesktopControlDriver::Result DesktopControlDriver::keyPress(const std::string& key, const std::vector<std::string>& modifierNames)
{
    std::lock_guard lock(m_sequence);
    if (auto refused = trustGate())
        return std::unexpected(*refused);
    auto lowered = text::lowercased(key);
    // An optional rather than a plain number, because 0 is a real code: it is the key "a".
    std::optional<std::uint16_t> code;
    // Named keys are tried first, then single characters. Lowercasing makes "A" the same key as
    // "a", and no shift is added; the caller has to name it in the modifiers.
    if (auto named = namedKeys().find(lowered); named != namedKeys().end())
        code = named->second;
    else if (auto letter = letterKeys().find(lowered); text::characterCount(lowered) == 1 && letter != letterKeys().end())
        code = letter->second;
    // Returned before any event is posted, so an unknown name never leaves a key held down.
    if (!code)
        return std::unexpected(DesktopControlError { DesktopControlError::Kind::unknownKey, key });
    auto flags = modifierFlags(modifierNames);
    // Both events carry the same flags; the modifiers are not posted as key events of their own.
    post({ .type = keyDown, .keyCode = *code, .flags = flags });
    post({ .type = keyUp, .keyCode = *code, .flags = flags });
    m_injector->flush();
    return {};
}

int DesktopControlDriver::mouseButton(std::string_view text)
{
    auto lowered = text::lowercased(text);
    if (lowered == "right")
        return 1;
    if (lowered == "center" || lowered == "middle")
        return 2;
    // Any other text, the empty one included, means the left button.
    return 0;
}

std::uint64_t DesktopControlDriver::modifierFlags(const std::vector<std::string>& names)
{
    // Flags are combined with OR, so repeats and synonyms do no harm: "cmd" with "shift" gives
    // 0x120000, and adding "command" changes nothing. A name outside the table adds no bit.
    std::uint64_t flags = 0;
    for (const auto& name : names) {
        auto lowered = text::lowercased(name);
        for (const auto& modifier : modifiers)
            if (modifier.name == lowered)
                flags |= modifier.flag;
    }
    return flags;
}

const std::map<std::string, std::uint16_t, std::less<>>& DesktopControlDriver::namedKeys()
{
    // Keys must be lowercase to be found by keyPress. Some names are synonyms, such as "return"
    // and "enter", or "delete" and "backspace"; "forwarddelete" has its own code.
    static const std::map<std::string, std::uint16_t, std::less<>> keys { { "return", 36 }, { "enter", 36 }, { "tab", 48 }, { "space", 49 },
        { " ", 49 }, { "delete", 51 }, { "backspace", 51 }, { "forwarddelete", 117 }, { "escape", 53 }, { "esc", 53 }, { "left", 123 },
        { "right", 124 }, { "down", 125 }, { "up", 126 }, { "home", 115 }, { "end", 119 }, { "pageup", 116 }, { "pagedown", 121 }, { "f1", 122 },
        { "f2", 120 }, { "f3", 99 }, { "f4", 118 }, { "f5", 96 }, { "f6", 97 }, { "f7", 98 }, { "f8", 100 }, { "f9", 101 }, { "f10", 109 },
        { "f11", 103 }, { "f12", 111 } };
    return keys;
}

const std::map<std::string, std::uint16_t, std::less<>>& DesktopControlDriver::letterKeys()
{
    // Holds digits as well as letters. The codes do not follow the order of the characters, for
    // example "6" is 22 and "5" is 23, so they have to be looked up and cannot be computed.
    static const std::map<std::string, std::uint16_t, std::less<>> keys { { "a", 0 }, { "s", 1 }, { "d", 2 }, { "f", 3 }, { "h", 4 }, { "g", 5 },
        { "z", 6 }, { "x", 7 }, { "c", 8 }, { "v", 9 }, { "b", 11 }, { "q", 12 }, { "w", 13 }, { "e", 14 }, { "r", 15 }, { "y", 16 }, { "t", 17 },
        { "1", 18 }, { "2", 19 }, { "3", 20 }, { "4", 21 }, { "6", 22 }, { "5", 23 }, { "9", 25 }, { "7", 26 }, { "8", 28 }, { "0", 29 },
        { "o", 31 }, { "u", 32 }, { "i", 34 }, { "p", 35 }, { "l", 37 }, { "j", 38 }, { "k", 40 }, { "n", 45 }, { "m", 46 } };
    return keys;
}

} // namespace kiv::appleapps
