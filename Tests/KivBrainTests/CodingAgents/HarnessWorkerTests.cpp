// The harness worker's own rules: which results fail a task, the commit
// subject, and the clean check and auto-commit on a real git repository; the
// agent's per-run files.

#include "KivBrain/CodingAgents/Fleet/HarnessWorker.h"

#include "GitRepo.h"
#include "KivBase/Files.h"
#include "KivBrain/CodingAgents/Programs/AgentRunFiles.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <sys/stat.h>

namespace kiv::brain::test {
namespace {

using ::testing::Contains;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(HarnessWorkerTest, CommitSubjectIsTheFirstNonEmptyLineCutAtSixtyCharacters)
{
    const std::string eighty(80, 'a');
    // Blank lines are skipped and the chosen line is trimmed, with U+2028 and U+0085 also ending a
    // line. Sixty characters stay whole; at 61 the first sixty are kept and an ellipsis is added.
    // A prompt with no text gets a fixed subject, so the commit message is not left empty.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "no description" },
        { "\n\r\n\n", "no description" },
        { "\r\n  \tfix the build \t\nmore", "fix the build" },
        { "first\u2028second", "first" },
        { "\u0085next line", "next line" },
        { eighty, std::string(60, 'a') + "…" },
        { std::string(60, 'b'), std::string(60, 'b') },
        { std::string(61, 'c'), std::string(60, 'c') + "…" },
    };
    for (const auto& [prompt, subject] : cases)
        EXPECT_EQ(HarnessWorker::commitSubject(prompt), subject) << prompt;
}

TEST(HarnessWorkerTest, CleanCheckAndAutoCommitOnARealRepository)
{
    kiv::test::TempDir folder;
    // A folder that cannot be checked counts as not clean, so a caller never takes a missing
    // folder for a clean tree. Running git there gives status 127, as a shell does for a command
    // it cannot find.
    EXPECT_FALSE(HarnessWorker::gitWorkingTreeIsClean(folder.file("missing")));
    EXPECT_EQ(HarnessWorker::runGit(folder.file("missing"), { "status" }).status, 127);
    EXPECT_FALSE(HarnessWorker::gitWorkingTreeIsClean(folder.path())) << "not a git working tree";
    EXPECT_EQ(HarnessWorker::autoCommitIfDirty(folder.path(), "x"), std::nullopt);

    GitRepo repo(folder.file("repo"));
    repo.write("a.txt", "a");
    EXPECT_FALSE(HarnessWorker::gitWorkingTreeIsClean(repo.folder())) << "an untracked file alone makes it dirty";
    repo.commitAll();
    EXPECT_TRUE(HarnessWorker::gitWorkingTreeIsClean(repo.folder()));
    // Nothing to commit is reported as text, while an empty optional means the folder is no
    // repository at all.
    EXPECT_EQ(HarnessWorker::autoCommitIfDirty(repo.folder(), "nothing"), "no changes to commit");

    repo.write("b.txt", "b");
    // The leading blank line and the body are left out of the subject, and 80 letters become 60
    // and an ellipsis.
    auto status = HarnessWorker::autoCommitIfDirty(repo.folder(), fmt::format("\n{}\nbody", std::string(80, 'z')));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, fmt::format("auto-commit {}", repo.head()));
    // The newline at the end belongs to git's output, which git() returns unstripped.
    EXPECT_EQ(repo.git({ "log", "-1", "--format=%s" }), fmt::format("via CC Mode: {}…\n", std::string(60, 'z')));
    EXPECT_TRUE(HarnessWorker::gitWorkingTreeIsClean(repo.folder()));
}

TEST(AgentRunFilesTest, TheRunsFilesStayInTheTaskFolderAndTheTokenLeavesWithTheRun)
{
    kiv::test::TempDir folder;
    std::string mcpPath;
    {
        auto files = AgentRunFiles::prepare(folder.path(), TaskOrigin::remote, 4321, "TOKEN");
        ASSERT_TRUE(files.problems.empty());
        ASSERT_TRUE(files.mcp && files.settingsPath);
        // Copied out because files, which owns the configuration holding the token, is gone when
        // the path is checked below.
        mcpPath = files.mcp->path().string();
        EXPECT_EQ(mcpPath, folder.file("agent/kiv-forge.mcp.json"));
        auto mcp = nlohmann::json::parse(base::readFile(mcpPath).value_or(""), nullptr, false);
        EXPECT_EQ(mcp["mcpServers"]["kiv-forge"]["url"], "http://127.0.0.1:4321/v1/mcp/kiv-forge");
        EXPECT_EQ(mcp["mcpServers"]["kiv-forge"]["headers"]["Authorization"], "Bearer TOKEN");
        auto settings = nlohmann::json::parse(base::readFile(*files.settingsPath).value_or(""), nullptr, false);
        EXPECT_EQ(settings, AgentRunFiles::settings(TaskOrigin::remote));
        struct stat info {};
        ASSERT_EQ(::stat(folder.file("agent").c_str(), &info), 0);
        // The mask drops the file type bits. The folder is open to its owner alone, and the
        // settings file can be read and written by the owner but not run.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(files.settingsPath->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Leaving the block destroyed the run's files object, which removes the token file and leaves
    // the settings, which hold no token, in place.
    EXPECT_FALSE(std::filesystem::exists(mcpPath));
    EXPECT_TRUE(std::filesystem::exists(folder.file("agent/settings.json")));

    EXPECT_EQ(AgentRunFiles::allowList(TaskOrigin::inApp),
        (std::vector<std::string> { "mcp__kiv-forge__*", "Bash(*)", "Edit(*)", "Write(*)", "Read(*)", "Glob(*)", "Grep(*)" }));
    EXPECT_THAT(AgentRunFiles::allowList(TaskOrigin::remote), Not(Contains("Bash(*)")));
    // Six of the seven in-app entries: a remote task gets no shell.
    EXPECT_EQ(AgentRunFiles::allowList(TaskOrigin::remote).size(), 6u);
}

} // namespace
} // namespace kiv::brain::test
