#include "KivBase/Environment.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(Environment, DataDirectoryFollowsXdgUnlessOverridden)
{
    test::ScopedEnv home("HOME", "/home/someone");
    test::ScopedEnv override("KIV_DATA_DIR", "");
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(base::kivDataDirectory(), "/home/someone/.local/share/ai.qavo.Kiv");
    }
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(base::kivDataDirectory(), "/srv/data/ai.qavo.Kiv");
        test::ScopedEnv kiv("KIV_DATA_DIR", "/tmp/kiv-here");
        EXPECT_EQ(base::kivDataDirectory(), "/tmp/kiv-here");
    }
}

TEST(Environment, ConfigDirectoryFollowsXdg)
{
    test::ScopedEnv home("HOME", "/home/someone");
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "");
    EXPECT_EQ(base::kivConfigDirectory(), "/home/someone/.config/ai.qavo.Kiv");
}
