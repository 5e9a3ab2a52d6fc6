// The Mind app over a memory file of random bytes (a failing disk, a bad
// copy), opened by a click on the bar's ZuZ slot on the X screen: where it
// shows the memory, it says which file cannot be read and the backup to
// restore it from, never an empty memory. The window is read off the X
// screen by tesseract.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kiv::desktop::test {
namespace {

constexpr int kDamagedBytes = 64 * 1024;

void writeRandomBytes(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::mt19937 bytes(295);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < kDamagedBytes; ++at)
        file.put(static_cast<char>(bytes() & 0xff));
}

TEST(UnreadableMemoryDesktopTest, TheMindAppNamesTheUnreadableFileAndTheBackupToRestore)
{
    ShellProgram program([](DesktopOptions& options) { writeRandomBytes(*options.dataDirectory + "/memory/vectors.db"); });
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold);

    auto* bar = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(bar, findItem(bar, "kiv.bar.item.memory")));
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.memory"; })) << host.activeAppID().value_or("no app");

    // Where the page gives the memory's total, read as a person reads it.
    auto* window = program.mainWindow();
    ASSERT_TRUE(window);
    QQuickItem* figures = nullptr;
    ASSERT_TRUE(waitFor([&] { return (figures = program.item("kiv.mind.heroCard")) && figures->isVisible() && figures->width() > 0; }));
    const auto card = onXScreen(*window, *figures);
    auto screen = xScreenShowing(window, card, "vectors.db cannot be read");
    keepXScreen(screen, "mind-unreadable-vectors");
    EXPECT_TRUE(showsText(screen, card, "restore it from a backup in backups/memory")) << readText(screen, card);
    EXPECT_FALSE(showsText(screen, card, "0 MEMORIES")) << readText(screen, card);
}

} // namespace
} // namespace kiv::desktop::test
