// The Chromium flags the program adds to the user's: a switch the user
// named already, with a value or without, stands, and so does a request for
// the GPU where the program would composite pages in software.

#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kiv::canvas::views {
namespace {

constexpr const char* kFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

void setFlags(const std::optional<std::string>& flags)
{
    if (flags)
        ::setenv(kFlags, flags->c_str(), 1);
    else
        ::unsetenv(kFlags);
}

std::string flagsNow()
{
    const char* flags = std::getenv(kFlags);
    return flags ? flags : "(unset)";
}

TEST(CanvasWebEngineTest, AFlagIsAddedUnlessTheFlagsNameItsSwitch)
{
    struct Case {
        std::optional<std::string> before;
        const char* flag;
        std::string after;
    };
    const Case cases[] = {
        { {}, "--disable-gpu", "--disable-gpu" },
        { "", "--log-level=3", "--log-level=3" },
        { "--log-level=0", "--log-level=3", "--log-level=0" },
        { "--a --disable-gpu --b", "--disable-gpu", "--a --disable-gpu --b" },
        { "--disable-gpu=1", "--disable-gpu", "--disable-gpu=1" },
        // A longer switch that starts with the same name is another switch.
        { "--disable-gpu-compositing", "--disable-gpu", "--disable-gpu-compositing --disable-gpu" },
        { "--log-levels=1", "--log-level=3", "--log-levels=1 --log-level=3" },
    };
    const kiv::test::ScopedEnv restored(kFlags, "");
    for (const auto& c : cases) {
        setFlags(c.before);
        addChromiumFlag(c.flag);
        EXPECT_EQ(flagsNow(), c.after) << c.before.value_or("(unset)") << " + " << c.flag;
    }
}

TEST(CanvasWebEngineTest, PagesAreCompositedInSoftwareUnlessTheFlagsAskForTheGpu)
{
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        { {}, "--disable-gpu" },
        { "--log-level=3", "--log-level=3 --disable-gpu" },
        { "--ignore-gpu-blocklist --use-fake-device-for-media-stream", "--ignore-gpu-blocklist --use-fake-device-for-media-stream" },
        { "--disable-gpu", "--disable-gpu" },
    };
    const kiv::test::ScopedEnv restored(kFlags, "");
    for (const auto& [before, after] : cases) {
        setFlags(before);
        compositePagesInSoftware();
        EXPECT_EQ(flagsNow(), after) << before.value_or("(unset)");
    }
}

} // namespace
} // namespace kiv::canvas::views
