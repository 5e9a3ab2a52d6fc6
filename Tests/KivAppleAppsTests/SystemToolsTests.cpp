// What a model may hand the desktop's opener: addresses of three schemes and
// files or folders that run nothing, judged on real files.

#include "KivAppleApps/SystemTools.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>

namespace kiv::appleapps {
namespace {

// The rows pair a target with the expected verdict. Existing files are needed because a path is
// judged by what lies there: a missing file and a device are refused just like a script.
TEST(SystemToolsTest, OnlyAddressesAndFilesThatRunNothingMayBeOpened)
{
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("notes.txt"), "hi", 0644));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("run.sh"), "#!/bin/sh\n", 0744));
    // Written without any execute bit, so its refusal below cannot come from the file mode.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("app.desktop"), "[Desktop Entry]\nExec=sh\n", 0644));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("-flag"), "hi", 0644));
    // The link's name ends in .txt but it leads to app.desktop. Its row expects a refusal, so the
    // verdict has to follow the link and not trust its name.
    std::filesystem::create_symlink(folder.file("app.desktop"), folder.file("harmless.txt"));

    struct Case {
        std::string target;
        bool allowed;
    };
    for (const auto& [target, allowed] : std::vector<Case> {
             { "https://example.com/a?b=c", true },
             { "HTTP://example.com", true },
             { "mailto:ann@example.com", true },
             { folder.path(), true },
             { folder.file("notes.txt"), true },
             { "https://example.com/a b", false },
             { "https://example.com/\n--x", false },
             { "file:///etc/passwd", false },
             { "javascript:alert(1)", false },
             { "-x", false },
             { "--help", false },
             { "/usr/bin/env", false },
             { folder.file("run.sh"), false },
             { folder.file("app.desktop"), false },
             { folder.file("harmless.txt"), false },
             { folder.file("missing.txt"), false },
             { "~/notes.txt", false },
             { "/dev/null", false },
         })
        EXPECT_EQ(SystemTools::mayOpen(target), allowed) << target;
}

TEST(SystemToolsTest, ABannerWithoutANotifierTellsTheModelItWasNotShown)
{
    // These ports are default-made and hold no notifier, so a well-formed call gets as far as
    // delivery and fails there.
    SystemTools tools({ .ports = std::make_shared<DesktopPorts>() });
    // A title of one blank counts as given: it passes the check for a missing `title` and comes
    // back unchanged, hence the two spaces that end the first message.
    for (const auto& [args, name, said] : { std::tuple { ToolArgs { { "title", " " } }, "system_notify", "No banner was shown: no notification service took it on this desktop session. Title was:  " },
             std::tuple { ToolArgs { { "body", "x" } }, "system_notify", "system_notify requires `title`." },
             std::tuple { ToolArgs {}, "", "Unknown system tool: " } }) {
        auto answer = tools.execute(name, args);
        ASSERT_FALSE(answer.has_value()) << said;
        EXPECT_EQ(answer.error().message, said);
    }
    EXPECT_EQ(SystemTools::definition(""), std::nullopt);
}

} // namespace
} // namespace kiv::appleapps
