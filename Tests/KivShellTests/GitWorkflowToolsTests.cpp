// The git tools on real repositories: the definitions, the repository
// lookup, the argument checks that come before git, renames in the status,
// staging and committing with and without approval, and a branch switch
// that can never touch a file of the same name.

#include "KivShell/GitToolCalls.h"
#include "KivShell/GitWorkflowTools.h"
#include "KivTestSupport/TempDir.h"
#include "CodingAgents/GitRepo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::shell {
namespace {

using brain::test::GitRepo;

// Approves every change and keeps what it was asked.
struct RecordingApproval {
    // Pairs of command and repository, in the order the tools asked. An empty list proves that a
    // tool answered before it reached the approval.
    std::vector<std::pair<std::string, std::string>> asked;
    bool answer { true };
    // The callback captures this object by address, so the recorder has to outlive each tool that
    // holds it. It reads the answer at call time: changing the flag also changes what an already
    // handed out callback returns.
    GitApproval approval()
    {
        return [this](const std::string& command, const std::string& repository) {
            asked.emplace_back(command, repository);
            return answer ? ShellApproval::approved : ShellApproval::denied;
        };
    }
};

// A repository with one commit and a clean work tree. The file two folders down gives the root
// lookup a nested place to start from.
struct CommittedRepo {
    kiv::test::TempDir dir;
    // Built from the folder above, so the two members have to stay in this order; on destruction
    // the folder goes last.
    GitRepo repo { dir.file("repo") };
    CommittedRepo()
    {
        repo.write("a.txt", "one\n");
        repo.write("src/deep/b.txt", "one\n");
        repo.commitAll();
    }
};

// Lists what the index holds against the last commit, one name per line with a closing line break.
// An empty string means nothing is staged.
std::string staged(const GitRepo& repo)
{
    return repo.git({ "diff", "--cached", "--name-only" });
}

TEST(GitWorkflowToolsTest, TheSixDefinitionsAreWrappedInOrderWithTheirExactTexts)
{
    const auto& all = GitWorkflowTools::allDefinitions();
    ASSERT_EQ(all.size(), 6u);
    std::vector<std::string> names;
    for (const auto& definition : all) {
        EXPECT_EQ(definition["type"], "function");
        names.push_back(definition["function"]["name"].get<std::string>());
        // The lookup by name gives back the inner function object, not the wrapper with the type
        // around it.
        EXPECT_EQ(GitToolCalls::definition(names.back()), definition["function"]);
        EXPECT_EQ(definition["function"]["parameters"]["properties"]["directory"]["description"], "Directory inside the git repository");
        // Searches the serialised text, so a default key is found at any depth of the schema.
        EXPECT_EQ(definition.dump().find("\"default\""), std::string::npos);
    }
    EXPECT_EQ(names, GitToolCalls::toolNames());
    EXPECT_EQ(names[4], "git_stage");
    EXPECT_EQ(names[5], "git_commit");

    const auto& stage = GitWorkflowTools::gitStageDefinition()["function"];
    // The byte length stands in for the whole text: an edit that adds or drops a character fails
    // here, one that keeps the length does not.
    EXPECT_EQ(stage["description"].get<std::string>().size(), 104u);
    EXPECT_EQ(stage["parameters"]["properties"]["files"],
        nlohmann::json({ { "type", "array" }, { "items", { { "type", "string" } } }, { "description", "List of file paths to stage" } }));
    EXPECT_EQ(stage["parameters"]["required"], nlohmann::json::array({ "directory", "files" }));
    const auto& commit = GitWorkflowTools::gitCommitDefinition()["function"];
    EXPECT_EQ(commit["description"].get<std::string>().size(), 91u);
    EXPECT_EQ(commit["parameters"]["required"], nlohmann::json::array({ "directory", "message" }));
    EXPECT_EQ(GitWorkflowTools::gitBranchDefinition()["function"]["parameters"]["required"], nlohmann::json::array({ "directory", "action" }));
    EXPECT_FALSE(GitToolCalls::definition("git_push"));
}

TEST(GitWorkflowToolsTest, TheRepositoryRootIsFoundFromAnyFolderInsideIt)
{
    CommittedRepo fixture;
    // The tool answers with symbolic links resolved. The expected path is resolved too, or the
    // comparison would fail wherever the temporary folder is reached through a link.
    auto top = std::filesystem::canonical(fixture.repo.folder()).string();
    struct Case {
        std::string directory;
        std::optional<std::string> root;
    };
    // The first two cases start below the root and at it. The other three have no root: the parent
    // folder of the repository, a folder that does not exist, and an empty path.
    for (const auto& [directory, root] : std::vector<Case> { { fixture.repo.file("src/deep"), top }, { fixture.repo.folder(), top },
             { fixture.dir.path(), std::nullopt }, { fixture.dir.file("missing"), std::nullopt }, { "", std::nullopt } })
        EXPECT_EQ(GitWorkflowTools::findRepoRoot(directory), root) << directory;
}

TEST(GitWorkflowToolsTest, OutsideARepositoryEveryToolSaysSoBeforeLookingAtItsArguments)
{
    kiv::test::TempDir outside;
    RecordingApproval approval;
    GitToolCalls calls(approval.approval());
    auto expected = "Error: '" + outside.path() + "' is not inside a git repository.";
    // The arguments are missing or odd on purpose, such as a count of -3 or an empty file list. If
    // a tool checked them first, its answer would differ from the shared repository error.
    for (const auto& [tool, args] : std::vector<std::pair<std::string, nlohmann::json>> {
             { "git_status", {} }, { "git_diff", { { "file_path", "-x" } } }, { "git_log", { { "count", -3 } } },
             { "git_branch", { { "action", "Bogus" } } }, { "git_stage", { { "files", nlohmann::json::array() } } }, { "git_commit", {} } }) {
        // Empty braces make a null value, which becomes an empty object here; the copy leaves the
        // table entry untouched when the directory is added.
        auto withDirectory = args.is_null() ? nlohmann::json::object() : args;
        withDirectory["directory"] = outside.path();
        EXPECT_EQ(calls.execute(tool, withDirectory.get<nlohmann::json::object_t>()), expected) << tool;
    }
    EXPECT_TRUE(approval.asked.empty());
}

TEST(GitWorkflowToolsTest, ARenameIsStagedUnderBothItsNames)
{
    CommittedRepo fixture;
    fixture.repo.git({ "mv", "a.txt", "renamed a.txt" });
    // Moving with git updates the index as well, so the rename counts as one staged entry and not
    // as a deletion plus an addition. The name with a space appears without quotes.
    EXPECT_EQ(GitWorkflowTools::gitStatus(fixture.repo.folder()), "Branch: main\n\nStaged (1):\n  R a.txt -> renamed a.txt\n");
}

TEST(GitWorkflowToolsTest, StagingNamesEveryFileAndAsksFirst)
{
    CommittedRepo fixture;
    auto& repo = fixture.repo;
    repo.write("a.txt", "two\n");
    RecordingApproval approval;
    auto root = std::filesystem::canonical(repo.folder()).string();

    EXPECT_EQ(GitWorkflowTools::gitStage(repo.folder(), {}, approval.approval()), "Error: at least one file path is required.");
    // One bad path refuses the whole list, although a.txt alone could be staged. Neither this
    // refusal nor the one for the empty list may reach the approval.
    EXPECT_EQ(GitWorkflowTools::gitStage(repo.folder(), { "a.txt", "-A" }, approval.approval()),
        "Error: invalid file path '-A': it must not begin with '-'.");
    EXPECT_TRUE(approval.asked.empty());

    approval.answer = false;
    EXPECT_EQ(GitWorkflowTools::gitStage(repo.folder(), { "a.txt" }, approval.approval()), "git: not approved by the user.");
    EXPECT_EQ(staged(repo), "");

    approval.answer = true;
    // Duplicates are passed on as given: the answer counts 2 names, while the index below holds
    // a.txt once.
    EXPECT_EQ(GitWorkflowTools::gitStage(repo.folder(), { "a.txt", "a.txt" }, approval.approval()), "Staged 2 file(s): a.txt, a.txt");
    EXPECT_EQ(staged(repo), "a.txt\n");
    // The user is shown the complete command, with the double dash that ends the options, and the
    // resolved root instead of the folder passed in.
    EXPECT_EQ(approval.asked.back(), std::make_pair(std::string("git add -- a.txt a.txt"), root));

    auto missing = GitWorkflowTools::gitStage(repo.folder(), { "no such file" }, approval.approval());
    EXPECT_TRUE(missing.starts_with("Error: fatal: pathspec 'no such file' did not match any files")) << missing;
}

TEST(GitWorkflowToolsTest, ACommitAnswersItsHashAndGitsOwnReport)
{
    CommittedRepo fixture;
    auto& repo = fixture.repo;
    RecordingApproval approval;
    EXPECT_EQ(GitWorkflowTools::gitCommit(repo.folder(), "Empty", approval.approval()),
        "Error: nothing to commit \u2014 no staged changes. Use git_stage first.");
    EXPECT_TRUE(approval.asked.empty());

    repo.write("a.txt", "two\n");
    // Staged by git directly, so that the commit is the only step that goes through the tool.
    repo.git({ "add", "a.txt" });
    auto committed = GitWorkflowTools::gitCommit(repo.folder(), "Change a", approval.approval());
    // The head is read after the commit, so the answer has to carry the new hash and not that of
    // the fixture's first commit.
    auto prefix = "Committed [" + repo.head() + "]: Change a\n";
    ASSERT_TRUE(committed.starts_with(prefix)) << committed;
    EXPECT_NE(committed.find("1 file changed"), std::string::npos) << committed;
    EXPECT_EQ(repo.git({ "log", "-1", "--format=%s" }), "Change a\n");
}

TEST(GitWorkflowToolsTest, ASwitchNeverTakesTheNameAsAFileToRestore)
{
    CommittedRepo fixture;
    auto& repo = fixture.repo;
    RecordingApproval approval;
    repo.git({ "branch", "feature" });
    // The edit stays uncommitted because a plain checkout of a.txt would overwrite it with the
    // committed text. Its survival after the failed switch is the proof.
    repo.write("a.txt", "local edit\n");

    auto toFile = GitWorkflowTools::gitBranch(repo.folder(), "switch", "a.txt", approval.approval());
    EXPECT_TRUE(toFile.starts_with("Error: ")) << toFile;
    std::ifstream kept(repo.file("a.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "local edit\n");

    // Both branches point at the same commit, so git can switch and carry the local edit along.
    EXPECT_EQ(GitWorkflowTools::gitBranch(repo.folder(), "switch", "feature", approval.approval()), "Switched to branch 'feature'.");
    EXPECT_EQ(repo.git({ "branch", "--show-current" }), "feature\n");
    EXPECT_EQ(GitWorkflowTools::gitBranch(repo.folder(), "create", std::nullopt, approval.approval()), "Error: branch name is required.");
    EXPECT_EQ(GitWorkflowTools::gitBranch(repo.folder(), "switch", "", approval.approval()), "Error: branch name is required.");
    // Listing changes nothing, so it gets an empty approval and still has to answer. The star
    // marks the current branch; the others are indented by two spaces.
    auto listed = GitWorkflowTools::gitBranch(repo.folder(), "list", std::nullopt, {});
    EXPECT_NE(listed.find("* feature"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  main"), std::string::npos) << listed;
}

} // namespace
} // namespace kiv::shell
