/*
 * Carries out the git operations offered as tools and answers each with text, for failures as well
 * as results. An operation first resolves the repository root, then checks its arguments, and only
 * then runs git from that root through one helper with a common timeout. Because git runs at the
 * root, file paths are read relative to it and not to the directory the caller gave. Reading
 * operations run directly, while creating or switching a branch, staging and committing go through
 * approvedRun, which asks first. The tool definitions are built once, on first use, and returned
 * by reference.
 */
#include "KivShell/GitWorkflowTools.h"

#include "KivBase/ToolDefinition.h"
#include "KivShell/GitRun.h"
#include "KivText/Split.h"
#include "KivText/TextLimits.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <expected>

namespace kiv::shell {

namespace {

using base::ToolParameter;

constexpr std::string_view kDirectoryDescription = "Directory inside the git repository";
constexpr std::string_view kGitNotApproved = "git: not approved by the user.";
constexpr std::string_view kGitUnanswered = "git: not run: the approval question timed out before the user answered.";
constexpr std::string_view kGitNoGate = "git: refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set.";
constexpr std::string_view kNothingStaged = "Error: nothing to commit \u2014 no staged changes. Use git_stage first.";
// The fields of a porcelain v2 change line before its path.
constexpr std::size_t kChangeLineFields = 9;

ToolParameter directoryParameter()
{
    return { "directory", "string", kDirectoryDescription, true };
}

// Gives the nested layout in which GitToolCalls::toolNames looks up "function" and then "name".
nlohmann::json wrapped(nlohmann::json flat)
{
    return base::wrappedToolDefinition(std::move(flat));
}

nlohmann::json makeStatusDefinition()
{
    return wrapped(base::toolDefinition("git_status",
        "Show git repository status: branch name, staged changes, unstaged changes, and untracked files in structured format.",
        { directoryParameter() }));
}

nlohmann::json makeDiffDefinition()
{
    return wrapped(base::toolDefinition("git_diff",
        "Show unified diff of changes. Shows unstaged changes by default, or staged changes with cached=true.",
        { directoryParameter(), { "cached", "boolean", "If true, show staged (cached) changes only. Default: false" },
            { "file_path", "string", "Limit diff to a specific file path" } }));
}

nlohmann::json makeLogDefinition()
{
    auto flat = base::toolDefinition("git_log", "Show formatted git commit history with hash, date, author, and message.",
        { directoryParameter(), { "count", "integer", "Number of commits to show (default: 10, max: 50)" },
            { "author", "string", "Filter commits by author name or email" }, { "path", "string", "Show commits affecting this file path" } });
    // The bounds are the constants gitLog clamps with, so the schema and the clamp stay in step.
    // The description above spells its numbers out by hand and has to be changed along with them.
    // The reference points into `flat`, so it must not be used after the move below.
    auto& count = flat["parameters"]["properties"]["count"];
    count["minimum"] = GitWorkflowTools::minimumLogCount;
    count["maximum"] = GitWorkflowTools::maximumLogCount;
    return wrapped(std::move(flat));
}

nlohmann::json makeBranchDefinition()
{
    auto flat = base::toolDefinition("git_branch", "List, create, or switch git branches.",
        { directoryParameter(), { "action", "string", "Branch operation: list all, create new, or switch to existing", true },
            { "name", "string", "Branch name (required for create and switch)" } });
    // These words must match the ones gitBranch compares `action` with.
    flat["parameters"]["properties"]["action"]["enum"] = { "list", "create", "switch" };
    return wrapped(std::move(flat));
}

nlohmann::json makeStageDefinition()
{
    auto flat = base::toolDefinition("git_stage",
        "Stage specific files for the next commit. Never stages all files \u2014 you must name each file explicitly.",
        { directoryParameter(), { "files", "array", "List of file paths to stage", true } });
    // The JSON library reads a list made up of string-led pairs as an object, so this is {"type":
    // "string"} and not a nested array.
    flat["parameters"]["properties"]["files"]["items"] = { { "type", "string" } };
    return wrapped(std::move(flat));
}

nlohmann::json makeCommitDefinition()
{
    return wrapped(base::toolDefinition("git_commit",
        "Commit staged changes with a message. Refuses if nothing is staged \u2014 use git_stage first.",
        { directoryParameter(), { "message", "string", "Commit message describing the changes", true } }));
}

GitRunResult git(const std::string& root, std::vector<std::string> arguments)
{
    return runGit(root, std::move(arguments), GitWorkflowTools::commandTimeoutSeconds);
}

std::string failure(const GitRunResult& run)
{
    return "Error: " + run.error;
}

std::string notARepository(const std::string& directory)
{
    return "Error: '" + directory + "' is not inside a git repository.";
}

// A name or path from the model must never reach git as one of its options.
std::optional<std::string> optionLike(std::string_view kind, const std::string& value)
{
    // No value means the text may be used. An empty text passes too, which is why gitBranch
    // refuses an empty name on its own.
    if (!value.starts_with('-'))
        return std::nullopt;
    return fmt::format("Error: invalid {} '{}': it must not begin with '-'.", kind, value);
}

// The command as the person approving it reads it.
std::string shownCommand(const std::vector<std::string>& arguments)
{
    // Only for display: approvedRun gives git the argument list, not this text. The arguments
    // commit, -m and "fix bug" are shown as: git commit -m "fix bug". An empty argument is shown
    // as a pair of quotes so that it stays visible.
    std::string shown = "git";
    for (const auto& argument : arguments) {
        bool plain = !argument.empty() && argument.find_first_of(" \t\n\"'") == std::string::npos;
        shown += plain ? " " + argument : " \"" + argument + "\"";
    }
    return shown;
}

// Runs a change to the repository once `approve` allows it; otherwise the
// tool's answer, which tells a denial from a question nobody answered.
std::expected<GitRunResult, std::string> approvedRun(const std::string& root, const std::vector<std::string>& arguments, const GitApproval& approve)
{
    // An empty `approve` counts as noGate, so without a gate nothing is changed. Callers meet two
    // levels of failure: an error in the expected means git was not started for this change, while
    // a result with a nonzero exit code comes from a run that was approved.
    switch (approve ? approve(shownCommand(arguments), root) : ShellApproval::noGate) {
    case ShellApproval::approved:
        return git(root, arguments);
    case ShellApproval::denied:
        return std::unexpected(std::string(kGitNotApproved));
    case ShellApproval::timedOut:
        return std::unexpected(std::string(kGitUnanswered));
    case ShellApproval::withdrawn:
        // The dereference relies on unapprovedAnswer giving a text for `withdrawn`.
        return std::unexpected(*unapprovedAnswer("The git command", ShellApproval::withdrawn));
    case ShellApproval::noGate:
        break;
    }
    return std::unexpected(std::string(kGitNoGate));
}

// Splits at single spaces into at most `limit` fields, runs of spaces making
// no empty field; the last field is the whole rest of the line.
std::vector<std::string_view> leadingFields(std::string_view line, std::size_t limit)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Stops one field short of the limit so that the rest of the line stays whole. With a limit of
    // 9, eight fields are split off and a path such as "my file.txt" survives as the ninth, spaces
    // included.
    while (start < line.size() && fields.size() + 1 < limit) {
        auto space = line.find(' ', start);
        if (space == std::string_view::npos)
            break;
        if (space > start)
            fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    // A line that ends right after a space has no rest, and so gets no empty last field.
    if (start < line.size())
        fields.push_back(line.substr(start));
    return fields;
}

// A rename or copy line names "<score> <new path>\t<old path>" where a
// change line names its path.
std::string renamedPath(std::string_view field)
{
    // The score holds no space, so the first space ends it and later ones belong to the path.
    // "R100 new.txt", a tab and "old.txt" become "old.txt -> new.txt".
    auto space = field.find(' ');
    auto paths = space == std::string_view::npos ? field : field.substr(space + 1);
    auto tab = paths.find('\t');
    if (tab == std::string_view::npos)
        return std::string(paths);
    return std::string(paths.substr(tab + 1)) + " -> " + std::string(paths.substr(0, tab));
}

// What parsedStatus gathers for statusText. Each staged or unstaged entry is a status letter, a
// space and the path; untracked entries are the bare path. One path can be in both of the first
// two lists.
struct StatusLists {
    std::string branch;
    std::vector<std::string> staged;
    std::vector<std::string> unstaged;
    std::vector<std::string> untracked;
};

void addChange(std::string_view line, StatusLists& lists)
{
    auto fields = leadingFields(line, kChangeLineFields);
    // The nine include the path itself: eight fields before it and the path as the last. A shorter
    // line is dropped, which also makes fields[1] below valid to read.
    if (fields.size() < kChangeLineFields)
        return;
    auto status = fields[1];
    auto path = line.starts_with("2 ") ? renamedPath(fields.back()) : std::string(fields.back());
    if (status.empty())
        return;
    // The status is two letters, the index first and the working tree second, with "." for no
    // change. ".M" adds "M path" to unstaged only, while "MM" adds it to both lists.
    if (status.front() != '.')
        lists.staged.push_back(std::string(1, status.front()) + " " + path);
    if (status.back() != '.')
        lists.unstaged.push_back(std::string(1, status.back()) + " " + path);
}

StatusLists parsedStatus(std::string_view porcelain)
{
    constexpr std::string_view branchHeader = "# branch.head ";
    StatusLists lists;
    for (auto line : text::split(porcelain, '\n')) {
        // The header has a fixed place for the name; on a detached head git puts "(detached)"
        // there, and that is shown as the branch.
        if (line.starts_with(branchHeader))
            lists.branch = std::string(line.substr(branchHeader.size()));
        else if (line.starts_with("1 ") || line.starts_with("2 "))
            addChange(line, lists);
        else if (line.starts_with("? "))
            lists.untracked.emplace_back(line.substr(2));
    }
    return lists;
}

std::string statusText(const StatusLists& lists)
{
    std::string text = "Branch: " + lists.branch + "\n";
    // Adds a heading with the number of entries, such as "Staged (2):", and one indented line for
    // each. An empty list adds nothing, not even its heading.
    auto section = [&](std::string_view heading, const std::vector<std::string>& entries) {
        if (entries.empty())
            return;
        text += fmt::format("\n{} ({}):\n", heading, entries.size());
        for (const auto& entry : entries)
            text += "  " + entry + "\n";
    };
    section("Staged", lists.staged);
    section("Unstaged", lists.unstaged);
    section("Untracked", lists.untracked);
    if (lists.staged.empty() && lists.unstaged.empty() && lists.untracked.empty())
        text += "\nWorking tree clean.\n";
    return text;
}

// A diff longer than git's read cap is named by its size in bytes, as its
// characters past the cap were never read.
std::string cutDiff(std::string diff, std::size_t droppedBytes)
{
    auto total = text::characterCount(diff);
    // Both tests are needed: a diff cut at the read cap can still be within the character limit
    // when its characters take several bytes each, and it must be marked as cut all the same.
    if (total <= GitWorkflowTools::diffOutputLimit && droppedBytes == 0)
        return diff;
    auto kept = text::characterPrefix(diff, GitWorkflowTools::diffOutputLimit);
    if (droppedBytes == 0)
        return kept + text::truncationMarker(GitWorkflowTools::diffOutputLimit, total, "characters");
    // `total` covers only what was read, so the size is given in bytes: 1,048,576 bytes read and
    // 500 dropped make a diff of 1,049,076 bytes. The characters are counted from `kept`, which
    // may be shorter than the limit.
    return kept
        + fmt::format("\n[truncated: the first {} characters shown of a diff of {} bytes, the rest left out]", text::characterCount(kept),
            diff.size() + droppedBytes);
}

std::string createBranch(const std::string& root, const std::optional<std::string>& name, const GitApproval& approve)
{
    // Spaces are replaced before the option check, and the order matters: " fix" becomes "-fix"
    // and is refused, whereas a check made first would let it through. "my new branch" becomes
    // "my-new-branch", and the answer names the branch in that form.
    std::string hyphenated = name.value_or("");
    std::ranges::replace(hyphenated, ' ', '-');
    if (auto refused = optionLike("branch name", hyphenated))
        return *refused;
    auto run = approvedRun(root, { "checkout", "-b", hyphenated }, approve);
    if (!run)
        return run.error();
    if (run->exitCode != 0)
        return failure(*run);
    return "Created and switched to branch '" + hyphenated + "'.";
}

std::string switchBranch(const std::string& root, const std::string& name, const GitApproval& approve)
{
    // Unlike createBranch, this takes the name as given, with no hyphens put in, since it has to
    // match a branch that exists.
    if (auto refused = optionLike("branch name", name))
        return *refused;
    // The "--" makes the name a branch, never a file to restore; it cannot be
    // an option, as a leading "-" is refused. (This git reads an
    // end-of-options marker before the name as a second branch.)
    auto run = approvedRun(root, { "checkout", name, "--" }, approve);
    if (!run)
        return run.error();
    if (run->exitCode != 0)
        return failure(*run);
    return "Switched to branch '" + name + "'.";
}

} // namespace

const nlohmann::json& GitWorkflowTools::gitStatusDefinition()
{
    // A local static is built on the first call, by one thread only, and the reference stays valid
    // for later callers. The other definition getters work the same way.
    static const nlohmann::json built = makeStatusDefinition();
    return built;
}

const nlohmann::json& GitWorkflowTools::gitDiffDefinition()
{
    static const nlohmann::json built = makeDiffDefinition();
    return built;
}

const nlohmann::json& GitWorkflowTools::gitLogDefinition()
{
    static const nlohmann::json built = makeLogDefinition();
    return built;
}

const nlohmann::json& GitWorkflowTools::gitBranchDefinition()
{
    static const nlohmann::json built = makeBranchDefinition();
    return built;
}

const nlohmann::json& GitWorkflowTools::gitStageDefinition()
{
    static const nlohmann::json built = makeStageDefinition();
    return built;
}

const nlohmann::json& GitWorkflowTools::gitCommitDefinition()
{
    static const nlohmann::json built = makeCommitDefinition();
    return built;
}

const std::vector<nlohmann::json>& GitWorkflowTools::allDefinitions()
{
    // Holds copies of the six definitions; their order here is the order in which GitToolCalls
    // lists the tool names.
    static const std::vector<nlohmann::json> built { gitStatusDefinition(), gitDiffDefinition(), gitLogDefinition(),
        gitBranchDefinition(), gitStageDefinition(), gitCommitDefinition() };
    return built;
}

std::optional<std::string> GitWorkflowTools::findRepoRoot(const std::string& directory)
{
    // Git prints the top folder followed by a new line, which has to be trimmed before the path
    // can serve as a working directory: "/work/app\n" becomes "/work/app". A nonzero exit gives no
    // value, which the operations answer with notARepository.
    auto run = git(directory, { "rev-parse", "--show-toplevel" });
    if (run.exitCode != 0)
        return std::nullopt;
    return text::trimmedWhitespace(run.output);
}

std::string GitWorkflowTools::gitStatus(const std::string& directory)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    // `--branch` adds the header lines from which parsedStatus takes the branch name; version 2 of
    // the format is the one whose field positions addChange counts on.
    auto run = git(*root, { "status", "--porcelain=v2", "--branch" });
    if (run.exitCode != 0)
        return failure(run);
    if (text::trimmedWhitespace(run.output).empty())
        return "Working tree clean \u2014 no changes.";
    return statusText(parsedStatus(run.output));
}

