// A link to the browser when the browser will not start: Kiv runs as root
// here, and Chromium, the machine's browser, refuses to run as root. The
// window says why nothing opened, and nothing the browser printed reaches
// the terminal Kiv was started from.

#include "ShellProgram.h"
#include "TerminalCatch.h"
#include "XScreen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

TEST(BrowserRefusalDesktopTest, TheTermsOfServiceLinkAsRootSaysWhyNoBrowserOpenedAndLeavesTheTerminalAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "browsers start for a user other than root; this holds the refusal root meets";
    ShellProgram program { ShellProgram::Onboarding::pending };
    // With a local model served the layer opens on the legal step.
    program.ollama.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"qwen2.5:7b"}]})" });
    QQuickItem* legal = nullptr;
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(100ms);
        return (legal = program.item("kiv.onboarding.step.legal")) != nullptr;
    }));
    ASSERT_TRUE(waitFor([legal] { return legal->opacity() == 1; }));
    auto* terms = program.item("kiv.onboarding.legal.terms");
    ASSERT_NE(terms, nullptr);

    TerminalCatch terminal;
    clickOnX(program.mainWindow(), terms->findChild<QQuickItem*>("link"));
    const auto shot = xScreenShowing(program.mainWindow(), onXScreen(*program.mainWindow(), *legal),
        "The browser refused to start because Kiv runs as root");
    const auto said = terminal.release();
    keepXScreen(shot, "browser-refused-as-root");
    for (const auto* leaked : { "chromium", "no-sandbox", "unexpected operator" })
        EXPECT_EQ(said.find(leaked), std::string::npos) << leaked << " reached the terminal:\n" << said;
}

} // namespace
} // namespace kiv::desktop::test
