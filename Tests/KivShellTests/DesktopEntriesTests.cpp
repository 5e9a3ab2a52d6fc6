/*
 * Looks up applications by name over an ordered list of real folders, and checks matches by file
 * name, matches by the Name= line, and names that match nothing.
 */
#include "KivShell/DesktopEntries.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::shell {
namespace {

TEST(DesktopEntriesTest, ADesktopEntryIsFoundByFileNameOrByNameInFolderOrder)
{
    kiv::test::TempDir folder;
    auto first = folder.path() + "/first";
    auto second = folder.path() + "/second";
    ASSERT_TRUE(base::createDirectories(first) && base::createDirectories(second));
    ASSERT_TRUE(base::writeFileAtomically(second + "/draw-things.desktop", "[Desktop Entry]\nName=Draw Things\nExec=dt\n"));
    // Its Name= differs on purpose, so "Pinokio" can match by the file name alone, with case
    // ignored.
    ASSERT_TRUE(base::writeFileAtomically(first + "/pinokio.desktop", "[Desktop Entry]\nName=Something Else\n"));
    // This file lies in the earlier folder and has the wanted name under an action group. A search
    // that ignored groups would return it instead of the entry in second.
    ASSERT_TRUE(base::writeFileAtomically(first + "/other.desktop", "[Desktop Action x]\nName=Draw Things\n[Desktop Entry]\nName=Other\n"));
    std::vector<std::filesystem::path> folders { first, second, folder.path() + "/missing" };

    EXPECT_EQ(findDesktopEntry(folders, "Pinokio"), std::filesystem::path(first + "/pinokio.desktop"));
    EXPECT_EQ(findDesktopEntry(folders, "Draw Things"), std::filesystem::path(second + "/draw-things.desktop"))
        << "a Name= outside the main group does not count";
    EXPECT_EQ(findDesktopEntry(folders, "Mochi Diffusion"), std::nullopt);
    EXPECT_EQ(findDesktopEntry(folders, ""), std::nullopt);
}

} // namespace
} // namespace kiv::shell
