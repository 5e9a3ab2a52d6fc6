// The Kiv executable started as a person starts it with a scale factor that
// makes its usual size larger than the X screen: the window opens inside the
// screen, the bar's message field along its foot read on the X screen.

#include "ProgramOnX.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::desktop::test::windowscale {
namespace {

TEST(WindowScaleProgramTest, AtAScaleThatMakesTheWindowLargerThanTheScreenItOpensInsideItWithTheBarOnIt)
{
    kiv::test::TempDir home;
    // 1100 by 720 at one and a half is 1650 by 1080: more than the fixture's screen.
    ProgramOnX program(home, { { "QT_SCALE_FACTOR", "1.5" } });
    ASSERT_TRUE(program.shown()) << program.said();
    QImage screen;
    auto message = messageFieldOnX(screen);
    keepXScreen(screen, "window-at-scale-1.5");
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    ASSERT_TRUE(screen.width() < 1650 || screen.height() < 1080) << "the screen holds the window at its usual size; the case shows nothing";
    // Below the field: the bar's buttons, on the screen too.
    EXPECT_FALSE(barButtonsOnX(screen, *message).empty()) << "the bar's buttons lie below the screen's edge";
}

} // namespace
} // namespace kiv::desktop::test::windowscale
