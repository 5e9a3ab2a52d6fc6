/*
 * Checks the two conditions of dev mode in a temporary home folder: a marker file unlocks, and the
 * stored setting switches the mode on only once that file is there. One DevUnlock object lives
 * through all the changes, so an answer it had cached would fail the next check.
 */
#include "KivAppKit/DevUnlock.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv::appkit;

TEST(DevUnlockTest, TheMarkerUnlocksAndTheSettingTurnsDevModeOnReadAfreshEachTime)
{
    kiv::test::TempDir home;
    kiv::defaults::UserDefaults defaults(home.file("defaults.json"));
    DevUnlock unlock(home.path(), defaults);
    EXPECT_FALSE(unlock.isUnlocked());

    ASSERT_TRUE(defaults.setBool(DevUnlock::kDevModeKey, true));
    EXPECT_FALSE(unlock.isDevModeActive()) << "the setting alone does nothing";

    // An empty file is enough, and the temporary stream closes it before the next check.
    std::ofstream(home.file(DevUnlock::kFilename)) << "";
    EXPECT_TRUE(unlock.isUnlocked());
    EXPECT_TRUE(unlock.isDevModeActive());
    ASSERT_TRUE(defaults.setBool(DevUnlock::kDevModeKey, false));
    EXPECT_FALSE(unlock.isDevModeActive());

    std::filesystem::remove(home.file(DevUnlock::kFilename));
    EXPECT_FALSE(unlock.isUnlocked());
}

TEST(AppIconSourceTest, AssetPrefixNamesAKitImageAndAnythingElseASymbol)
{
    auto asset = appIconSource("asset:halftone");
    EXPECT_EQ(asset.kind, AppIconSource::Kind::asset);
    EXPECT_EQ(asset.name, "halftone");
    auto symbol = appIconSource("gearshape");
    EXPECT_EQ(symbol.kind, AppIconSource::Kind::symbol);
    EXPECT_EQ(symbol.name, "gearshape");
}
