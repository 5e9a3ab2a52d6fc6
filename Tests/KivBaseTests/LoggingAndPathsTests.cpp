/*
 * Checks that log lines reach standard error, a sink or the early journal in their exact form, and
 * that file locations follow the environment. The tests change process-wide state: environment
 * variables through scoped overrides, the active sink through scopes, and the standard error
 * stream through capture. Each capture is read back before the next one begins, since GoogleTest
 * allows one at a time. The early journal can be taken once per process, so its test also has to
 * cope with lines that tests before it have logged.
 */
#include "KivBase/DataLayout.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/PlatformPaths.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::base;

TEST(KIVLog, WritesLevelSubsystemAndMessageUnformatted)
{
    struct Case {
        // Takes the message first and the subsystem second. Both are string views, so swapped
        // arguments would still compile and only the expected text would show it.
        void (*log)(std::string_view, std::string_view);
        std::string subsystem;
        std::string message;
        std::string expected;
    };
    // The format specifiers in the messages must come out as they went in: a logger that passed
    // them on to a formatter would read arguments nobody supplied.
    const Case cases[] = {
        {KIVLog::info, "Usage", "x %@ y", "[Brain.INFO] [Usage] x %@ y\n"},
        // Debug lines are written only with KIV_LOG_VERBOSE set, which this test does not set.
        {KIVLog::debug, "Voice", "100% %d %s", ""},
        {KIVLog::warn, "", "[Canvas] names its part itself", "[Brain.WARN] [Canvas] names its part itself\n"},
        {KIVLog::error, "Dream", "failed", "[Brain.ERROR] [Dream] failed\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        c.log(c.message, c.subsystem);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(PlatformPaths, FilesLieInTheDataDirectoryAndFollowItsOverride)
{
    // The paths are worked out again on each call, so the second override below changes the answer
    // without any reset.
    test::ScopedEnv dataDir("KIV_DATA_DIR", "/tmp/kiv-paths-a");
    EXPECT_EQ(PlatformPaths::dataDir(), "/tmp/kiv-paths-a");
    EXPECT_EQ(PlatformPaths::usageDir(), "/tmp/kiv-paths-a/usage");
    EXPECT_EQ(PlatformPaths::tasksFile(), "/tmp/kiv-paths-a/tasks.json");
    EXPECT_EQ(PlatformPaths::workflowsFile(), "/tmp/kiv-paths-a/workflows.json");
    EXPECT_EQ(PlatformPaths::webhooksFile(), "/tmp/kiv-paths-a/webhooks.json");
    EXPECT_EQ(PlatformPaths::schedulesFile(), "/tmp/kiv-paths-a/schedules.json");
    test::ScopedEnv moved("KIV_DATA_DIR", "/tmp/kiv-paths-b");
    EXPECT_EQ(PlatformPaths::usageDir(), "/tmp/kiv-paths-b/usage");
}

TEST(DataLayout, ResolvesFromTheEnvironmentOnceOrKeepsEverythingInsideAGivenDataFolder)
{
    test::ScopedEnv dataDir("KIV_DATA_DIR", "/tmp/kiv-layout/data");
    // Both XDG variables are pinned too, so that the expected paths do not depend on the account
    // that runs the test.
    test::ScopedEnv dataHome("XDG_DATA_HOME", "/tmp/kiv-layout/home");
    test::ScopedEnv configHome("XDG_CONFIG_HOME", "/tmp/kiv-layout/config");
    auto layout = DataLayout::resolve();
    // KIV_DATA_DIR is taken as the data folder itself, while the XDG folders are shared by many
    // programs and get the application's own folder appended, as the config path shows.
    EXPECT_EQ(layout.data, "/tmp/kiv-layout/data");
    EXPECT_EQ(layout.config, "/tmp/kiv-layout/config/ai.qavo.Kiv");
    EXPECT_EQ(layout.settingsFile(), "/tmp/kiv-layout/config/ai.qavo.Kiv/ai.qavo.Kiv.json");
    EXPECT_EQ(layout.state, "/tmp/kiv-layout/data/run");
    EXPECT_EQ(layout.legacyVectorsDatabase(), "/tmp/kiv-layout/data/Kiv/memory/vectors.db");
    EXPECT_EQ(layout.continuity, "/tmp/kiv-layout/data/Kiv");
    EXPECT_EQ(layout.webProjects, "/tmp/kiv-layout/data/Kiv/webdesigner/projects");
    // Still looked up under XDG_DATA_HOME although KIV_DATA_DIR is set, unlike the legacy vectors
    // database, which lies in the data folder.
    EXPECT_EQ(layout.legacyMemoryDirectory(), "/tmp/kiv-layout/home/Kiv/memory");
    // The app registry moves into the data folder KIV_DATA_DIR names, and
    // remembers where its files were before.
    EXPECT_EQ(layout.installedAppsFile(), "/tmp/kiv-layout/data/kiv/installed_apps.json");
    EXPECT_EQ(layout.earlierAppRegistry, "/tmp/kiv-layout/home/kiv");

    // A resolved layout is a snapshot: changing the variable afterwards must not move paths that
    // are already in use.
    test::ScopedEnv moved("KIV_DATA_DIR", "/tmp/kiv-layout/elsewhere");
    EXPECT_EQ(layout.data, "/tmp/kiv-layout/data");

    // Explicit options win over the KIV_DATA_DIR still set above. The continuity folder is used
    // exactly as given, where the default would have been /tmp/own/Kiv.
    auto own = DataLayout::resolve({ .dataDirectory = "/tmp/own", .continuityDirectory = "/tmp/notes" });
    EXPECT_EQ(own.support, "/tmp/own/Kiv");
    EXPECT_EQ(own.webProjects, "/tmp/own/Kiv/webdesigner/projects");
    EXPECT_EQ(own.continuity, "/tmp/notes");
    EXPECT_EQ(own.foremanDatabase(), "/tmp/own/foreman.db");
    EXPECT_EQ(own.installedAppsFile(), "/tmp/own/kiv/installed_apps.json");
    EXPECT_FALSE(own.earlierAppRegistry) << "a data folder of its own shares nothing";

    test::ScopedEnv noDataDir("KIV_DATA_DIR", "");
    auto standard = DataLayout::resolve();
    // Without a data folder named, the layout falls back to XDG_DATA_HOME. The app registry then
    // lies in home/kiv, the very place reported as the earlier one above, so there is no earlier
    // registry to remember.
    EXPECT_EQ(standard.data, "/tmp/kiv-layout/home/ai.qavo.Kiv");
    EXPECT_EQ(standard.installedAppsFile(), "/tmp/kiv-layout/home/kiv/installed_apps.json");
    EXPECT_FALSE(standard.earlierAppRegistry);
    // Names the registry file itself, not a folder, and takes precedence over the place derived
    // from the data home.
    test::ScopedEnv installedFile("KIV_INSTALLED_APPS_FILE", "/tmp/apps/mine.json");
    EXPECT_EQ(DataLayout::resolve().installedAppsFile(), "/tmp/apps/mine.json");
}

TEST(PlatformPaths, EnsureDirectoriesCreatesOrWarns)
{
    test::TempDir dir;
    {
        test::ScopedEnv dataDir("KIV_DATA_DIR", dir.file("data"));
        testing::internal::CaptureStderr();
        PlatformPaths::ensureDirectories();
        // The second call finds the folders already there and must accept that without a warning.
        PlatformPaths::ensureDirectories();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(base::fileExists(dir.file("data/usage")));
    }
    // A regular file in the folder's place makes creation fail for every user, root included,
    // which removing write permission would not.
    ASSERT_TRUE(base::writeFileAtomically(dir.file("blocked"), "a file where the folder should be"));
    test::ScopedEnv dataDir("KIV_DATA_DIR", dir.file("blocked"));
    testing::internal::CaptureStderr();
    PlatformPaths::ensureDirectories();
    auto warning = testing::internal::GetCapturedStderr();
    // A search from position 0 that must match at 0 is a prefix test. What follows the last colon
    // is left open and only shown when the test fails.
    EXPECT_EQ(warning.rfind("[Brain.WARN] [Paths] Failed to create directory " + dir.file("blocked/usage") + ": ", 0), 0u) << warning;
    EXPECT_EQ(warning.back(), '\n');
}

namespace {

// Collects the lines a sink receives as "LEVEL subsystem: message".
struct CollectedLines {
    std::vector<std::string> lines;
    // The returned sink points back at this object, so the object has to stay in place and outlive
    // the scope that installs the sink. The tests declare it before the scope for that reason.
    LogSink sink()
    {
        return [this](LogLevel level, std::string_view subsystem, std::string_view message) {
            // The views are copied into a string of its own, because they need not stay valid once
            // the sink returns.
            lines.push_back(std::string(logLevelText(level)) + " " + std::string(subsystem) + ": " + std::string(message));
        };
    }
};

} // namespace

TEST(KIVLog, ASinkTakesEveryLineWhileItLives)
{
    CollectedLines collected;
    // Capturing starts before the sink is installed, so the single line expected at the end also
    // proves that none of the four sunk lines leaked to standard error. The sink gets the debug
    // line as well, which standard error would drop.
    testing::internal::CaptureStderr();
    {
        KIVLog::SinkScope scope(collected.sink());
        KIVLog::debug("d", "Voice");
        KIVLog::info("x %s y", "Usage");
        KIVLog::warn("w", "");
        KIVLog::error("e", "Dream");
    }
    KIVLog::info("after", "Usage");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.INFO] [Usage] after\n");
    EXPECT_EQ(collected.lines, (std::vector<std::string> { "DEBUG Voice: d", "INFO Usage: x %s y", "WARN : w", "ERROR Dream: e" }));
}

TEST(KIVLog, TheNewestSinkWinsAndEndingOneRemovesOnlyItself)
{
    CollectedLines first;
    CollectedLines second;
    // Held by pointer so that it can end before a newer scope does, an order that nested blocks
    // cannot produce.
    auto firstScope = std::make_unique<KIVLog::SinkScope>(first.sink());
    {
        KIVLog::SinkScope secondScope(second.sink());
        KIVLog::info("to the second", "A");
    }
    KIVLog::info("back to the first", "A");

    // The older one ending while a newer one lives leaves the newer in place.
    auto thirdScope = std::make_unique<KIVLog::SinkScope>(second.sink());
    firstScope.reset();
    KIVLog::info("still the newer", "A");
    thirdScope.reset();

    testing::internal::CaptureStderr();
    KIVLog::info("no sink left", "A");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.INFO] [A] no sink left\n");
    EXPECT_EQ(first.lines, (std::vector<std::string> { "INFO A: back to the first" }));
    EXPECT_EQ(second.lines, (std::vector<std::string> { "INFO A: to the second", "INFO A: still the newer" }));
}

// The one take of this process: the journal holds the lines written since
// the start, a sink's among them, in their order; the line the reader's own
// step writes goes out after the take, and nothing is journaled once taken.
TEST(KIVLog, TheEarlyJournalHoldsEveryLineUntilItsOneTake)
{
    KIVLog::warn("web pages are off", "WebSandbox");
    KIVLog::debug("not written", "Voice");
    // A long line is kept cut at the bound, on a character's start.
    KIVLog::error("long " + std::string(KIVLog::kEarlyJournalLineBytes, 'x') + "é", "Body");
    // Here the bound falls inside the "é", which is left out whole.
    KIVLog::error(std::string(KIVLog::kEarlyJournalLineBytes - 1 - std::string_view("[Brain.ERROR] [Edge] ").size(), 'y') + "é and more", "Edge");
    {
        CollectedLines collected;
        KIVLog::SinkScope scope(collected.sink());
        KIVLog::info("to the sink", "Brain");
    }
    // Begun only now, so that the text captured is what the take itself causes and not the lines
    // logged above.
    testing::internal::CaptureStderr();
    auto taken = KIVLog::takeEarlyJournal([] { KIVLog::error("while the reader steps in", "Capture"); });
    const auto written = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (const auto& line : taken)
        lines.push_back(line.line);
    // Gives a line's index, or the number of lines when it is absent. Below, less than the size
    // therefore means present and equal to the size means absent. Searching, rather than comparing
    // the whole list, tolerates lines left by earlier tests.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    ASSERT_LT(at("[Brain.WARN] [WebSandbox] web pages are off"), static_cast<long>(lines.size()));
    EXPECT_LT(at("[Brain.WARN] [WebSandbox] web pages are off"), at("[Brain.INFO] [Brain] to the sink"));
    // Needed beside the order check, which a missing sink line would pass: its index would be the
    // size, larger than any other.
    EXPECT_LT(at("[Brain.INFO] [Brain] to the sink"), static_cast<long>(lines.size()));
    EXPECT_EQ(at("[Brain.DEBUG] [Voice] not written"), static_cast<long>(lines.size()));
    EXPECT_EQ(at("[Brain.ERROR] [Capture] while the reader steps in"), static_cast<long>(lines.size()));
    EXPECT_EQ(written, "[Brain.ERROR] [Capture] while the reader steps in\n");
    const auto cut = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("[Brain.ERROR] [Body] long x"); });
    ASSERT_NE(cut, lines.end());
    // The prefix and "long " use 26 bytes, so the cut falls among the single-byte x's and the line
    // fills the bound exactly.
    EXPECT_EQ(cut->size(), KIVLog::kEarlyJournalLineBytes);
    const auto edge = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("[Brain.ERROR] [Edge] y"); });
    ASSERT_NE(edge, lines.end());
    EXPECT_EQ(edge->size(), KIVLog::kEarlyJournalLineBytes - 1);
    EXPECT_EQ(edge->find("\xC3"), std::string::npos) << "no half character is kept";

    KIVLog::info("after the take", "Usage");
    // Empty although a line was logged just before: the first take ended the journaling for good.
    EXPECT_TRUE(KIVLog::takeEarlyJournal({}).empty());
}

TEST(KIVLog, ASinkThatLogsAgainWritesThatLineToStandardError)
{
    int calls = 0;
    // The sink logs from inside its own call. Handing that line back to the sink would recurse
    // without end, so it goes to standard error instead: "line" reaches the sink once, and only
    // its echo is printed.
    KIVLog::SinkScope scope([&calls](LogLevel, std::string_view, std::string_view message) {
        ++calls;
        KIVLog::warn(std::string("echo of ") + std::string(message), "Sink");
    });
    testing::internal::CaptureStderr();
    KIVLog::info("line", "A");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.WARN] [Sink] echo of line\n");
    EXPECT_EQ(calls, 1);
}
