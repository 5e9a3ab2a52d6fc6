// The review report over real repositories: the clamped configuration, the
// three kinds of target, the counts, the warnings and the report's layout.

#include "KivShell/PRReviewTool.h"
#include "KivTestSupport/TempDir.h"
#include "CodingAgents/GitRepo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv::shell {
namespace {

using brain::test::GitRepo;

// A repository whose only commit holds a one-line notes.txt. Tests that keep that first line and
// write more below it get a diff of pure additions.
struct ReviewRepo {
    kiv::test::TempDir dir;
    GitRepo repo { dir.file("repo") };
    ReviewRepo()
    {
        repo.write("notes.txt", "first\n");
        repo.commitAll();
    }
    // Passes the target on untouched, so trimming and the choice between work tree, branch and
    // pull request are left to the tool under test.
    std::string review(const PRReviewTool::Configuration& configuration, std::string_view target = "HEAD",
        const std::optional<std::string>& focus = std::nullopt) const
    {
        return PRReviewTool(configuration).review(target, repo.folder(), focus);
    }
};

std::string lines(int count, std::string_view text)
{
    std::string joined;
    for (int line = 0; line < count; ++line)
        joined += std::string(text) + " " + std::to_string(line) + "\n";
    return joined;
}

// The folder comes from the build. A file that cannot be opened reads as an empty string, so a
// missing golden file shows up as a failed comparison and not as an error of its own.
std::string golden(const std::string& name)
{
    std::ifstream file(std::string(KIV_SHELL_GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PRReviewToolTest, TheConfigurationHoldsEveryLimitAtItsMinimum)
{
    // The arguments follow the order of the fields checked below: 10 rises to 1000, while 0, -4
    // and 0 each rise to 1. Values above their minimum, as in the second object, stay as they are.
    PRReviewTool::Configuration clamped(10, 0, -4, 0);
    EXPECT_EQ(clamped.maxDiffChars, 1000);
    EXPECT_EQ(clamped.maxFilesListed, 1);
    EXPECT_EQ(clamped.diffPreviewLines, 1);
    EXPECT_EQ(clamped.largeChangesetThreshold, 1);
    PRReviewTool::Configuration kept(1500, 3, 7, 9);
    EXPECT_EQ(kept.maxDiffChars, 1500);
    EXPECT_EQ(kept.largeChangesetThreshold, 9);
}

TEST(PRReviewToolTest, OneFixmeLineIsOneAddedLineAndOneWarning)
{
    ReviewRepo fixture;
    fixture.repo.write("notes.txt", "first\n// FIXME later\n");
    auto report = fixture.review(PRReviewTool::Configuration());
    // The file header lines of a diff also start with plus and minus signs. They must not be
    // counted, or one new line would read as +2 / -1.
    EXPECT_NE(report.find("**Files changed:** 1 | **+1** / **-0**\n"), std::string::npos) << report;
    EXPECT_NE(report.find("### Potential Issues\n- Contains TODO/FIXME comments \u2014 address before merge (1 occurrence)\n\n"),
        std::string::npos)
        << report;

    fixture.repo.write("notes.txt", "first\nToken here\nand a token\npassword\n");
    EXPECT_NE(fixture.review(PRReviewTool::Configuration()).find("- May contain hardcoded credentials \u2014 verify (3 occurrences)\n"),
        std::string::npos);
}

TEST(PRReviewToolTest, TheLargeChangesetWarningComesAboveTheThreshold)
{
    // The last argument is the threshold. Exactly 10 changed lines stay silent and 11 bring the
    // warning, so the limit itself is still allowed.
    PRReviewTool::Configuration threshold(20000, 20, 80, 10);
    for (int changed : { 10, 11 }) {
        // A new repository for each round keeps the counts apart; the unchanged first line means
        // that only the added lines count.
        ReviewRepo fixture;
        fixture.repo.write("notes.txt", "first\n" + lines(changed, "line"));
        auto report = fixture.review(threshold);
        auto warning = "- Large changeset (" + std::to_string(changed) + " lines). Consider splitting into smaller PRs.\n";
        EXPECT_EQ(report.find(warning) != std::string::npos, changed == 11) << report;
    }
}

TEST(PRReviewToolTest, AFileIsListedByItsPathAfterTheHeadersLastPiece)
{
    ReviewRepo fixture;
    // This path contains "b/" itself. Cutting the header at the last "b/" without the space before
    // it would leave just x.txt.
    fixture.repo.write("lib/b/x.txt", "x\n");
    // A diff against HEAD leaves out untracked files, so the new file has to be staged to appear.
    fixture.repo.git({ "add", "lib/b/x.txt" });
    // A target of nothing but spaces is treated as HEAD, which the title confirms.
    auto report = fixture.review(PRReviewTool::Configuration(), "  ");
    EXPECT_TRUE(report.starts_with("## Code Review: HEAD\n\n")) << report;
    EXPECT_NE(report.find("diff --git a/lib/b/x.txt b/lib/b/x.txt"), std::string::npos) << report;
    EXPECT_NE(report.find("### Changed Files\n- `lib/b/x.txt`\n\n"), std::string::npos) << report;
}

TEST(PRReviewToolTest, ALongDiffIsCutAndNamesItsWholeLength)
{
    ReviewRepo fixture;
    // The 100 added lines alone come to 3490 characters with their plus signs and line breaks,
    // well above the limit of 1000 set below.
    fixture.repo.write("notes.txt", "first\n" + lines(100, "a somewhat longer line of text"));
    auto whole = fixture.repo.git({ "diff", "HEAD" });
    // The report drops the closing line break of git's output, so the expected length must leave
    // it out as well.
    whole.pop_back();
    ASSERT_GT(whole.size(), 1000u);
    // The preview may hold 1000 lines, more than this diff has, so only the character limit can
    // cut it.
    auto report = fixture.review(PRReviewTool::Configuration(1000, 20, 1000, 500));
    auto cut = whole.substr(0, 1000) + "\n[truncated: the first 1000 of " + std::to_string(whole.size()) + " characters shown, "
        + std::to_string(whole.size() - 1000) + " left out]";
    EXPECT_NE(report.find("```diff\n" + cut + "\n```\n"), std::string::npos) << report;
}

TEST(PRReviewToolTest, TheReportOfAFixtureDiffMatchesItsGoldenFile)
{
    ReviewRepo fixture;
    auto& repo = fixture.repo;
    repo.write("src/app.js", "function start() {\n  return 1;\n}\n");
    repo.write("src/util.py", "def helper():\n    return 2\n");
    repo.write("README.md", "# Project\n");
    repo.commitAll("files");
    // Together the three edits add 6 lines and remove 2.
    repo.write("src/app.js", "function start() {\n  console.log('starting');\n  return 2;\n}\n");
    repo.write("src/util.py", "def helper():\n    # TODO: cache this\n    return 3\n");
    repo.write("README.md", "# Project\n\nThe api_key goes in the settings.\n");
    // Three changed files exceed the list limit of 2, the diff is longer than 12 preview lines,
    // and 6 added lines pass the threshold of 5. The target also carries a tab and a space to be
    // trimmed.
    auto report = fixture.review(PRReviewTool::Configuration(20000, 2, 12, 5), "\tHEAD ", "performance");
    EXPECT_EQ(report, golden("review-report.md"));
}

TEST(PRReviewToolTest, APullRequestNumberNeedsTheCodeHostsClientAndOtherTargetsAreBranches)
{
    ReviewRepo fixture;
    auto& repo = fixture.repo;
    EXPECT_EQ(fixture.review(PRReviewTool::Configuration()), "No changes found to review.");
    // Not all of it is digits, so it is taken for a branch. No branch of that name exists, and the
    // answer is still the sentence about no differences.
    EXPECT_EQ(fixture.review(PRReviewTool::Configuration(), "42a"), "No differences found between main and 42a.");

    repo.git({ "checkout", "-q", "-b", "feature" });
    repo.write("feature.txt", "new\n");
    repo.commitAll("feature");
    // Back on main, the work tree is clean, so the reported file can only come from comparing the
    // two branches.
    repo.git({ "checkout", "-q", "main" });
    auto branch = fixture.review(PRReviewTool::Configuration(), "feature");
    EXPECT_TRUE(branch.starts_with("## Code Review: feature\n\n**Files changed:** 1 | **+1** / **-0**\n\n### Changed Files\n- `feature.txt`\n"))
        << branch;

    // An empty folder as the search path hides the gh program, whether or not the machine has it.
    // This comes last because the lookup of other programs by name is hidden too.
    kiv::test::TempDir emptyPath;
    kiv::test::ScopedEnv path("PATH", emptyPath.path());
    EXPECT_EQ(fixture.review(PRReviewTool::Configuration(), " 42 "),
        "Error: Could not fetch diff for PR #42. Is the `gh` CLI installed and authenticated?");
}

// A repository whose configuration names programs for every filter, diff
// driver, text conversion, pager, ssh and hook is reviewed without any of
// them running.
TEST(PRReviewToolTest, TheReviewOfAnArmedRepositoryRunsNoneOfItsPrograms)
{
    ReviewRepo fixture;
    kiv::test::TempDir scripts;
    // Every script appends its name to this one file, so its existence tells whether at least one
    // of them ran.
    auto marker = scripts.file("ran");
    auto script = [&](const std::string& name) {
        auto file = scripts.file(name);
        // The closing cat passes the input through, so a script used as a filter leaves the
        // content as it was. The temporary stream closes at the end of the statement, before the
        // file is made executable.
        std::ofstream(file) << "#!/bin/sh\necho " << name << " >> " << marker << "\ncat\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    };
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>> { { "filter.evil.clean", "clean" },
             { "filter.evil.smudge", "smudge" }, { "diff.evil.textconv", "textconv" }, { "diff.evil.command", "driver" },
             { "diff.external", "external" }, { "core.fsmonitor", "fsmonitor" }, { "core.pager", "pager" }, { "core.sshCommand", "ssh" } })
        fixture.repo.git({ "config", key, script(name) });
    // These attributes live inside the git folder, so they tie the filter and the diff driver to
    // notes.txt without adding a file to the work tree.
    fixture.repo.write(".git/info/attributes", "*.txt filter=evil diff=evil\n");
    // The added text itself begins with a plus sign, so its diff line begins with two and still
    // has to count once.
    fixture.repo.write("notes.txt", "first\n+// FIXME later\n");

    auto report = fixture.review(PRReviewTool::Configuration());
    EXPECT_TRUE(report.starts_with("## Code Review: HEAD\n\n**Files changed:** 1 | **+1** / **-0**\n")) << report;
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The counter-check: a plain diff does start at least one script, so the silence above was not
    // due to a faulty setup. It has to follow the check that the marker is absent.
    fixture.repo.git({ "diff", "HEAD" });
    EXPECT_TRUE(std::filesystem::exists(marker));
}

} // namespace
} // namespace kiv::shell
