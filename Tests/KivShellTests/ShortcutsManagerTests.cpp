// The Shortcuts runner against a fake Shortcuts program, a script that
// records its arguments and answers as the test tells it.

#include "KivBase/Files.h"
#include "KivShell/ShortcutsManager.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::shell {
namespace {

using Level = ShortcutsManager::LogLevel;

struct FakeShortcuts {
    // The fake prints `out` and `err` as given and exits with `status`.
    ShortcutsManager manager(const std::string& out, const std::string& err = "", int status = 0)
    {
        std::ofstream(folder.file("out")) << out;
        std::ofstream(folder.file("err")) << err;
        auto program = folder.file("shortcuts");
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << folder.file("args") << "\ncat " << folder.file("out") << "\ncat "
                               << folder.file("err") << " >&2\nexit " << status << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return ShortcutsManager(ShortcutsManager::Configuration(program, 30, [this](Level level, const std::string& text) { logged.push_back({ level, text }); }));
    }
    std::string arguments() const { return base::readFile(folder.file("args")).value_or(""); }

    kiv::test::TempDir folder;
    std::vector<std::pair<Level, std::string>> logged;
};

std::vector<std::string> names(const std::vector<ShortcutsManager::ShortcutInfo>& shortcuts)
{
    std::vector<std::string> found;
    for (const auto& shortcut : shortcuts) {
        EXPECT_FALSE(shortcut.folder);
        found.push_back(shortcut.name);
    }
    return found;
}

TEST(ShortcutsManagerTest, ListingAndSearchTrimBlankLinesAndMatchAnyCase)
{
    FakeShortcuts fake;
    auto manager = fake.manager("\n  Send Mail  \n\nmail digest\nResize Image\n   \n");
    EXPECT_EQ(names(manager.listShortcuts()), (std::vector<std::string> { "Send Mail", "mail digest", "Resize Image" }));
    EXPECT_EQ(fake.arguments(), "list\n");
    EXPECT_EQ(names(manager.searchShortcuts("MAIL")), (std::vector<std::string> { "Send Mail", "mail digest" }));
    EXPECT_EQ(names(manager.searchShortcuts("")).size(), 3u);
    EXPECT_TRUE(manager.searchShortcuts("calendar").empty());
    EXPECT_EQ(ShortcutsManager::Configuration("/x", 0).timeout, 1);
}

TEST(ShortcutsManagerTest, RunsPassTheirArgumentsAndAnswerAsTheOutcomeSays)
{
    struct Case {
        std::string out, err;
        int status;
        std::string answer;
        std::optional<std::string> warning;
    };
    for (const auto& [out, err, status, answer, warning] : {
             Case { "  resized  \n", "", 0, "resized", std::nullopt },
             Case { "   \n", "", 0, "Shortcut 'x' completed (no output)", std::nullopt },
             Case { "", "", 1, "Error: Shortcut failed (exit 1)", "Shortcut exited with status 1: " },
             Case { "", " no such shortcut \n", 2, "Error: no such shortcut", "Shortcut exited with status 2: no such shortcut" },
             Case { "partial", "broke", 3, "partial", "Shortcut exited with status 3: broke" },
         }) {
        FakeShortcuts fake;
        auto manager = fake.manager(out, err, status);
        EXPECT_EQ(manager.runShortcut("x"), answer) << out << err;
        EXPECT_EQ(fake.arguments(), "run\nx\n");
        std::vector<std::pair<Level, std::string>> expected { { Level::info, "Running shortcut: x" } };
        if (warning)
            expected.push_back({ Level::warn, *warning });
        EXPECT_EQ(fake.logged, expected);
    }
    FakeShortcuts fake;
    auto manager = fake.manager("done");
    EXPECT_EQ(manager.runShortcut("Resize Image", "-big"), "done");
    EXPECT_EQ(fake.arguments(), "run\nResize Image\n-i\n-big\n");
    EXPECT_EQ(manager.runShortcutWithFile("Resize Image", "/tmp/a b.png"), "done");
    EXPECT_EQ(fake.arguments(), "run\nResize Image\n-i\n/tmp/a b.png\n");
    EXPECT_EQ(fake.logged.back(), (std::pair<Level, std::string> { Level::info, "Running shortcut 'Resize Image' with file: /tmp/a b.png" }));
}

TEST(ShortcutsManagerTest, TheDefaultProgramIsAbsentHereAndItsLaunchFailureIsTheAnswer)
{
    ShortcutsManager manager;
    EXPECT_EQ(manager.configuration().executable, "/usr/bin/shortcuts");
    auto answer = manager.runShortcut("x");
    EXPECT_TRUE(answer.starts_with("Error: Failed to launch")) << answer;
    auto listing = names(manager.listShortcuts());
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_TRUE(listing[0].starts_with("Error: Failed to launch")) << listing[0];
}

} // namespace
} // namespace kiv::shell
