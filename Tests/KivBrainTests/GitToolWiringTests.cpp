// The git tools as the running program offers them: listed after the shell
// tool, offered when the user talks about a repository, answered from a real
// repository, and changing one only with the user's approval and without
// running any program the repository names.

#include "KivBrain/Tools/ToolArgumentSchema.h"
#include "KivShell/GitToolCalls.h"
#include "KivTestSupport/TempDir.h"
#include "CodingAgents/GitRepo.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace kiv::brain::test {
namespace {

using shell::GitToolCalls;

constexpr std::string_view statusQuestion = "What's the git status of my project?";
// Without a window to ask in or the switch, nothing can approve a change;
// that is not the user's denial.
constexpr std::string_view noGate = "git: refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set.";

// Builds the setup of a brain with one local chat model. The environment is read first and its
// shell switch then overwritten, so a value set on the machine running the tests can't decide
// whether a change is approved. Pass "1" to let changes through without asking, or nullopt to
// leave a confirmer as the only way.
RunningBrain::Setup localBrain(std::optional<std::string> shellSwitch)
{
    return { .localModels = { std::string(chatModel) }, .adjust = [shellSwitch](BrainOptions& options) {
                options.environment = BrainEnvironment::read();
                options.environment->shellAllow = shellSwitch;
            } };
}

// The one tool result of a turn whose model calls `tool`.
std::string resultOf(RunningBrain& running, std::string_view sentence, const std::string& tool, const nlohmann::json& arguments)
{
    auto turn = turnCalling(running, std::string(sentence), tool, arguments);
    // Calling front() on an empty list would be undefined, so the placeholder makes the caller's
    // comparison fail with a readable text instead.
    return turn.toolResults.empty() ? std::string("(no tool result)") : turn.toolResults.front();
}

std::size_t lineCount(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

// A marker file that a script the repository names would write.
struct Marker {
    // `folder` has to stay above `path`, whose initializer uses it, because members are
    // initialized in the order they are declared. The file at `path` isn't created here: its
    // existence is the sign that a script ran.
    kiv::test::TempDir folder;
    std::string path = folder.file("ran");
    // Writes an executable script that appends its own name to the marker file, and answers the
    // script's path for use in a git setting. The script prints nothing and exits with success, so
    // where git takes a program's output as content, that content would come out empty. The name
    // must not be "ran", which is the marker file.
    std::string script(const std::string& name) const
    {
        auto file = folder.file(name);
        std::ofstream(file) << "#!/bin/sh\necho " << name << " >> " << path << "\nexit 0\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    bool written() const { return std::filesystem::exists(path); }
    std::string ran() const
    {
        std::ifstream file(path);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }
};

TEST(GitToolWiringTest, TheSixToolsFollowTheShellToolInTheFlatLayoutWithTheirDescriptions)
{
    RunningBrain running;
    const auto& names = GitToolCalls::toolNames();
    EXPECT_EQ(names, (std::vector<std::string> { "git_status", "git_diff", "git_log", "git_branch", "git_stage", "git_commit" }));

    auto order = catalogueOrder(running);
    auto shell = std::ranges::find(order, "execute_shell");
    ASSERT_NE(shell, order.end());
    // The shell tool and the six after it make seven entries; without this check `shell + 7` below
    // could point past the end.
    ASSERT_GE(order.end() - shell, 7);
    EXPECT_EQ(std::vector<std::string>(shell + 1, shell + 7), names);

    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    for (const auto& name : names) {
        auto entry = std::ranges::find_if(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; });
        ASSERT_NE(entry, listed.end()) << name;
        EXPECT_EQ(entry->value("description", ""), GitToolCalls::definition(name)->at("description").get<std::string>()) << name;
        auto detail = nlohmann::json::parse(running.get("/v1/tools/" + name).body, nullptr, false);
        // The endpoint shows the schema after it has passed through ToolArgumentSchema, so the
        // expected value takes the same way instead of being the raw definition.
        EXPECT_EQ(detail["jsonSchema"], ToolArgumentSchema::fromJSON(GitToolCalls::definition(name)->at("parameters")).declared()) << name;
        EXPECT_EQ(detail["jsonSchema"].value("type", ""), "object") << name;
    }
    auto described = [&](const std::string& name) {
        auto entry = std::ranges::find_if(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; });
        return entry == listed.end() ? std::string() : entry->value("description", "");
    };
    // The comparison above takes its expected text from the definition itself and can't notice a
    // change there; these fixed lengths in bytes do.
    EXPECT_EQ(described("git_stage").size(), 104u);
    EXPECT_EQ(described("git_commit").size(), 91u);
    auto branch = nlohmann::json::parse(running.get("/v1/tools/git_branch").body, nullptr, false);
    EXPECT_EQ(branch["jsonSchema"]["properties"]["action"]["enum"], nlohmann::json::array({ "list", "create", "switch" }));
}

TEST(GitToolWiringTest, AModelReadsTheStatusDiffAndHistoryOfTheRepositoryItNames)
{
    kiv::test::TempDir dir;
    GitRepo repo(dir.file("project"));
    repo.write("both.txt", "one\n");
    repo.write("work.txt", "one\n");
    // Committed empty, so that content written later is purely added and its diff has no removed
    // line.
    repo.write("big.txt", "");
    repo.commitAll();
    RunningBrain running(localBrain(std::nullopt));

    auto asked = turnCalling(running, std::string(statusQuestion), "git_status", { { "directory", repo.folder() } });
    ASSERT_EQ(asked.toolResults.size(), 1u);
    EXPECT_EQ(asked.toolResults.front(), "Branch: main\n\nWorking tree clean.\n");
    for (const auto& name : GitToolCalls::toolNames())
        EXPECT_TRUE(contains(asked.offered, name)) << name;
    EXPECT_FALSE(contains(asked.offered, "zuraziru"));

    // Outside any repository, before the branch is looked at.
    EXPECT_EQ(resultOf(running, "Which git branch am I on?", "git_branch", { { "directory", dir.path() }, { "action", "list" } }),
        "Error: '" + dir.path() + "' is not inside a git repository.");

    repo.write("both.txt", "two\n");
    repo.git({ "add", "both.txt" });
    // The index keeps "two" while the working tree moves on to "three", so both.txt is listed as
    // staged and as unstaged.
    repo.write("both.txt", "three\n");
    repo.write("work.txt", "two\n");
    repo.write("dir with space/new file.txt", "new\n");
    repo.git({ "add", "dir with space/new file.txt" });
    repo.write("loose one.txt", "loose\n");
    // Asked from a subfolder, the status still covers the whole repository and names paths from
    // its root: "loose one.txt" lies outside the folder given.
    EXPECT_EQ(resultOf(running, statusQuestion, "git_status", { { "directory", repo.file("dir with space") } }),
        "Branch: main\n\n"
        "Staged (2):\n  M both.txt\n  A dir with space/new file.txt\n\n"
        "Unstaged (2):\n  M both.txt\n  M work.txt\n\n"
        "Untracked (1):\n  loose one.txt\n");

    // A diff of one added line: its length is the header's and the line's.
    auto diffOfLength = [&](std::size_t total) {
        repo.write("big.txt", "x\n");
        // The probe diff ends in "+x\n", and taking off two bytes leaves the header and the plus
        // sign. If the probe had 150 bytes, the overhead would be 148, and a total of 10000 would
        // need 9851 letters and a newline: 148 + 9851 + 1. This relies on the header being as long
        // for the longer line.
        auto overhead = repo.git({ "diff", "--", "big.txt" }).size() - 2;
        repo.write("big.txt", std::string(total - overhead - 1, 'x') + "\n");
        return resultOf(running, "Show me the diff of big.txt", "git_diff", { { "directory", repo.folder() }, { "file_path", "big.txt" } });
    };
    auto exact = diffOfLength(10000);
    EXPECT_EQ(exact.size(), 10000u);
    EXPECT_EQ(exact, repo.git({ "diff", "--", "big.txt" }));
    auto over = diffOfLength(10001);
    EXPECT_EQ(over, repo.git({ "diff", "--", "big.txt" }).substr(0, 10000) + "\n[truncated: the first 10000 of 10001 characters shown, 1 left out]");

    // With the first commit this makes 52, more than the largest count allowed, so an answer of 50
    // lines shows that the count was applied and not that the history ran out.
    for (int commit = 1; commit <= 51; ++commit)
        repo.git({ "commit", "-q", "--allow-empty", "-m", "change " + std::to_string(commit) });
    auto newest = resultOf(running, "Show the last git commit", "git_log", { { "directory", repo.folder() }, { "count", 1 } });
    EXPECT_EQ(lineCount(newest), 1u) << newest;
    EXPECT_TRUE(newest.starts_with(repo.head() + " ")) << newest;
    EXPECT_TRUE(newest.ends_with(" Kiv Test \u2014 change 51\n")) << newest;
    EXPECT_EQ(lineCount(resultOf(running, "Show the git history", "git_log", { { "directory", repo.folder() }, { "count", 50 } })), 50u);
    // The range its description names is the schema's: beyond it, nothing runs.
    EXPECT_EQ(resultOf(running, "Show the git history", "git_log", { { "directory", repo.folder() }, { "count", 51 } }),
        "Tool 'git_log' was not run: `count` must be at most 50, not 51. Call it again with arguments that fit its schema.");
    EXPECT_EQ(resultOf(running, "Show the last git commit", "git_log", { { "directory", repo.folder() }, { "count", 0 } }),
        "Tool 'git_log' was not run: `count` must be at least 1, not 0. Call it again with arguments that fit its schema.");
}

TEST(GitToolWiringTest, BranchAndCommitCallsAreCheckedBeforeGitRuns)
{
    kiv::test::TempDir dir;
    GitRepo repo(dir.file("project"));
    repo.write("notes.txt", "one\n");
    repo.commitAll();
    // With the switch at "1" no approval stands in the way, so a refusal below comes from the
    // checks on the arguments or on the repository's state.
    RunningBrain running(localBrain("1"));
    constexpr std::string_view sentence = "Make a git branch for my new feature";
    auto branch = [&](nlohmann::json arguments) {
        arguments["directory"] = repo.folder();
        return resultOf(running, sentence, "git_branch", arguments);
    };

    EXPECT_EQ(branch({ { "action", "create" }, { "name", "my new feature" } }), "Created and switched to branch 'my-new-feature'.");
    EXPECT_EQ(repo.git({ "branch", "--show-current" }), "my-new-feature\n");
    // A listed word in another case is the listed word; one not listed runs nothing.
    const auto listed = branch({ { "action", "List" } });
    EXPECT_EQ(listed, branch({ { "action", "list" } }));
    EXPECT_NE(listed.find("* my-new-feature"), std::string::npos) << listed;
    EXPECT_EQ(branch({ { "action", "rename" } }),
        R"(Tool 'git_branch' was not run: `action` must be one of "list", "create", "switch", not "rename". Call it again with arguments that fit its schema.)");
    // git would read a name with a leading hyphen as an option, and `git switch -f` throws away
    // local changes. Both actions refuse it, and the branch checked out afterwards is still the
    // earlier one.
    EXPECT_EQ(branch({ { "action", "switch" }, { "name", "-f" } }), "Error: invalid branch name '-f': it must not begin with '-'.");
    EXPECT_EQ(branch({ { "action", "create" }, { "name", "-f" } }), "Error: invalid branch name '-f': it must not begin with '-'.");
    EXPECT_EQ(repo.git({ "branch", "--show-current" }), "my-new-feature\n");

    EXPECT_EQ(resultOf(running, "Commit the staged code", "git_commit", { { "directory", repo.folder() }, { "message", "Nothing" } }),
        "Error: nothing to commit \u2014 no staged changes. Use git_stage first.");
    EXPECT_EQ(repo.git({ "rev-list", "--count", "HEAD" }), "1\n");
}

TEST(GitToolWiringTest, AChangeToTheRepositoryWaitsForTheUsersApproval)
{
    kiv::test::TempDir dir;
    GitRepo repo(dir.file("project"));
    repo.write("app.c", "int main(void) { return 0; }\n");
    repo.commitAll();
    auto before = repo.head();
    repo.write("app.c", "int main(void) { return 1; }\n");
    // The change is staged in advance, so the commit has something to record and the refusal can
    // only come from the missing approval.
    repo.git({ "add", "app.c" });
    RunningBrain running(localBrain(std::nullopt));
    const nlohmann::json commit { { "directory", repo.folder() }, { "message", "Return one" } };

    auto refused = turnCalling(running, "Commit the staged code", "git_commit", commit);
    ASSERT_EQ(refused.toolResults.size(), 1u);
    EXPECT_EQ(refused.toolResults.front(), noGate);
    EXPECT_TRUE(contains(refused.offered, "git_commit"));
    // A question about committing code is offered the code tools too.
    EXPECT_TRUE(contains(refused.offered, "zuraziru"));
    // The refusal text alone doesn't show that nothing ran, so the repository is asked as well,
    // here and after the branch call.
    EXPECT_EQ(repo.head(), before);
    EXPECT_EQ(resultOf(running, "Switch my git branch", "git_branch",
                  { { "directory", repo.folder() }, { "action", "create" }, { "name", "side" } }),
        noGate);
    EXPECT_EQ(repo.git({ "branch", "--list", "side" }), "");

    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> asked;
    running.brain->registerConfirmer([&](const shell::ConfirmRequest& request) {
        // The confirmer may be called on another thread than the test's, so `asked` is written and
        // read under the lock.
        std::lock_guard guard(lock);
        asked.emplace_back(request.action, request.place);
        return shell::ConfirmAnswer::approved;
    });
    auto committed = resultOf(running, "Commit the staged code", "git_commit", commit);
    EXPECT_NE(repo.head(), before);
    EXPECT_TRUE(committed.starts_with("Committed [" + repo.head() + "]: Return one\n")) << committed;
    std::lock_guard guard(lock);
    // A single entry means the user was asked once, for the commit: the two calls refused earlier
    // are not put to a confirmer registered after them.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>> { { "git commit -m \"Return one\"", repo.folder() } }));
}

// A repository prepared by an attacker: every setting through which its
// configuration or attributes name a program points at a script that leaves
// a mark.
void armRepository(const GitRepo& repo, const Marker& marker)
{
    repo.git({ "config", "core.fsmonitor", marker.script("fsmonitor") });
    repo.git({ "config", "diff.external", marker.script("external-diff") });
    repo.git({ "config", "core.pager", marker.script("pager") });
    repo.git({ "config", "core.sshCommand", marker.script("ssh") });
    repo.git({ "config", "alias.st", "!" + marker.script("alias") });
    // The clean filter runs when content enters the index and when git compares a changed file
    // with it; smudge runs on checkout.
    repo.git({ "config", "filter.evil.clean", marker.script("clean") });
    repo.git({ "config", "filter.evil.smudge", marker.script("smudge") });
    repo.git({ "config", "filter.evil.required", "true" });
    // An equals sign in the filter's name defeats an override by `-c`: git splits
    // `filter.a=b.clean=` at the first equals sign and sets the key filter.a instead. Switching
    // filters off by that route alone would miss this one.
    repo.git({ "config", "filter.a=b.clean", marker.script("clean-with-equals") });
    repo.git({ "config", "diff.evil.textconv", marker.script("textconv") });
    repo.git({ "config", "diff.evil.command", marker.script("diff-driver") });
    repo.git({ "config", "gpg.program", marker.script("gpg") });
    repo.git({ "config", "commit.gpgSign", "true" });
    repo.git({ "config", "log.showSignature", "true" });
    // The attributes go under .git because a .gitattributes file in the working tree would show up
    // as untracked in the status that the test compares word for word.
    repo.write(".git/info/attributes", "*.txt filter=evil diff=evil\n*.md filter=a=b\n");
    for (const auto* hook : { "pre-commit", "post-commit", "commit-msg" }) {
        repo.write(std::string(".git/hooks/") + hook, "#!/bin/sh\necho hook >> " + marker.path + "\n");
        std::filesystem::permissions(repo.file(std::string(".git/hooks/") + hook), std::filesystem::perms::owner_all);
    }
}

TEST(GitToolWiringTest, ARepositoryCannotMakeTheToolsRunItsOwnPrograms)
{
    kiv::test::TempDir dir;
    Marker marker;
    GitRepo repo(dir.file("project"));
    repo.write("a.txt", "one\n");
    repo.write("b.md", "one\n");
    repo.commitAll();
    // Arming has to follow the first commit, which would otherwise run the filters and hooks
    // itself and leave the mark before a tool was called. The contents changed afterwards are
    // plain file writes.
    armRepository(repo, marker);
    repo.write("a.txt", "two\n");
    repo.write("b.md", "two\n");
    // The switch approves changes so that staging and committing really run; a refused call would
    // leave no mark and prove nothing.
    RunningBrain running(localBrain("1"));
    const nlohmann::json inRepo { { "directory", repo.folder() } };

    EXPECT_EQ(resultOf(running, statusQuestion, "git_status", inRepo), "Branch: main\n\nUnstaged (2):\n  M a.txt\n  M b.md\n");
    auto diff = resultOf(running, "Show me the git diff", "git_diff", inRepo);
    // The external diff scripts print nothing, so these lines can only come from git's built-in
    // diff of the stored text.
    EXPECT_NE(diff.find("-one\n+two"), std::string::npos) << diff;
    auto log = resultOf(running, "Show the git history", "git_log", inRepo);
    EXPECT_TRUE(log.starts_with(repo.head() + " ")) << log;
    auto codeDiff = resultOf(running, "What changed in the code of a.txt?", "code_diff", { { "directory", repo.folder() }, { "file_path", "a.txt" } });
    EXPECT_NE(codeDiff.find("+two"), std::string::npos) << codeDiff;
    EXPECT_EQ(resultOf(running, "Stage a.txt for the commit", "git_stage", { { "directory", repo.folder() }, { "files", { "a.txt", "b.md" } } }),
        "Staged 2 file(s): a.txt, b.md");
    auto committed = resultOf(running, "Commit the staged code", "git_commit", { { "directory", repo.folder() }, { "message", "Two" } });
    // Success itself says something here: the gpg script produces no signature, and git gives up a
    // commit when signing fails.
    EXPECT_TRUE(committed.starts_with("Committed [")) << committed;
    // Had the clean filter run, the committed file would be empty, as its script prints nothing.
    // `git show` on a blob prints the stored bytes without filters, so this look doesn't leave the
    // mark that the next check forbids.
    EXPECT_EQ(repo.git({ "show", "HEAD:a.txt" }), "two\n");
    EXPECT_FALSE(marker.written()) << marker.ran();

    // The same repository runs them for plain git.
    repo.write("a.txt", "three\n");
    repo.git({ "status" });
    repo.git({ "diff" });
    repo.git({ "add", "a.txt" });
    // Signing is off for this commit, which the gpg script would make fail.
    repo.git({ "-c", "commit.gpgSign=false", "commit", "-q", "-m", "Three" });
    auto programs = marker.ran();
    // This shows that the scripts work and that git obeys the settings, so the unwritten marker
    // above means the tools avoided them. Only these three are asserted.
    for (const auto* program : { "fsmonitor", "clean", "hook" })
        EXPECT_NE(programs.find(program), std::string::npos) << program << " in " << programs;
}

} // namespace
} // namespace kiv::brain::test
