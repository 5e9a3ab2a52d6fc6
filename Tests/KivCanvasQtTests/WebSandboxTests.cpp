// The choice every web view follows: as root Chromium's sandbox cannot run,
// so pages stay off unless a switch turns the sandbox off; either switch
// turns it off for any user.

#include "KivCanvasQt/WebSandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv::canvas::views {
namespace {

// Runs choose over a table and reads the mode, the switch named, the ignored value, pagesShown and
// refusal from the one result, so these answers cannot drift apart.
TEST(WebSandboxTest, RootKeepsPagesOffUnlessASwitchTurnsTheSandboxOff)
{
    using Mode = WebSandbox::Mode;
    struct Case {
        bool root;
        std::optional<std::string> kivSwitch;
        std::optional<std::string> engineSwitch;
        Mode mode;
        std::string turnedOffBy;
        std::optional<std::string> ignored;
    };
    // Values are matched exactly: "OFF" turns nothing off and is handed back as ignored, while
    // "on" is accepted in silence. The engine switch counts by being set, so "0" turns the sandbox
    // off just as "1" does. With both switches given, KIV_WEB_SANDBOX is the one named.
    const Case cases[] = {
        { true, {}, {}, Mode::off, "", {} },
        { true, "on", {}, Mode::off, "", {} },
        { true, "OFF", {}, Mode::off, "", "OFF" },
        { true, "off", {}, Mode::unsandboxed, "KIV_WEB_SANDBOX=off", {} },
        { true, {}, "1", Mode::unsandboxed, "QTWEBENGINE_DISABLE_SANDBOX", {} },
        { true, "off", "1", Mode::unsandboxed, "KIV_WEB_SANDBOX=off", {} },
        { false, {}, {}, Mode::sandboxed, "", {} },
        { false, "no", {}, Mode::sandboxed, "", "no" },
        { false, "off", {}, Mode::unsandboxed, "KIV_WEB_SANDBOX=off", {} },
        { false, {}, "0", Mode::unsandboxed, "QTWEBENGINE_DISABLE_SANDBOX", {} },
    };
    for (const auto& c : cases) {
        auto sandbox = WebSandbox::choose(c.root, c.kivSwitch, c.engineSwitch);
        // A dash stands for an absent switch, so a failure tells which row it came from.
        auto label = ::testing::Message() << "root " << c.root << ", " << c.kivSwitch.value_or("-") << ", " << c.engineSwitch.value_or("-");
        EXPECT_EQ(sandbox.mode, c.mode) << label;
        EXPECT_EQ(sandbox.turnedOffBy, c.turnedOffBy) << label;
        EXPECT_EQ(sandbox.ignoredValue, c.ignored) << label;
        EXPECT_EQ(sandbox.pagesShown(), c.mode != Mode::off) << label;
        // A refusal exists in mode off and in no other, so it must agree with pagesShown in every
        // row.
        auto refusal = sandbox.refusal();
        EXPECT_EQ(refusal.has_value(), c.mode == Mode::off) << label;
        if (refusal) {
            EXPECT_EQ(refusal->message, "Web pages are off: Kiv is running as root, where Chromium's sandbox cannot run. Run Kiv as your own user, "
                                        "or start it with KIV_WEB_SANDBOX=off to show web pages without the sandbox.");
        }
    }
}

} // namespace
} // namespace kiv::canvas::views
