/*
 * Checks where the program places its data, its configuration and the user's videos by setting
 * environment variables and comparing whole paths. The videos test also writes a user-dirs.dirs
 * file into a temporary folder and hands that folder to the lookup.
 */
#include "KivBase/Environment.h"
#include "KivBase/UserDirectories.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;

TEST(Environment, DataDirectoryFollowsXdgUnlessOverridden)
{
    test::ScopedEnv home("HOME", "/home/someone");
    // An empty override must not count as one, or the two XDG checks below would not reach their
    // folders.
    test::ScopedEnv override("KIV_DATA_DIR", "");
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(base::kivDataDirectory(), "/home/someone/.local/share/ai.qavo.Kiv");
    }
    {
        test::ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(base::kivDataDirectory(), "/srv/data/ai.qavo.Kiv");
        // Set while XDG_DATA_HOME still holds /srv/data, so the check proves precedence between
        // the two.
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

TEST(Environment, TheVideosFolderIsTheUserDirsEntryUnlessItIsOrHoldsTheHomeFolder)
{
    test::TempDir config;
    const std::string home = "/home/someone";
    struct Case {
        std::string entry; // empty: no user-dirs file
        std::string videos;
    };
    // "$HOME/", "$HOME/." and "$HOME" come to the home folder, "/home" and "/" hold it, so they
    // fall back to Videos. "/home/someoneelse" merely shares its leading text and must be kept.
    const std::vector<Case> cases {
        { "", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"$HOME/Movies\"", home + "/Movies" },
        { "XDG_VIDEOS_DIR=\"/media/films/\"", "/media/films" },
        { "XDG_VIDEOS_DIR=\"$HOME/\"", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"$HOME/.\"", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"$HOME\"", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"/home\"", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"/\"", home + "/Videos" },
        { "XDG_VIDEOS_DIR=\"/home/someoneelse\"", "/home/someoneelse" },
        { "XDG_VIDEOS_DIR=Videos", home + "/Videos" },
    };
    test::ScopedEnv homeVariable("HOME", home);
    for (const auto& test : cases) {
        // Drops the previous case's entry.
        std::filesystem::remove(config.file("user-dirs.dirs"));
        if (!test.entry.empty())
            std::ofstream(config.file("user-dirs.dirs")) << test.entry << "\n";
        EXPECT_EQ(base::userVideosDirectory(home, config.path()), test.videos) << test.entry;
    }
}