std::string GitWorkflowTools::gitDiff(const std::string& directory, bool cached, const std::optional<std::string>& filePath)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    if (filePath) {
        if (auto refused = optionLike("file path", *filePath))
            return *refused;
    }
    // The subcommand has to stay first, because runGit looks there to decide whether to add its
    // diff arguments. A staged diff of a.txt is run as: git --no-pager diff --no-ext-diff
    // --no-textconv --cached -- a.txt.
    std::vector<std::string> arguments { "diff" };
    if (cached)
        arguments.emplace_back("--cached");
    if (filePath) {
        // After "--" git reads the text as a path, so a file named like a branch is not taken for
        // a revision.
        arguments.emplace_back("--");
        arguments.push_back(*filePath);
    }
    auto run = git(*root, std::move(arguments));
    if (run.exitCode != 0)
        return failure(run);
    // Git exits with 0 whether or not there are differences here, so empty output is what tells
    // that there are none.
    if (run.output.empty())
        return cached ? "No staged changes." : "No unstaged changes.";
    return cutDiff(std::move(run.output), run.outputDropped);
}

std::string GitWorkflowTools::gitLog(const std::string& directory, std::int64_t count, const std::optional<std::string>& author,
    const std::optional<std::string>& path)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    if (path) {
        if (auto refused = optionLike("file path", *path))
            return *refused;
    }
    // Git takes a negative -n as no limit, so the count is brought into range before it becomes
    // text. As in gitDiff, the subcommand comes first for runGit to recognise.
    std::vector<std::string> arguments { "log", "--format=%h %ad %an \u2014 %s", "--date=short", "-n",
        std::to_string(std::clamp(count, minimumLogCount, maximumLogCount)) };
    if (author) {
        // Joined, so an author text is never read as an option of its own.
        arguments.push_back("--author=" + *author);
    }
    if (path) {
        arguments.emplace_back("--");
        arguments.push_back(*path);
    }
    auto run = git(*root, std::move(arguments));
    if (run.exitCode != 0)
        return failure(run);
    // In a repository without commits git log fails and is answered above, so success with no
    // output means that the filters matched nothing.
    if (run.output.empty())
        return "No commits found.";
    return run.output;
}

