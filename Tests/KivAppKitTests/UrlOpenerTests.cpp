/*
 * Checks which addresses may leave the app and what the user is told when a browser can't be
 * started. The first test replaces the launcher with a recorder; the second runs the real launcher
 * against small shell scripts that pose as xdg-open.
 */
#include "KivAppKitQt/UrlOpener.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kiv::appkit {
namespace {

TEST(UrlOpenerTest, OnlyWellFormedHttpsAddressesReachTheLauncher)
{
    std::vector<std::string> launched;
    UrlOpener opener([&](const std::string& url) -> Expected<void> {
        launched.push_back(url);
        return {};
    });
    EXPECT_TRUE(opener.open("https://github.com/qavo/kiv/releases"));
    EXPECT_TRUE(UrlOpener::opens("https://github.com/qavo/kiv/releases"));
    for (const auto* refused : { "http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://", "not a url",
             "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera" }) {
        auto opened = opener.open(refused);
        ASSERT_FALSE(opened) << refused;
        EXPECT_FALSE(UrlOpener::opens(refused)) << refused;
        EXPECT_FALSE(opened.error().message.empty());
    }
    EXPECT_EQ(opener.open("x-apple.systempreferences:com.apple.preference.security").error().message,
        "System Settings pages cannot be opened on this system.");
    EXPECT_EQ(launched, (std::vector<std::string> { "https://github.com/qavo/kiv/releases" }));
    EXPECT_FALSE(UrlOpener::opensSystemSettingsPage("https://example.com"));
}

// The launcher with `script` as the xdg-open it finds: the browser's own
// exit and words decide what it answers.
Expected<void> launchedWith(const std::string& script)
{
    test::TempDir bin;
    {
        // The stream closes at the end of this block, before the script is run, because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(bin.file("xdg-open")) << "#!/bin/sh\n" << script << "\n";
    }
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    // The folder with the script comes first and so hides an installed xdg-open, while the system
    // folders still supply commands such as `sleep`.
    test::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
    return UrlOpener::openInBrowser("https://example.com/page");
}

TEST(UrlOpenerTest, TheBrowsersOwnEndDecidesAndItsWordsBecomeTheReason)
{
    EXPECT_TRUE(launchedWith("exit 0"));
    // A browser that starts stays xdg-open's child, and is left running.
    EXPECT_TRUE(launchedWith("sleep 5"));
    // Only the line on standard error ends up in the message; the one on standard output does not.
    auto refused = launchedWith("echo 'first line'; echo 'no display to show the page on' >&2; exit 4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "No browser could open the page (no display to show the page on). Open https://example.com/page in a browser yourself.");
    test::TempDir empty;
    // With an empty folder as the whole PATH there is no xdg-open to find, and the message says
    // which package to install.
    test::ScopedEnv path("PATH", empty.path());
    auto missing = UrlOpener::openInBrowser("https://example.com/page");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("install xdg-utils"), std::string::npos) << missing.error().message;
}

} // namespace
} // namespace kiv::appkit
