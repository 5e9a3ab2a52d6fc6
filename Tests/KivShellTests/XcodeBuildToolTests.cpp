// The Xcode build tool against a fake build program, a script that records
// its arguments and prints what the test gives it.

#include "KivBase/Files.h"
#include "KivShell/XcodeBuildTool.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::shell {
namespace {

using Summary = XcodeBuildTool::BuildSummary;

// Owns the folder with the script, its canned output and the recorded arguments. Keep it alive
// while a tool made by tool() is in use, because that tool only knows the program by its path in
// this folder.
struct FakeBuilder {
    // The fake prints `out` and `err` as given and exits with `status`.
    XcodeBuildTool tool(const std::string& out, const std::string& err, int status) const
    {
        // The canned text goes into files that the script prints with cat, so quotes, dollar signs
        // and line breaks in it need no shell escaping.
        std::ofstream(folder.file("out")) << out;
        std::ofstream(folder.file("err")) << err;
        auto program = folder.file("xcodebuild");
        // printf repeats its format for each argument, so every argument lands on its own line and
        // one with spaces stays whole. The single > replaces the record of an earlier run. The
        // temporary stream closes at the end of this statement, so the script is complete before
        // it is run.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << folder.file("args") << "\ncat " << folder.file("out") << "\ncat "
                               << folder.file("err") << " >&2\nexit " << status << "\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return XcodeBuildTool(XcodeBuildTool::Configuration(program, 30));
    }
    // A missing record reads as an empty string, so a tool that never ran the script fails the
    // comparison rather than the read.
    std::string arguments() const { return base::readFile(folder.file("args")).value_or(""); }