std::string GitWorkflowTools::gitBranch(const std::string& directory, const std::string& action, const std::optional<std::string>& name,
    const GitApproval& approve)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    // Listing changes nothing, so it asks for no approval, and a `name` given with it is ignored.
    if (action == "list") {
        auto run = git(*root, { "branch", "-vv" });
        if (run.exitCode != 0)
            return failure(run);
        return run.output.empty() ? "No branches found." : run.output;
    }
    if (action != "create" && action != "switch")
        return "Error: action must be 'list', 'create', or 'switch'.";
    // Checked only for create and switch. It makes the dereference in the return below valid and
    // keeps an empty name away from createBranch, which would otherwise pass it on to git.
    if (!name || name->empty())
        return "Error: branch name is required.";
    return action == "create" ? createBranch(*root, name, approve) : switchBranch(*root, *name, approve);
}

std::string GitWorkflowTools::gitStage(const std::string& directory, const std::vector<std::string>& files, const GitApproval& approve)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    if (files.empty())
        return "Error: at least one file path is required.";
    // Every path is checked before git runs, so one refused path means that none of the list is
    // staged.
    for (const auto& file : files) {
        if (auto refused = optionLike("file path", file))
            return *refused;
    }
    std::vector<std::string> arguments { "add", "--" };
    // The paths go in as separate arguments, so one with spaces needs no quoting for git; only the
    // command shown for approval gets quotes.
    arguments.insert(arguments.end(), files.begin(), files.end());
    auto run = approvedRun(*root, arguments, approve);
    if (!run)
        return run.error();
    if (run->exitCode != 0)
        return failure(*run);
    // The count is that of the paths asked for, not of files that changed: naming a.cpp twice
    // reports 2.
    return fmt::format("Staged {} file(s): {}", files.size(), fmt::join(files, ", "));
}

