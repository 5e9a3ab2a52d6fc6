// The desktop control driver's event sequences, recorded where the display
// would receive them, and the tools' texts over them.

#include "KivAppleApps/DesktopControlTools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv::appleapps {
namespace {

// Keeps every event the driver posts; trusted unless told otherwise.
class RecordingInjector final : public InputInjector {
public:
    bool trusted { true };
    std::vector<InputEvent> events;

    bool isTrusted() override { return trusted; }
    ScreenSize screenSize() override { return { 1512, 982 }; }
    void post(const InputEvent& event) override { events.push_back(event); }
};

struct Controlled {
    std::shared_ptr<RecordingInjector> injector = std::make_shared<RecordingInjector>();
    std::shared_ptr<DesktopControlDriver> driver = std::make_shared<DesktopControlDriver>(injector);
    DesktopControlTools tools { driver, [](const shell::ConfirmRequest&) { return shell::ShellApproval::approved; } };

    std::string run(const std::string& tool, const ToolArgs& args)
    {
        auto result = tools.execute(tool, args);
        return result ? *result : "error: " + result.error().message;
    }
};

TEST(DesktopControlTest, DragsAndClicksPostThePartsSequences)
{
    Controlled desktop;
    EXPECT_EQ(desktop.run("mouse_drag", { { "from_x", 100 }, { "from_y", 100 }, { "to_x", 200 }, { "to_y", 160 } }), "Dragged from (100, 100) to (200, 160).");
    auto& drag = desktop.injector->events;
    ASSERT_EQ(drag.size(), 14u);
    EXPECT_EQ(drag.front().type, 1);
    EXPECT_NEAR(drag[1].x, 108.33, 0.01);
    EXPECT_EQ(drag[1].y, 105);
    EXPECT_EQ(drag[1].type, 6);
    EXPECT_EQ(drag[12].x, 200);
    EXPECT_EQ(drag[12].y, 160);
    EXPECT_EQ((std::tuple { drag.back().type, drag.back().x, drag.back().y }), (std::tuple { 2, 200.0, 160.0 }));

    drag.clear();
    EXPECT_EQ(desktop.run("mouse_drag", { { "from_x", 0 }, { "from_y", 0 }, { "to_x", 1 }, { "to_y", 1 }, { "button", "Middle" } }), "Dragged from (0, 0) to (1, 1).");
    EXPECT_EQ(drag.front().type, 25);
    EXPECT_EQ(drag[6].type, 27);
    EXPECT_EQ(drag.back().type, 26);

    drag.clear();
    EXPECT_EQ(desktop.run("mouse_click", { { "x", "250" }, { "y", 300 }, { "count", 5 } }), "Double-Clicked left at (250, 300).");
    std::vector<int> states;
    for (const auto& event : drag)
        states.push_back(event.clickState);
    EXPECT_EQ(states, (std::vector<int> { 1, 1, 2, 2, 3, 3 }));
    EXPECT_EQ(drag.front().x, 250);

    drag.clear();
    EXPECT_EQ(desktop.run("mouse_click", { { "x", 12.9 }, { "y", 1 }, { "count", 0 }, { "button", "RIGHT" } }), "Clicked RIGHT at (12, 1).");
    ASSERT_EQ(drag.size(), 2u);
    EXPECT_EQ(drag.front().x, 12.9);
    EXPECT_EQ(drag.front().type, 3);
}

TEST(DesktopControlTest, TypingSendsOnePairPerCharacterAndKeysCarryTheirFlags)
{
    Controlled desktop;
    auto& events = desktop.injector->events;
    EXPECT_EQ(desktop.run("type_text", { { "text", "é" } }), "Typed 1 character.");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().unicode, u"\u00e9");
    events.clear();
    EXPECT_EQ(desktop.run("type_text", { { "text", "🇩🇪a" } }), "Typed 2 characters.");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.front().unicode.size(), 4u);

    events.clear();
    EXPECT_EQ(desktop.run("key_press", { { "key", "t" }, { "modifiers", { "cmd", "Shift", "hyper" } } }), "Pressed cmd+Shift+hyper+t.");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().keyCode, 17);
    EXPECT_EQ(events.front().flags, 0x120000u);
    EXPECT_EQ(events.back().flags, 0x120000u);
    EXPECT_EQ(desktop.run("key_press", { { "key", "ENTER" }, { "modifiers", { 1 } } }), "Pressed ENTER.");
    EXPECT_EQ(events.back().keyCode, 36);
    EXPECT_EQ(desktop.run("key_press", { { "key", "cmd+t" } }),
        "error: desktop_control tool error: Unknown key name 'cmd+t'. Use a printable key (a–z, 0–9) or a named key (return, tab, escape, delete, space, up, down, left, right, "
        "home, end, pageup, pagedown, f1–f12).");

    events.clear();
    EXPECT_EQ(desktop.run("scroll", { { "dy", -5 }, { "x", 3 } }), "Scrolled dx=0 dy=-5.");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((std::pair { events.front().wheel1, events.front().wheel2 }), (std::pair { -5, 0 }));
}