    kiv::test::TempDir folder;
};

TEST(XcodeBuildToolTest, TheConfigurationKeepsItsMinimums)
{
    // Values below the minimum are raised: a timeout of 0 becomes 1 and an output limit of 1000
    // becomes 65,536.
    XcodeBuildTool::Configuration clamped("/x", 0, 1000);
    EXPECT_EQ(clamped.timeout, 1);
    EXPECT_EQ(clamped.maxOutput, 65'536u);
    XcodeBuildTool::Configuration kept("/x", 90, 100'000);
    EXPECT_EQ(kept.timeout, 90);
    EXPECT_EQ(kept.maxOutput, 100'000u);
}

TEST(XcodeBuildToolTest, TheArgumentsPreferTheWorkspaceAndEndWithBuild)
{
    FakeBuilder fake;
    struct Case {
        std::optional<std::string> project, workspace, configuration;
        std::string expected;
    };
    // A workspace wins when a project is given too, and with neither the list starts at -scheme.
    // The extra argument -quiet goes after the configuration, and build stays last.
    for (const auto& [project, workspace, configuration, expected] : {
             Case { "A.xcodeproj", "A.xcworkspace", "Release", "-workspace\nA.xcworkspace\n-scheme\nApp\n-destination\nplatform=macOS\n-configuration\nRelease\n-quiet\nbuild\n" },
             Case { "A.xcodeproj", std::nullopt, std::nullopt, "-project\nA.xcodeproj\n-scheme\nApp\n-destination\nplatform=macOS\n-quiet\nbuild\n" },
             Case { std::nullopt, std::nullopt, std::nullopt, "-scheme\nApp\n-destination\nplatform=macOS\n-quiet\nbuild\n" },
         }) {
        auto tool = fake.tool("", "", 0);
        EXPECT_TRUE(tool.buildAndDeploy(project, workspace, "App", "platform=macOS", configuration, { "-quiet" }).succeeded);
        EXPECT_EQ(fake.arguments(), expected);
    }
}

TEST(XcodeBuildToolTest, WarningsComeFromStandardOutputAndErrorsFromBothStreams)
{
    FakeBuilder fake;
    // The markers are found in any case, and what precedes them is dropped: "Bar.m:9:2: ERROR: no
    // such type" is kept as "ERROR: no such type". The stderr warning must not be collected.
    auto tool = fake.tool("Foo.m:3:1: Warning: value never read\nBar.m:9:2: ERROR: no such type\n", "warning: only on stderr\nld: error: missing symbol\n", 65);
    auto summary = tool.buildAndDeploy("A.xcodeproj", std::nullopt, "App", "generic", std::nullopt, {});
    EXPECT_FALSE(summary.succeeded);
    EXPECT_EQ(summary.exitCode, 65);
    EXPECT_EQ(summary.warnings, std::vector<std::string> { "Warning: value never read" });
    EXPECT_EQ(summary.errors, (std::vector<std::string> { "ERROR: no such type", "error: missing symbol" }));
    EXPECT_EQ(summary.warningCount, 1u);
    EXPECT_EQ(summary.errorCount, 2u);
    // A failed build lists its errors but leaves out the warning it also collected.
    EXPECT_EQ(summary.markdown(), "❌ Build failed with exit code 65\n\n🔴 Errors (2):\n  1. ERROR: no such type\n  2. error: missing symbol");
}

TEST(XcodeBuildToolTest, TheSummaryRendersEachOutcome)
{
    auto summary = [](bool succeeded, int exitCode, std::vector<std::string> warnings, std::vector<std::string> errors, std::string out = {}) {
        Summary built;
        built.succeeded = succeeded;
        built.exitCode = exitCode;
        // The counts are read before the vectors are moved from on the lines below.
        built.warningCount = warnings.size();
        built.errorCount = errors.size();
        built.warnings = std::move(warnings);
        built.errors = std::move(errors);
        built.stdout = std::move(out);
        return built;
    };
    EXPECT_EQ(summary(true, 0, {}, {}).markdown(), "✅ Build succeeded\n");
    // The three limits are for warnings, errors and trailing output lines, in that order. Three
    // warnings with a limit of 2 show two and "1 more".
    EXPECT_EQ(summary(true, 0, { "warning: a", "warning: b", "warning: c" }, {}).markdown(2, 3, 5),
        "✅ Build succeeded\n\n⚠️ Warnings (3):\n  1. warning: a\n  2. warning: b\n  ... and 1 more");
    EXPECT_EQ(summary(false, 1, {}, { "error: 1", "error: 2", "error: 3", "error: 4", "error: 5" }).markdown(10, 3, 5),
        "❌ Build failed with exit code 1\n\n🔴 Errors (5):\n  1. error: 1\n  2. error: 2\n  3. error: 3\n  ... and 2 more");
    EXPECT_EQ(summary(false, 2, {}, {}).markdown(), "❌ Build failed with exit code 2\n");
    // Output lines appear here because the failed build has no errors to list. With a limit of 2
    // the last two are shown, and the final line break does not count as a line.
    EXPECT_EQ(summary(false, 2, {}, {}, "one\n\ntwo\nthree\n").markdown(10, 10, 2), "❌ Build failed with exit code 2\n\n\nLast output lines:\n  two\n  three");
    auto timedOut = summary(false, 15, {}, { "error: x" });
    // A timeout replaces the whole text, so neither exit code 15 nor the error is shown.
    timedOut.timedOut = true;
    EXPECT_EQ(timedOut.markdown(), "Error: Build timed out.");
}

TEST(XcodeBuildToolTest, TheDefaultProgramIsAbsentHereAndFailsToLaunch)
{
    XcodeBuildTool tool;
    EXPECT_EQ(tool.configuration().executable, "/usr/bin/xcodebuild");
    // This relies on the default program being impossible to launch on the machine running the
    // tests. Such a failure comes back as an ordinary summary with exit code -1 and the reason in
    // stderr.
    auto summary = tool.buildAndDeploy(std::nullopt, std::nullopt, "App", "generic", std::nullopt, {});
    EXPECT_FALSE(summary.succeeded);
    EXPECT_EQ(summary.exitCode, -1);
    EXPECT_TRUE(summary.stderr.starts_with("Failed to launch")) << summary.stderr;
    // The launch message is not collected as an error, so it reaches the reader through the
    // trailing output lines, which therefore draw on stderr as well.
    EXPECT_NE(summary.markdown().find("Last output lines:\n  Failed to launch"), std::string::npos) << summary.markdown();
}

} // namespace
} // namespace kiv::shell
