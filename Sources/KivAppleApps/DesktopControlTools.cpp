/*
 * Turns a model's tool call, a name plus JSON arguments, into mouse, keyboard and scroll requests
 * on one shared driver, and answers with a short sentence. Control enters through execute, which
 * answers the status tool at once and takes the other tools through a fixed order: known name,
 * readable arguments, the user's approval, then the method that calls the driver. The check, the
 * question and the action read coordinates through the same num(), so they agree on where the
 * input goes. Tool names and their JSON definitions are two static lists matched by position.
 */
#include "KivAppleApps/DesktopControlTools.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cmath>
#include <limits>

namespace kiv::appleapps {

namespace {

using Properties = nlohmann::json;

constexpr std::string_view xText = "X in screen pixels from the left edge.";
constexpr std::string_view yText = "Y in screen pixels from the top edge.";
// The default named here is the "left" that question, click and drag fall back to; the text and
// those fallbacks must change together.
constexpr std::string_view buttonText = "Mouse button (default left).";

// The two inner braces hold a string key and one value each, so nlohmann::json builds an object
// from them rather than an array of arrays.
nlohmann::json property(std::string_view type, std::string_view description)
{
    return { { "type", type }, { "description", description } };
}

// Shared by mouse_click and mouse_drag. The enum tells the model which names to send; the argument
// reading does not check it, so another name reaches the driver as given.
nlohmann::json buttonProperty()
{
    auto button = property("string", buttonText);
    button["enum"] = { "left", "right", "middle" };
    return button;
}

// Wraps the parameters as a JSON Schema object. The names in `required` should be the ones
// unreadableCall insists on: for scroll, dy is in both and dx in neither.
nlohmann::json definitionOf(std::string_view name, std::string_view description, Properties properties, std::vector<std::string> required)
{
    // Null properties become an empty object, so "properties" stays an object in the schema even
    // for a tool that takes no arguments.
    return { { "name", name }, { "description", description },
        { "parameters", { { "type", "object" }, { "properties", properties.is_null() ? nlohmann::json::object() : properties }, { "required", required } } } };
}

// Built on the first call and kept until the program ends, so references into it stay valid. The
// order must match toolNames(), because definition() finds an index in that list and uses it in
// this one: mouse_drag is at index 3 in both.
const std::vector<nlohmann::json>& definitions()
{
    static const std::vector<nlohmann::json> all {
        definitionOf("desktop_status",
            "Report whether Kiv can send mouse and keyboard input to this X display (it needs the display's XTEST extension) and the "
            "screen's pixel dimensions. Call this first if a control tool reports that input control is not available. Coordinates for all "
            "mouse tools are global screen pixels with a top-left origin, matching screen_capture output.",
            nlohmann::json::object(), {}),
        definitionOf("mouse_move", "Move the mouse cursor to a screen pixel coordinate (top-left origin). Does not click.",
            { { "x", property("number", xText) }, { "y", property("number", yText) } }, { "x", "y" }),
        definitionOf("mouse_click",
            "Move to (x, y) and click. Use this to press buttons, focus a text field before typing, follow links, etc. Defaults to a single left "
            "click.",
            { { "x", property("number", xText) }, { "y", property("number", yText) }, { "button", buttonProperty() },
                { "count", property("integer", "Click count: 1 = single, 2 = double (default 1).") } },
            { "x", "y" }),
        definitionOf("mouse_drag",
            "Press at a start point, drag to an end point, and release — for sliders, text selection, moving windows/items, or canvas drawing.",
            { { "from_x", property("number", "Start X in screen pixels.") }, { "from_y", property("number", "Start Y in screen pixels.") },
                { "to_x", property("number", "End X in screen pixels.") }, { "to_y", property("number", "End Y in screen pixels.") },
                { "button", buttonProperty() } },
            { "from_x", "from_y", "to_x", "to_y" }),
        definitionOf("type_text",
            "Type a string of text at the current keyboard focus (click a field first to focus it). Handles any Unicode — punctuation, accents, "
            "emoji — independent of keyboard layout. Use key_press for Return/Tab/shortcuts.",
            { { "text", property("string", "The text to type.") } }, { "text" }),
        definitionOf("key_press",
            "Press one key, optionally with modifiers — for non-printing keys (return, tab, escape, delete, arrows, home/end, page up/down, "
            "f1–f12) and shortcuts (e.g. key='a' modifiers=['control'] for Select All, key='c' modifiers=['control'] for Copy).",
            { { "key", property("string",
                           "Key name: a printable key (a–z, 0–9) or a named key (return, enter, tab, space, delete, escape, up, down, left, right, "
                           "home, end, pageup, pagedown, f1–f12).") },
                { "modifiers",
                    { { "type", "array" }, { "items", { { "type", "string" }, { "enum", { "cmd", "shift", "option", "control", "fn" } } } },
                        { "description",
                            "Modifier keys held during the press (control, shift, option, cmd, fn). Optional. Here option is Alt, cmd is "
                            "taken as Control, and fn holds no key." } } } },
            { "key" }),
        definitionOf("scroll",
            "Scroll the wheel by a pixel delta, optionally after moving to (x, y) so the scroll lands over a specific area. Negative dy scrolls "
            "down, positive scrolls up.",
            { { "dy", property("integer", "Vertical scroll in pixels (negative = down, positive = up).") },
                { "dx", property("integer", "Horizontal scroll in pixels (optional, default 0).") },
                { "x", property("number", "Optional X to move to before scrolling.") }, { "y", property("number", "Optional Y to move to before scrolling.") } },
            { "dy" }),
    };
    return all;
}

// Truncated toward zero, as the results show whole numbers.
long long whole(double value)
{
    // 3.9 gives 3 and -3.9 gives -3. The cast needs a finite value that fits long long; for
    // arguments the limit in num() sees to that.
    return static_cast<long long>(std::trunc(value));
}

// Puts the tool family's prefix before the driver's own description, so a failure in the driver
// reads differently from a call turned down before it.
Expected<std::string> failedWith(const DesktopControlError& error)
{
    return std::unexpected(Error { "desktop_control tool error: " + error.description() });
}

} // namespace

// The driver must not be null, as the methods use it without a check. `approve` may be empty;
// input tools are then refused once the driver reports that it can post input.
DesktopControlTools::DesktopControlTools(std::shared_ptr<DesktopControlDriver> driver, Approve approve)
    : m_driver(std::move(driver))
    , m_approve(std::move(approve))
{
}

// Position matters here: a new tool goes at the same index in definitions(), and also needs its
// branches in unreadableCall, question and execute.
const std::vector<std::string>& DesktopControlTools::toolNames()
{
    static const std::vector<std::string> names { "desktop_status", "mouse_move", "mouse_click", "mouse_drag", "type_text", "key_press", "scroll" };
    return names;
}

// An unknown name gives nothing, which execute uses as its test for whether a tool exists.
std::optional<nlohmann::json> DesktopControlTools::definition(std::string_view name)
{
    const auto& names = toolNames();
    for (std::size_t index = 0; index < names.size(); ++index)
        if (names[index] == name)
            return definitions().at(index);
    return std::nullopt;
}

// Reads a JSON number or a numeric text, then puts both through one range check. The texts "12.5"
// and "1e3" give 12.5 and 1000, while " 12" and "+5" give nothing, since from_chars skips no
// leading blank and takes no plus sign. A JSON boolean is not a number and gives nothing either.
std::optional<double> DesktopControlTools::num(const ToolArgs& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    if (found == args.end())
        return std::nullopt;
    std::optional<double> value;
    if (found->second.is_number())
        value = found->second.get<double>();
    else if (found->second.is_string()) {
        const auto& text = found->second.get_ref<const std::string&>();
        double parsed = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        // Parsing "12px" succeeds with 12 but stops at the p, so the end pointer has to be
        // compared with the end of the text.
        if (!text.empty() && error == std::errc {} && end == text.data() + text.size())
            value = parsed;
    }
    // from_chars also reads "inf" and "nan", so text can bring them in. NaN compares false with
    // the limit and would slip past it without isfinite. Exactly 1e7 passes, and that bound is
    // what lets click and scroll cast to narrower integers.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > maxMagnitude)
        return std::nullopt;
    return value;
}

Expected<std::string> DesktopControlTools::execute(const std::string& toolName, const ToolArgs& args)
{
    // Answered before the gate, as it posts no input and has no arguments to read.
    if (toolName == "desktop_status")
        return status();
    // Past this point the name is one of the six input tools, which the unconditional scroll at
    // the end depends on.
    if (!definition(toolName))
        return fail("Unknown desktop control tool: " + toolName);
    if (auto unreadable = unreadableCall(toolName, args))
        return fail(*unreadable);
    // An empty result means go on, not necessarily approved: it also stands for a driver that
    // cannot post input, whose own error then becomes the answer.
    if (auto refused = refusal(toolName, args))
        return fail(*refused);
    if (toolName == "mouse_move")
        return move(args);
    if (toolName == "mouse_click")
        return click(args);
    if (toolName == "mouse_drag")
        return drag(args);
    if (toolName == "type_text")
        return typeText(args);
    if (toolName == "key_press")
        return keyPress(args);
    // The other five input tools have returned above, so the name can only be scroll.
    return scroll(args);
}

// Tests required arguments only. An unreadable optional one does not stop the call: dx falls back
// to 0 and a click count to 1.
std::optional<std::string> DesktopControlTools::unreadableCall(const std::string& toolName, const ToolArgs& args)
{
    // True when num() can read each listed key, so the range limit applies here too: x = 2e7 is
    // reported as not numeric.
    const auto numbers = [&](std::initializer_list<std::string_view> keys) {
        return std::ranges::all_of(keys, [&](std::string_view key) { return num(args, key).has_value(); });
    };
    if (toolName == "mouse_move" && !numbers({ "x", "y" }))
        return "mouse_move needs numeric x and y.";
    if (toolName == "mouse_click" && !numbers({ "x", "y" }))
        return "mouse_click needs numeric x and y.";
    if (toolName == "mouse_drag" && !numbers({ "from_x", "from_y", "to_x", "to_y" }))
        return "mouse_drag needs numeric from_x, from_y, to_x, to_y.";
    if (toolName == "type_text" && !nonEmptyTextArgument(args, "text"))
        return "type_text needs non-empty text.";
    if (toolName == "key_press" && !nonEmptyTextArgument(args, "key"))
        return "key_press needs a key name.";
    if (toolName == "scroll" && !numbers({ "dy" }))
        return "scroll needs a numeric dy.";
    return std::nullopt;
}

// Asked only where the input would reach a display; without one the driver
// says so.
std::optional<std::string> DesktopControlTools::refusal(const std::string& toolName, const ToolArgs& args) const
{
    if (!m_driver->ensureTrusted(false))
        return std::nullopt;
    // An empty m_approve counts as noGate, so a program without a confirmer refuses input instead
    // of letting it through. The action carries the full arguments beside the question, which
    // matters for type_text, whose question does not show the text.
    auto approval = m_approve
        ? m_approve({ .question = question(toolName, args), .action = toolName + " " + json::dump(json::Value(args)) })
        : shell::ShellApproval::noGate;
    if (approval == shell::ShellApproval::approved)
        return std::nullopt;
    if (approval == shell::ShellApproval::noGate)
        return "desktop_control refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set.";
    return shell::unapprovedAnswer(toolName, approval);
}

// What the user is asked, naming what the input would do and where; a call
// whose arguments the tool cannot read is asked about by its name.
std::string DesktopControlTools::question(const std::string& toolName, const ToolArgs& args) const
{
    // Read once for the three tools that take a point; for the others they are simply empty.
    auto x = num(args, "x");
    auto y = num(args, "y");
    if (toolName == "mouse_move" && x && y)
        return fmt::format("Move the pointer to {}, {}?", whole(*x), whole(*y));
    if (toolName == "mouse_click" && x && y) {
        auto button = textArgument(args, "button").value_or("left");
        auto count = integerArgument(args, "count").value_or(1);
        auto verb = count > 1 ? "Double-click" : button == "right" ? "Right-click" : button == "middle" ? "Middle-click" : "Click";
        // With x = 10.7, y = 20.2, a single left click and no window title this reads "Click at
        // 10, 20?".
        return fmt::format("{} at {}, {}{}?", verb, whole(*x), whole(*y), inWindowAt(*x, *y));
    }
    auto fromX = num(args, "from_x");
    auto fromY = num(args, "from_y");
    auto toX = num(args, "to_x");
    auto toY = num(args, "to_y");
    // The window named is the one under the start point, where the button goes down.
    if (toolName == "mouse_drag" && fromX && fromY && toX && toY)
        return fmt::format("Drag from {}, {} to {}, {}{}?", whole(*fromX), whole(*fromY), whole(*toX), whole(*toY), inWindowAt(*fromX, *fromY));
    if (toolName == "type_text")
        return "Type this text where the keyboard focus is?";
    if (auto key = nonEmptyTextArgument(args, "key"); toolName == "key_press" && key) {
        auto modifiers = textListArgument(args, "modifiers");
        // Modifiers control and shift with key a give "Press control+shift+a?"; without modifiers
        // the joining plus is left out too, giving "Press a?".
        return fmt::format("Press {}{}{}?", fmt::join(modifiers, "+"), modifiers.empty() ? "" : "+", *key);
    }
    if (auto dy = num(args, "dy"); toolName == "scroll" && dy) {
        // The place is named only when both x and y can be read, the same condition under which
        // scroll() passes a point to the driver.
        auto where = x && y ? fmt::format(" at {}, {}{}", whole(*x), whole(*y), inWindowAt(*x, *y)) : std::string();
        // Horizontal comes first: dy = -120 with no dx reads "Scroll by 0, -120?".
        return fmt::format("Scroll by {}, {}{}?", whole(num(args, "dx").value_or(0)), whole(*dy), where);
    }
    // Calls that come through execute have passed unreadableCall, so they match a branch above;
    // this covers a tool added without a question of its own.
    return "Let the model use " + toolName + "?";
}

// " in <title>" for the window at the point, or nothing.
std::string DesktopControlTools::inWindowAt(double x, double y) const
{
    auto title = m_driver->windowTitleAt({ x, y });
    return title ? " in " + *title : std::string();
}

// Unavailable input is reported as a normal answer and not as an error, so the model gets the
// cause and the screen size together.
Expected<std::string> DesktopControlTools::status()
{
    bool trusted = m_driver->ensureTrusted(true);
    auto screen = m_driver->status();
    auto size = fmt::format("{}x{}", whole(screen.screenWidth), whole(screen.screenHeight));
    if (trusted)
        return "Input control: ready. Screen " + size + " px (top-left origin). Ready to control mouse + keyboard.";
    return "Input control: not available. Desktop control needs an X11 display with the XTEST extension. Screen " + size + " px.";
}

Expected<std::string> DesktopControlTools::move(const ToolArgs& args)
{
    auto x = num(args, "x");
    auto y = num(args, "y");
    // unreadableCall tests the same two numbers, so it returns a sentence whenever this branch is
    // taken. If the two conditions drifted apart, the dereference could hit an empty optional. The
    // other input methods rely on the same pairing.
    if (!x || !y)
        return fail(*unreadableCall("mouse_move", args));
    // The driver gets the fractional coordinates; only the answer is truncated.
    if (auto moved = m_driver->mouseMove({ *x, *y }); !moved)
        return failedWith(moved.error());
    return fmt::format("Moved cursor to ({}, {}).", whole(*x), whole(*y));
}

Expected<std::string> DesktopControlTools::click(const ToolArgs& args)
{
    auto x = num(args, "x");
    auto y = num(args, "y");
    if (!x || !y)
        return fail(*unreadableCall("mouse_click", args));
    auto button = textArgument(args, "button").value_or("left");
    int count = 1;
    // When integerArgument yields nothing, num() gets a second try and a fraction is cut, so 2.9
    // becomes 2. The cast to int is in range because num() stops at 1e7. If neither can read the
    // count, it stays 1.
    if (auto integer = integerArgument(args, "count"))
        count = *integer;
    else if (auto number = num(args, "count"))
        count = static_cast<int>(whole(*number));
    if (auto clicked = m_driver->click({ *x, *y }, button, count); !clicked)
        return failedWith(clicked.error());
    return fmt::format("{}Clicked {} at ({}, {}).", count > 1 ? "Double-" : "", button, whole(*x), whole(*y));
}

Expected<std::string> DesktopControlTools::drag(const ToolArgs& args)
{
    auto fromX = num(args, "from_x");
    auto fromY = num(args, "from_y");
    auto toX = num(args, "to_x");
    auto toY = num(args, "to_y");
    if (!fromX || !fromY || !toX || !toY)
        return fail(*unreadableCall("mouse_drag", args));
    auto button = textArgument(args, "button").value_or("left");
    if (auto dragged = m_driver->drag({ *fromX, *fromY }, { *toX, *toY }, button); !dragged)
        return failedWith(dragged.error());
    return fmt::format("Dragged from ({}, {}) to ({}, {}).", whole(*fromX), whole(*fromY), whole(*toX), whole(*toY));
}

Expected<std::string> DesktopControlTools::typeText(const ToolArgs& args)
{
    auto text = nonEmptyTextArgument(args, "text");
    if (!text)
        return fail(*unreadableCall("type_text", args));
    if (auto typed = m_driver->type(*text); !typed)
        return failedWith(typed.error());
    // Counted in characters by the text library, not as the string's bytes, so an accented letter
    // does not inflate the number by its UTF-8 length.
    auto count = text::characterCount(*text);
    return fmt::format("Typed {} character{}.", count, count == 1 ? "" : "s");
}

Expected<std::string> DesktopControlTools::keyPress(const ToolArgs& args)
{
    auto key = nonEmptyTextArgument(args, "key");
    if (!key)
        return fail(*unreadableCall("key_press", args));
    // The list is taken whole or not at all: one item that is not a string leaves it empty, and
    // the key is pressed without modifiers.
    std::vector<std::string> modifiers;
    if (auto found = args.find("modifiers"); found != args.end() && found->second.is_array()
        && std::ranges::all_of(found->second, [](const nlohmann::json& item) { return item.is_string(); }))
        modifiers = textListArgument(args, "modifiers");
    if (auto pressed = m_driver->keyPress(*key, modifiers); !pressed)
        return failedWith(pressed.error());
    return fmt::format("Pressed {}{}{}.", fmt::join(modifiers, "+"), modifiers.empty() ? "" : "+", *key);
}

Expected<std::string> DesktopControlTools::scroll(const ToolArgs& args)
{
    auto dy = num(args, "dy");
    if (!dy)
        return fail(*unreadableCall("scroll", args));
    auto dx = num(args, "dx").value_or(0);
    // Stays empty unless both coordinates can be read; x alone does not move the pointer.
    std::optional<DesktopControlDriver::Point> at;
    if (auto x = num(args, "x")) {
        if (auto y = num(args, "y"))
            at = DesktopControlDriver::Point { *x, *y };
    }
    // Values within 1e7 fit std::int32_t. Fractions are cut toward zero, so dy = -120.9 scrolls by
    // -120 and 0.5 by 0.
    auto deltaX = static_cast<std::int32_t>(whole(dx));
    auto deltaY = static_cast<std::int32_t>(whole(*dy));
    if (auto scrolled = m_driver->scroll(deltaX, deltaY, at); !scrolled)
        return failedWith(scrolled.error());
    // Reports the truncated deltas, which are what the driver was given.
    return fmt::format("Scrolled dx={} dy={}.", deltaX, deltaY);
}

} // namespace kiv::appleapps
