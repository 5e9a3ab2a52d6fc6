#include "KivAppKitQt/UrlOpener.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kiv::appkit