std::string GitWorkflowTools::gitCommit(const std::string& directory, const std::string& message, const GitApproval& approve)
{
    auto root = findRepoRoot(directory);
    if (!root)
        return notARepository(directory);
    // Any other status, an error among them, goes on to the commit, which then says what is wrong.
    if (git(*root, { "diff", "--cached", "--quiet" }).exitCode == 0)
        return std::string(kNothingStaged);
    // Asked only after the check for staged changes, so nobody has to approve a commit with
    // nothing in it. "commit" must be the first word, as it makes runGit carry over the user's
    // name and email. The message is the value of -m, so one that begins with "-" is still read as
    // a message and needs no option check.
    auto commit = approvedRun(*root, { "commit", "-m", message }, approve);
    if (!commit)
        return commit.error();
    if (commit->exitCode != 0)
        return failure(*commit);
    // The commit exists by now, so a failure to read its hash is reported as a commit whose hash
    // is unknown and not as a failed commit. Answering with an error could lead the caller to
    // commit again.
    auto head = git(*root, { "rev-parse", "--short", "HEAD" });
    auto hash = text::trimmedWhitespace(head.output);
    if (head.exitCode != 0 || hash.empty())
        return "Committed, but the new commit could not be read: " + head.error;
    return "Committed [" + hash + "]: " + message + "\n" + commit->output;
}

} // namespace kiv::shell