TEST(DesktopControlTest, UnusableNumbersAndAnUntrustedDisplayAreRefusedBeforeAnyEvent)
{
    Controlled desktop;
    struct Case {
        const char* tool;
        ToolArgs args;
        const char* answer;
    };
    for (const auto& [tool, args, answer] : std::vector<Case> {
             { "mouse_move", { { "x", "nan" }, { "y", 1 } }, "error: mouse_move needs numeric x and y." },
             { "mouse_move", { { "x", 1 }, { "y", "10px" } }, "error: mouse_move needs numeric x and y." },
             { "mouse_move", { { "x", " 1" }, { "y", 1 } }, "error: mouse_move needs numeric x and y." },
             { "mouse_click", { { "x", 1e300 }, { "y", 1 } }, "error: mouse_click needs numeric x and y." },
             { "scroll", { { "dy", "inf" } }, "error: scroll needs a numeric dy." },
             { "type_text", { { "text", "" } }, "error: type_text needs non-empty text." },
             { "key_press", {}, "error: key_press needs a key name." },
             { "Mouse_Move", {}, "error: Unknown desktop control tool: Mouse_Move" },
         })
        EXPECT_EQ(desktop.run(tool, args), answer) << tool;
    EXPECT_TRUE(desktop.injector->events.empty());

    EXPECT_EQ(desktop.run("desktop_status", {}), "Input control: ready. Screen 1512x982 px (top-left origin). Ready to control mouse + keyboard.");
    desktop.injector->trusted = false;
    EXPECT_EQ(desktop.run("key_press", { { "key", "!" } }), "error: desktop_control tool error: Desktop control needs an X11 display with the XTEST extension; none is available.");
    EXPECT_TRUE(desktop.injector->events.empty());

    Controlled refused;
    for (auto [approval, answer] : std::vector<std::pair<shell::ShellApproval, std::string>> {
             { shell::ShellApproval::denied, "error: mouse_move was not approved by the user." },
             { shell::ShellApproval::timedOut, "error: mouse_move was not run: the approval question timed out before the user answered." },
             { shell::ShellApproval::noGate, "error: desktop_control refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set." } }) {
        refused.tools = DesktopControlTools(refused.driver, [approval](const shell::ConfirmRequest&) { return approval; });
        EXPECT_EQ(refused.run("mouse_move", { { "x", 1 }, { "y", 1 } }), answer);
    }
    EXPECT_TRUE(refused.injector->events.empty());

    // A call that names no input fails before the person is asked to approve it.
    int asked = 0;
    Controlled unasked;
    unasked.tools = DesktopControlTools(unasked.driver, [&asked](const shell::ConfirmRequest&) {
        ++asked;
        return shell::ShellApproval::approved;
    });
    for (const std::string tool : { "mouse_move", "mouse_click", "mouse_drag", "type_text", "key_press", "scroll" })
        EXPECT_TRUE(unasked.run(tool, {}).starts_with("error: " + tool + " needs ")) << tool;
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(unasked.injector->events.empty());
}

} // namespace
} // namespace kiv::appleapps
