/*
 * Checks the exact text of log lines, the file paths derived from KIV_DATA_DIR, and the JSON
 * encoding of keys, dates and bytes. Output is read by capturing stderr around the calls, and the
 * environment is changed through scoped objects, so their lifetimes decide which directory a path
 * call sees.
 */
#include "KivUsage/JSON.h"
#include "KivUsage/KIVLog.h"
#include "KivUsage/PlatformPaths.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::usage;

TEST(KIVLog, WritesLevelSubsystemAndMessageUnformatted)
{
    struct Case {
        // The message comes first and the subsystem second, the reverse of their order in the
        // printed line.
        void (*log)(std::string_view, std::string_view);
        std::string subsystem;
        std::string message;
        std::string expected;
    };
    // The percent signs show that the message is never used as a format string: "100% %d %s" is
    // printed as it stands.
    const Case cases[] = {
        {KIVLog::info, "Usage", "x %@ y", "[INFO] [Usage] x %@ y\n"},
        {KIVLog::debug, "Voice", "100% %d %s", "[DEBUG] [Voice] 100% %d %s\n"},
        {KIVLog::warn, "", "empty subsystem", "[WARN] [] empty subsystem\n"},
        {KIVLog::error, "Dream", "failed", "[ERROR] [Dream] failed\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        c.log(c.message, c.subsystem);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(PlatformPaths, FilesLieInTheDataDirectoryAndFollowItsOverride)
{
    test::ScopedEnv dataDir("KIV_DATA_DIR", "/tmp/kiv-paths-a");
    EXPECT_EQ(PlatformPaths::dataDir(), "/tmp/kiv-paths-a");
    EXPECT_EQ(PlatformPaths::usageDir(), "/tmp/kiv-paths-a/usage");
    EXPECT_EQ(PlatformPaths::tasksFile(), "/tmp/kiv-paths-a/tasks.json");
    EXPECT_EQ(PlatformPaths::workflowsFile(), "/tmp/kiv-paths-a/workflows.json");
    EXPECT_EQ(PlatformPaths::webhooksFile(), "/tmp/kiv-paths-a/webhooks.json");
    EXPECT_EQ(PlatformPaths::schedulesFile(), "/tmp/kiv-paths-a/schedules.json");
    // The second override takes effect at once, so the paths are worked out on each call and not
    // kept from the first.
    test::ScopedEnv moved("KIV_DATA_DIR", "/tmp/kiv-paths-b");
    EXPECT_EQ(PlatformPaths::usageDir(), "/tmp/kiv-paths-b/usage");
}

TEST(PlatformPaths, EnsureDirectoriesCreatesOrWarns)
{
    test::TempDir dir;
    {
        test::ScopedEnv dataDir("KIV_DATA_DIR", dir.file("data"));
        testing::internal::CaptureStderr();
        PlatformPaths::ensureDirectories();
        // The second call finds the directories already there and must print nothing.
        PlatformPaths::ensureDirectories();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(base::fileExists(dir.file("data/usage")));
    }
    // A plain file takes the place of the data directory, so "usage" cannot be created beneath it.
    ASSERT_TRUE(base::writeFileAtomically(dir.file("blocked"), "a file where the folder should be"));
    test::ScopedEnv dataDir("KIV_DATA_DIR", dir.file("blocked"));
    testing::internal::CaptureStderr();
    PlatformPaths::ensureDirectories();
    auto warning = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix, which leaves the system's own error text after the
    // colon free to vary.
    EXPECT_EQ(warning.rfind("Warning: Failed to create directory " + dir.file("blocked/usage") + ": ", 0), 0u) << warning;
    EXPECT_EQ(warning.back(), '\n');
}

TEST(JSON, EncoderSortsKeysAndDatesCountFrom2001)
{
    auto encoder = JSON::encoder();
    nlohmann::json record;
    record["zeta"] = 1;
    record["alpha"] = {{"y", true}, {"b", nullptr}};
    EXPECT_EQ(encoder.encode(record), R"({"alpha":{"b":null,"y":true},"zeta":1})");

    auto reference = Clock::from_time_t(978307200);
    EXPECT_EQ(encoder.date(reference + std::chrono::seconds(90)), 90.0);
    auto decoded = JSON::decoder().date(90.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, reference + std::chrono::seconds(90));
    EXPECT_FALSE(JSON::decoder().date("90"));

    // The explicit length and the byte 0xff, which is not valid UTF-8, make this a test of raw
    // bytes and not of text.
    auto bytes = JSON::decoder().data(encoder.data(std::string("\x01\x02\xff", 3)));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string("\x01\x02\xff", 3));
    EXPECT_FALSE(JSON::decoder().decode("{not json"));
}
